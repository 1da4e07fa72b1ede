// The key exports. Keys are not served yet: every one answers NotSupported.
#include "SqlCryptExports.h"

EkmResult SqlCryptCreateKey(EkmSessionHandle, EkmCountedBuffer*, int32_t, uint32_t, EkmCountedBuffer*)
{
    return EkmResult::NotSupported;
}

EkmResult SqlCryptDropKey(EkmSessionHandle, EkmCountedBuffer*) { return EkmResult::NotSupported; }

EkmResult SqlCryptEncrypt(EkmSessionHandle, EkmCountedBuffer*, uint8_t, void*, uint32_t, EkmCountedBuffer*,
                          EkmCountedBuffer*)
{
    return EkmResult::NotSupported;
}

EkmResult SqlCryptDecrypt(EkmSessionHandle, EkmCountedBuffer*, uint8_t, void*, uint32_t, EkmCountedBuffer*,
                          EkmCountedBuffer*)
{
    return EkmResult::NotSupported;
}

EkmResult SqlCryptExportKey(EkmSessionHandle, EkmCountedBuffer*, uintptr_t, int32_t, EkmCountedBuffer*)
{
    return EkmResult::NotSupported;
}

EkmResult SqlCryptGetKeyInfoByKeyId(EkmSessionHandle, uint32_t, EkmKeyInfo*) { return EkmResult::NotSupported; }

EkmResult SqlCryptGetKeyInfoByName(EkmSessionHandle, EkmCountedBuffer*, EkmKeyInfo*)
{
    return EkmResult::NotSupported;
}

EkmResult SqlCryptGetKeyInfoByThumb(EkmSessionHandle, EkmCountedBuffer*, EkmKeyInfo*)
{
    return EkmResult::NotSupported;
}
