// How ekm-keyserver starts and stops: the base URL line, the ways it ends, mounts and base path
// from the command line, credentials on the command line, and command lines it refuses.

#include "ApiCaller.h"
#include "ChildProcess.h"
#include "KeyServerProcess.h"
#include "ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The secret also goes into the refused role file and argument lists below, so finding it in any
// printed output shows that it was echoed.
const std::string roleId = "startup-role";
const std::string secretId = "startup-secret-value";

// True for "http://127.0.0.1:<port><path>" with a port from 1 to 65535.
bool isLoopbackUrl(const std::string& url, const std::string& path = "")
{
    // The size test runs before the suffix compare, so url.size() - path.size() cannot wrap when
    // the URL is shorter than the prefix plus the path.
    const std::string origin = "http://127.0.0.1:";
    if (url.compare(0, origin.size(), origin) != 0 || url.size() < origin.size() + path.size() ||
        url.compare(url.size() - path.size(), path.size(), path) != 0) {
        return false;
    }
    const std::string port = url.substr(origin.size(), url.size() - origin.size() - path.size());
    return !port.empty() && port.size() <= 5 && port.front() != '0' &&
           port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) <= 65535;
}

// The arguments are appended as given after the server is told about the suite's one role.
KeyServerProcess::Options withRole(std::vector<std::string> arguments = {})
{
    KeyServerProcess::Options options;
    options.roles = {{roleId, secretId}};
    options.arguments = std::move(arguments);
    return options;
}

// Both servers run at the same time. Distinct URLs show that each got a port of its own rather
// than a fixed one.
TEST(StartupTest, FirstLineIsTheBaseUrlOnLoopbackAndAFreePort)
{
    const KeyServerProcess first(withRole());
    const KeyServerProcess second(withRole());
    EXPECT_TRUE(isLoopbackUrl(first.baseUrl())) << first.baseUrl();
    EXPECT_TRUE(isLoopbackUrl(second.baseUrl())) << second.baseUrl();
    EXPECT_NE(first.baseUrl(), second.baseUrl());
}

TEST(StartupTest, EndsCleanlyOnEndOfStdinSigtermAndSigint)
{
    for (const auto how : {KeyServerProcess::StopBy::ClosingStdin, KeyServerProcess::StopBy::Terminate,
                           KeyServerProcess::StopBy::Interrupt}) {
        // Each way of stopping gets its own server, because the stop ends it.
        KeyServerProcess server(withRole());
        // A request held unanswered must not keep it from ending.
        server.addFault(web::json::value::parse(R"({"kind":"drop"})"));
        web::http::client::http_client client(server.baseUrl(), server.clientConfig());
        // The request goes out in the background. The loop polls every 10 ms, with no limit, until
        // the server has recorded it, so the stop really meets a request that is held.
        auto held = client.request("LIST", "v1/ferrow/keys");
        while (server.requests().size() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        // The cast prints which way of stopping failed, and the server's error output is attached.
        EXPECT_EQ(server.stop(how), 0) << static_cast<int>(how) << ": " << server.errorOutput();
        // Once the server has ended, the held request must fail rather than wait forever.
        EXPECT_THROW(held.get(), web::http::http_exception);
    }
}

TEST(StartupTest, MountsAndBasePathComeFromTheCommandLine)
{
    // The listen URL has port 0 and a trailing slash on its prefix, and the mounts are given with
    // and without slashes. The base URL must end in "/prefix" with no trailing slash.
    const KeyServerProcess server(withRole({"--listen", "http://127.0.0.1:0/prefix/", "--ferrow-mount",
                                            "/kms/ferrow/", "--sentrel-mount", "roles/sentrel"}));
    EXPECT_TRUE(isLoopbackUrl(server.baseUrl(), "/prefix")) << server.baseUrl();

    const std::string token = server.logIn(roleId, secretId);
    const ApiCaller api(server, token);
    EXPECT_EQ(api.send("LIST", "v1/kms/ferrow/keys").status, 200);
    // The old ferrow route answers 404 once the mount has moved, and the sentrel login route does
    // the same.
    EXPECT_EQ(api.send("LIST", "v1/ferrow/keys").status, 404);
    EXPECT_EQ(api.send("POST", "v1/auth/sentrel/login").status, 404);
}

TEST(StartupTest, CredentialsMayComeFromTheCommandLineAndAreNeverPrinted)
{
    // The options list no roles, so the only role comes from --role name:secret.
    KeyServerProcess server(KeyServerProcess::Options{{}, {"--role", "cli-role:cli-secret"}, "", ""});
    const std::string token = server.logIn("cli-role", "cli-secret");
    EXPECT_EQ(ApiCaller(server, token).listKeys().status, 200);
    // A known role with the wrong secret must make logIn throw.
    EXPECT_THROW(server.logIn("cli-role", "other"), std::runtime_error);

    // The server is stopped before its error output is searched for the secret and for the token
    // it issued.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_THAT(server.errorOutput(), Not(HasSubstr("cli-secret")));
    EXPECT_THAT(server.errorOutput(), Not(HasSubstr(token)));
}

// Each case holds the arguments that follow the program path and the exit status expected. Every
// case expects 2 except the one whose arguments are well formed but name TLS files that do not
// exist, which expects 1.
struct Refused {
    std::string description;
    std::vector<std::string> arguments;
    int expectedStatus;
};

TEST(StartupTest, RefusesCommandLinesItCannotFollowWithoutEchoingSecrets)
{
    const ScratchFolder folder("ekm-startup");
    // Nothing ever creates this file, so it stands in every case for a file that cannot be read.
    const std::string missing = (folder.path() / "missing.pem").string();
    const std::string badRoles = (folder.path() / "roles").string();
    // The role and the secret run together with no colon, so a parser that repeated the bad line
    // would print the secret.
    std::ofstream(badRoles) << "startup-role-without-colon-" << secretId << "\n";

    const std::vector<Refused> cases = {
        {"unknown option", {"--bogus"}, 2},
        {"credential without --role", {"startup-role:" + secretId}, 2},
        {"role without colon", {"--role", secretId}, 2},
        {"role file line without colon", {"--role-file", badRoles}, 2},
        {"role file missing", {"--role-file", missing}, 2},
        {"certificate without key", {"--tls-cert", missing}, 2},
        {"https without certificate", {"--listen", "https://127.0.0.1:0"}, 2},
        {"certificate with http", {"--listen", "http://127.0.0.1:0", "--tls-cert", missing, "--tls-key", missing}, 2},
        {"client certificate without TLS", {"--request-client-cert"}, 2},
        {"option without value", {"--listen"}, 2},
        {"TLS files missing", {"--tls-cert", missing, "--tls-key", missing}, 1},
    };
    for (const auto& refused : cases) {
        // The same file is truncated for each case, and the one descriptor is passed as two
        // streams so that whatever either stream prints is checked.
        const std::string output = (folder.path() / "output").string();
        const int descriptor = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        // The program path comes first, as argv[0], and the case's arguments follow.
        std::vector<std::string> arguments = {EKM_KEYSERVER_PATH};
        arguments.insert(arguments.end(), refused.arguments.begin(), refused.arguments.end());
        const int status = runChild(arguments, ChildStreams{-1, descriptor, descriptor}, std::chrono::seconds(30));
        close(descriptor);

        std::ifstream stream(output);
        std::ostringstream printed;
        printed << stream.rdbuf();
        EXPECT_EQ(status, refused.expectedStatus) << refused.description << ": " << printed.str();
        EXPECT_THAT(printed.str(), Not(HasSubstr(secretId))) << refused.description;
        // A refused start must not print a base URL, which would announce a listening server.
        EXPECT_THAT(printed.str(), Not(HasSubstr("http://"))) << refused.description << " printed a base URL";
    }
}

} // namespace
