// The module as the database server meets it: build/FerrowKestromEKM.so loaded through the platform
// loader over a temporary data folder whose config.json points at an ekm-keyserver of its own, an
// event recorder listening from before the load, and the key exports called with the host's records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "KeyServerAdmin.h"
#include "KeyServerProcess.h"
#include "LoadedModule.h"
#include "SqlCryptExports.h"
#include "TemporaryDataFolder.h"
#include "Thumbprint.h"

struct Credentials {
    std::u16string roleId;
    std::u16string secretId;
};

// Two pairs the key server knows and one it refuses.
extern const Credentials payrollRole;
extern const Credentials auditRole;
extern const Credentials refusedRole;

// A session record of the host; the module uses its first four bytes.
struct SessionRecord {
    unsigned char bytes[16];

    SessionRecord() { std::memset(bytes, 0xEE, sizeof(bytes)); }
    explicit SessionRecord(int32_t id) : SessionRecord() { std::memcpy(bytes, &id, sizeof(id)); }
    EkmSessionHandle handle() { return bytes; }
    int32_t id() const
    {
        int32_t value;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    }
};

// The exports the tests call, looked up by name in the loaded module.
struct ModuleExports {
    decltype(&SqlCryptOpenSession) openSession = nullptr;
    decltype(&SqlCryptCloseSession) closeSession = nullptr;
    decltype(&SqlCryptCreateKey) createKey = nullptr;
    decltype(&SqlCryptDropKey) dropKey = nullptr;
    decltype(&SqlCryptEncrypt) encrypt = nullptr;
    decltype(&SqlCryptDecrypt) decrypt = nullptr;
    decltype(&SqlCryptExportKey) exportKey = nullptr;
    decltype(&SqlCryptGetKeyInfoByKeyId) keyInfoByKeyId = nullptr;
    decltype(&SqlCryptGetKeyInfoByName) keyInfoByName = nullptr;
    decltype(&SqlCryptGetKeyInfoByThumb) keyInfoByThumb = nullptr;

    ModuleExports() = default;
    explicit ModuleExports(const LoadedModule& module);
};

// One request the key server received from the module.
struct LoggedRequest {
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    std::optional<std::string> token;      // "X-Kestrom-Token"
    std::optional<std::string> space;      // "X-Kestrom-Namespace"

    // "METHOD path" with "?query" when there is one.
    std::string line() const;
};

// What a key information export answered, read from an EkmKeyInfo with room to spare.
struct KeyInformation {
    EkmResult result;
    std::u16string name;
    Thumbprint thumbprint;
    int32_t keyClass;
    int32_t keyFlags;
};

std::u16string utf16(const std::string& text);
std::string utf8(const std::u16string& text);
// A key name as the host passes it: UTF-16 counted in bytes. The buffer points into name.
EkmCountedBuffer nameBuffer(std::u16string& name);
EkmCountedBuffer bufferOf(std::vector<unsigned char>& bytes);
EkmCountedBuffer bufferOf(Thumbprint& thumbprint);
std::vector<unsigned char> bytesOf(const std::string& text);

class ExportsTest : public testing::Test {
protected:
    explicit ExportsTest(KeyServerProcess::Options options = serverOptions());
    static KeyServerProcess::Options serverOptions();

    // config.json: the server's base URL plus the members given as JSON text (`"enableTrace":true`).
    std::string config(const std::string& members = "") const;
    // Writes config.json, starts a recorder at level (0: none) and loads the module, which must load.
    void load(const std::string& members = "", uint8_t level = EventRecorder::informationLevel);
    void unload();

    SessionRecord openSession(const Credentials& credentials = payrollRole);
    void closeSession(SessionRecord& session);

    // The key's thumbprint, as SqlCryptCreateKey returns it (expects success).
    Thumbprint createKey(SessionRecord& session, const std::u16string& name);
    // A call with an output buffer of `room` bytes; the output holds what was written.
    EkmResult encrypt(SessionRecord& session, Thumbprint thumbprint, std::vector<unsigned char> plaintext,
                      std::vector<unsigned char>& ciphertext, uint32_t room = 4096);
    EkmResult decrypt(SessionRecord& session, Thumbprint thumbprint, std::vector<unsigned char> ciphertext,
                      std::vector<unsigned char>& plaintext, uint32_t room = 4096);
    // Either of the two with the host's arguments.
    EkmResult transform(decltype(&SqlCryptEncrypt) function, SessionRecord& session, Thumbprint thumbprint,
                        std::vector<unsigned char> input, std::vector<unsigned char>& output, uint32_t room);
    KeyInformation keyInfoByName(SessionRecord& session, std::u16string name);
    KeyInformation keyInfoByKeyId(SessionRecord& session, uint32_t keyId);
    KeyInformation keyInfoByThumb(SessionRecord& session, Thumbprint thumbprint);

    // Loads the module, opens a session and creates the key, looked up once so that the key cache holds
    // it; then clears the request log and the recorder. Returns the key's thumbprint.
    Thumbprint startWithCachedKey(SessionRecord& session, const std::u16string& name);

    // The requests the module sent since the last clearRequests(), the test's own left out.
    std::vector<LoggedRequest> moduleRequests() const;
    std::vector<std::string> moduleRequestLines() const;
    void clearRequests() const { server.clearRequests(); }

    KeyServerProcess server;
    KeyServerAdmin admin{server};
    TemporaryDataFolder data;
    std::unique_ptr<EventRecorder> recorder;
    std::unique_ptr<LoadedModule> module;
    ModuleExports ekm;
};
