/*
 * Keeps a session's number and credentials as given at construction. The getters return copies, so
 * no caller can change the stored strings.
 */
#include "Session.h"

#include <utility>

Session::Session(int sessionId, std::u16string userIdentity, std::u16string secret)
    : sessionId(sessionId), userIdentity(std::move(userIdentity)), secret(std::move(secret))
{
}

int Session::getSessionId() const { return sessionId; }

std::u16string Session::getUserIdentity() const { return userIdentity; }

std::u16string Session::getSecret() const { return secret; }
