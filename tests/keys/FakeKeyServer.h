// A key server in memory behind IKestromAPIFactory, for the tests where the exact requests and their
// order matter. Every client it makes writes its requests, in order, to the one shared log. Used
// from one thread at a time: a test that holds a request on another thread (afterKeyRead) orders
// the two threads itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <cpprest/json.h>

#include "Session.h"
#include "api/IKestromAPIClient.h"
#include "api/IKestromAPIFactory.h"

class FakeKeyServer : public IKestromAPIFactory {
public:
    struct Key {
        std::map<std::u16string, std::u16string> publicKeys;  // by version text
        int32_t latestVersion = 0;
    };

    std::unique_ptr<IKestromAPIClient> GetUnique(Session* session) override;

    // Lists name and serves its versions; the latest is the highest version number given.
    void addKey(const std::u16string& name, std::map<std::u16string, std::u16string> publicKeys);

    // What the server holds and answers.
    std::vector<std::u16string> listedNames;
    std::map<std::u16string, Key> keys;
    std::u16string ciphertext;       // answer to every encryption
    std::vector<uint8_t> plaintext;  // answer to every decryption

    // Failures. A request is named by its log entry: "LIST", "GET <name>", "CREATE <name>",
    // "DELETE <name>", "ENCRYPT <name>", "DECRYPT <name>", with the name as the repository passed it.
    std::set<std::string> refused;        // answered -1 with the error text "refused: <request>"
    int refusalStatus = 400;              // the status of every refusal (0: no answer came)
    std::set<std::string> refusedLogins;  // throw KestromAuthenticationException
    // A read of a key that the server does not hold is answered -1 with the status 404.

    // Runs on the client's thread once a key read has been answered, before the client returns, with
    // the name as the repository passed it: a test can hold a lookup there.
    std::function<void(const std::u16string& name)> afterKeyRead;

    // What the repository did.
    std::vector<std::string> requests;
    std::vector<web::json::value> bodies;  // the payloads' JSON, in request order
    int clientsMade = 0;
};
