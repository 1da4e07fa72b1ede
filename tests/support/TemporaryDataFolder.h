// A data folder for the module under test. While it lives, PROGRAMDATA points at a temporary folder
// that holds Halvorn/<moduleFolderName()>/, the folder where the module loaded from modulePath()
// looks for config.json and key_cache.json. Everything is removed again on destruction.
//
// The module is always loaded from the same path within one process: the dynamic linker recognises
// the module's file however it is reached and keeps the path it first loaded it under, so a test
// program cannot move the module to another folder. modulePath() is a symlink to the built module in
// a folder named moduleFolderName(), made once per process.
#pragma once

#include <filesystem>
#include <string>

#include "ScratchFolder.h"

class TemporaryDataFolder {
public:
    // The built module: $EKM_MODULE_PATH when set, else FerrowKestromEKM.so beside the test program.
    static std::filesystem::path builtModulePath();
    // The path tests load the module from.
    static std::filesystem::path modulePath();
    static std::string moduleFolderName();

    // Creates the data folder itself unless createDataFolder is false (ProgramData then holds nothing).
    explicit TemporaryDataFolder(bool createDataFolder = true);
    ~TemporaryDataFolder();
    TemporaryDataFolder(const TemporaryDataFolder&) = delete;
    TemporaryDataFolder& operator=(const TemporaryDataFolder&) = delete;

    const std::filesystem::path& programData() const { return programDataFolder; }
    std::filesystem::path dataFolder() const;
    std::filesystem::path filePath(const std::string& fileName) const;

    // Writes config.json with text exactly as given.
    void writeConfig(const std::string& text) const;
    void writeFile(const std::string& fileName, const std::string& bytes) const;
    std::string readFile(const std::string& fileName) const;
    bool hasFile(const std::string& fileName) const;

    // A symlink to the built module at <temporary folder>/<folderName>/<fileName>, for a module
    // loaded in another process (the host program) under a name or folder of the test's choosing.
    // Linking the same name again returns the same link.
    std::filesystem::path linkModule(const std::string& folderName, const std::string& fileName) const;

private:
    ScratchFolder root{"ekm-data-"};
    std::filesystem::path programDataFolder;
    std::string previousProgramData;
    bool hadProgramData = false;
};
