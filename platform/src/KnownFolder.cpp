// Known folders: ProgramData only, the root under which the module keeps its settings.
#include <sys/stat.h>

#include <cpprest/asyncrt_utils.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/shlobj.h"

const GUID FOLDERID_ProgramData = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};

namespace {
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);        // from ERROR_FILE_NOT_FOUND
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);     // E_INVALIDARG
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);         // E_OUTOFMEMORY
constexpr HRESULT kNoUnicodeTranslation = static_cast<HRESULT>(0x80070459);  // from ERROR_NO_UNICODE_TRANSLATION

std::string programDataFolder()
{
    const char* configured = std::getenv("PROGRAMDATA");
    return configured != nullptr && *configured != '\0' ? configured : "/var/lib";
}

bool isFolder(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The caller frees the text with CoTaskMemFree.
PWSTR copyForCaller(const std::u16string& text)
{
    auto* copy = static_cast<PWSTR>(std::malloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}
}  // namespace

HRESULT SHGetKnownFolderPath(const GUID& folderId, DWORD /*flags*/, HANDLE /*token*/, PWSTR* path)
{
    if (path == nullptr) return kInvalidArgument;
    *path = nullptr;
    if (!IsEqualGUID(folderId, FOLDERID_ProgramData)) return kInvalidArgument;
    try {
        const std::string folder = programDataFolder();
        if (!isFolder(folder)) return kFileNotFound;
        std::u16string text;
        try {
            text = utility::conversions::utf8_to_utf16(folder);
        } catch (const std::range_error&) {
            return kNoUnicodeTranslation;  // a Linux path is bytes; this one is not UTF-8
        }
        *path = copyForCaller(text);
        return *path != nullptr ? S_OK : kOutOfMemory;
    } catch (...) {
        return kOutOfMemory;
    }
}

void CoTaskMemFree(void* memory) { std::free(memory); }
