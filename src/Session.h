// One open session: its number and the two credential strings the host passed when opening it.
// Immutable after construction, so its strings are read without a lock.
#pragma once

#include <string>

class Session {
public:
    Session(int sessionId, std::u16string userIdentity, std::u16string secret);

    int getSessionId() const;
    // Used as the Sentrel role id.
    std::u16string getUserIdentity() const;
    // Used as the Sentrel secret id.
    std::u16string getSecret() const;

private:
    int sessionId;
    std::u16string userIdentity;
    std::u16string secret;
};
