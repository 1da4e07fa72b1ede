// Module lookup and the loader. LoadLibraryA/FreeLibrary follow the Windows loader's contract for a
// module's entry point: DllMain(module, DLL_PROCESS_ATTACH) after load; when it answers FALSE,
// DllMain(module, DLL_PROCESS_DETACH) at once, unload, and fail; FreeLibrary detaches, then unloads.
#pragma once

#include "win32/types.h"

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x1u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4u

typedef void (*FARPROC)();
typedef BOOL (*DLLMAIN_PROC)(HINSTANCE module, DWORD reason, LPVOID reserved);

// Finds a loaded shared object whose file name is moduleName followed by ".so". Not found: FALSE,
// last error 126 (ERROR_MOD_NOT_FOUND).
PLATFORM_API BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);
// The module's full path into buffer, cut to fit like Win32: returns the characters written without
// the terminator; when cut, returns size with last error ERROR_INSUFFICIENT_BUFFER. Failure: 0.
PLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

PLATFORM_API HMODULE LoadLibraryA(LPCSTR path);
PLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
PLATFORM_API BOOL FreeLibrary(HMODULE module);
