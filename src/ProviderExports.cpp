// The exports that describe the provider and its algorithms; they need no session and read only
// the constant descriptors.
#include <cstring>
#include <string>

#include "FerrowKestromEvent.h"
#include "ProviderConstants.h"
#include "SqlCryptExports.h"
#include "utils/TextConversion.h"
#include "win32/errors.h"
#include "win32/sysinfo.h"

namespace {

// Copies record over the caller's, keeping the caller's name buffer, and the name's bytes into it.
// REQUIRES: the caller's name buffer holds at least record's name size.
template <typename Record>
void copyOutWithName(const Record& record, Record* caller)
{
    // The whole-record copy below overwrites the caller's name pointer with the module's own. It
    // is saved here and restored afterwards, so the caller never ends up holding a pointer into
    // the module's constants.
    void* callerName = caller->name.data;
    std::memcpy(caller, &record, sizeof(Record));
    caller->name.data = callerName;
    // A zero-size name copies no bytes, so the data pointer is not read.
    if (record.name.size != 0) std::memcpy(callerName, record.name.data, record.name.size);
}

// True, with the needed size written back, when the caller's name buffer cannot take needed bytes.
bool nameBufferTooSmall(EkmCountedBuffer& name, uint32_t needed)
{
    // A null buffer counts as too small even when its size would do. The caller then gets the
    // needed size in name.size and can retry with a real buffer.
    if (name.size >= needed && name.data != nullptr) return false;
    name.size = needed;
    return true;
}

const AlgorithmEntry* findAlgorithm(int32_t algorithmId)
{
    // Linear search; the first entry with the id wins.
    for (uint32_t i = 0; i < algorithmTableCount; ++i) {
        if (static_cast<int32_t>(algorithmTable[i].info.algorithmId) == algorithmId) return &algorithmTable[i];
    }
    return nullptr;
}

void reportAlgorithmNotFound()
{
    if (errorEventsEnabled()) writeEvent(AlgorithmNotFound);
}

}  // namespace

EkmResult SqlCryptInitializeProvider()
{
    try {
        OSVERSIONINFOA version;
        std::memset(&version, 0, sizeof(version));
        version.dwOSVersionInfoSize = sizeof(version);
        // The failure code goes into the event text as its decimal number; the export then returns
        // Failure.
        if (!GetVersionExA(&version)) {
            if (errorEventsEnabled()) {
                const std::u16string text =
                    u"Cannot get OS version info. Error: " + toUtf16(std::to_string(GetLastError()));
                writeEvent(OsVersionError, text.c_str());
            }
            return EkmResult::Failure;
        }
        // Any major version below 6 is refused with NotSupported rather than Failure.
        if (version.dwMajorVersion < 6) {
            if (errorEventsEnabled()) writeEvent(OsVersionTooOld);
            return EkmResult::NotSupported;
        }
        if (infoEventsEnabled()) writeEvent(ProviderLoadSuccess);
        return EkmResult::Success;
    } catch (...) {
        return EkmResult::Failure;
    }
}

EkmResult SqlCryptFreeProvider()
{
    if (infoEventsEnabled()) writeEvent(ProviderUnloadSuccess);
    return EkmResult::Success;
}

EkmResult SqlCryptGetProviderInfo(EkmProviderInfo* info)
{
    if (info == nullptr) return EkmResult::InvalidArgument;
    // For the provider, the needed size is the provider name's byte count without its terminator.
    if (nameBufferTooSmall(info->name, providerInfo.name.size)) return EkmResult::BufferTooSmall;
    copyOutWithName(providerInfo, info);
    return EkmResult::Success;
}

EkmResult SqlCryptGetNextAlgorithmId(uint32_t* algorithmId)
{
    if (algorithmId == nullptr) return EkmResult::InvalidArgument;
    for (uint32_t i = 0; i < algorithmTableCount; ++i) {
        // Returns the first id greater than the one passed in, so each result passed back yields
        // the next. With the single entry, id 1: passing 0 gives 1, and passing 1 ends in
        // NotFound. The walk relies on the table being in ascending id order.
        if (algorithmTable[i].info.algorithmId > *algorithmId) {
            *algorithmId = algorithmTable[i].info.algorithmId;
            return EkmResult::Success;
        }
    }
    reportAlgorithmNotFound();
    return EkmResult::NotFound;
}

EkmResult SqlCryptGetAlgorithmInfo(int32_t algorithmId, EkmAlgorithmInfo* info)
{
    if (info == nullptr) return EkmResult::InvalidArgument;
    const AlgorithmEntry* entry = findAlgorithm(algorithmId);
    if (entry == nullptr) {
        reportAlgorithmNotFound();
        return EkmResult::NotFound;
    }
    if (nameBufferTooSmall(info->name, entry->info.name.size)) return EkmResult::BufferTooSmall;
    copyOutWithName(entry->info, info);
    return EkmResult::Success;
}

EkmResult SqlCryptGetNextKeyId(void* first, void* second)
{
    // Key enumeration is unsupported. Only the null checks separate InvalidArgument from
    // NotSupported.
    return first != nullptr && second != nullptr ? EkmResult::NotSupported : EkmResult::InvalidArgument;
}

// Key import is refused for every argument, with no checks.
EkmResult SqlCryptImportKey(EkmSessionHandle, void*, void*, void*, void*) { return EkmResult::NotSupported; }
