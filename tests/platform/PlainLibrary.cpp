// A library without an entry point of its own. It depends on the loader probe, so a lookup of
// "DllMain" through its handle finds the probe's, which is not this library's to run.
#include "win32/libloader.h"

extern "C" BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

extern "C" __attribute__((visibility("default"))) DLLMAIN_PROC PlainLibraryProbeEntry() { return &DllMain; }
