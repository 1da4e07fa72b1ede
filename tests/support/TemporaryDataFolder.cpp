/*
 * Points PROGRAMDATA at a ProgramData folder inside a scratch folder for the object's lifetime,
 * then restores or unsets it. The file helpers read and write under
 * ProgramData/Halvorn/<moduleFolderName()>. Tests load the module through a symlink to
 * builtModulePath(), made once per process by a function-local static in modulePath. linkModule
 * makes further links to the same built file inside this object's scratch folder.
 */
#include "TemporaryDataFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The per-process folder that holds the module's symlink; removed when the process ends.
class ModuleLink {
public:
    ModuleLink()
    {
        fs::create_directories(root.path() / TemporaryDataFolder::moduleFolderName());
        fs::create_symlink(TemporaryDataFolder::builtModulePath(), path());
    }
    fs::path path() const { return root.path() / TemporaryDataFolder::moduleFolderName() / "FerrowKestromEKM.so"; }

private:
    ScratchFolder root{"ekm-module-"};
};

}  // namespace

fs::path TemporaryDataFolder::builtModulePath()
{
    // An empty EKM_MODULE_PATH counts as unset; a relative value is resolved against the current
    // folder at call time.
    if (const char* configured = std::getenv("EKM_MODULE_PATH"); configured != nullptr && *configured != '\0') {
        return fs::absolute(configured);
    }
    // /proc/self/exe resolves to the running test program, so the module is looked for beside it.
    return fs::read_symlink("/proc/self/exe").parent_path() / "FerrowKestromEKM.so";
}

fs::path TemporaryDataFolder::modulePath()
{
    // Made on the first call and reused, so every call in the process returns the same path.
    static const ModuleLink link;
    return link.path();
}

std::string TemporaryDataFolder::moduleFolderName() { return "ekm-under-test"; }

TemporaryDataFolder::TemporaryDataFolder(bool createDataFolder)
    : programDataFolder(root.path() / "ProgramData")
{
    fs::create_directories(programDataFolder);
    if (createDataFolder) fs::create_directories(dataFolder());
    // The previous value is saved before setenv replaces it, so the destructor can put it back.
    if (const char* previous = std::getenv("PROGRAMDATA")) {
        hadProgramData = true;
        previousProgramData = previous;
    }
    ::setenv("PROGRAMDATA", programDataFolder.c_str(), 1);
}

TemporaryDataFolder::~TemporaryDataFolder()
{
    if (hadProgramData) {
        ::setenv("PROGRAMDATA", previousProgramData.c_str(), 1);
    } else {
        ::unsetenv("PROGRAMDATA");
    }
}

fs::path TemporaryDataFolder::dataFolder() const { return programDataFolder / "Halvorn" / moduleFolderName(); }

fs::path TemporaryDataFolder::filePath(const std::string& fileName) const { return dataFolder() / fileName; }

void TemporaryDataFolder::writeConfig(const std::string& text) const { writeFile("config.json", text); }

void TemporaryDataFolder::writeFile(const std::string& fileName, const std::string& bytes) const
{
    std::ofstream out(filePath(fileName), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Checked after writing, so both a failed open and a failed write throw.
    if (!out) throw std::runtime_error("cannot write " + filePath(fileName).string());
}

std::string TemporaryDataFolder::readFile(const std::string& fileName) const
{
    std::ifstream in(filePath(fileName), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + filePath(fileName).string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TemporaryDataFolder::hasFile(const std::string& fileName) const { return fs::exists(filePath(fileName)); }

fs::path TemporaryDataFolder::linkModule(const std::string& folderName, const std::string& fileName) const
{
    const fs::path folder = root.path() / "modules" / folderName;
    fs::create_directories(folder);
    // An existing link is kept as it is, so a second call with the same names does not throw from
    // create_symlink.
    if (!fs::is_symlink(folder / fileName)) fs::create_symlink(builtModulePath(), folder / fileName);
    return folder / fileName;
}
