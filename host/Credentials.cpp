#include "Credentials.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

constexpr char roleIdName[] = "EKM_ROLE_ID";
constexpr char secretIdName[] = "EKM_SECRET_ID";

std::string fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

Credentials fromFile(const std::string& file)
{
    std::ifstream stream(file);
    if (!stream) throw std::runtime_error("cannot read the credentials file " + file);
    Credentials credentials;
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        if (name == roleIdName) credentials.roleId = line.substr(equals + 1);
        if (name == secretIdName) credentials.secretId = line.substr(equals + 1);
    }
    return credentials;
}

}  // namespace

Credentials readCredentials(const std::string& file)
{
    if (!file.empty()) return fromFile(file);
    return {fromEnvironment(roleIdName), fromEnvironment(secretIdName)};
}
