// ekm-host's key steps driving the real module against ekm-keyserver, each run a child process.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <cpprest/http_client.h>

#include "HostRunner.h"
#include "KeyServerProcess.h"
#include "ScratchFolder.h"
#include "TemporaryDataFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string roleId = "role-do-not-print";
const std::string secretId = "secret-do-not-print";

// Reads the file as binary, so byte counts match what the host wrote.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The key id the database server derives from a thumbprint shown as 32 hex digits.
std::string keyIdOf(const std::string& thumbprint)
{
    // Takes the first four bytes of the thumbprint as a little-endian 32-bit number. The loop
    // starts with the fourth byte, so "0A0B0C0D…" becomes 0x0D0C0B0A = 218893066.
    uint32_t id = 0;
    for (int byte = 3; byte >= 0; --byte) id = id << 8 | std::stoul(thumbprint.substr(2 * byte, 2), nullptr, 16);
    return std::to_string(id);
}

// Gives each test its own key server that accepts the one role/secret pair, plus a data folder
// whose config points the module at that server and a scratch folder holding the credentials file
// and outputs.
class KeyStepsTest : public testing::Test {
protected:
    KeyStepsTest()
    {
        // enableTrace and "--events info" in run are what make the "Information …" lines that the
        // tests expect appear in the output.
        data.writeConfig(R"({"kestromApiBaseUrl":")" + server.baseUrl() + R"(/","enableTrace":true})");
        std::ofstream(credentials) << "EKM_ROLE_ID=" << roleId << "\nEKM_SECRET_ID=" << secretId << "\n";
    }

    // Every run adds the module, the events level and the credentials ahead of the steps. It also
    // fails the test on any sanitizer report, even when the run is expected to fail.
    HostRun run(const std::vector<std::string>& steps, const fs::path& input = {})
    {
        std::vector<std::string> command{builtProgram("ekm-host").string(), "--module", module(), "--events", "info",
                                         "--credentials-file", credentials.string()};
        command.insert(command.end(), steps.begin(), steps.end());
        // The runs counter gives each run its own output file, so a later run does not truncate an
        // earlier one's.
        HostRun host = runAndCollect(command, scratch.path() / ("output" + std::to_string(runs++)), input);
        EXPECT_FALSE(host.sanitizerReported()) << host.output;
        return host;
    }

    std::string module() const
    {
        return data.linkModule(TemporaryDataFolder::moduleFolderName(), "FerrowKestromEKM.so").string();
    }

    fs::path file(const std::string& name, const std::string& text) const
    {
        const fs::path path = scratch.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Neither credential nor any token the module sent shows in the output.
    void expectNoSecretIn(const HostRun& host) const
    {
        // Starts from the two credentials and adds each distinct X-Kestrom-Token the server
        // received, except "NoLoginToken". A size above 2 therefore shows that at least one real
        // token was sent.
        std::set<std::string> secrets{roleId, secretId};
        const web::json::value requests = server.requests();
        for (const auto& request : requests.as_array()) {
            for (const auto& header : request.at("headers").as_object()) {
                if (header.first == "X-Kestrom-Token" && header.second.as_string() != "NoLoginToken") {
                    secrets.insert(header.second.as_string());
                }
            }
        }
        EXPECT_GT(secrets.size(), 2u) << "no token was sent";
        for (const std::string& secret : secrets) EXPECT_FALSE(host.contains(secret)) << secret;
    }

    KeyServerProcess server{KeyServerProcess::Options{{{roleId, secretId}}, {}, {}, {}}};
    TemporaryDataFolder data;
    ScratchFolder scratch{"ekm-key-steps-"};
    // Declared after scratch so that scratch is already built when this path is computed; moving
    // it above scratch would read an unconstructed member.
    fs::path credentials = scratch.path() / "credentials";
    int runs = 0;
};

TEST_F(KeyStepsTest, RunsAKeysLifecycleInOneHost)
{
    const std::string sample = "payroll of March\n";
    // The same file serves as input for "encrypt=" and as the host's stdin.
    const fs::path plain = file("plain.txt", sample);
    const fs::path blob = scratch.path() / "key.blob";
    const HostRun host =
        run({"open-session", "create-key=payroll", "key-info-by-name=payroll", "key-info-by-id", "key-info-by-thumb",
             "export-key=" + blob.string(), "encrypt=" + plain.string(), "decrypt=" + plain.string() + ".enc",
             "encrypt", "decrypt", "drop-key", "key-info-by-name=payroll", "close-session"},
            plain);

    // The key is gone after the drop, so the lookup after it fails the run there.
    EXPECT_EQ(1, host.exitCode) << host.output;
    // free-provider still runs after the failed lookup, while close-session never does, as checked
    // next.
    EXPECT_TRUE(host.containsInOrder({
        "open-session: Success (0)",
        "Information 2000 Creating Key: payroll",
        "Information 1010 Create key success",
        "create-key: Success (0)",
        "key-info-by-name: Success (0)",
        "  name: payroll",
        "key-info-by-id: Success (0)",
        "  name: payroll",
        "key-info-by-thumb: Success (0)",
        "  name: payroll",
        "  class: 1, flags: 0",
        "Information 1012 Export key success",
        "export-key: Success (0)",
        "  blob: 283 bytes, magic RSA1, 2048 bits, exponent 3 bytes, modulus 256 bytes",
        "Information 1013 Encrypt success",
        "encrypt: Success (0)",
        "  ciphertext: " + std::to_string(readFile(plain.string() + ".enc").size()) + " bytes written to " +
            plain.string() + ".enc",
        "Information 1014 Decrypt success",
        "decrypt: Success (0)",
        "  plaintext: " + std::to_string(sample.size()) + " bytes written to " + plain.string() + ".enc.dec",
        "encrypt: Success (0)",
        "decrypt: Success (0)",
        "  plaintext: " + std::to_string(sample.size()) + " bytes, equal to the input of the last encrypt",
        "Information 1011 Drop key success",
        "drop-key: Success (0)",
        "key-info-by-name: NotFound (4)",
        "free-provider: Success (0)",
    })) << host.output;
    EXPECT_FALSE(host.contains("close-session:")) << host.output;

    // Every step worked on the key created first, and showed the id the module derives from it.
    const std::vector<std::string> thumbprints = host.valuesAfter("  thumbprint: ");
    // All five thumbprint lines must be one 32-digit value, the key made by create-key.
    ASSERT_EQ(5u, thumbprints.size()) << host.output;
    EXPECT_EQ(32u, thumbprints[0].size());
    for (const std::string& thumbprint : thumbprints) EXPECT_EQ(thumbprints[0], thumbprint);
    // Each printed key id must equal the id keyIdOf derives from that thumbprint.
    for (const std::string& id : host.valuesAfter("  key id: ")) EXPECT_EQ(keyIdOf(thumbprints[0]), id);

    EXPECT_EQ(0u, readFile(blob).rfind("RSA1", 0));
    // The blob file's first bytes and size must agree with the "blob:" line the host printed.
    EXPECT_EQ(283u, readFile(blob).size());
    EXPECT_EQ(0u, readFile(plain.string() + ".enc").rfind("kestrom:v1:", 0));
    EXPECT_EQ(sample, readFile(plain.string() + ".enc.dec"));
    const std::vector<std::string> printed = host.valuesAfter("  ciphertext: ");
    // The first ciphertext line reports the file written; the second, from the bare encrypt,
    // prints the ciphertext itself, which must carry the kestrom:v1: prefix.
    ASSERT_EQ(2u, printed.size());
    EXPECT_EQ(0u, printed[1].rfind("kestrom:v1:", 0)) << printed[1];
    expectNoSecretIn(host);
}

TEST_F(KeyStepsTest, LooksKeysUpByVersionIdAndThumbprintGivenOnTheCommandLine)
{
    const HostRun created = run({"open-session", "create-key=ledger", "close-session"});
    ASSERT_EQ(0, created.exitCode) << created.output;
    const std::string first = created.valuesAfter("  thumbprint: ").at(0);

    // Rotates the key through the server's HTTP API directly, with a token from its own login, so
    // ledger gains a second version that the host did not create.
    web::http::client::http_client client(server.baseUrl(), server.clientConfig());
    web::http::http_request rotate(web::http::methods::POST);
    rotate.set_request_uri("v1/ferrow/keys/ledger/rotate");
    rotate.headers().add("X-Kestrom-Token", server.logIn(roleId, secretId));
    ASSERT_EQ(200, client.request(rotate).get().status_code());

    const HostRun host = run({"open-session", "key-info-by-name=ledger?version=1", "key-info-by-name=ledger",
                              "key-info-by-id=" + keyIdOf(first), "key-info-by-thumb=" + first, "use-key=" + first,
                              "drop-key=" + first, "close-session"});
    ASSERT_EQ(0, host.exitCode) << host.output;
    const std::vector<std::string> thumbprints = host.valuesAfter("  thumbprint: ");
    // Version 1 must resolve to the first key and the bare name to the rotated one. The id,
    // thumbprint, use-key and drop-key steps must all resolve back to the first key.
    ASSERT_EQ(6u, thumbprints.size()) << host.output;
    EXPECT_EQ(first, thumbprints[0]);
    EXPECT_NE(first, thumbprints[1]);
    for (size_t i = 2; i < thumbprints.size(); ++i) EXPECT_EQ(first, thumbprints[i]) << i;
    EXPECT_EQ(std::vector<std::string>(4, "ledger"), host.valuesAfter("  name: ")) << host.output;
    // Hex digits are taken in either case.
    std::string lowerCase = first;
    for (char& digit : lowerCase) digit = static_cast<char>(std::tolower(static_cast<unsigned char>(digit)));
    // The previous run dropped this key, so NotFound rather than a thumbprint parse error shows
    // that lower-case digits were parsed.
    const HostRun gone = run({"open-session", "key-info-by-thumb=" + lowerCase});
    EXPECT_TRUE(gone.contains("key-info-by-thumb: NotFound (4)\n")) << gone.output;
}

// A step fails, and ends the run there, when the host cannot use its argument (before the module
// is asked) or when the module refuses what the host passed on: an empty name, key id 0, a key it
// does not know.
TEST_F(KeyStepsTest, AFailingKeyStepEndsTheRunThere)
{
    // Thirty-two 'A's form a valid thumbprint. Adding "0" makes 33 digits, and dropping one for
    // "G" keeps 32 characters but not all hex.
    const std::string key(32, 'A');
    const std::string unknown(32, '0');
    const std::string absent = (scratch.path() / "absent").string();
    const struct {
        std::vector<std::string> steps;
        std::string line;
    } cases[] = {
        {{"key-info-by-thumb=XYZ"}, "key-info-by-thumb: a thumbprint is 32 hex digits, not XYZ"},
        {{"drop-key=" + key + "0"}, "drop-key: a thumbprint is 32 hex digits, not " + key + "0"},
        {{"use-key=" + key.substr(1) + "G"}, "use-key: a thumbprint is 32 hex digits, not " + key.substr(1) + "G"},
        {{"drop-key"}, "drop-key: no key was created or looked up before"},
        {{"key-info-by-thumb=last"}, "key-info-by-thumb: no key was created or looked up before"},
        {{"key-info-by-id"}, "key-info-by-id: no key was created or looked up before"},
        {{"export-key"}, "export-key: no key was created or looked up before"},
        {{"key-info-by-id=4294967296"}, "key-info-by-id: a key id is a decimal number below 2^32, not 4294967296"},
        {{"key-info-by-id=-1"}, "key-info-by-id: a key id is a decimal number below 2^32, not -1"},
        {{"decrypt"}, "decrypt: no encrypt ran before"},
        {{"use-key=" + key, "encrypt=" + absent}, "encrypt: cannot read " + absent},
        {{"open-session", "create-key="}, "create-key: InvalidArgument (6)"},
        {{"open-session", "key-info-by-id=0"}, "key-info-by-id: NotFound (4)"},
        {{"open-session", "key-info-by-name=nothing"}, "key-info-by-name: NotFound (4)"},
        {{"open-session", "use-key=" + unknown, "export-key"}, "export-key: Failure (1)"},
        {{"open-session", "use-key=" + unknown, "encrypt=-"}, "encrypt: Failure (1)"},
    };
    const fs::path input = file("input", "some text");
    for (const auto& testCase : cases) {
        std::vector<std::string> steps = testCase.steps;
        // provider-info is added to each case; its absence proves the run stopped at the failing
        // step, while free-provider still ran.
        steps.push_back("provider-info");
        const HostRun host = run(steps, input);
        // 4294967296 is 2^32, one past the largest 32-bit id, so it is refused just like -1.
        EXPECT_EQ(1, host.exitCode) << testCase.line;
        EXPECT_TRUE(host.containsInOrder({testCase.line, "free-provider: Success (0)"})) << host.output;
        EXPECT_FALSE(host.contains("provider-info:")) << host.output;
    }
}

}  // namespace
