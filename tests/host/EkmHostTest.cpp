/*
 * Runs the built ekm-host program as a child process with a list of options and steps, then checks
 * its exit code and printed lines. The lines are events, step results, credential refusals and the
 * configuration path the module derives from its own folder. Each run's output goes to its own
 * file in a scratch folder. Each run also fails the case if a sanitizer report appears. The cases
 * expect exit code 0 when all steps succeed, 1 when a step fails, and 2 for a refused load or bad
 * arguments. The credential cases check that no value containing "do-not-print" ever reaches the
 * output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostRunner.h"
#include "ScratchFolder.h"
#include "TemporaryDataFolder.h"

namespace fs = std::filesystem;

namespace {

class EkmHostTest : public testing::Test {
protected:
    // Each case starts with neither credential in the environment, whatever the shell or an
    // earlier case set, because the host reads them from there.
    void SetUp() override
    {
        ::unsetenv("EKM_ROLE_ID");
        ::unsetenv("EKM_SECRET_ID");
    }

    // The command is the built ekm-host followed by the given arguments. The runs counter names
    // the output files output0, output1 and so on, so two runs in one case keep separate output. A
    // sanitizer report fails the case even when the run is expected to fail.
    HostRun run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{builtProgram("ekm-host").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        HostRun host = runAndCollect(command, scratch.path() / ("output" + std::to_string(runs++)));
        EXPECT_FALSE(host.sanitizerReported()) << host.output;
        return host;
    }

    // The module under a folder whose name is the data folder's, as the tests' own loads use.
    std::string module() { return data.linkModule(TemporaryDataFolder::moduleFolderName(), "FerrowKestromEKM.so"); }

    TemporaryDataFolder data;
    ScratchFolder scratch{"ekm-host-test-"};
    // A member of the fixture, so it starts at 0 in every case.
    int runs = 0;
};

TEST_F(EkmHostTest, ReadsTheProviderAndOpensAndClosesASession)
{
    data.writeConfig(R"({"kestromApiBaseUrl":"http://127.0.0.1:8200/","enableTrace":true})");
    ::setenv("EKM_ROLE_ID", "role-id-do-not-print", 1);
    ::setenv("EKM_SECRET_ID", "secret-id-do-not-print", 1);
    // The steps run in the order given, within one host process. The load events come before
    // initialize-provider, and unload and free-provider come after the last step. The algorithm
    // list ends with an Error 1003 event and NotFound (4) after the first algorithm, and that end
    // still lets the run exit with 0.
    const HostRun host = run({"--module", module(), "--events", "info", "provider-info", "algorithms",
                              "open-session", "close-session"});
    EXPECT_EQ(0, host.exitCode) << host.output;
    EXPECT_TRUE(host.containsInOrder({
        "Information 2000 Ferrow EKM Provider Loading",
        "Information 2000 Kestrom Server Base URL:http://127.0.0.1:8200/",
        "Information 1015 Halvorn Ferrow Kestrom EKM Provider Load success",
        "initialize-provider: Success (0)",
        "provider-info: Success (0)",
        "  name: SQL Server Halvorn Ferrow Kestrom Cryptographic Provider",
        "  provider id: {2CC9160D-EEAA-435D-B26C-9E86B2EA872D}",
        "  provider version: 0.3.2.0",
        "  interface version: 1.1.0.0",
        "  key id size: 16",
        "algorithm 1: Success (0)",
        "  name: RSA_2048",
        "  class: 1, key bits: 2048, flags: 0",
        "Error 1003 Algorhitm not found.",
        "algorithms (end of list): NotFound (4)",
        "Information 2000 Session Open success: id=1",
        "open-session: Success (0)",
        "  session id: 1",
        "Information 2000 Session Close success: id=1",
        "close-session: Success (0)",
        "Information 1016 Halvorn Ferrow Kestrom EKM Provider Unload success",
        "free-provider: Success (0)",
    })) << host.output;
    // Both credentials were set in the environment with this marker, so any echo of a value would
    // show here.
    EXPECT_FALSE(host.contains("do-not-print")) << host.output;
}

TEST_F(EkmHostTest, TakesCredentialsFromAFileAndNeverPrintsThem)
{
    data.writeConfig(R"({"kestromApiBaseUrl":"http://127.0.0.1:8200/"})");
    const fs::path credentials = scratch.path() / "credentials";
    std::ofstream(credentials) << "EKM_ROLE_ID=file-role-do-not-print\nEKM_SECRET_ID=file-secret-do-not-print\n";
    const HostRun host =
        run({"--module", module(), "--events", "info", "--credentials-file", credentials.string(), "open-session"});
    EXPECT_EQ(0, host.exitCode) << host.output;
    EXPECT_TRUE(host.contains("open-session: Success (0)")) << host.output;
    EXPECT_FALSE(host.contains("do-not-print")) << host.output;

    // A credentials file that does not exist fails the run; the exact code is not pinned.
    const HostRun missing = run({"--module", module(), "--credentials-file", (scratch.path() / "absent").string(),
                                 "open-session"});
    EXPECT_NE(0, missing.exitCode);
}

// A credentials file is read whole before the session is opened: a line it cannot take, or a
// credential given nowhere, ends the step with the line's number or the name, never a value.
TEST_F(EkmHostTest, OpensASessionOnlyWithCredentialsItCanReadWhole)
{
    struct Case {
        const char* name;
        const char* file;  // null: no credentials file
        // null: EKM_SECRET_ID stays unset for this run.
        const char* secretInEnvironment;
        const char* refusal;  // null: the session opens; "FILE" stands for the file's path
    };
    const Case cases[] = {
        {"good", "EKM_ROLE_ID=role-do-not-print\nEKM_SECRET_ID=secret-do-not-print\n", nullptr, nullptr},
        {"comment, blank line, CRLF and no final line break",
         "# test server\r\n\r\nEKM_ROLE_ID=role-do-not-print\r\nEKM_SECRET_ID=secret-do-not-print", nullptr, nullptr},
        {"secret from the environment", "EKM_ROLE_ID=role-do-not-print\n", "secret-env-do-not-print", nullptr},
        {"typo in a name", "EKM_ROLE_ID=role-do-not-print\nEKM_SECRT_ID=secret-do-not-print\n", nullptr,
         "credentials file FILE line 2: the name is neither EKM_ROLE_ID nor EKM_SECRET_ID"},
        {"no =", "EKM_ROLE_ID=role-do-not-print\nsecret-do-not-print\n", nullptr,
         "credentials file FILE line 2: not NAME=value"},
        {"a Base64 value without its name", "EKM_ROLE_ID=role-do-not-print\nsecret-do-not-print==\n", nullptr,
         "credentials file FILE line 2: the name is neither EKM_ROLE_ID nor EKM_SECRET_ID"},
        {"empty value", "EKM_ROLE_ID=\nEKM_SECRET_ID=secret-do-not-print\n", nullptr,
         "credentials file FILE line 1: EKM_ROLE_ID has no value"},
        {"a name twice", "EKM_SECRET_ID=secret-do-not-print\n\nEKM_SECRET_ID=secret-do-not-print\n", nullptr,
         "credentials file FILE line 3: EKM_SECRET_ID again, after line 1"},
        {"missing credential", "EKM_ROLE_ID=role-do-not-print\n", nullptr,
         "no EKM_SECRET_ID in the credentials file FILE or the environment"},
        {"no file and an empty environment", nullptr, nullptr, "no EKM_ROLE_ID in the environment"},
    };
    data.writeConfig(R"({"kestromApiBaseUrl":"http://127.0.0.1:8200/","enableTrace":true})");
    const std::string file = (scratch.path() / "credentials").string();
    for (const Case& test : cases) {
        std::vector<std::string> arguments{"--module", module(), "--events", "info"};
        if (test.file != nullptr) {
            // Binary mode writes the CRLF bytes as given. Truncation makes each case replace the
            // previous case's file at the same path.
            std::ofstream(file, std::ios::binary | std::ios::trunc) << test.file;
            arguments.insert(arguments.end(), {"--credentials-file", file});
        }
        arguments.push_back("open-session");
        // The secret lives only for this run and is removed right after, so later cases see an
        // empty environment again.
        if (test.secretInEnvironment != nullptr) ::setenv("EKM_SECRET_ID", test.secretInEnvironment, 1);
        const HostRun host = run(arguments);
        ::unsetenv("EKM_SECRET_ID");

        if (test.refusal == nullptr) {
            EXPECT_EQ(0, host.exitCode) << test.name << "\n" << host.output;
            EXPECT_TRUE(host.contains("open-session: Success (0)")) << test.name << "\n" << host.output;
        } else {
            std::string refusal = test.refusal;
            // Each refusal holds at most one FILE, so replacing the first occurrence is enough.
            if (const auto at = refusal.find("FILE"); at != std::string::npos) refusal.replace(at, 4, file);
            EXPECT_EQ(1, host.exitCode) << test.name << "\n" << host.output;
            // The surrounding line breaks make this match a whole line, so extra text after the
            // expected refusal fails the check.
            EXPECT_TRUE(host.contains("\nopen-session: " + refusal + "\n")) << test.name << "\n" << host.output;
            // A refused step must show no Session Open event of either outcome.
            EXPECT_FALSE(host.contains("Session Open")) << test.name << "\n" << host.output;
        }
        // Checked for every case, refusals included.
        EXPECT_FALSE(host.contains("do-not-print")) << test.name << "\n" << host.output;
    }
}

// Error events are shown unless asked not to, so a refused load says why.
TEST_F(EkmHostTest, ShowsWhyALoadIsRefusedUnlessToldToBeQuiet)
{
    // No configuration is written in this case, so the load is refused for a missing config.json.
    const std::string refused = "load " + module() + ": refused, error 1114";
    // Without --events, error events are still printed but information events are not.
    const HostRun shown = run({"--module", module(), "provider-info"});
    EXPECT_EQ(2, shown.exitCode);
    EXPECT_TRUE(shown.containsInOrder({
        "Error 1000 Unable to read configuration: Configuration file was not found at " +
            data.filePath("config.json").string(),
        refused,
    })) << shown.output;
    EXPECT_FALSE(shown.contains("Information ")) << shown.output;

    const HostRun quiet = run({"--module", module(), "--events", "none", "provider-info"});
    EXPECT_EQ(2, quiet.exitCode);
    // With --events none, the refusal line is the entire output.
    EXPECT_EQ(refused + "\n", quiet.output);
}

TEST_F(EkmHostTest, AFailingStepEndsTheRunWithAnError)
{
    data.writeConfig(R"({"kestromApiBaseUrl":"http://127.0.0.1:8200/"})");
    // No session is open, so close-session answers NotFound (4), the run exits with 1, and the
    // later provider-info step never runs.
    const HostRun host = run({"--module", module(), "--events", "error", "close-session", "provider-info"});
    EXPECT_EQ(1, host.exitCode);
    EXPECT_TRUE(host.contains("close-session: NotFound (4)")) << host.output;
    EXPECT_FALSE(host.contains("provider-info:")) << host.output;
}

TEST_F(EkmHostTest, AModuleUnderAnotherFileNameCannotFindItsDataFolder)
{
    data.writeConfig(R"({"kestromApiBaseUrl":"http://127.0.0.1:8200/"})");
    // The same module under another file name makes the module's own handle lookup fail with error
    // 126, so the configuration cannot be read and the load is refused.
    const std::string renamed = data.linkModule(TemporaryDataFolder::moduleFolderName(), "OtherName.so");
    const HostRun host = run({"--module", renamed, "--events", "info", "provider-info"});
    EXPECT_EQ(2, host.exitCode);
    EXPECT_TRUE(host.containsInOrder({
        "Information 2000 Ferrow EKM Provider Loading",
        "Error 2001 Error: GetModuleHandle failed error=126",
        "Error 1000 Unable to read configuration: Unable to GetModuleHandle ref",
    })) << host.output;
    EXPECT_FALSE(host.contains("provider-info:"));
}

TEST_F(EkmHostTest, TheDataFolderIsNamedAfterTheModulesFolder)
{
    // The folder holding the module is another-install, so the expected configuration path is
    // ProgramData/Halvorn/another-install/config.json.
    const std::string other = data.linkModule("another-install", "FerrowKestromEKM.so");
    const HostRun host = run({"--module", other, "--events", "error"});
    EXPECT_EQ(2, host.exitCode);
    const fs::path expected = data.programData() / "Halvorn" / "another-install" / "config.json";
    EXPECT_TRUE(host.contains("Error 1000 Unable to read configuration: Configuration file was not found at " +
                              expected.string() + "\n"))
        << host.output;
}

// The data folder is named after the module's folder however the load spelled its path, and stays
// under ProgramData.
TEST_F(EkmHostTest, ADoubledSeparatorInTheModulesPathKeepsTheDataFolderUnderProgramData)
{
    const fs::path linked = data.linkModule("x", "FerrowKestromEKM.so");
    // The path becomes the grandparent, then //x/FerrowKestromEKM.so: the same file, spelled with
    // a doubled separator before the folder x.
    const std::string spelled = linked.parent_path().parent_path().string() + "//x/FerrowKestromEKM.so";
    const fs::path dataFolder = data.programData() / "Halvorn" / "x";
    fs::create_directories(dataFolder);
    std::ofstream(dataFolder / "config.json") << R"({"kestromApiBaseUrl":"http://127.0.0.1:8200/"})";

    const HostRun host = run({"--module", spelled, "--events", "error", "provider-info"});
    EXPECT_EQ(0, host.exitCode) << host.output;
    EXPECT_TRUE(host.contains("provider-info: Success (0)")) << host.output;
    // key_cache.json appearing under Halvorn/x shows the load took x as its folder. Its absence at
    // /x shows the doubled separator was not read as a root.
    EXPECT_TRUE(fs::exists(dataFolder / "key_cache.json"));
    EXPECT_FALSE(fs::exists("/x/key_cache.json"));
}

// The module's path is read into 260 characters as on Windows; a longer path is cut, and the folder
// name comes from what is left.
TEST_F(EkmHostTest, ALongModulePathIsCutBeforeTheFolderIsTaken)
{
    const std::string longFolder(120, 'f');
    std::string module = data.linkModule(longFolder + "/" + longFolder + "/" + longFolder, "FerrowKestromEKM.so");
    ASSERT_GT(module.size(), 260u);
    // 259 characters plus a terminating null fill 260 places.
    const std::string cut = module.substr(0, 259);
    // The expected folder is the last whole component before the cut, so the check holds wherever
    // the cut falls.
    const std::string folderName = fs::path(cut).parent_path().filename().string();
    const HostRun host = run({"--module", module, "--events", "error"});
    EXPECT_EQ(2, host.exitCode);
    const fs::path expected = data.programData() / "Halvorn" / folderName / "config.json";
    EXPECT_TRUE(host.contains("Configuration file was not found at " + expected.string() + "\n")) << host.output;
}

TEST_F(EkmHostTest, RefusesAnUnknownStepOrOption)
{
    // An unknown step and an unknown --events value each exit with 2 before any step runs.
    EXPECT_EQ(2, run({"no-such-step"}).exitCode);
    EXPECT_EQ(2, run({"--events", "verbose"}).exitCode);
    const HostRun help = run({"--help"});
    // --help exits with 0 and lists the step names.
    EXPECT_EQ(0, help.exitCode);
    EXPECT_TRUE(help.contains("provider-info")) << help.output;
}

}  // namespace
