// The test's own hand on the key server, beside the module: it creates and rotates keys, allows or
// forbids their deletion and reads their public keys, with a role of its own. Its requests carry the
// header "X-Test-Client", so that the request log can be read as the module's requests alone.
#pragma once

#include <map>
#include <string>

#include "KeyServerProcess.h"

class KeyServerAdmin {
public:
    static constexpr char roleId[] = "test-admin-role";
    static constexpr char secretId[] = "test-admin-secret";
    static constexpr char marker[] = "X-Test-Client";

    explicit KeyServerAdmin(const KeyServerProcess& server);

    // Each returns the key's public keys by version number, as the server answers them.
    std::map<int, std::string> createKey(const std::string& name) const;
    std::map<int, std::string> rotate(const std::string& name) const;
    std::map<int, std::string> publicKeys(const std::string& name) const;
    void allowDeletion(const std::string& name, bool allowed) const;

private:
    std::map<int, std::string> send(const std::string& method, const std::string& path, const std::string& body) const;

    const KeyServerProcess& server;
    std::string token;
};
