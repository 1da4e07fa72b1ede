/*
 * Makes a uniquely named folder with mkdtemp and deletes it recursively on destruction, ignoring
 * any error there.
 */
#include "ScratchFolder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

ScratchFolder::ScratchFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so pattern ends up holding the created path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
