// The key operations behind the key exports. Failures come back as the empty record, false or an
// empty list after an error event; only KestromAuthenticationException passes through.
#pragma once

#include <string>
#include <vector>

#include "EkmInterface.h"
#include "KeyInfo.h"
#include "Session.h"
#include "win32/types.h"

class IKeyRepository {
public:
    virtual KeyInfo Create(Session* session, const std::u16string& name, const std::u16string& type) = 0;
    virtual bool Drop(Session* session, const std::u16string& name) = 0;
    // The four lookups answer the empty record (or list) when they find nothing, and say why in
    // lookupFailed: true when the lookup could not be completed (a request failed other than with
    // 404: refused with another status, no answer within the retry budget, an answer that could not
    // be read; or an error stopped it before the server's answers were in), false when the key cache
    // or the server's answers settled it: found, or no such key or version among them.
    virtual KeyInfo GetById(Session* session, uint32_t id, bool& lookupFailed) = 0;
    virtual KeyInfo GetLatestByName(Session* session, const std::u16string& name, bool& lookupFailed) = 0;
    virtual std::vector<KeyInfo> GetAllByName(Session* session, const std::u16string& name, bool& lookupFailed) = 0;
    virtual KeyInfo GetByThumb(Session* session, GUID thumbprint, bool& lookupFailed) = 0;
    // Encrypt and Decrypt fill out only when the result fits. When it does not fit, or out->data is
    // null, they write the needed size into out->size, set didNotFit and return false; a refusal or
    // an error returns false with didNotFit false and out untouched.
    virtual bool Encrypt(Session* session, const std::u16string& name, EkmCountedBuffer* in, EkmCountedBuffer* out,
                         bool& didNotFit) = 0;
    virtual bool Decrypt(Session* session, const std::u16string& name, EkmCountedBuffer* in, EkmCountedBuffer* out,
                         bool& didNotFit) = 0;

protected:
    ~IKeyRepository() = default;
};
