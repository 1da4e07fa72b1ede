#pragma once

// TokenTable: the Sentrel role credentials the server knows and the tokens it has issued.
// A login with a known pair issues a fresh random token that is valid only in the namespace the
// login named. Tokens live until revokeAll.
//
// Thread safety: every operation may be called from several threads at once (one mutex).

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct RoleCredentials {
    std::string roleId;
    std::string secretId;
};

class TokenTable {
public:
    explicit TokenTable(const std::vector<RoleCredentials>& roles);
    TokenTable(const TokenTable&) = delete;
    TokenTable& operator=(const TokenTable&) = delete;

    // A new token for the namespace, or nothing when the pair is not known.
    std::optional<std::string> logIn(const RoleCredentials& credentials, const std::string& space);

    // True when the server issued the token for exactly this namespace and has not revoked it.
    bool isValid(const std::string& token, const std::string& space) const;

    void revokeAll();

private:
    std::set<std::pair<std::string, std::string>> roles_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> spaceOfToken_;
};
