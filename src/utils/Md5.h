// MD5 through the CNG hashing calls.
#pragma once

#include <string>

// Writes the 16-byte digest of data to output and returns 0, or returns the code of the step that
// failed (1 open provider, 2 object length, 3 object buffer, 4 digest length, 5 digest buffer,
// 6 create hash, 7 hash or finish) and leaves output untouched.
int ComputeMd5(std::string data, unsigned char* output);
