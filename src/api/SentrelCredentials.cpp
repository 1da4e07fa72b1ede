/*
 * The constructor moves the by-value arguments into the fields. The getters return copies, and the
 * setters replace a field whole.
 */
#include "api/SentrelCredentials.h"

#include <utility>

SentrelCredentials::SentrelCredentials(std::u16string roleId, std::u16string secretId)
    : roleId(std::move(roleId)), secretId(std::move(secretId))
{
}

std::u16string SentrelCredentials::getRoleId() const { return roleId; }

std::u16string SentrelCredentials::getSecretId() const { return secretId; }

// this-> tells the field apart from the parameter of the same name.
void SentrelCredentials::setRoleId(std::u16string roleId) { this->roleId = std::move(roleId); }

void SentrelCredentials::setSecretId(std::u16string secretId) { this->secretId = std::move(secretId); }
