/*
 * Resolves six exports by name in initializer order. The constructor throws at the first missing
 * one, so a constructed object never holds a null pointer.
 */
#include "ModuleExports.h"

#include <stdexcept>
#include <string>

namespace {

template <typename Function>
Function* lookUp(const LoadedModule& module, const char* name)
{
    Function* function = module.function<Function>(name);
    // The export's name goes into the message, so a failure reports which symbol is absent.
    if (function == nullptr) throw std::runtime_error(std::string("the module does not export ") + name);
    return function;
}

}  // namespace

ModuleExports::ModuleExports(const LoadedModule& module)
    : openSession(lookUp<decltype(SqlCryptOpenSession)>(module, "SqlCryptOpenSession")),
      closeSession(lookUp<decltype(SqlCryptCloseSession)>(module, "SqlCryptCloseSession")),
      encrypt(lookUp<decltype(SqlCryptEncrypt)>(module, "SqlCryptEncrypt")),
      decrypt(lookUp<decltype(SqlCryptDecrypt)>(module, "SqlCryptDecrypt")),
      getKeyInfoByName(lookUp<decltype(SqlCryptGetKeyInfoByName)>(module, "SqlCryptGetKeyInfoByName")),
      getKeyInfoByThumb(lookUp<decltype(SqlCryptGetKeyInfoByThumb)>(module, "SqlCryptGetKeyInfoByThumb"))
{
}
