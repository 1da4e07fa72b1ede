// The provider's own constant descriptors: its provider information, its table of one algorithm,
// and the error it reports when the key server refuses the session's login. Set up while the module
// loads, before DllMain runs, and only read afterwards, so the exports read them without a lock.
#pragma once

#include <cstdint>

#include "EkmInterface.h"

extern const EkmProviderInfo providerInfo;
extern const AlgorithmEntry algorithmTable[];
extern const uint32_t algorithmTableCount;
extern const ProviderError authenticationFailureError;

// The key type that key creation asks the key repository for.
extern const char16_t* const rsa2048KeyType;
