// BenchmarkRig: everything the benchmarks and the soak run against. One ekm-keyserver on
// loopback with two Sentrel roles, a temporary data folder whose config.json points the module at
// that server, the module loaded through the platform loader as the host loads it, its exports,
// and a bare cpprestsdk client of the same server (logged in once with the first role).
//
// Keys live in the server's root namespace and are listed in the order they were created. Key k
// (1-based) is named keyName(k); keys 10 and 100 have two versions, the others one. ensureKeys
// keeps that order, so a walk of the key list that ends at key 10 (or 100) reads exactly 10 (or
// 100) keys whatever else exists.
//
// Thread safety: the export helpers may be called from any number of threads at once (they touch
// nothing but their arguments and the module); ensureKeys and the constructor from one thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BareKeyServerClient.h"
#include "EkmInterface.h"
#include "KeyServerProcess.h"
#include "LoadedModule.h"
#include "ModuleExports.h"
#include "TemporaryDataFolder.h"

using Thumbprint = std::array<unsigned char, 16>;

// A host's session record: the module keeps the session id in its first four bytes.
struct SessionRecord {
    explicit SessionRecord(int32_t id = 0);
    int32_t id() const;

    unsigned char bytes[16];
};

class BenchmarkRig {
public:
    static constexpr int roleCount = 2;
    // Room for any ciphertext text the server answers for a small plaintext.
    static constexpr uint32_t outputCapacity = 1024;

    // Starts the server and loads the module. Throws std::runtime_error when either fails.
    BenchmarkRig();
    ~BenchmarkRig();
    BenchmarkRig(const BenchmarkRig&) = delete;
    BenchmarkRig& operator=(const BenchmarkRig&) = delete;

    static std::string keyName(int position);  // keyName(7) -> "bench-key-007"
    // Creates the keys that do not exist yet, up to and including key `count`.
    void ensureKeys(int count);

    const KeyServerProcess& server() const { return keyServer; }
    const BareKeyServerClient& bare() const { return *bareClient; }
    const ModuleExports& exports() const { return *moduleExports; }

    // Opens a session with the credentials of role 0 or 1; throws unless the export answers 0.
    SessionRecord openSession(int role = 0) const;
    EkmResult closeSession(const SessionRecord& session) const;

    // The thumbprint of a key (a name with "?version=n" picks that version) through
    // SqlCryptGetKeyInfoByName; throws unless it answers 0.
    Thumbprint thumbprintOf(const SessionRecord& session, const std::string& name) const;
    // SqlCryptGetKeyInfoByThumb; the key's name lands in name when it answers 0.
    EkmResult keyInfoByThumb(const SessionRecord& session, const Thumbprint& thumbprint,
                             std::string* name = nullptr) const;
    // Looks the key's latest version up by thumbprint, so that the key cache holds it; returns
    // that thumbprint. Throws unless the lookup answers 0.
    Thumbprint cacheKey(const SessionRecord& session, const std::string& name) const;

    // SqlCryptEncrypt / SqlCryptDecrypt with an output of outputCapacity bytes; out holds the
    // result's bytes when they answer 0.
    EkmResult encrypt(const SessionRecord& session, const Thumbprint& key, const std::vector<uint8_t>& plaintext,
                      std::vector<uint8_t>& out) const;
    EkmResult decrypt(const SessionRecord& session, const Thumbprint& key, const std::vector<uint8_t>& ciphertext,
                      std::vector<uint8_t>& out) const;

private:
    // SqlCryptEncrypt and SqlCryptDecrypt take the same arguments.
    using DataExport = decltype(&SqlCryptEncrypt);
    static EkmResult transform(DataExport dataExport, const SessionRecord& session, const Thumbprint& key,
                               const std::vector<uint8_t>& in, std::vector<uint8_t>& out);

    KeyServerProcess keyServer;
    TemporaryDataFolder dataFolder;
    std::unique_ptr<LoadedModule> module;
    std::unique_ptr<ModuleExports> moduleExports;
    std::unique_ptr<BareKeyServerClient> bareClient;
    int keysCreated = 0;
};
