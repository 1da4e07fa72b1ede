// The module's data folder: <ProgramData>/Halvorn/<name of the folder that holds the module>/.
// Nothing is cached; each call looks the module and ProgramData up again. Failures write their
// error event 2001 and throw a std::exception.
#pragma once

#include <string>

// The name (last component) of the folder that holds the loaded module FerrowKestromEKM.
std::u16string getModuleFolderName();
// <ProgramData>/Halvorn/<getModuleFolderName()>/<fileName>.
std::u16string programDataFilePath(std::u16string fileName);
