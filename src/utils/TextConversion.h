// UTF-8 <-> UTF-16 at the boundary with the libraries, whose strings are UTF-8 on Linux.
#pragma once

#include <string>

// Both throw std::range_error on text that is not valid in its encoding.
std::string toUtf8(const std::u16string& text);
std::u16string toUtf16(const std::string& text);
