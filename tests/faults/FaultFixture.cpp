/*
 * Implements the FaultTest helpers: loading the module over a chosen base URL with an event
 * recorder, readying a logged-in session and a cached key, and reporting round trips and requests
 * filtered by path or trace prefix. loadOver must run before any helper that uses recorder or ekm.
 * clearLogs empties both the request log and the recorder, so later checks see only what follows.
 */
#include "FaultFixture.h"

#include <algorithm>
#include <cstdlib>

// Each text stops before the variable part of its trace, such as the elapsed time, so
// tracesStartingWith can match it as a prefix.
const char retryingTrace[] = "KestromAPIClient::executeRequestAndSetResponse retrying after ";
const char givenUpTrace[] = "KestromAPIClient::executeRequestAndSetResponse failed after ";
const char loginNeededTrace[] = "KestromAPIClient::executeRequest: Requires Login via Sentrel";
const char loginRefusedText[] = "Failed to Log in with Kestrom, check your credentials";

void FaultTest::loadOver(const std::string& baseUrl, uint8_t level)
{
    data.writeConfig(R"({"enableTrace":true,"kestromApiBaseUrl":")" + baseUrl + "\"}");
    recorder = std::make_unique<EventRecorder>(level);
    module = std::make_unique<LoadedModule>(TemporaryDataFolder::modulePath());
    // An ASSERT failure here returns only from loadOver and leaves ekm unset, so the calling case
    // keeps running unless it checks for fatal failures.
    ASSERT_TRUE(module->loaded()) << "load error " << module->loadError();
    ekm = ModuleExports(*module);
}

Thumbprint FaultTest::readyKey(SessionRecord& session, const std::string& name)
{
    // Looking up version 1 once by thumbprint makes the session log in and the key cache learn the
    // key. clearLogs then drops those requests and events.
    const Thumbprint key = thumbprintOf(admin.createKey(name).at(1));
    const KeyInformation found = keyInfoByThumb(session, key);
    EXPECT_EQ(EkmResult::Success, found.result);
    EXPECT_EQ(utf16(name), found.name);
    clearLogs();
    return key;
}

EkmResult FaultTest::tryCreateKey(SessionRecord& session, std::u16string name, Thumbprint& keyId)
{
    EkmCountedBuffer nameRecord = nameBuffer(name);
    EkmCountedBuffer keyIdRecord = bufferOf(keyId);
    // The module writes the new key id into keyId through keyIdRecord.
    return ekm.createKey(session.handle(), &nameRecord, 1, 0, &keyIdRecord);
}

testing::AssertionResult FaultTest::decryptsTo(SessionRecord& session, const Thumbprint& key,
                                               const std::vector<unsigned char>& ciphertext,
                                               const std::string& plaintext)
{
    std::vector<unsigned char> decrypted;
    const EkmResult result = decrypt(session, key, ciphertext, decrypted);
    if (result != EkmResult::Success) {
        return testing::AssertionFailure() << "decryption answered " << static_cast<int>(result);
    }
    if (std::string(decrypted.begin(), decrypted.end()) != plaintext) {
        return testing::AssertionFailure() << "decrypted \"" << std::string(decrypted.begin(), decrypted.end())
                                           << "\" instead of \"" << plaintext << "\"";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult FaultTest::roundTrips(SessionRecord& session, const Thumbprint& key)
{
    const std::string plaintext = "still served after the fault";
    std::vector<unsigned char> ciphertext;
    // A failed encryption returns before any decryption, so the message says which half failed.
    const EkmResult result = encrypt(session, key, bytesOf(plaintext), ciphertext);
    if (result != EkmResult::Success) {
        return testing::AssertionFailure() << "encryption answered " << static_cast<int>(result);
    }
    return decryptsTo(session, key, ciphertext, plaintext);
}

void FaultTest::addFault(const std::string& json) const { server.addFault(web::json::value::parse(json)); }

std::vector<LoggedRequest> FaultTest::requestsTo(const std::string& pathPrefix) const
{
    std::vector<LoggedRequest> matching;
    for (const LoggedRequest& request : moduleRequests()) {
        // compare(0, n, prefix) == 0 is a starts-with test, so an empty prefix matches every
        // request.
        if (request.path.compare(0, pathPrefix.size(), pathPrefix) == 0) matching.push_back(request);
    }
    return matching;
}

std::vector<std::string> FaultTest::tracesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> matching;
    for (const std::string& text : recorder->texts(2000)) {
        if (text.compare(0, prefix.size(), prefix) == 0) matching.push_back(text);
    }
    return matching;
}

std::vector<uint16_t> FaultTest::eventIdsWithoutTraces() const
{
    std::vector<uint16_t> ids = recorder->ids();
    // Only the traces (id 2000) are removed; the other ids keep their recorded order.
    ids.erase(std::remove(ids.begin(), ids.end(), 2000), ids.end());
    return ids;
}

void FaultTest::clearLogs()
{
    clearRequests();
    recorder->clear();
}

long long elapsedMsOf(const std::string& trace)
{
    const size_t after = trace.find(" after ");
    // For "... failed after 1234ms. e.what()=x", the first " after " is found and atoll starts 7
    // characters later, the length of " after ". It reads 1234 and stops at 'm'. A trace without "
    // after " gives -1.
    return after == std::string::npos ? -1 : std::atoll(trace.c_str() + after + 7);
}
