// The two credential strings the host passes when it opens a session (the key server's role id and
// secret id). Each comes from the credentials file when one is given and it names it there, else
// from the environment (EKM_ROLE_ID, EKM_SECRET_ID); never from the command line, and they are never
// printed.
//
// The file holds NAME=value lines with those two names; blank lines and lines that start with # are
// skipped. Any other line is refused by its number alone: a line that lost its name may be a secret
// itself (Base64 text often holds a '='), so neither the line nor the text before its '=' is echoed.
#pragma once

#include <string>

struct Credentials {
    std::string roleId;
    std::string secretId;
};

// From file when it is not empty, with the environment for a name the file leaves out. Throws
// std::runtime_error with a message for the user when the file cannot be read or has a line it
// refuses, and when a credential is found nowhere (an empty one counts as not given).
Credentials readCredentials(const std::string& file);
