// How the database server fills an output buffer of an export: it calls with no buffer, reads
// BufferTooSmall and the needed size, and calls again with a buffer of that size.
#pragma once

#include <vector>

#include "EkmInterface.h"

// call() runs the export with output as its output buffer. On success buffer holds the result,
// cut to the size the module wrote.
template <typename Call>
EkmResult callWithOutputBuffer(Call call, EkmCountedBuffer& output, std::vector<unsigned char>& buffer)
{
    output = {0, nullptr};
    EkmResult result = call();
    if (result != EkmResult::BufferTooSmall) return result;
    buffer.assign(output.size, 0);
    output.data = buffer.data();
    result = call();
    if (result == EkmResult::Success) buffer.resize(output.size);
    return result;
}
