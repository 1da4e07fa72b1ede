// The eight key exports. Each checks its arguments, finds the caller's session, hands the work to
// the process-wide key repository and turns every outcome into an EkmResult and its events. They
// keep no state and take no lock: the registry, the repository's cache and the token holder guard
// themselves.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "FerrowKestromEvent.h"
#include "Configuration.h"
#include "KeyRepository.h"
#include "ProviderConstants.h"
#include "RsaPublicBlob.h"
#include "SessionRepository.h"
#include "SqlCryptExports.h"
#include "api/KestromAuthenticationException.h"
#include "utils/CountedBuffer.h"
#include "utils/TextConversion.h"

namespace {

bool isKeyIdBuffer(const EkmCountedBuffer* buffer)
{
    return buffer != nullptr && buffer->data != nullptr &&
           buffer->size >= static_cast<uint32_t>(providerInfo.keyIdSize);
}

GUID thumbprintOf(const EkmCountedBuffer* keyId)
{
    GUID thumbprint;
    std::memcpy(&thumbprint, keyId->data, sizeof(thumbprint));
    return thumbprint;
}

// The key that the host's key id names, for the exports that go on to work with its name. A lookup
// that could not be completed gives the empty record as one that found nothing does, and the work
// under an empty name fails either way.
KeyInfo keyOfKeyId(IKeyRepository& keys, Session* session, const EkmCountedBuffer* keyId)
{
    bool lookupFailed = false;
    return keys.GetByThumb(session, thumbprintOf(keyId), lookupFailed);
}

// The empty record a lookup answers when it finds nothing; a record from the key cache has a name
// and a public key although it is not flagged valid.
bool isFound(const KeyInfo& key)
{
    return !key.GetName().empty() || !key.GetPublicKey().empty();
}

void writeErrorEvent(const EVENT_DESCRIPTOR& descriptor) noexcept
{
    if (errorEventsEnabled()) {
        writeEvent(descriptor);
    }
}

void writeInfoEvent(const EVENT_DESCRIPTOR& descriptor) noexcept
{
    if (infoEventsEnabled()) {
        writeEvent(descriptor);
    }
}

void reportAuthenticationFailure(const KestromAuthenticationException& error) noexcept
{
    try {
        if (errorEventsEnabled()) {
            writeEvent(AuthenticationError, toUtf16(error.what()).c_str());
        }
    } catch (...) {
    }
}

void reportUnhandledException(const char16_t* exportName) noexcept
{
    try {
        if (errorEventsEnabled()) {
            writeEvent(GenericError, (std::u16string(exportName) + u" unhandled exception").c_str());
        }
    } catch (...) {
    }
}

// What every key export does once its arguments passed: read the session id from the host's record,
// fetch the session, run the export's own steps with the repository, and answer a refused login
// with 2051 and anything else unexpected with 1.
template <typename Steps>
EkmResult runKeyExport(EkmSessionHandle handle, const char16_t* exportName, const EVENT_DESCRIPTOR& noSessionEvent,
                       Steps steps) noexcept
{
    int32_t sessionId;
    std::memcpy(&sessionId, handle, sizeof(sessionId));
    try {
        // The registry comes after the repository at start-up and goes before it at shut-down, so
        // without it the repository is not asked for at all (its accessor asserts when it is empty).
        SessionRepository* sessions = SessionRepository::GetInstance();
        IKeyRepository* keys = sessions != nullptr ? KeyRepository::Get() : nullptr;
        if (sessions == nullptr || keys == nullptr) {
            throw std::logic_error("the module has not started");
        }
        std::shared_ptr<Session> session = sessions->getSession(sessionId);
        if (!session) {
            writeErrorEvent(noSessionEvent);
            return EkmResult::AuthenticationFailure;
        }
        return steps(*keys, session.get());
    } catch (const KestromAuthenticationException& error) {
        reportAuthenticationFailure(error);
        return static_cast<EkmResult>(authenticationFailureError.code);
    } catch (...) {
        reportUnhandledException(exportName);
        return EkmResult::Failure;
    }
}

// The answer of a key information export: "not found" only when the server's answers hold no such
// key; a lookup that could not be completed fails (the repository's event says why).
EkmResult writeKeyInfo(const KeyInfo& key, bool lookupFailed, EkmKeyInfo* info)
{
    if (!isFound(key)) {
        return lookupFailed ? EkmResult::Failure : EkmResult::NotFound;
    }
    return static_cast<EkmResult>(key.GetKeyInfo(info));
}

}  // namespace

EkmResult SqlCryptCreateKey(EkmSessionHandle handle, EkmCountedBuffer* keyName, int32_t algorithmId, uint32_t,
                            EkmCountedBuffer* keyId)
{
    if (handle == nullptr || keyName == nullptr || keyName->data == nullptr || !isKeyIdBuffer(keyId)) {
        return EkmResult::InvalidArgument;
    }
    if (algorithmId != static_cast<int32_t>(algorithmTable[0].info.algorithmId)) {
        writeErrorEvent(UnsupportedKeyAlgorithm);
        return EkmResult::NotSupported;
    }
    return runKeyExport(handle, u"SqlCryptCreateKey", CreateKeyAuthenticationFailure,
                        [&](IKeyRepository& keys, Session* session) {
                            std::u16string name = toWString(*keyName);
                            if (traceEnabled()) {
                                writeEvent(TraceMessage, (u"Creating Key: " + name).c_str());
                            }
                            KeyInfo key = keys.Create(session, name, rsa2048KeyType);
                            if (!key.IsValid()) {
                                writeErrorEvent(CreateKeyFailure);
                                return EkmResult::Failure;
                            }
                            unsigned char thumbprint[16];
                            key.GetThumbprint(thumbprint);
                            std::memcpy(keyId->data, thumbprint, sizeof(thumbprint));
                            keyId->size = sizeof(thumbprint);
                            writeInfoEvent(CreateKeySuccess);
                            return EkmResult::Success;
                        });
}

EkmResult SqlCryptDropKey(EkmSessionHandle handle, EkmCountedBuffer* keyId)
{
    if (handle == nullptr || !isKeyIdBuffer(keyId)) {
        return EkmResult::InvalidArgument;
    }
    return runKeyExport(handle, u"SqlCryptDropKey", DropKeyAuthenticationFailure,
                        [&](IKeyRepository& keys, Session* session) {
                            KeyInfo key = keyOfKeyId(keys, session, keyId);
                            if (!keys.Drop(session, key.GetName())) {
                                return EkmResult::Failure;
                            }
                            writeInfoEvent(DropKeySuccess);
                            return EkmResult::Success;
                        });
}

namespace {

enum class Direction { Encrypt, Decrypt };

EkmResult runDataExport(Direction direction, EkmSessionHandle handle, EkmCountedBuffer* keyId,
                        EkmCountedBuffer* input, EkmCountedBuffer* output)
{
    const bool encrypt = direction == Direction::Encrypt;
    return runKeyExport(
        handle, encrypt ? u"SqlCryptEncrypt" : u"SqlCryptDecrypt",
        encrypt ? EncryptAuthenticationFailure : DecryptAuthenticationFailure,
        [&](IKeyRepository& keys, Session* session) {
            KeyInfo key = keyOfKeyId(keys, session, keyId);
            bool didNotFit = false;
            bool done = encrypt ? keys.Encrypt(session, key.GetName(), input, output, didNotFit)
                                : keys.Decrypt(session, key.GetName(), input, output, didNotFit);
            if (done) {
                writeInfoEvent(encrypt ? EncryptSuccess : DecryptSuccess);
                return EkmResult::Success;
            }
            return didNotFit ? EkmResult::BufferTooSmall : EkmResult::Failure;
        });
}

}  // namespace

EkmResult SqlCryptEncrypt(EkmSessionHandle handle, EkmCountedBuffer* keyId, uint8_t, void* p, uint32_t n,
                          EkmCountedBuffer* input, EkmCountedBuffer* output)
{
    if (handle == nullptr || !isKeyIdBuffer(keyId) || input == nullptr || input->size == 0 ||
        input->data == nullptr || output == nullptr || (n != 0 && p == nullptr)) {
        return EkmResult::InvalidArgument;
    }
    return runDataExport(Direction::Encrypt, handle, keyId, input, output);
}

EkmResult SqlCryptDecrypt(EkmSessionHandle handle, EkmCountedBuffer* keyId, uint8_t, void* p, uint32_t n,
                          EkmCountedBuffer* input, EkmCountedBuffer* output)
{
    if (handle == nullptr || !isKeyIdBuffer(keyId) || output == nullptr || input == nullptr ||
        input->data == nullptr || (n != 0 && p == nullptr)) {
        return EkmResult::InvalidArgument;
    }
    return runDataExport(Direction::Decrypt, handle, keyId, input, output);
}

EkmResult SqlCryptExportKey(EkmSessionHandle handle, EkmCountedBuffer* keyId, uintptr_t, int32_t blobType,
                            EkmCountedBuffer* blob)
{
    if (handle == nullptr || !isKeyIdBuffer(keyId) || blob == nullptr) {
        return EkmResult::InvalidArgument;
    }
    if (blobType != 1) {
        return EkmResult::NotSupported;
    }
    return runKeyExport(handle, u"SqlCryptExportKey", CreateKeyAuthenticationFailure,
                        [&](IKeyRepository& keys, Session* session) {
                            KeyInfo key = keyOfKeyId(keys, session, keyId);
                            std::string pem = toUtf8(key.GetPublicKey());
                            uint32_t size = static_cast<uint32_t>(convertPemToRsaPublicBlob(pem, false, nullptr));
                            if (blob->data == nullptr || blob->size < size) {
                                blob->size = size;
                                return EkmResult::BufferTooSmall;
                            }
                            convertPemToRsaPublicBlob(pem, true, blob);
                            writeInfoEvent(ExportKeySuccess);
                            return EkmResult::Success;
                        });
}

EkmResult SqlCryptGetKeyInfoByKeyId(EkmSessionHandle handle, uint32_t keyId, EkmKeyInfo* info)
{
    if (handle == nullptr || info == nullptr) {
        return EkmResult::InvalidArgument;
    }
    if (keyId == 0) {
        return EkmResult::NotFound;
    }
    return runKeyExport(handle, u"SqlCryptGetKeyInfoByKeyId", CreateKeyAuthenticationFailure,
                        [&](IKeyRepository& keys, Session* session) {
                            bool lookupFailed = false;
                            KeyInfo key = keys.GetById(session, keyId, lookupFailed);
                            return writeKeyInfo(key, lookupFailed, info);
                        });
}

EkmResult SqlCryptGetKeyInfoByName(EkmSessionHandle handle, EkmCountedBuffer* keyName, EkmKeyInfo* info)
{
    if (handle == nullptr || info == nullptr || keyName == nullptr || keyName->data == nullptr) {
        return EkmResult::InvalidArgument;
    }
    return runKeyExport(handle, u"SqlCryptGetKeyInfoByName", CreateKeyAuthenticationFailure,
                        [&](IKeyRepository& keys, Session* session) {
                            bool lookupFailed = false;
                            KeyInfo key = keys.GetLatestByName(session, toWString(*keyName), lookupFailed);
                            return writeKeyInfo(key, lookupFailed, info);
                        });
}

EkmResult SqlCryptGetKeyInfoByThumb(EkmSessionHandle handle, EkmCountedBuffer* thumbprint, EkmKeyInfo* info)
{
    if (handle == nullptr || info == nullptr || !isKeyIdBuffer(thumbprint)) {
        return EkmResult::InvalidArgument;
    }
    return runKeyExport(handle, u"SqlCryptGetKeyInfoByThumb", CreateKeyAuthenticationFailure,
                        [&](IKeyRepository& keys, Session* session) {
                            bool lookupFailed = false;
                            KeyInfo key = keys.GetByThumb(session, thumbprintOf(thumbprint), lookupFailed);
                            return writeKeyInfo(key, lookupFailed, info);
                        });
}
