#include "utils/DataFolder.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "FerrowKestromEvent.h"
#include "utils/TextConversion.h"
#include "win32/errors.h"
#include "win32/libloader.h"
#include "win32/shlobj.h"

namespace {

// Writes event 2001 with what followed by the error code as a signed decimal number.
void reportFailure(const std::u16string& what, int32_t code)
{
    if (!errorEventsEnabled()) return;
    const std::u16string text = what + toUtf16(std::to_string(code));
    writeEvent(GenericError, text.c_str());
}

}  // namespace

std::u16string getModuleFolderName()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "FerrowKestromEKM", &module)) {
        reportFailure(u"GetModuleHandle failed error=", static_cast<int32_t>(GetLastError()));
        throw std::runtime_error("Unable to GetModuleHandle ref");
    }

    char modulePath[260] = {};
    if (GetModuleFileNameA(module, modulePath, sizeof(modulePath)) == 0) {
        reportFailure(u"GetModuleFileName failed error=", static_cast<int32_t>(GetLastError()));
        throw std::runtime_error("Unable to GetModuleFileName ref");
    }

    return folderNameOf(std::filesystem::path(modulePath));
}

std::u16string folderNameOf(const std::filesystem::path& modulePath)
{
    // "." and doubled separators name no folder of their own; without them the folder's name is
    // its last component. The root folder has none, which fails as a text position past the end.
    const std::u16string name = modulePath.lexically_normal().parent_path().filename().u16string();
    if (name.empty()) throw std::out_of_range("invalid string position");
    return name;
}

std::u16string programDataFilePath(std::u16string fileName)
{
    const std::u16string folderName = getModuleFolderName();

    PWSTR programData = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData);
    std::unique_ptr<WCHAR, decltype(&CoTaskMemFree)> owned(programData, &CoTaskMemFree);
    if (FAILED(result) || programData == nullptr) {
        if (result != S_OK) reportFailure(u"Error finding ProgramData folder, error=", result);
        throw std::runtime_error("Failed to find ProgramData path");
    }

    const std::filesystem::path path =
        std::filesystem::path(std::u16string(programData)) / "Halvorn" / folderName / fileName;
    return path.u16string();
}
