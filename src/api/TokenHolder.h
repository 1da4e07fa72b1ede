// The key server tokens of the process: for each pair of Sentrel credentials that has logged in, the
// token its last successful login returned. Credentials without a token get a fixed placeholder that
// the server refuses, so their first request is answered 403 and they log in with their own
// credentials; a client never carries a token that other credentials obtained.
//
// Thread safety: GetToken and SetToken take the holder's own critical section. GetInstance reads a
// published pointer without a lock once the holder exists; creating or replacing the holder takes a
// process-wide mutex. The mutex and the critical section are never held together.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "win32/synch.h"

class TokenHolder {
public:
    TokenHolder();
    ~TokenHolder();
    TokenHolder(const TokenHolder&) = delete;
    TokenHolder& operator=(const TokenHolder&) = delete;

    // The process-wide holder, created on first use; never null.
    static TokenHolder* GetInstance();
    // Replaces the process-wide holder with a fresh one without tokens.
    // REQUIRES: no other thread uses the holder (the module calls it during start-up only).
    static void Initialize();

    // A copy of the token held for the pair, or the placeholder when the pair has none.
    std::u16string GetToken(const std::u16string& roleId, const std::u16string& secretId);
    // Stores token for the pair, replacing its previous token.
    void SetToken(const std::u16string& roleId, const std::u16string& secretId, std::u16string token);

    // What a pair without a token carries; never a token the server issues.
    static const char16_t* const Placeholder;

private:
    std::map<std::pair<std::u16string, std::u16string>, std::u16string> tokens;
    CRITICAL_SECTION lock;

    static std::unique_ptr<TokenHolder> instanceHolder;
    static std::atomic<TokenHolder*> instancePointer;
    static std::mutex instanceMutex;
};
