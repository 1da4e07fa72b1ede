// Whole files as bytes, for the data the host encrypts, decrypts and exports.
#pragma once

#include <istream>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Throws std::runtime_error naming the file when it cannot be read or written.
Bytes readBytes(const std::string& file);
Bytes readBytes(std::istream& stream);
void writeBytes(const std::string& file, const Bytes& bytes);
