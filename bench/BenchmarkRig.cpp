/*
 * Assembles the rig in a fixed order. The key-server child starts with two made-up roles, and a
 * config holding its URL is written. Then the module is loaded, its exports are resolved and a
 * bare client logs in with the first role. The export wrappers copy the caller's session record
 * and thumbprint into locals before each call, and convert between UTF-8 strings and the UTF-16
 * counted buffers the exports take. ensureKeys creates keys in position order, running the
 * stretches between two-version positions on several threads.
 */
#include "BenchmarkRig.h"

#include <cpprest/asyncrt_utils.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

// Made up for the run; they exist only in this process and its child server, and are never printed.
const std::vector<std::pair<std::string, std::string>> roles = {{"bench-role-1", "bench-secret-1"},
                                                                {"bench-role-2", "bench-secret-2"}};

// The keys that get a second version: the targets of the uncached lookups.
bool hasTwoVersions(int position) { return position == 10 || position == 100; }

// Only the role list differs from the default options, so the server knows both credentials that
// openSession and the constructor's login use.
KeyServerProcess::Options serverOptions()
{
    KeyServerProcess::Options options;
    options.roles = roles;
    return options;
}

// The size is in bytes, not characters: a 5-character text gives 10. The buffer points into text,
// so text must outlive every use of the result.
EkmCountedBuffer bufferOver(const std::u16string& text)
{
    return EkmCountedBuffer{static_cast<uint32_t>(text.size() * sizeof(char16_t)),
                            const_cast<char16_t*>(text.data())};
}

// Key creation costs the server an RSA key generation, so keys that may come in any order are
// created by several threads at once.
void createAtOnce(const BareKeyServerClient& client, const std::vector<std::string>& names)
{
    // Uses at most one thread per name and per hardware thread, with a floor of 1 since
    // hardware_concurrency may answer 0. With 7 names on 4 threads, thread 0 takes names 0 and 4
    // and thread 3 takes name 3 only. With no names, no thread starts.
    const size_t threadCount = std::min<size_t>(names.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::exception_ptr> failures(threadCount);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (size_t i = t; i < names.size(); i += threadCount) client.createKey(names[i]);
            } catch (...) {
                // Each thread stops at its first failure and parks it in its own slot, so the
                // slots need no lock.
                failures[t] = std::current_exception();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) {
        // This runs only after every thread has joined. The first failure in thread order is
        // rethrown and the others are dropped.
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace

SessionRecord::SessionRecord(int32_t id)
{
    // Zeroes all 16 bytes before the id fills the first four, so the remaining bytes are always
    // defined.
    std::memset(bytes, 0, sizeof(bytes));
    std::memcpy(bytes, &id, sizeof(id));
}

int32_t SessionRecord::id() const
{
    int32_t id;
    std::memcpy(&id, bytes, sizeof(id));
    return id;
}

BenchmarkRig::BenchmarkRig() : keyServer(serverOptions())
{
    // The config is written before the module loads, so it is already in place whenever the module
    // reads it.
    dataFolder.writeConfig(R"({"kestromApiBaseUrl":")" + keyServer.baseUrl() + R"("})");
    module = std::make_unique<LoadedModule>(TemporaryDataFolder::modulePath());
    if (!module->loaded()) {
        throw std::runtime_error("the module did not load (error " + std::to_string(module->loadError()) + ")");
    }
    moduleExports = std::make_unique<ModuleExports>(*module);
    // The login happens once, here, and every bare call reuses its token.
    bareClient = std::make_unique<BareKeyServerClient>(keyServer.baseUrl(),
                                                       keyServer.logIn(roles[0].first, roles[0].second));
}

BenchmarkRig::~BenchmarkRig()
{
    // The module goes before the data folder and the server it uses.
    moduleExports.reset();
    // moduleExports holds function pointers taken from module, so it is released before module is.
    module.reset();
}

std::string BenchmarkRig::keyName(int position)
{
    std::string digits = std::to_string(position);
    // Pads to three digits only: 7 becomes 007, 42 becomes 042, and 1234 stays 1234.
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return "bench-key-" + digits;
}

void BenchmarkRig::ensureKeys(int count)
{
    std::vector<std::string> anyOrder;
    // Starts after the highest count already made, so a repeated or smaller count creates nothing.
    for (int position = keysCreated + 1; position <= count; ++position) {
        if (!hasTwoVersions(position)) {
            anyOrder.push_back(keyName(position));
            continue;
        }
        // Everything before a target is listed before it; the target itself comes alone.
        createAtOnce(*bareClient, anyOrder);
        anyOrder.clear();
        bareClient->createKey(keyName(position));
        // Rotation adds version 2 on this thread before any later key is created, so key 10 has
        // both versions before key 11 exists.
        bareClient->rotateKey(keyName(position));
    }
    // Flushes the keys after the last target. From scratch with count 12, keys 1 to 9 go in one
    // batch, 10 is created and rotated alone, and this batch is keys 11 and 12.
    createAtOnce(*bareClient, anyOrder);
    // max keeps the mark from falling when a smaller count is asked for. If a creation throws,
    // this line is never reached and the mark stays unchanged.
    keysCreated = std::max(keysCreated, count);
}

SessionRecord BenchmarkRig::openSession(int role) const
{
    // roles.at throws std::out_of_range for any role other than 0 or 1.
    const std::u16string identity = utility::conversions::utf8_to_utf16(roles.at(role).first);
    const std::u16string secret = utility::conversions::utf8_to_utf16(roles.at(role).second);
    EkmAuthInfo auth{bufferOver(identity), bufferOver(secret)};
    SessionRecord session;
    const EkmResult result = moduleExports->openSession(&auth, session.bytes);
    if (result != EkmResult::Success) {
        throw std::runtime_error("SqlCryptOpenSession answered " + std::to_string(static_cast<int>(result)));
    }
    return session;
}

EkmResult BenchmarkRig::closeSession(const SessionRecord& session) const
{
    // The copy exists because the export takes a non-const pointer, so the caller's record is
    // never passed to it.
    SessionRecord record = session;
    return moduleExports->closeSession(record.bytes, 0);
}

Thumbprint BenchmarkRig::thumbprintOf(const SessionRecord& session, const std::string& name) const
{
    std::u16string wideName = utility::conversions::utf8_to_utf16(name);
    EkmCountedBuffer nameBuffer = bufferOver(wideName);
    char16_t nameOut[256];
    Thumbprint thumbprint{};
    // Output room is 256 UTF-16 units for the name (512 as a byte size) and 16 bytes for the
    // thumbprint, which the export fills in place.
    EkmKeyInfo info{{sizeof(nameOut), nameOut}, {sizeof(thumbprint), thumbprint.data()}, 0, 0};
    SessionRecord record = session;
    const EkmResult result = moduleExports->getKeyInfoByName(record.bytes, &nameBuffer, &info);
    if (result != EkmResult::Success) {
        throw std::runtime_error("SqlCryptGetKeyInfoByName(" + name + ") answered " +
                                 std::to_string(static_cast<int>(result)));
    }
    return thumbprint;
}

EkmResult BenchmarkRig::keyInfoByThumb(const SessionRecord& session, const Thumbprint& thumbprint,
                                       std::string* name) const
{
    // The copy gives the counted buffer the non-const pointer it needs.
    Thumbprint requested = thumbprint;
    EkmCountedBuffer thumbprintBuffer{sizeof(requested), requested.data()};
    char16_t nameOut[256];
    Thumbprint found{};
    EkmKeyInfo info{{sizeof(nameOut), nameOut}, {sizeof(found), found.data()}, 0, 0};
    SessionRecord record = session;
    const EkmResult result = moduleExports->getKeyInfoByThumb(record.bytes, &thumbprintBuffer, &info);
    // info.name.size comes back in bytes, so halving it gives the count of UTF-16 units to
    // convert.
    if (result == EkmResult::Success && name != nullptr) {
        *name = utility::conversions::utf16_to_utf8(std::u16string(nameOut, info.name.size / sizeof(char16_t)));
    }
    return result;
}

Thumbprint BenchmarkRig::cacheKey(const SessionRecord& session, const std::string& name) const
{
    const Thumbprint thumbprint = thumbprintOf(session, name);
    // Success is demanded of the by-thumbprint lookup as well as the by-name one. Its result is
    // discarded apart from that check.
    const EkmResult result = keyInfoByThumb(session, thumbprint);
    if (result != EkmResult::Success) {
        throw std::runtime_error("SqlCryptGetKeyInfoByThumb for " + name + " answered " +
                                 std::to_string(static_cast<int>(result)));
    }
    return thumbprint;
}

EkmResult BenchmarkRig::encrypt(const SessionRecord& session, const Thumbprint& key,
                                const std::vector<uint8_t>& plaintext, std::vector<uint8_t>& out) const
{
    return transform(moduleExports->encrypt, session, key, plaintext, out);
}

EkmResult BenchmarkRig::decrypt(const SessionRecord& session, const Thumbprint& key,
                                const std::vector<uint8_t>& ciphertext, std::vector<uint8_t>& out) const
{
    return transform(moduleExports->decrypt, session, key, ciphertext, out);
}

EkmResult BenchmarkRig::transform(DataExport dataExport, const SessionRecord& session, const Thumbprint& key,
                                  const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    Thumbprint keyId = key;
    EkmCountedBuffer keyBuffer{sizeof(keyId), keyId.data()};
    EkmCountedBuffer input{static_cast<uint32_t>(in.size()), const_cast<uint8_t*>(in.data())};
    // Sized to the full capacity before the call, then cut to the byte count the export reports in
    // output.size, or to empty on any failure.
    out.resize(outputCapacity);
    EkmCountedBuffer output{outputCapacity, out.data()};
    SessionRecord record = session;
    const EkmResult result = dataExport(record.bytes, &keyBuffer, 0, nullptr, 0, &input, &output);
    out.resize(result == EkmResult::Success ? output.size : 0);
    return result;
}
