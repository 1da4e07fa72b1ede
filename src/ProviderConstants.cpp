/*
 * Defines the descriptors declared in the header. Each text field holds its byte count without the
 * terminating zero, which textSize derives at compile time from the array's element count.
 */
#include "ProviderConstants.h"

namespace {

constexpr char16_t providerName[] = u"SQL Server Halvorn Ferrow Kestrom Cryptographic Provider";
constexpr char16_t rsa2048Name[] = u"RSA_2048";

// Element counts include the terminator, so rsa2048Name's 9 elements give (9 - 1) * 2 = 16 bytes.
constexpr uint32_t textSize(size_t lengthWithTerminator)
{
    return static_cast<uint32_t>((lengthWithTerminator - 1) * sizeof(char16_t));
}

}  // namespace

const EkmProviderInfo providerInfo = {
    {textSize(sizeof(providerName) / sizeof(char16_t)), const_cast<char16_t*>(providerName)},
    {0x2CC9160D, 0xEEAA, 0x435D, {0xB2, 0x6C, 0x9E, 0x86, 0xB2, 0xEA, 0x87, 0x2D}},
    {0, 3, 2, 0},
    {1, 1, 0, 0},
    1,
    1,
    1,
    16,
    1,
};

const AlgorithmEntry algorithmTable[] = {
    {{1, {textSize(sizeof(rsa2048Name) / sizeof(char16_t)), const_cast<char16_t*>(rsa2048Name)}, 1, 2048, 0, 0},
     u"RSA"},
};

// Derived from the array, so an added entry is counted without further edits.
const uint32_t algorithmTableCount = sizeof(algorithmTable) / sizeof(algorithmTable[0]);

const ProviderError authenticationFailureError(2051, u"Authentication Failure, role-id or secret-id are incorrect");

// Shares the algorithm name's storage, so the key type asked for and the name advertised are the
// same text.
const char16_t* const rsa2048KeyType = rsa2048Name;
