// UTF-16 as the module's records hold it, to and from the UTF-8 the host prints and reads.
#pragma once

#include <cstddef>
#include <string>

#include "EkmInterface.h"

// bytes / 2 UTF-16 code units from data, as UTF-8. Throws std::range_error on invalid UTF-16.
std::string utf16BytesToUtf8(const void* data, size_t bytes);
// Throws std::range_error on invalid UTF-8.
std::u16string toUtf16(const std::string& text);
// A counted buffer over text (size 2n for n code units; no data for an empty text).
EkmCountedBuffer countedText(std::u16string& text);
