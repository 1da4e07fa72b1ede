// Trace messages (event 2000). The text is built only when the trace gate is open, so a module that
// nobody listens to spends nothing on formatting. Trace texts never carry a token, a credential or a
// request body.
#pragma once

#include <string>

#include "Configuration.h"
#include "FerrowKestromEvent.h"

// Writes the text that makeText() returns (a std::u16string) as a trace message when traces are on.
template <typename MakeText>
void writeTrace(MakeText makeText)
{
    if (traceEnabled()) {
        const std::u16string text = makeText();
        writeEvent(TraceMessage, text.c_str());
    }
}
