// The two credential strings the host passes when it opens a session (the key server's role id and
// secret id). They come from the environment (EKM_ROLE_ID, EKM_SECRET_ID) or from a file of
// NAME=value lines with the same two names; never from the command line, and they are never printed.
#pragma once

#include <string>

struct Credentials {
    std::string roleId;
    std::string secretId;
};

// From file when it is not empty, else from the environment; a name that is not given is empty.
// Throws std::runtime_error when the file cannot be read.
Credentials readCredentials(const std::string& file);
