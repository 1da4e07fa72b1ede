// The provider module as the host holds it: loaded through the platform loader (so its entry point
// runs as it would in the database server) with its 17 exports resolved by name.
#pragma once

#include <string>

#include "SqlCryptExports.h"

struct ProviderExports {
    decltype(&SqlCryptInitializeProvider) initializeProvider;
    decltype(&SqlCryptFreeProvider) freeProvider;
    decltype(&SqlCryptGetProviderInfo) getProviderInfo;
    decltype(&SqlCryptGetNextAlgorithmId) getNextAlgorithmId;
    decltype(&SqlCryptGetAlgorithmInfo) getAlgorithmInfo;
    decltype(&SqlCryptGetNextKeyId) getNextKeyId;
    decltype(&SqlCryptImportKey) importKey;
    decltype(&SqlCryptOpenSession) openSession;
    decltype(&SqlCryptCloseSession) closeSession;
    decltype(&SqlCryptCreateKey) createKey;
    decltype(&SqlCryptDropKey) dropKey;
    decltype(&SqlCryptEncrypt) encrypt;
    decltype(&SqlCryptDecrypt) decrypt;
    decltype(&SqlCryptExportKey) exportKey;
    decltype(&SqlCryptGetKeyInfoByKeyId) getKeyInfoByKeyId;
    decltype(&SqlCryptGetKeyInfoByName) getKeyInfoByName;
    decltype(&SqlCryptGetKeyInfoByThumb) getKeyInfoByThumb;
};

class ProviderModule {
public:
    // Loads the module; loaded() tells whether its entry point accepted the load.
    explicit ProviderModule(const std::string& path);
    ~ProviderModule();
    ProviderModule(const ProviderModule&) = delete;
    ProviderModule& operator=(const ProviderModule&) = delete;

    bool loaded() const { return module != nullptr; }
    // The loader's last error after a failed load.
    DWORD loadError() const { return error; }
    // The name of the first export the module lacks, or empty when it has all 17.
    const std::string& missingExport() const { return missing; }
    // REQUIRES: loaded() and missingExport() empty.
    const ProviderExports& exports() const { return functions; }

private:
    template <typename Function>
    void resolve(Function& function, const char* name);

    HMODULE module = nullptr;
    DWORD error = 0;
    std::string missing;
    ProviderExports functions{};
};
