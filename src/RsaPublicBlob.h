// The public-key blob that the key export hands the host: the CNG RSA public-key layout, a 24-byte
// header (magic "RSA1", the modulus's bit length, the byte counts of the public exponent and of the
// modulus, two zero counts; each a little-endian uint32) followed by the exponent and the modulus as
// unsigned big-endian bytes. Keeps nothing between calls; safe on any number of threads.
#pragma once

#include <string>

#include "EkmInterface.h"

// Reads the first PEM object of pem (UTF-8), a "PUBLIC KEY" (X.509 SubjectPublicKeyInfo) or an
// "RSA PUBLIC KEY" (PKCS #1), validates the key and returns the size of its blob: 283 bytes for a
// 2048-bit key with exponent 65537. With copyOut, also writes the blob to out->data and its size to
// out->size; otherwise out is not used and may be null.
// REQUIRES with copyOut: out->data holds at least the size an earlier call returned.
// Throws a CryptoPP::Exception, out untouched, when the text holds no valid RSA public key first:
// "PEM_Load: not a RSA public key", "PEM_NextObject: could not locate boundary header" /
// "... boundary footer", a BER decode error, "PEM_LoadPublicKey: key validation failed".
int convertPemToRsaPublicBlob(std::string pem, bool copyOut, EkmCountedBuffer* out);
