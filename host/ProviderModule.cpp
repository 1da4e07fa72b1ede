/*
 * Loads the provider module with LoadLibraryA and resolves its exports by name with GetProcAddress
 * into a ProviderExports table. A failed load records GetLastError, and a missing export records
 * its name. The destructor frees the module only when the load succeeded.
 */
#include "ProviderModule.h"

#include "win32/errors.h"
#include "win32/libloader.h"

ProviderModule::ProviderModule(const std::string& path)
{
    module = LoadLibraryA(path.c_str());
    // On a failed load no export is resolved, and every function pointer stays null.
    if (module == nullptr) {
        error = GetLastError();
        return;
    }
    resolve(functions.initializeProvider, "SqlCryptInitializeProvider");
    resolve(functions.freeProvider, "SqlCryptFreeProvider");
    resolve(functions.getProviderInfo, "SqlCryptGetProviderInfo");
    resolve(functions.getNextAlgorithmId, "SqlCryptGetNextAlgorithmId");
    resolve(functions.getAlgorithmInfo, "SqlCryptGetAlgorithmInfo");
    resolve(functions.getNextKeyId, "SqlCryptGetNextKeyId");
    resolve(functions.importKey, "SqlCryptImportKey");
    resolve(functions.openSession, "SqlCryptOpenSession");
    resolve(functions.closeSession, "SqlCryptCloseSession");
    resolve(functions.createKey, "SqlCryptCreateKey");
    resolve(functions.dropKey, "SqlCryptDropKey");
    resolve(functions.encrypt, "SqlCryptEncrypt");
    resolve(functions.decrypt, "SqlCryptDecrypt");
    resolve(functions.exportKey, "SqlCryptExportKey");
    resolve(functions.getKeyInfoByKeyId, "SqlCryptGetKeyInfoByKeyId");
    resolve(functions.getKeyInfoByName, "SqlCryptGetKeyInfoByName");
    resolve(functions.getKeyInfoByThumb, "SqlCryptGetKeyInfoByThumb");
}

ProviderModule::~ProviderModule()
{
    if (module != nullptr) FreeLibrary(module);
}

template <typename Function>
void ProviderModule::resolve(Function& function, const char* name)
{
    function = reinterpret_cast<Function>(GetProcAddress(module, name));
    // Every export is still looked up after a miss, but only the first missing name is kept.
    if (function == nullptr && missing.empty()) missing = name;
}
