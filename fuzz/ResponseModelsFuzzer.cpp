// Every response model reads the "data" of a key server answer (the login the "auth") through its
// fromJson. Any JSON value either fills the model or throws a std::exception; the models that
// succeed must hold what the value said.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>

#include <cpprest/asyncrt_utils.h>
#include <cpprest/json.h>

#include "FuzzCheck.h"
#include "models/DecryptDataResponse.h"
#include "models/EncryptDataResponse.h"
#include "models/GetKeyResponse.h"
#include "models/IImportableFromJson.h"
#include "models/ListKeysResponse.h"
#include "models/LoginResponse.h"
#include "models/ResponseBase.h"
#include "utils/TextConversion.h"

namespace {

// Through the interface, as the request executor calls it. True when the model took the value.
bool readInto(IImportableFromJson& model, const web::json::value& json)
{
    try {
        model.fromJson(json);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void checkBase(const ResponseBase& response, const web::json::value& json)
{
    fuzzCheck(response.getStatusCode() == json.at(U("statusCode")).as_integer(), "statusCode is the member's");
    const bool hasTextErrors = json.has_string_field(U("errors"));
    fuzzCheck(response.getErrors() == (hasTextErrors ? toUtf16(json.at(U("errors")).as_string()) : u""),
              "errors is taken only from a string");
}

void checkDecrypt(const web::json::value& json)
{
    DecryptDataResponse response;
    if (!readInto(response, json)) return;
    checkBase(response, json);
    // The decoder takes only canonical padded Base64, so encoding what it gave writes the same text.
    fuzzCheck(utility::conversions::to_base64(response.plaintext) == json.at(U("plaintext")).as_string(),
              "plaintext is the Base64 text decoded");
}

void checkEncrypt(const web::json::value& json)
{
    EncryptDataResponse response;
    if (!readInto(response, json)) return;
    checkBase(response, json);
    fuzzCheck(response.ciphertext == toUtf16(json.at(U("ciphertext")).as_string()), "ciphertext is the member's");
    fuzzCheck(response.key_version == json.at(U("key_version")).as_integer(), "key_version is the member's");
}

void checkListKeys(const web::json::value& json)
{
    ListKeysResponse response;
    if (!readInto(response, json)) return;
    checkBase(response, json);
    const bool hasList = json.has_array_field(U("keys"));
    fuzzCheck(response.getKeys().size() == (hasList ? json.at(U("keys")).size() : 0), "one name per element");
}

void checkGetKey(const web::json::value& json)
{
    GetKeyResponse response;
    if (!readInto(response, json)) return;
    checkBase(response, json);
    // A version text that occurs twice keeps its first entry.
    std::set<std::string> versionTexts;
    for (const auto& member : json.at(U("keys")).as_object()) versionTexts.insert(member.first);
    fuzzCheck(response.getAllKeyVersions().size() == versionTexts.size(), "one version per version text");
    for (const auto& version : response.getAllKeyVersions()) {
        fuzzCheck(version.second.getIsValid(), "a version read from the answer is valid");
        fuzzCheck(version.second.getName() == response.name, "a version carries the key's name");
        fuzzCheck(response.getKeyVersion(version.first).getPublicKey() == version.second.getPublicKey(),
                  "a version is found under its own text");
    }
    const AsymmetricKeyVersion latest = response.getLatestKeyVersion();
    fuzzCheck(!latest.getIsValid() || latest.getName() == response.name, "the latest version is one of them");
}

void checkLogin(const web::json::value& json)
{
    LoginResponse response;
    if (!readInto(response, json)) return;
    fuzzCheck(response.getClientToken() == toUtf16(json.at(U("client_token")).as_string()),
              "the token is the member's");
    fuzzCheck(response.getStatusCode() == 0 && response.getErrors().empty(), "a login reads nothing else");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    web::json::value json;
    try {
        json = web::json::value::parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }

    ResponseBase base;
    if (readInto(base, json)) checkBase(base, json);
    checkEncrypt(json);
    checkDecrypt(json);
    checkListKeys(json);
    checkGetKey(json);
    checkLogin(json);
    return 0;
}
