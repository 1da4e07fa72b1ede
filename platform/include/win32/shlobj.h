// Known folders: only ProgramData, which on Linux is $PROGRAMDATA when set and not empty, else /var/lib.
#pragma once

#include "win32/types.h"

extern "C" __attribute__((visibility("default"))) const GUID FOLDERID_ProgramData;

// On success *path receives a UTF-16 text that the caller frees with CoTaskMemFree. A folder that
// does not exist fails with 0x80070002 and *path null.
PLATFORM_API HRESULT SHGetKnownFolderPath(const GUID& folderId, DWORD flags, HANDLE token, PWSTR* path);
PLATFORM_API void CoTaskMemFree(void* memory);
