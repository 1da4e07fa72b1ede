// A fixture: the key repository over a FakeKeyServer and a key cache in the module's stores, with a
// recorder of the module's events (cleared before each test).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "FakeKeyServer.h"
#include "KeyCache.h"
#include "KeyInfo.h"
#include "KeyRepository.h"
#include "ModuleStores.h"
#include "Session.h"
#include "win32/types.h"

// The text of KestromAuthenticationException.
inline const std::string loginRefusedText = "Failed to Log in with Kestrom, check your credentials";

inline GUID thumbprintOf(const std::u16string& publicKey)
{
    GUID thumbprint;
    KeyInfo(u"", publicKey).GetThumbprint(reinterpret_cast<unsigned char*>(&thumbprint));
    return thumbprint;
}

inline uint32_t idOf(const std::u16string& publicKey) { return KeyInfo(u"", publicKey).GetId(); }

class RepositoryOverFakeServer : public ::testing::Test {
protected:
    void SetUp() override { events.clear(); }

    std::vector<std::string> errors() const { return events.texts(2001); }
    std::vector<std::string> traces() const { return events.texts(2000); }

    ModuleStores stores;
    EventRecorder events;
    KeyCache cache{stores.keyCacheStore()};
    FakeKeyServer server;
    KeyRepository repository{&cache, &server};
    Session session{1, u"role", u"secret"};
    bool lookupFailed = true;  // what the latest lookup said
};
