/*
 * Stands in for the Kestrom API inside the test process. GetUnique hands out FakeClient objects
 * that all share one FakeKeyServer. Each client call first logs its request text and payload JSON
 * into the server. The call then throws an authentication exception, is refused with
 * refusalStatus, or reads and changes the server's keys and canned ciphertext and plaintext. Tests
 * set those fields and refusal sets beforehand and check requests and bodies afterwards.
 */
#include "FakeKeyServer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "api/KestromAuthenticationException.h"
#include "models/GetKeyResponse.h"
#include "models/DecryptDataResponse.h"
#include "models/EncryptDataResponse.h"
#include "models/ListKeysResponse.h"
#include "utils/TextConversion.h"
#include "utils/VersionedKeyName.h"

namespace {

std::u16string baseName(const std::u16string& name)
{
    // A name that parseVersionedKeyName splits is reduced to its first part. When it yields
    // nothing, the name is used as it is.
    std::vector<std::string> parts = parseVersionedKeyName(toUtf8(name));
    return parts.empty() ? name : toUtf16(parts[0]);
}

class FakeClient : public IKestromAPIClient {
public:
    explicit FakeClient(FakeKeyServer& server) : server(server) {}

    int createKey(std::u16string name, CreateKeyPayload& payload, ResponseBase& response) override
    {
        if (!receive("CREATE " + toUtf8(name), &payload, response)) return -1;
        // A created key gets a single version "1" whose public-key text is "created " plus the
        // requested name.
        server.addKey(baseName(name), {{u"1", u"created " + name}});
        return 0;
    }
    int deleteKey(std::u16string name, ResponseBase& response) override
    {
        if (!receive("DELETE " + toUtf8(name), nullptr, response)) return -1;
        server.keys.erase(baseName(name));
        return 0;
    }
    int encryptData(std::u16string name, IExportableAsJson& payload, ResponseBase& response) override
    {
        if (!receive("ENCRYPT " + toUtf8(name), &payload, response)) return -1;
        // The dynamic_cast to a reference throws std::bad_cast if the caller passes any other
        // response type.
        dynamic_cast<EncryptDataResponse&>(response).ciphertext = server.ciphertext;
        return 0;
    }
    int decryptData(std::u16string name, IExportableAsJson& payload, ResponseBase& response) override
    {
        if (!receive("DECRYPT " + toUtf8(name), &payload, response)) return -1;
        dynamic_cast<DecryptDataResponse&>(response).plaintext = server.plaintext;
        return 0;
    }
    int configKey(std::u16string name, IExportableAsJson& payload, ResponseBase& response) override
    {
        return receive("CONFIG " + toUtf8(name), &payload, response) ? 0 : -1;
    }
    int getKey(std::u16string name, ResponseBase& response) override
    {
        if (!receive("GET " + toUtf8(name), nullptr, response)) return -1;
        auto found = server.keys.find(baseName(name));
        if (found == server.keys.end()) {
            // An unknown key gets a 404 and an error text; the GET has still been logged by
            // receive.
            response.statusCode = 404;
            response.setErrors(u"no such key");
            return -1;
        }
        auto& key = dynamic_cast<GetKeyResponse&>(response);
        key.name = found->first;
        key.type = u"rsa-2048";
        key.latest_version = found->second.latestVersion;
        for (const auto& version : found->second.publicKeys)
            key.keys.emplace(version.first, AsymmetricKeyVersion(u"2024-01-01T00:00:00Z", key.name, version.second));
        // The hook runs only after a successful read, and gets the name as asked, version suffix
        // included.
        if (server.afterKeyRead) server.afterKeyRead(name);
        return 0;
    }
    int listKeys(ResponseBase& response) override
    {
        if (!receive("LIST", nullptr, response)) return -1;
        dynamic_cast<ListKeysResponse&>(response).keys = server.listedNames;
        return 0;
    }
    std::u16string getKestromApiBaseUrl() override { return u"http://127.0.0.1:1/"; }

private:
    // Logs the request; false (with the error text set) when the server refuses it.
    bool receive(const std::string& request, const IExportableAsJson* payload, ResponseBase& response)
    {
        server.requests.push_back(request);
        if (payload != nullptr) server.bodies.push_back(payload->toJson());
        // Login refusal is checked first, so a request in both sets throws rather than returning a
        // status.
        if (server.refusedLogins.count(request) != 0) throw KestromAuthenticationException();
        if (server.refused.count(request) == 0) return true;
        response.statusCode = server.refusalStatus;
        response.setErrors(toUtf16("refused: " + request));
        return false;
    }

    FakeKeyServer& server;
};

}  // namespace

std::unique_ptr<IKestromAPIClient> FakeKeyServer::GetUnique(Session*)
{
    ++clientsMade;
    return std::make_unique<FakeClient>(*this);
}

void FakeKeyServer::addKey(const std::u16string& name, std::map<std::u16string, std::u16string> publicKeys)
{
    Key key;
    // latestVersion becomes the highest numeric version key; for {"1","3"} it is 3. std::stoi
    // throws on a non-numeric version.
    for (const auto& version : publicKeys) key.latestVersion = std::max(key.latestVersion, std::stoi(toUtf8(version.first)));
    key.publicKeys = std::move(publicKeys);
    // A name enters listedNames once, in order of its first add. Adding it again only replaces the
    // stored key.
    if (keys.count(name) == 0 && std::find(listedNames.begin(), listedNames.end(), name) == listedNames.end())
        listedNames.push_back(name);
    keys[name] = std::move(key);
}
