// The module's entry point and its 17 exports, with the parameter lists the host calls them with.
// Every export returns an EkmResult and lets no exception out.
#pragma once

#include <cstdint>

#include "EkmInterface.h"
#include "win32/types.h"

EKM_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

// Provider and algorithms.
EKM_EXPORT EkmResult SqlCryptInitializeProvider();
EKM_EXPORT EkmResult SqlCryptFreeProvider();
EKM_EXPORT EkmResult SqlCryptGetProviderInfo(EkmProviderInfo* info);
EKM_EXPORT EkmResult SqlCryptGetNextAlgorithmId(uint32_t* algorithmId);
EKM_EXPORT EkmResult SqlCryptGetAlgorithmInfo(int32_t algorithmId, EkmAlgorithmInfo* info);
EKM_EXPORT EkmResult SqlCryptGetNextKeyId(void* first, void* second);
// Keys are never imported; none of the arguments is read.
EKM_EXPORT EkmResult SqlCryptImportKey(EkmSessionHandle handle, void* first, void* second, void* third, void* fourth);

// Sessions.
EKM_EXPORT EkmResult SqlCryptOpenSession(const EkmAuthInfo* authInfo, EkmSessionHandle handle);
EKM_EXPORT EkmResult SqlCryptCloseSession(EkmSessionHandle handle, uint8_t flag);

// Keys. `unused*` arguments are passed by the host and never read; `p` and `n` travel together and
// only their consistency is checked.
EKM_EXPORT EkmResult SqlCryptCreateKey(EkmSessionHandle handle, EkmCountedBuffer* keyName, int32_t algorithmId,
                                       uint32_t unused, EkmCountedBuffer* keyId);
EKM_EXPORT EkmResult SqlCryptDropKey(EkmSessionHandle handle, EkmCountedBuffer* keyId);
EKM_EXPORT EkmResult SqlCryptEncrypt(EkmSessionHandle handle, EkmCountedBuffer* keyId, uint8_t flag, void* p,
                                     uint32_t n, EkmCountedBuffer* input, EkmCountedBuffer* output);
EKM_EXPORT EkmResult SqlCryptDecrypt(EkmSessionHandle handle, EkmCountedBuffer* keyId, uint8_t flag, void* p,
                                     uint32_t n, EkmCountedBuffer* input, EkmCountedBuffer* output);
EKM_EXPORT EkmResult SqlCryptExportKey(EkmSessionHandle handle, EkmCountedBuffer* keyId, uintptr_t unused,
                                       int32_t blobType, EkmCountedBuffer* blob);
EKM_EXPORT EkmResult SqlCryptGetKeyInfoByKeyId(EkmSessionHandle handle, uint32_t keyId, EkmKeyInfo* info);
EKM_EXPORT EkmResult SqlCryptGetKeyInfoByName(EkmSessionHandle handle, EkmCountedBuffer* keyName, EkmKeyInfo* info);
EKM_EXPORT EkmResult SqlCryptGetKeyInfoByThumb(EkmSessionHandle handle, EkmCountedBuffer* thumbprint,
                                               EkmKeyInfo* info);
