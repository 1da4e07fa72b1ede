// The module's data folder: <ProgramData>/Halvorn/<name of the folder that holds the module>/.
// Nothing is cached; each call looks the module and ProgramData up again. Failures write their
// error event 2001 and throw a std::exception.
#pragma once

#include <filesystem>
#include <string>

// The name (last component) of the folder that holds the loaded module FerrowKestromEKM.
std::u16string getModuleFolderName();
// The name of the folder that holds the module at modulePath, as getModuleFolderName finds it.
// Throws std::out_of_range for a module in the root folder, which has no name.
std::u16string folderNameOf(const std::filesystem::path& modulePath);
// <ProgramData>/Halvorn/<getModuleFolderName()>/<fileName>.
std::u16string programDataFilePath(std::u16string fileName);
