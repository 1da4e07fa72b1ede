/*
 * Turns ekm-keyserver's arguments into ServerSettings. parseCommandLine walks the arguments once,
 * taking each option's value through a lambda that advances the shared index, and gathers roles
 * from --role and role files in order. Afterwards it checks the TLS options as a set, and
 * checkListenUrl fills in or validates the listen URL against the scheme TLS implies. Every
 * problem is a CommandLineError whose message names the option, file, line or argument position
 * rather than quoting a credential.
 */
#include "CommandLine.h"

#include <cpprest/base_uri.h>

#include <fstream>

namespace {

RoleCredentials parseRole(const std::string& text, const std::string& where)
{
    const auto colon = text.find(':');
    // The split is at the first colon, so a secret may itself contain colons. An empty role id
    // (":x") is refused, but an empty secret ("role:") is accepted.
    if (colon == std::string::npos || colon == 0) {
        throw CommandLineError(where + ": expected ROLE_ID:SECRET_ID");
    }
    return RoleCredentials{text.substr(0, colon), text.substr(colon + 1)};
}

void readRoleFile(const std::string& path, std::vector<RoleCredentials>& roles)
{
    std::ifstream file(path);
    if (!file) {
        throw CommandLineError("cannot read the role file " + path);
    }
    std::string line;
    // number counts every line read, skipped ones included, so messages match the line numbers an
    // editor shows.
    for (int number = 1; std::getline(file, line); ++number) {
        // Strips a trailing CR so files with CRLF line endings parse the same as LF files.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        roles.push_back(parseRole(line, "role file " + path + " line " + std::to_string(number)));
    }
}

void checkListenUrl(ServerSettings& settings)
{
    const std::string scheme = settings.tls ? "https" : "http";
    // With no --listen, the server uses loopback on port 0, meaning a free port, with https when
    // TLS files were given.
    if (settings.listenUrl.empty()) {
        settings.listenUrl = scheme + "://127.0.0.1:0";
    }
    // Validated first so that a malformed URL is reported as a CommandLineError.
    if (!web::uri::validate(settings.listenUrl)) {
        throw CommandLineError("--listen: not a valid URL");
    }
    const web::uri url(settings.listenUrl);
    // The scheme must agree with the TLS setting. An https URL without the TLS files is refused,
    // and so are TLS files with an http URL.
    if (url.scheme() != scheme) {
        throw CommandLineError(settings.tls ? "--tls-cert and --tls-key need an https URL for --listen"
                                            : "an https URL for --listen needs --tls-cert and --tls-key");
    }
    if (url.host().empty()) {
        throw CommandLineError("--listen: the URL has no host");
    }
}

} // namespace

std::string usageText()
{
    return "usage: ekm-keyserver [--listen URL] [--role ROLE_ID:SECRET_ID ...] [--role-file FILE]\n"
           "                     [--ferrow-mount PATH] [--sentrel-mount PATH]\n"
           "                     [--tls-cert FILE --tls-key FILE [--request-client-cert]]\n"
           "                     [--exit-on-stdin-eof]\n"
           "Listens on 127.0.0.1 on a free port unless --listen says otherwise (port 0: a free port),\n"
           "prints its base URL as the first line on stdout and runs until SIGINT or SIGTERM\n"
           "(or until stdin closes, with --exit-on-stdin-eof). The role file holds one\n"
           "ROLE_ID:SECRET_ID per line; prefer it to --role, which shows secrets to ps.\n";
}

ServerSettings parseCommandLine(const std::vector<std::string>& arguments, bool& helpRequested)
{
    helpRequested = false;
    ServerSettings settings;
    std::string certificate;
    std::string key;
    bool requestClientCertificate = false;

    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& option = arguments[index];
        // value() moves index onto the value it returns, so the loop's ++index then lands on the
        // next option. It throws when the option is the last argument.
        const auto value = [&]() -> const std::string& {
            if (index + 1 >= arguments.size()) {
                throw CommandLineError(option + " needs a value");
            }
            return arguments[++index];
        };
        if (option == "--help" || option == "-h") {
            helpRequested = true;
            // --help returns at once with default settings, so arguments after it are never
            // checked, even invalid ones.
            return ServerSettings{};
        } else if (option == "--listen") {
            settings.listenUrl = value();
        } else if (option == "--role") {
            settings.roles.push_back(parseRole(value(), "--role"));
        } else if (option == "--role-file") {
            readRoleFile(value(), settings.roles);
        } else if (option == "--ferrow-mount") {
            settings.ferrowMount = value();
        } else if (option == "--sentrel-mount") {
            settings.sentrelMount = value();
        } else if (option == "--tls-cert") {
            certificate = value();
        } else if (option == "--tls-key") {
            key = value();
        } else if (option == "--request-client-cert") {
            requestClientCertificate = true;
        } else if (option == "--exit-on-stdin-eof") {
            settings.exitOnStdinEof = true;
        } else if (option.rfind("--", 0) == 0 && option.find(':') == std::string::npos) {
            throw CommandLineError("unknown option " + option);
        } else {
            // Not echoed: it may well be a credential that lost its --role.
            throw CommandLineError("unexpected argument number " + std::to_string(index + 1));
        }
    }

    // Either both TLS files or neither; one alone is refused.
    if (certificate.empty() != key.empty()) {
        throw CommandLineError("--tls-cert and --tls-key go together");
    }
    if (!certificate.empty()) {
        settings.tls = TlsSettings{certificate, key, requestClientCertificate};
    } else if (requestClientCertificate) {
        throw CommandLineError("--request-client-cert needs --tls-cert and --tls-key");
    }
    // Runs last because the default URL and the scheme check both depend on settings.tls.
    checkListenUrl(settings);
    return settings;
}
