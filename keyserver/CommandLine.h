#pragma once

// The command line of ekm-keyserver:
//
//   ekm-keyserver [--listen URL] [--role ROLE_ID:SECRET_ID ...] [--role-file FILE]
//                 [--ferrow-mount PATH] [--sentrel-mount PATH]
//                 [--tls-cert FILE --tls-key FILE [--request-client-cert]] [--exit-on-stdin-eof]
//
// The role file holds one ROLE_ID:SECRET_ID per line (split at the first ":"); empty lines and
// lines starting with "#" are skipped. Error messages never repeat a credential.

#include "ServerSettings.h"

#include <stdexcept>
#include <string>
#include <vector>

// Thrown for a command line that cannot be followed; what() is meant for the user.
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text printed for --help and after a CommandLineError.
std::string usageText();

// REQUIRES: arguments excludes the program name. Throws CommandLineError.
// Sets helpRequested (and returns defaults) when "--help" is given.
ServerSettings parseCommandLine(const std::vector<std::string>& arguments, bool& helpRequested);
