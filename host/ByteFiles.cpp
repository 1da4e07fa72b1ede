/*
 * Reads and writes whole binary files as byte vectors, throwing std::runtime_error with the file
 * name when one cannot be opened or written.
 */
#include "ByteFiles.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

Bytes readBytes(const std::string& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + file);
    return readBytes(stream);
}

Bytes readBytes(std::istream& stream)
{
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& file, const Bytes& bytes)
{
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failed flush at close count as a write error.
    stream.close();
    if (!stream) throw std::runtime_error("cannot write " + file);
}
