// The key steps: each calls one key export with the host's session record, as the database server
// does. The host keeps a current key, the one created or looked up last (or chosen with use-key);
// a step that takes a thumbprint uses it when the argument is empty or "last", and export-key,
// encrypt and decrypt always work on it. encrypt keeps its input and ciphertext, so that decrypt
// with no file can decrypt that ciphertext and check that the input comes back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "ByteFiles.h"
#include "OutputBuffer.h"
#include "Steps.h"
#include "Thumbprint.h"
#include "Utf16.h"

namespace {

constexpr int32_t rsa2048Algorithm = 1;
constexpr int32_t publicKeyBlobType = 1;
// Length of the public-key blob header that describeBlob reads its fields from; shorter blobs are
// described by their size only.
constexpr size_t blobHeaderSize = 24;

// Every export gets a pointer to the start of the host's session record, the same record
// open-session filled.
void* sessionHandle(HostState& state) { return state.sessionRecord.data(); }

// The thumbprint in argument, or the current key for "" and "last"; prints why there is none.
std::optional<Thumbprint> namedKey(HostState& state, const std::string& step, const std::string& argument)
{
    // Any argument other than "" and "last" must be a thumbprint; a malformed one returns nullopt
    // and never falls back to the current key.
    if (!argument.empty() && argument != "last") {
        const auto thumbprint = parseThumbprint(argument);
        if (!thumbprint) state.out << step << ": a thumbprint is 32 hex digits, not " << argument << "\n";
        return thumbprint;
    }
    if (!state.currentKey) state.out << step << ": no key was created or looked up before\n";
    return state.currentKey;
}

std::optional<Thumbprint> currentKey(HostState& state, const std::string& step) { return namedKey(state, step, ""); }

EkmCountedBuffer keyIdBuffer(Thumbprint& thumbprint)
{
    // The buffer points into thumbprint, so thumbprint must stay alive until the export using it
    // returns; for create-key the module writes the new key's thumbprint there.
    return {static_cast<uint32_t>(thumbprint.size()), thumbprint.data()};
}

EkmCountedBuffer inputBuffer(Bytes& bytes)
{
    // Empty input is passed as size 0 with a null pointer instead of the vector's data().
    return {static_cast<uint32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}

void printKey(HostState& state, const Thumbprint& thumbprint)
{
    state.out << "  thumbprint: " << thumbprintText(thumbprint) << "\n"
              << "  key id: " << keyIdOf(thumbprint) << "\n";
}

bool createKey(HostState& state, const std::string& argument)
{
    std::u16string name = toUtf16(argument);
    EkmCountedBuffer keyName = countedText(name);
    // Zeroed before the call; it becomes the current key only when the module reports Success.
    Thumbprint thumbprint{};
    EkmCountedBuffer keyId = keyIdBuffer(thumbprint);
    const EkmResult result = state.exports.createKey(sessionHandle(state), &keyName, rsa2048Algorithm, 0, &keyId);
    printResult(state, "create-key", result);
    if (result != EkmResult::Success) return false;
    state.currentKey = thumbprint;
    printKey(state, thumbprint);
    return true;
}

// Calls query with both buffers of the record empty, then again with buffers of the sizes the
// module asked for, and prints the key it describes, which becomes the current key.
template <typename Query>
bool lookUpKey(HostState& state, const std::string& step, Query query)
{
    // Zero-initialized, so the first query sees both the name and key id buffers as size 0 with no
    // data, and answers with the sizes it needs.
    EkmKeyInfo info{};
    Bytes name;
    Bytes keyId;
    EkmResult result = query(&info);
    // Only BufferTooSmall triggers the second call; the sizes the module left in info.name and
    // info.keyId give the buffer lengths.
    if (result == EkmResult::BufferTooSmall) {
        name.assign(info.name.size, 0);
        keyId.assign(info.keyId.size, 0);
        info.name.data = name.data();
        info.keyId.data = keyId.data();
        result = query(&info);
    }
    printResult(state, step, result);
    if (result != EkmResult::Success) return false;
    Thumbprint thumbprint{};
    // The key id must be exactly as long as a thumbprint; if the first call returned Success
    // without any buffer, data is still null and the step fails here.
    if (info.keyId.size != thumbprint.size() || info.keyId.data == nullptr) {
        state.out << step << ": the module returned a key id of " << info.keyId.size << " bytes\n";
        return false;
    }
    std::memcpy(thumbprint.data(), info.keyId.data, thumbprint.size());
    // A failed lookup leaves the previous current key in place.
    state.currentKey = thumbprint;
    state.out << "  name: " << utf16BytesToUtf8(info.name.data, info.name.size) << "\n";
    printKey(state, thumbprint);
    state.out << "  class: " << info.keyClass << ", flags: " << info.keyFlags << "\n";
    return true;
}

bool keyInfoByName(HostState& state, const std::string& argument)
{
    std::u16string name = toUtf16(argument);
    EkmCountedBuffer keyName = countedText(name);
    // The lambda captures keyName, which points into name, by reference, so both live through both
    // query calls.
    return lookUpKey(state, "key-info-by-name", [&](EkmKeyInfo* info) {
        return state.exports.getKeyInfoByName(sessionHandle(state), &keyName, info);
    });
}

// A decimal key id from 0 to 4294967295, or the current key's id for "" and "last".
std::optional<uint32_t> keyIdArgument(HostState& state, const std::string& argument)
{
    const std::string step = "key-info-by-id";
    if (argument.empty() || argument == "last") {
        const auto key = currentKey(state, step);
        if (!key) return std::nullopt;
        // For "" or "last" the id is derived from the current key's thumbprint, not looked up.
        return keyIdOf(*key);
    }
    // Allowing at most 10 digits keeps stoull from overflowing; e.g. "4294967295" passes, while
    // "4294967296" is decimal but above UINT32_MAX and is rejected.
    const bool decimal = argument.size() <= 10 && argument.find_first_not_of("0123456789") == std::string::npos;
    if (decimal && std::stoull(argument) <= UINT32_MAX) return static_cast<uint32_t>(std::stoull(argument));
    state.out << step << ": a key id is a decimal number below 2^32, not " << argument << "\n";
    return std::nullopt;
}

bool keyInfoById(HostState& state, const std::string& argument)
{
    const auto keyId = keyIdArgument(state, argument);
    if (!keyId) return false;
    return lookUpKey(state, "key-info-by-id", [&](EkmKeyInfo* info) {
        return state.exports.getKeyInfoByKeyId(sessionHandle(state), *keyId, info);
    });
}

bool keyInfoByThumb(HostState& state, const std::string& argument)
{
    auto key = namedKey(state, "key-info-by-thumb", argument);
    if (!key) return false;
    // The counted buffer points into key, which stays alive for the whole lookUpKey call.
    EkmCountedBuffer thumbprint = keyIdBuffer(*key);
    return lookUpKey(state, "key-info-by-thumb", [&](EkmKeyInfo* info) {
        return state.exports.getKeyInfoByThumb(sessionHandle(state), &thumbprint, info);
    });
}

bool useKey(HostState& state, const std::string& argument)
{
    // Unlike the other thumbprint steps, use-key has no "last" shortcut; its argument has to parse
    // as a thumbprint.
    const auto thumbprint = parseThumbprint(argument);
    if (!thumbprint) {
        state.out << "use-key: a thumbprint is 32 hex digits, not " << argument << "\n";
        return false;
    }
    state.currentKey = thumbprint;
    state.out << "use-key:\n";
    printKey(state, *thumbprint);
    return true;
}

uint32_t littleEndianAt(const Bytes& bytes, size_t offset)
{
    uint32_t value = 0;
    // Copies the four bytes at offset into a uint32_t; callers make sure offset plus four lies
    // within bytes.
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// "283 bytes, magic RSA1, 2048 bits, exponent 3 bytes, modulus 256 bytes" for a public-key blob.
std::string describeBlob(const Bytes& blob)
{
    std::string text = std::to_string(blob.size()) + " bytes";
    // Below the 24-byte header only the size is shown, so the reads at offsets 4, 8 and 12 stay
    // inside the blob.
    if (blob.size() < blobHeaderSize) return text;
    return text + ", magic " + std::string(blob.begin(), blob.begin() + 4) + ", " +
           std::to_string(littleEndianAt(blob, 4)) + " bits, exponent " + std::to_string(littleEndianAt(blob, 8)) +
           " bytes, modulus " + std::to_string(littleEndianAt(blob, 12)) + " bytes";
}

bool exportKey(HostState& state, const std::string& argument)
{
    auto key = currentKey(state, "export-key");
    if (!key) return false;
    EkmCountedBuffer keyId = keyIdBuffer(*key);
    EkmCountedBuffer blob{};
    Bytes bytes;
    // When the first call answers BufferTooSmall, the export runs a second time with a buffer of
    // the requested size, and bytes ends up cut to what the module wrote.
    const EkmResult result = callWithOutputBuffer(
        [&] { return state.exports.exportKey(sessionHandle(state), &keyId, 0, publicKeyBlobType, &blob); }, blob,
        bytes);
    printResult(state, "export-key", result);
    if (result != EkmResult::Success) return false;
    state.out << "  blob: " << describeBlob(bytes) << "\n";
    // With no argument the blob is printed as hex; otherwise the argument names the file it is
    // written to.
    if (argument.empty()) {
        state.out << "  hex: " << hexText(bytes.data(), bytes.size()) << "\n";
    } else {
        writeBytes(argument, bytes);
        state.out << "  written to " << argument << "\n";
    }
    return true;
}

// Runs SqlCryptEncrypt or SqlCryptDecrypt on input under the current key; the output buffer is
// negotiated as for every other output.
template <typename Export>
std::optional<Bytes> transform(HostState& state, const std::string& step, Export function, Bytes& input)
{
    auto key = currentKey(state, step);
    if (!key) return std::nullopt;
    EkmCountedBuffer keyId = keyIdBuffer(*key);
    EkmCountedBuffer in = inputBuffer(input);
    EkmCountedBuffer out{};
    Bytes output;
    const EkmResult result = callWithOutputBuffer(
        [&] { return function(sessionHandle(state), &keyId, 0, nullptr, 0, &in, &out); }, out, output);
    printResult(state, step, result);
    if (result != EkmResult::Success) return std::nullopt;
    return output;
}

bool fromStandardInput(const std::string& argument) { return argument.empty() || argument == "-"; }

bool encrypt(HostState& state, const std::string& argument)
{
    // An empty argument or "-" reads all of standard input; anything else is read as a file name.
    Bytes plaintext = fromStandardInput(argument) ? readBytes(std::cin) : readBytes(argument);
    const auto ciphertext = transform(state, "encrypt", state.exports.encrypt, plaintext);
    if (!ciphertext) return false;
    // The plaintext and ciphertext are kept only after a successful encrypt, so a failed one
    // leaves the previous pair for decrypt to check.
    state.lastPlaintext = plaintext;
    state.lastCiphertext = ciphertext;
    if (fromStandardInput(argument)) {
        // Ciphertext read from standard input is printed as raw bytes on one line, without
        // encoding.
        state.out << "  ciphertext: " << std::string(ciphertext->begin(), ciphertext->end()) << "\n";
    } else {
        writeBytes(argument + ".enc", *ciphertext);
        state.out << "  ciphertext: " << ciphertext->size() << " bytes written to " << argument << ".enc\n";
    }
    return true;
}

bool decrypt(HostState& state, const std::string& argument)
{
    // Only an empty argument compares against the last encrypt; decrypt treats "-" as a file name,
    // unlike encrypt.
    const bool checkLastEncrypt = argument.empty();
    if (checkLastEncrypt && !state.lastCiphertext) {
        state.out << "decrypt: no encrypt ran before\n";
        return false;
    }
    // A copy of the stored ciphertext is used, because transform takes a mutable input.
    Bytes ciphertext = checkLastEncrypt ? *state.lastCiphertext : readBytes(argument);
    const auto plaintext = transform(state, "decrypt", state.exports.decrypt, ciphertext);
    if (!plaintext) return false;
    if (!checkLastEncrypt) {
        writeBytes(argument + ".dec", *plaintext);
        state.out << "  plaintext: " << plaintext->size() << " bytes written to " << argument << ".dec\n";
        return true;
    }
    const bool same = *plaintext == *state.lastPlaintext;
    state.out << "  plaintext: " << plaintext->size() << " bytes, "
              << (same ? "equal to" : "different from") << " the input of the last encrypt\n";
    // A plaintext that differs from the last encrypt's input fails the step even though the module
    // reported Success.
    return same;
}

bool dropKey(HostState& state, const std::string& argument)
{
    auto key = namedKey(state, "drop-key", argument);
    if (!key) return false;
    EkmCountedBuffer keyId = keyIdBuffer(*key);
    const EkmResult result = state.exports.dropKey(sessionHandle(state), &keyId);
    printResult(state, "drop-key", result);
    if (result != EkmResult::Success) return false;
    // The dropped key stays the current key, so a following step without a thumbprint still names
    // it.
    printKey(state, *key);
    return true;
}

}  // namespace

std::vector<StepDefinition> keySteps()
{
    // The usage lists these steps in this order; the last field of each entry only shapes how the
    // usage shows the argument.
    return {
        {"create-key", "create an RSA_2048 key named NAME; it becomes the current key", createKey, "=NAME"},
        {"key-info-by-name", "look a key up by NAME (NAME?version=n for version n)", keyInfoByName, "=NAME"},
        {"key-info-by-id", "look a key up by its decimal key id", keyInfoById, "[=ID|last]"},
        {"key-info-by-thumb", "look a key up by its thumbprint", keyInfoByThumb, "[=THUMBPRINT|last]"},
        {"use-key", "make THUMBPRINT the current key without calling the module", useKey, "=THUMBPRINT"},
        {"export-key", "write the current key's public-key blob to FILE, or print it as hex", exportKey, "[=FILE]"},
        {"encrypt", "encrypt FILE, or standard input, under the current key (see above)", encrypt, "[=FILE|-]"},
        {"decrypt", "decrypt FILE, or the last ciphertext, under the current key (see above)", decrypt, "[=FILE]"},
        {"drop-key", "drop a key by its thumbprint", dropKey, "[=THUMBPRINT|last]"},
    };
}
