/*
 * Keeps the configured role pairs in a set fixed at construction and the issued tokens in a map
 * from token to namespace, guarded by a mutex. logIn checks the pair and then stores a new random
 * token. isValid looks the token up and compares its namespace.
 */
#include "TokenTable.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>

namespace {

std::string randomToken()
{
    // 24 random bytes become 48 lowercase hex characters after the "kst." prefix.
    constexpr std::size_t tokenBytes = 24;
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::SecByteBlock bytes(tokenBytes);
    random.GenerateBlock(bytes, bytes.size());
    std::string hex;
    constexpr bool upperCase = false;
    CryptoPP::StringSource(bytes.data(), bytes.size(), true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), upperCase));
    return "kst." + hex;
}

} // namespace

TokenTable::TokenTable(const std::vector<RoleCredentials>& roles)
{
    for (const auto& role : roles) {
        roles_.emplace(role.roleId, role.secretId);
    }
}

std::optional<std::string> TokenTable::logIn(const RoleCredentials& credentials, const std::string& space)
{
    // roles_ is written only in the constructor, so this lookup runs without the lock.
    if (roles_.count({credentials.roleId, credentials.secretId}) == 0) {
        return std::nullopt;
    }
    std::string token = randomToken();
    std::lock_guard<std::mutex> lock(mutex_);
    spaceOfToken_[token] = space;
    return token;
}

bool TokenTable::isValid(const std::string& token, const std::string& space) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = spaceOfToken_.find(token);
    return found != spaceOfToken_.end() && found->second == space;
}

void TokenTable::revokeAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    spaceOfToken_.clear();
}
