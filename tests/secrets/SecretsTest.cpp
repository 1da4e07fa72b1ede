// No credential, token or request body reaches an event, a trace or what the process prints: the whole
// key lifecycle runs with tracing on and the provider enabled for every level, with a revoked token, a
// refused login and (in the slow case) a spent retry budget. The tokens looked for are those the server
// issued to the module, as the module's own requests carried them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include <cpprest/asyncrt_utils.h>

#include "ChildProcess.h"
#include "FaultFixture.h"
#include "ScratchFolder.h"

namespace {

constexpr uint8_t everyLevel = 0;
const std::string plaintext = "plaintext that stays out of every event";

// Sends the process's stdout and stderr to a file while it lives.
class OutputCapture {
public:
    OutputCapture()
    {
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        const int file = ::open(path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        savedOut = ::dup(STDOUT_FILENO);
        savedError = ::dup(STDERR_FILENO);
        ::dup2(file, STDOUT_FILENO);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~OutputCapture() { restore(); }

    // Ends the capture and returns what was printed.
    std::string finish()
    {
        restore();
        std::ifstream in(path());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path() const { return folder.path() / "output"; }
    void restore()
    {
        if (savedOut < 0) return;
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        ::dup2(savedOut, STDOUT_FILENO);
        ::dup2(savedError, STDERR_FILENO);
        ::close(savedOut);
        ::close(savedError);
        savedOut = savedError = -1;
    }

    ScratchFolder folder{"ekm-output-"};
    int savedOut = -1;
    int savedError = -1;
};

class SecretsTest : public FaultTest {
protected:
    // The credentials of every session, the tokens the module carried, the bodies it sent, and the
    // plaintext with the ciphertext it became. The module's first request carries the placeholder of
    // a session that has not logged in yet, which is no secret.
    std::set<std::string> secrets(const std::vector<unsigned char>& ciphertext) const
    {
        std::set<std::string> found = {utf8(payrollRole.roleId), utf8(payrollRole.secretId),
                                       utf8(refusedRole.secretId), plaintext,
                                       utility::conversions::to_base64(bytesOf(plaintext)),
                                       std::string(ciphertext.begin(), ciphertext.end())};
        const std::vector<LoggedRequest> requests = moduleRequests();
        const std::string placeholder = requests.empty() ? "" : requests.front().token.value_or("");
        for (const LoggedRequest& request : requests) {
            if (request.token && *request.token != placeholder) found.insert(*request.token);
            if (!request.body.empty()) found.insert(request.body);
        }
        return found;
    }

    // How many of the tokens that the module's requests carried are among the secrets.
    size_t tokensAmong(const std::set<std::string>& secrets) const
    {
        std::set<std::string> tokens;
        for (const LoggedRequest& request : moduleRequests()) {
            if (request.token && secrets.count(*request.token) != 0) tokens.insert(*request.token);
        }
        return tokens.size();
    }

    static void expectNoSecretIn(const std::string& where, const std::string& text, const std::set<std::string>& secrets)
    {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(std::string::npos, text.find(secret)) << where << " holds \"" << secret << "\": " << text;
        }
    }

    // No event and nothing printed holds a secret; the secrets looked for include the `tokens` tokens
    // that the server issued.
    void expectNoSecretWritten(const std::set<std::string>& secrets, const std::string& printed, size_t tokens)
    {
        EXPECT_EQ(tokens, tokensAmong(secrets)) << "every token the server issued is looked for";
        for (const RecordedEvent& event : recorder->events()) {
            expectNoSecretIn("event " + std::to_string(event.id), event.utf8(), secrets);
        }
        expectNoSecretIn("the printed output", printed, secrets);
    }
};

TEST_F(SecretsTest, NoEventOfTheWholeLifecycleCarriesACredentialATokenOrABody)
{
    OutputCapture output;
    loadOver(server.baseUrl(), everyLevel);
    SessionRecord session = openSession(payrollRole);
    Thumbprint key = createKey(session, u"payroll");
    EXPECT_EQ(EkmResult::Success, keyInfoByName(session, u"payroll").result);
    EXPECT_EQ(EkmResult::Success, keyInfoByName(session, u"payroll?version=1").result);
    EXPECT_EQ(EkmResult::Success, keyInfoByKeyId(session, keyIdOf(key)).result);
    EXPECT_EQ(EkmResult::Success, keyInfoByThumb(session, key).result);
    std::vector<unsigned char> blob(1024);
    EkmCountedBuffer keyId = bufferOf(key);
    EkmCountedBuffer blobBuffer = bufferOf(blob);
    EXPECT_EQ(EkmResult::Success, ekm.exportKey(session.handle(), &keyId, 0, 1, &blobBuffer));

    std::vector<unsigned char> ciphertext;
    EXPECT_EQ(EkmResult::Success, encrypt(session, key, bytesOf(plaintext), ciphertext));
    EXPECT_TRUE(decryptsTo(session, key, ciphertext, plaintext));
    admin.allowDeletion("payroll", true);  // before the revocation takes the admin's token too
    server.revokeTokens();
    EXPECT_TRUE(roundTrips(session, key)) << "a second token is issued";

    SessionRecord refused = openSession(refusedRole);
    EXPECT_EQ(static_cast<EkmResult>(2051), keyInfoByName(refused, u"payroll").result);

    EXPECT_EQ(EkmResult::Success, ekm.dropKey(session.handle(), &keyId));
    closeSession(refused);
    closeSession(session);
    unload();
    const std::string printed = output.finish();

    const std::set<std::string> looked = secrets(ciphertext);
    expectNoSecretWritten(looked, printed, 2);
    expectNoSecretIn("key_cache.json", data.readFile("key_cache.json"), looked);

    // The texts looked through are those of the whole road.
    for (const uint16_t id : {1010, 1011, 1012, 1013, 1014, 2051}) {
        EXPECT_FALSE(recorder->withId(id).empty()) << id;
    }
    EXPECT_FALSE(tracesStartingWith("KestromAPIClient::logIn: url=").empty());
    EXPECT_FALSE(tracesStartingWith(loginNeededTrace).empty());
    EXPECT_FALSE(recorder->texts(2001).empty()) << "the refused login's own event";
}

// The one case here that waits out the real budget: every trace of the retries and the final event
// name the URL and the failure, never the request's credentials, token or body.
TEST_F(SecretsTest, SlowSpentRetryBudgetNamesNoCredentialTokenOrBody)
{
    OutputCapture output;
    loadOver(server.baseUrl(), everyLevel);
    SessionRecord session = openSession(payrollRole);
    const Thumbprint key = thumbprintOf(admin.createKey("payroll").at(1));
    ASSERT_EQ(EkmResult::Success, keyInfoByThumb(session, key).result);
    server.revokeTokens();
    std::vector<unsigned char> ciphertext;
    ASSERT_EQ(EkmResult::Success, encrypt(session, key, bytesOf(plaintext), ciphertext));
    addFault(R"({"method":"POST","path_prefix":"/v1/ferrow/decrypt/","status":503,"count":1000,)"
             R"("body":{"errors":"engine sealed"}})");
    std::vector<unsigned char> decrypted;
    EXPECT_EQ(EkmResult::Failure, decrypt(session, key, ciphertext, decrypted));
    unload();
    const std::string printed = output.finish();

    expectNoSecretWritten(secrets(ciphertext), printed, 2);
    EXPECT_EQ(1u, tracesStartingWith(givenUpTrace).size());
    EXPECT_EQ((std::vector<std::string>{"Decrypt Error: engine sealed"}), recorder->texts(2001));
}

// ekm-host prints every event of the module and each step's answer: nothing of it is a secret either.
TEST_F(SecretsTest, EkmHostPrintsNoCredentialTokenOrBody)
{
    data.writeConfig(R"({"enableTrace":true,"kestromApiBaseUrl":")" + server.baseUrl() + "\"}");
    admin.createKey("payroll");
    admin.allowDeletion("payroll", true);
    ScratchFolder folder("ekm-host-secrets-");
    const std::filesystem::path credentials = folder.path() / "credentials";
    std::ofstream(credentials) << "EKM_ROLE_ID=" << utf8(payrollRole.roleId) << "\nEKM_SECRET_ID="
                               << utf8(payrollRole.secretId) << "\n";
    const std::filesystem::path input = folder.path() / "input";
    std::ofstream(input) << plaintext;
    const std::filesystem::path outputFile = folder.path() / "output";
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string host = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ekm-host").string();
    const std::string module = data.linkModule(TemporaryDataFolder::moduleFolderName(), "FerrowKestromEKM.so");
    const int status = runChild({host, "--module", module, "--events", "info", "--credentials-file",
                                 credentials.string(), "open-session", "key-info-by-name=payroll", "key-info-by-id",
                                 "key-info-by-thumb", "export-key", "encrypt=" + input.string(), "decrypt",
                                 "create-key=ledger", "drop-key", "close-session"},
                                {-1, output, output}, std::chrono::seconds(60));
    ::close(output);
    std::ifstream printedStream(outputFile);
    const std::string printed{std::istreambuf_iterator<char>(printedStream), std::istreambuf_iterator<char>()};
    std::ifstream ciphertextStream(input.string() + ".enc");
    const std::vector<unsigned char> ciphertext{std::istreambuf_iterator<char>(ciphertextStream),
                                                std::istreambuf_iterator<char>()};

    EXPECT_EQ(0, status) << printed;
    EXPECT_FALSE(ciphertext.empty());
    EXPECT_NE(std::string::npos, printed.find("Information 2000 KestromAPIClient::logIn: url=")) << printed;
    const std::set<std::string> looked = secrets(ciphertext);
    EXPECT_EQ(1u, tokensAmong(looked));
    expectNoSecretIn("ekm-host's output", printed, looked);
}

}  // namespace
