#include "KeyRepository.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "Configuration.h"
#include "FerrowKestromEvent.h"
#include "api/KestromAuthenticationException.h"
#include "models/CreateKeyPayload.h"
#include "models/DecryptDataPayload.h"
#include "models/DecryptDataResponse.h"
#include "models/EncryptDataPayload.h"
#include "models/EncryptDataResponse.h"
#include "models/GetKeyResponse.h"
#include "models/KeyCacheEntry.h"
#include "models/ListKeysResponse.h"
#include "models/ResponseBase.h"
#include "utils/TextConversion.h"
#include "utils/VersionedKeyName.h"

struct OperationTexts {
    const char16_t* trace;         // followed by the client's result
    const char16_t* error;         // followed by the response's error text
    const char16_t* loginFailure;  // followed by KestromAuthenticationException's text
    const char16_t* exception;     // followed by any other exception's text
};

namespace {

const OperationTexts kCreateTexts{u"KeyRepository::Create: apiResult=", u"Error Creating Key: ",
                                  u"Kestrom API Exception: ", u"Exception Creating Key: "};
const OperationTexts kDropTexts{u"KeyRepository::Drop: apiResult=", u"Error Dropping Key: ",
                                u"Kestrom API Exception: ", u"Exception Dropping Key: "};
const OperationTexts kGetByIdTexts{u"KeyRepository::GetById:listKeys apiResult=", u"Error Getting Key By ID: ",
                                   u"KestromAuthenticationException: ", u"Exception GetById Key: "};
const OperationTexts kGetLatestByNameTexts{u"KeyRepository::GetLatestByName apiResult=",
                                           u"Error Getting Latest Key By Name: ",
                                           u"KestromAuthenticationException: ", u"Exception GetByName Key: "};
const OperationTexts kGetAllByNameTexts{u"KeyRepository::GetAllByName apiResult=",
                                        u"Getting All Keys By Name Error: ", u"KestromAuthenticationException: ",
                                        u"Exception GetByName Key: "};
const OperationTexts kGetByThumbTexts{u"KeyRepository::GetByThumb:listKeys apiResult=",
                                      u"Error Getting Key By Thumbprint: ", u"KestromAuthenticationException: ",
                                      u"Exception GetByThumb Key: "};
const OperationTexts kEncryptTexts{u"KeyRepository::Encrypt apiResult=", u"Encrypt Error: ",
                                   u"KestromAuthenticationException: ", u"Exception during Encrypt: "};
const OperationTexts kDecryptTexts{u"KeyRepository::Decrypt apiResult=", u"Decrypt Error: ",
                                   u"KestromAuthenticationException: ", u"Exception during Decrypt: "};

std::unique_ptr<KeyRepository> processRepository;

// An exception's text for an event. A text that is not UTF-8 must not turn the handler that reports
// it into a new failure, so it is left out.
std::u16string exceptionText(const std::exception& error)
{
    try {
        return toUtf16(error.what());
    } catch (const std::exception&) {
        return std::u16string();
    }
}

void reportException(const char16_t* prefix, const std::exception& error)
{
    if (errorEventsEnabled()) writeEvent(GenericError, (prefix + exceptionText(error)).c_str());
}

// Runs one operation's body. A refused login is reported and passed on; any other standard
// exception is reported and answered with the operation's failure value (its result type's empty
// value: the empty record, false or the empty list).
template <typename Body>
auto guarded(const OperationTexts& texts, Body&& body) -> decltype(body())
{
    try {
        return body();
    } catch (const KestromAuthenticationException& error) {
        reportException(texts.loginFailure, error);
        throw;
    } catch (const std::exception& error) {
        reportException(texts.exception, error);
        return {};
    }
}

// Traces the client's result and reports a refusal; true when the request succeeded.
bool clientSucceeded(const OperationTexts& texts, int apiResult, const ResponseBase& response)
{
    if (traceEnabled()) writeEvent(TraceMessage, (texts.trace + toUtf16(std::to_string(apiResult))).c_str());
    if (apiResult >= 0) return true;
    if (errorEventsEnabled()) writeEvent(GenericError, (texts.error + response.getErrors()).c_str());
    return false;
}

// The version text of "name?version=<text>" read as std::stoi reads it: leading white space and
// one sign, then digits up to the first other character.
//   "007" -> 7, "+5" -> 5, "3x" -> 3, "-1" -> -1, "" and "x" throw, "2147483648" throws
int parseVersionNumber(const std::string& text)
{
    try {
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

std::u16string baseKeyName(const std::u16string& name)
{
    std::vector<std::string> parts = parseVersionedKeyName(toUtf8(name));
    return parts.empty() ? name : toUtf16(parts[0]);
}

std::vector<uint8_t> copyInput(const EkmCountedBuffer& in)
{
    if (in.size == 0) return {};
    const auto* bytes = static_cast<const uint8_t*>(in.data);
    return std::vector<uint8_t>(bytes, bytes + in.size);
}

// True when a result of needed bytes fits out; otherwise writes the needed size and notes it.
bool resultFits(size_t needed, EkmCountedBuffer& out, bool& didNotFit)
{
    if (needed > std::numeric_limits<uint32_t>::max()) throw std::length_error("result larger than any buffer");
    if (out.data != nullptr && out.size >= needed) return true;
    out.size = static_cast<uint32_t>(needed);
    didNotFit = true;
    return false;
}

KeyInfo recordOfCacheEntry(const KeyCacheEntry& entry) { return KeyInfo(entry.getName(), entry.getPublicKey()); }

// Whether a request settled what the lookup asked: the server answered, or said that the key is not
// there (404). Any other failure (another refusal, no answer within the budget, an answer that could
// not be read) leaves the lookup incomplete.
bool settled(int apiResult, const ResponseBase& response)
{
    return apiResult >= 0 || response.getStatusCode() == 404;
}

}  // namespace

KeyRepository::KeyRepository(KeyCache* cache, IKestromAPIFactory* factory) : cache(cache), factory(factory) {}

void KeyRepository::Initialize(KeyCache* cache, IKestromAPIFactory* factory)
{
    processRepository = std::make_unique<KeyRepository>(cache, factory);
}

void KeyRepository::Destroy() { processRepository.reset(); }

KeyRepository* KeyRepository::Get()
{
    assert(processRepository != nullptr);
    return processRepository.get();
}

KeyInfo KeyRepository::Create(Session* session, const std::u16string& name, const std::u16string& type)
{
    return guarded(kCreateTexts, [&]() -> KeyInfo {
        // Such a name reads back as a version of the key before the suffix: a key created under it
        // could never be found, dropped or listed without an error, so the server is not asked.
        if (!parseVersionedKeyName(toUtf8(name)).empty()) {
            throw std::invalid_argument("The name of a new key cannot hold \"?version=\"");
        }
        CreateKeyPayload payload(type);
        ResponseBase response;
        std::unique_ptr<IKestromAPIClient> client = factory->GetUnique(session);
        int apiResult = client->createKey(name, payload, response);
        if (!clientSucceeded(kCreateTexts, apiResult, response)) return KeyInfo();
        bool readBackFailed = false;  // either way no valid key came back
        return GetLatestByName(session, name, readBackFailed);
    });
}

bool KeyRepository::Drop(Session* session, const std::u16string& name)
{
    return guarded(kDropTexts, [&]() -> bool {
        ResponseBase response;
        std::unique_ptr<IKestromAPIClient> client = factory->GetUnique(session);
        int apiResult = client->deleteKey(name, response);
        if (!clientSucceeded(kDropTexts, apiResult, response)) return false;
        // The key is gone from the server: its cached id and thumbprint must stop answering, and a
        // key created later under the same name must not be shadowed by the old entry. The entry
        // leaves memory before the file is written, so a failed write costs only the file.
        try {
            cache->remove(baseKeyName(name));
        } catch (const std::exception& error) {
            reportException(kDropTexts.exception, error);
        }
        return true;
    });
}

KeyInfo KeyRepository::GetById(Session* session, uint32_t id, bool& lookupFailed)
{
    return findCachedOrOnServer(
        session, kGetByIdTexts, [&] { return cache->GetById(id); }, true,
        [id](const KeyInfo& version) { return version.GetId() == id; }, lookupFailed);
}

KeyInfo KeyRepository::GetLatestByName(Session* session, const std::u16string& name, bool& lookupFailed)
{
    lookupFailed = true;  // until the server's answer settles it
    return guarded(kGetLatestByNameTexts, [&]() -> KeyInfo {
        GetKeyResponse response;
        std::unique_ptr<IKestromAPIClient> client = factory->GetUnique(session);
        int apiResult = client->getKey(name, response);
        // What follows only picks the asked version out of the answer, or finds it missing.
        lookupFailed = !settled(apiResult, response);
        if (!clientSucceeded(kGetLatestByNameTexts, apiResult, response)) return KeyInfo();
        std::vector<std::string> parts = parseVersionedKeyName(toUtf8(name));
        if (parts.empty()) return KeyInfo::ParseLatestKeyVersion(response);
        int version = parseVersionNumber(parts[1]);
        return KeyInfo::ParseKeyVersion(response, toUtf16(std::to_string(version)));
    });
}

std::vector<KeyInfo> KeyRepository::GetAllByName(Session* session, const std::u16string& name,
                                                 bool& lookupFailed)
{
    lookupFailed = true;  // until the server's answer settles it
    return guarded(kGetAllByNameTexts, [&]() -> std::vector<KeyInfo> {
        GetKeyResponse response;
        std::unique_ptr<IKestromAPIClient> client = factory->GetUnique(session);
        int apiResult = client->getKey(name, response);
        lookupFailed = !settled(apiResult, response);
        if (!clientSucceeded(kGetAllByNameTexts, apiResult, response)) return {};
        return KeyInfo::GetAllVersions(response);
    });
}

KeyInfo KeyRepository::GetByThumb(Session* session, GUID thumbprint, bool& lookupFailed)
{
    return findCachedOrOnServer(
        session, kGetByThumbTexts, [&] { return cache->GetByThumb(thumbprint); }, false,
        [&thumbprint](const KeyInfo& version) {
            GUID versionThumbprint;
            version.GetThumbprint(reinterpret_cast<unsigned char*>(&versionThumbprint));
            return IsEqualGUID(versionThumbprint, thumbprint);
        },
        lookupFailed);
}

bool KeyRepository::Encrypt(Session* session, const std::u16string& name, EkmCountedBuffer* in,
                            EkmCountedBuffer* out, bool& didNotFit)
{
    didNotFit = false;
    return guarded(kEncryptTexts, [&]() -> bool {
        std::unique_ptr<IKestromAPIClient> client = factory->GetUnique(session);
        EncryptDataPayload payload(copyInput(*in));
        EncryptDataResponse response;
        int apiResult = client->encryptData(name, payload, response);
        if (!clientSucceeded(kEncryptTexts, apiResult, response)) return false;
        const std::u16string& ciphertext = response.ciphertext;
        if (!resultFits(ciphertext.size(), *out, didNotFit)) return false;
        auto* bytes = static_cast<uint8_t*>(out->data);
        for (size_t i = 0; i < ciphertext.size(); ++i) bytes[i] = static_cast<uint8_t>(ciphertext[i] & 0xFF);
        out->size = static_cast<uint32_t>(ciphertext.size());
        return true;
    });
}

bool KeyRepository::Decrypt(Session* session, const std::u16string& name, EkmCountedBuffer* in,
                            EkmCountedBuffer* out, bool& didNotFit)
{
    didNotFit = false;
    return guarded(kDecryptTexts, [&]() -> bool {
        std::unique_ptr<IKestromAPIClient> client = factory->GetUnique(session);
        DecryptDataPayload payload(copyInput(*in));
        DecryptDataResponse response;
        int apiResult = client->decryptData(name, payload, response);
        if (!clientSucceeded(kDecryptTexts, apiResult, response)) return false;
        const std::vector<uint8_t>& plaintext = response.plaintext;
        if (!resultFits(plaintext.size(), *out, didNotFit)) return false;
        if (!plaintext.empty()) std::memcpy(out->data, plaintext.data(), plaintext.size());
        out->size = static_cast<uint32_t>(plaintext.size());
        return true;
    });
}

KeyInfo KeyRepository::findCachedOrOnServer(Session* session, const OperationTexts& texts,
                                            const std::function<KeyCacheEntry()>& lookUpCache, bool lastVersionFirst,
                                            const std::function<bool(const KeyInfo&)>& matches, bool& lookupFailed)
{
    lookupFailed = true;  // until the cache or the server's answers settle it
    return guarded(texts, [&]() -> KeyInfo {
        std::unique_ptr<IKestromAPIClient> client = factory->GetUnique(session);
        KeyCacheEntry cached = lookUpCache();
        if (!cached.getPublicKey().empty()) {
            lookupFailed = false;
            return recordOfCacheEntry(cached);
        }
        return findOnServer(session, *client, texts, lastVersionFirst, matches, lookupFailed);
    });
}

KeyInfo KeyRepository::findOnServer(Session* session, IKestromAPIClient& client, const OperationTexts& texts,
                                    bool lastVersionFirst, const std::function<bool(const KeyInfo&)>& matches,
                                    bool& lookupFailed)
{
    // Marked before the server is asked: a key read before a drop of its name, and matched after
    // the drop has cleared the cache, must not go back into it.
    const uint64_t walkBegan = cache->dropMark();
    ListKeysResponse response;
    int apiResult = client.listKeys(response);
    if (!clientSucceeded(texts, apiResult, response)) {
        lookupFailed = !settled(apiResult, response);
        return KeyInfo();
    }
    // A key that could not be read may be the one asked for: without a match the walk is incomplete.
    bool keyUnread = false;
    for (const std::u16string& name : response.getKeys()) {
        bool readFailed = false;
        std::vector<KeyInfo> versions = GetAllByName(session, name, readFailed);
        keyUnread = keyUnread || readFailed;
        if (lastVersionFirst) std::reverse(versions.begin(), versions.end());
        for (const KeyInfo& version : versions) {
            if (!version.IsValid()) {
                if (errorEventsEnabled()) writeEvent(GenericError, (u"The Key " + name + u" is invalid").c_str());
                continue;
            }
            if (!matches(version)) continue;
            GUID thumbprint;
            version.GetThumbprint(reinterpret_cast<unsigned char*>(&thumbprint));
            // The key was found: a cache that cannot save (say, a key_cache.json whose root is no
            // object) costs the next lookup a server walk, but must not report the key missing.
            try {
                cache->add(name, thumbprint, version.GetId(), version.GetPublicKey(), walkBegan);
            } catch (const std::exception& error) {
                reportException(texts.exception, error);
            }
            lookupFailed = false;
            return version;
        }
    }
    lookupFailed = keyUnread;
    return KeyInfo();
}
