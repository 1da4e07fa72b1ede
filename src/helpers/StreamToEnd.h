#pragma once

#include <string>

#include <cpprest/streams.h>

// Reads the rest of the stream into a string of bytes, on the calling thread as far as the stream
// allows: bytes that the stream's buffer already holds (all of them for a body set from memory) are
// taken at once, and only a stream still being filled makes the thread wait, for the whole of a
// read at a time rather than step by step. Read failures throw as the library reports them.
std::string readStreamToEnd(concurrency::streams::istream stream);
