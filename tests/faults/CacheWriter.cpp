// ekm_cache_writer: the host process of the key-cache kill test, which kills it at random moments.
//
//   ekm_cache_writer MODULE THUMBPRINT
//
// Loads the module from MODULE through the platform loader, opens a session with the credentials in
// EKM_TEST_ROLE_ID and EKM_TEST_SECRET_ID (never on the command line), and then looks up the key whose
// thumbprint THUMBPRINT gives (32 hexadecimal digits) again and again until it is killed. The test
// names version 2 of a key whose version 1 the key cache holds: the cache keeps one entry per key name
// and never replaces it, so every lookup walks the server, finds version 2 and saves key_cache.json.
// Prints "ready" once the session is open and "saved <n>" after every lookup.
// Exit status: 2 bad command line, 3 load refused, 4 session refused, 5 lookup failed.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <cpprest/asyncrt_utils.h>

#include "LoadedModule.h"
#include "SqlCryptExports.h"

namespace {

bool parseThumbprint(const std::string& text, std::array<unsigned char, 16>& thumbprint)
{
    if (text.size() != 32) return false;
    for (size_t index = 0; index < thumbprint.size(); ++index) {
        unsigned int byte = 0;
        if (std::sscanf(text.c_str() + 2 * index, "%2x", &byte) != 1) return false;
        thumbprint[index] = static_cast<unsigned char>(byte);
    }
    return true;
}

std::u16string environmentText(const char* name)
{
    const char* value = std::getenv(name);
    return utility::conversions::utf8_to_utf16(value == nullptr ? "" : value);
}

EkmCountedBuffer bufferOf(std::u16string& text)
{
    return {static_cast<uint32_t>(text.size() * sizeof(char16_t)), text.data()};
}

}  // namespace

int main(int argc, char** argv)
{
    std::array<unsigned char, 16> thumbprint{};
    if (argc != 3 || !parseThumbprint(argv[2], thumbprint)) {
        std::cerr << "usage: ekm_cache_writer MODULE THUMBPRINT" << std::endl;
        return 2;
    }
    LoadedModule module(argv[1]);
    if (!module.loaded()) {
        std::cerr << "load refused, error " << module.loadError() << std::endl;
        return 3;
    }
    auto* openSession = module.function<decltype(SqlCryptOpenSession)>("SqlCryptOpenSession");
    auto* keyInfoByThumb = module.function<decltype(SqlCryptGetKeyInfoByThumb)>("SqlCryptGetKeyInfoByThumb");

    std::u16string roleId = environmentText("EKM_TEST_ROLE_ID");
    std::u16string secretId = environmentText("EKM_TEST_SECRET_ID");
    EkmAuthInfo auth{bufferOf(roleId), bufferOf(secretId)};
    unsigned char session[16] = {};
    if (openSession(&auth, session) != EkmResult::Success) return 4;
    std::cout << "ready" << std::endl;

    std::vector<char16_t> name(256);
    std::array<unsigned char, 16> found{};
    for (unsigned long lookup = 1;; ++lookup) {
        EkmKeyInfo info{{static_cast<uint32_t>(name.size() * sizeof(char16_t)), name.data()},
                        {static_cast<uint32_t>(found.size()), found.data()},
                        0,
                        0};
        EkmCountedBuffer key{static_cast<uint32_t>(thumbprint.size()), thumbprint.data()};
        if (keyInfoByThumb(session, &key, &info) != EkmResult::Success || found != thumbprint) return 5;
        std::cout << "saved " << lookup << std::endl;
    }
}
