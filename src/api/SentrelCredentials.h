// The role id and secret id of the Sentrel login, copied from a session's two credential strings.
#pragma once

#include <string>

class SentrelCredentials {
public:
    SentrelCredentials(std::u16string roleId, std::u16string secretId);

    std::u16string getRoleId() const;
    std::u16string getSecretId() const;
    void setRoleId(std::u16string roleId);
    void setSecretId(std::u16string secretId);

private:
    std::u16string roleId;
    std::u16string secretId;
};
