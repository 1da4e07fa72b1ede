// Reading the EKM interface's counted buffers as strings.
#pragma once

#include <string>

#include "EkmInterface.h"

// The buffer's size/2 UTF-16 code units; an odd last byte is left out.
std::u16string toWString(const EkmCountedBuffer& buffer);
// The buffer's size bytes as they are.
std::string toString(const EkmCountedBuffer& buffer);
