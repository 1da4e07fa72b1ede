/*
 * Makes one private folder per process under /dev/shm when it is a writable directory, else under
 * the system temp directory, and reads and writes whole files in it by name. The folder is a
 * function-local static, so the first helper call creates it and its destructor removes it at
 * normal exit.
 */
#include "FuzzScratchFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "utils/TextConversion.h"

namespace {

std::filesystem::path baseFolder()
{
    std::error_code error;
    // The error_code form keeps a missing /dev/shm from throwing, and access adds the write check
    // that an existing directory may still fail.
    if (std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

class Folder {
public:
    Folder()
    {
        std::string pattern = (baseFolder() / "ekm-fuzz-XXXXXX").string();
        // mkdtemp fills in the six X's in place and creates the folder, which is why pattern must
        // be a writable buffer.
        if (::mkdtemp(&pattern[0]) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot make the fuzz scratch folder");
        }
        path = pattern;
    }
    ~Folder()
    {
        // Removal errors are swallowed so that the destructor cannot throw during exit.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& fuzzScratchFolder()
{
    static const Folder folder;
    return folder.path;
}

std::u16string scratchFilePath(const std::string& fileName)
{
    return toUtf16((fuzzScratchFolder() / fileName).string());
}

void writeScratchFile(const std::string& fileName, const uint8_t* data, size_t size)
{
    std::ofstream file(fuzzScratchFolder() / fileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void writeScratchFile(const std::string& fileName, const std::string& text)
{
    writeScratchFile(fileName, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string readScratchFile(const std::string& fileName)
{
    std::ifstream file(fuzzScratchFolder() / fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
