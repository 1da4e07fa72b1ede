// The exports fixture with what the fault and secret cases add: the module loaded over any base URL
// (a relay in front of the key server, or a port where nothing answers) and at any event level, a
// session that has logged in and a key that the key cache knows before a fault is scripted, and the
// views of the request log and the traces that the cases check.
#pragma once

#include <string>
#include <vector>

#include <cpprest/json.h>

#include "ExportsFixture.h"

// The texts the module's traces start with when a request fails, is retried or gives up.
extern const char retryingTrace[];
extern const char givenUpTrace[];
extern const char loginNeededTrace[];
extern const char loginRefusedText[];

class FaultTest : public ExportsTest {
protected:
    // Writes config.json with baseUrl and tracing on, starts a recorder at level for the provider's
    // keyword (level 0: every level) and loads the module, which must load.
    void loadOver(const std::string& baseUrl, uint8_t level = EventRecorder::informationLevel);

    // A key made on the server and found once through the module by the session, so that the
    // session has logged in and the key cache knows the thumbprint; the request log and the events
    // are cleared afterwards.
    Thumbprint readyKey(SessionRecord& session, const std::string& name);

    // SqlCryptCreateKey of the name into a 16-byte key id buffer.
    EkmResult tryCreateKey(SessionRecord& session, std::u16string name, Thumbprint& keyId);

    // The ciphertext decrypts to the plaintext through the module.
    testing::AssertionResult decryptsTo(SessionRecord& session, const Thumbprint& key,
                                        const std::vector<unsigned char>& ciphertext, const std::string& plaintext);
    // An encryption and its decryption succeed: the module still serves the session.
    testing::AssertionResult roundTrips(SessionRecord& session, const Thumbprint& key);

    // Adds a fault for the server's test controls, written as JSON text.
    void addFault(const std::string& json) const;

    // The module's requests whose path starts with the prefix.
    std::vector<LoggedRequest> requestsTo(const std::string& pathPrefix) const;
    // The traces (event 2000) that start with the prefix.
    std::vector<std::string> tracesStartingWith(const std::string& prefix) const;
    // The ids of every event recorded, in order, without the traces.
    std::vector<uint16_t> eventIdsWithoutTraces() const;

    void clearLogs();
};

// Elapsed milliseconds that a retry trace reports ("... after 1234ms. e.what()=...").
long long elapsedMsOf(const std::string& trace);
