// The exports of a loaded provider module that the benchmarks call, looked up once by name.
#pragma once

#include "LoadedModule.h"
#include "SqlCryptExports.h"

struct ModuleExports {
    // Throws std::runtime_error naming the first export the module does not have.
    explicit ModuleExports(const LoadedModule& module);

    decltype(&SqlCryptOpenSession) openSession;
    decltype(&SqlCryptCloseSession) closeSession;
    decltype(&SqlCryptEncrypt) encrypt;
    decltype(&SqlCryptDecrypt) decrypt;
    decltype(&SqlCryptGetKeyInfoByName) getKeyInfoByName;
    decltype(&SqlCryptGetKeyInfoByThumb) getKeyInfoByThumb;
};
