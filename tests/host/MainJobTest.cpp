// scripts/main-job.sh after the build: the whole lifecycle against a key server it starts itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostRunner.h"
#include "ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string mainJob = EKM_SOURCE_DIR "/scripts/main-job.sh";

std::string buildFolder() { return builtProgram("ekm-host").parent_path().string(); }

// Stand-ins, first on the PATH, for the programs that install, build and read the key server's
// request log: each notes that it ran and fails, so a job that reaches one shows it and stops there.
class FakePrograms {
public:
    FakePrograms()
    {
        for (const char* name : {"apt-get", "sudo", "dpkg-query", "cmake", "curl"}) {
            const fs::path program = scratch.path() / name;
            std::ofstream(program) << "#!/bin/sh\necho \"$0 $*\" >>'" << calls().string() << "'\nexit 7\n";
            fs::permissions(program, fs::perms::owner_all);
        }
    }

    // The script with arguments, run with the stand-ins found first.
    HostRun runMainJob(const std::vector<std::string>& arguments) const
    {
        const char* path = std::getenv("PATH");
        std::vector<std::string> command{"env", "PATH=" + scratch.path().string() + ":" + (path != nullptr ? path : ""),
                                         "bash", mainJob};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runAndCollect(command, scratch.path() / "output", {}, std::chrono::seconds(120));
    }

    fs::path calls() const { return scratch.path() / "calls"; }

private:
    ScratchFolder scratch{"ekm-fake-programs-"};
};

// True when prefix is followed by at least 16 lower-case hex digits somewhere in text.
bool showsHexAfter(const std::string& text, const std::string& prefix)
{
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        const size_t digits = text.find_first_not_of("0123456789abcdef", at + prefix.size());
        if ((digits == std::string::npos ? text.size() : digits) - (at + prefix.size()) >= 16) return true;
    }
    return false;
}

TEST(MainJobTest, RunsTheLifecycleAndShowsNoCredential)
{
    ScratchFolder scratch("ekm-main-job-test-");
    const HostRun job = runAndCollect({"bash", mainJob, "--no-build", buildFolder()}, scratch.path() / "output", {},
                                      std::chrono::seconds(120));
    EXPECT_EQ(0, job.exitCode) << job.output;
    EXPECT_FALSE(job.sanitizerReported()) << job.output;
    EXPECT_TRUE(job.containsInOrder({
        "Information 2000 Ferrow EKM Provider Loading",
        "initialize-provider: Success (0)",
        "provider-info: Success (0)",
        "open-session: Success (0)",
        "create-key: Success (0)",
        "key-info-by-name: Success (0)",
        "key-info-by-id: Success (0)",
        "key-info-by-thumb: Success (0)",
        "export-key: Success (0)",
        "  blob: 283 bytes, magic RSA1, 2048 bits, exponent 3 bytes, modulus 256 bytes",
        "encrypt: Success (0)",
        "decrypt: Success (0)",
        "  plaintext: 32 bytes, equal to the input of the last encrypt",
        "drop-key: Success (0)",
        "close-session: Success (0)",
        "free-provider: Success (0)",
        "main-job: the key lifecycle ran through",
    })) << job.output;
    EXPECT_TRUE(job.contains("Information 2000 KestromAPIClient::logIn: status_code=200")) << job.output;
    // The script makes its credentials as role-<hex> and secret-<hex>; the server's tokens are kst.<hex>.
    for (const char* prefix : {"role-", "secret-", "kst."}) EXPECT_FALSE(showsHexAfter(job.output, prefix)) << prefix;
}

TEST(MainJobTest, RefusesAnArgumentItDoesNotKnowBeforeInstallingOrBuilding)
{
    const std::vector<std::vector<std::string>> refused{
        {"--bogus"}, {"build"}, {"--no-build"}, {"--no-build", ""}, {"--no-build", buildFolder(), "--bogus"}};
    for (const auto& arguments : refused) {
        const FakePrograms fakes;
        const HostRun job = fakes.runMainJob(arguments);
        std::string shown = "arguments:";
        for (const std::string& argument : arguments) shown += " '" + argument + "'";
        EXPECT_EQ(2, job.exitCode) << shown << "\n" << job.output;
        EXPECT_TRUE(job.contains("usage: scripts/main-job.sh")) << shown << "\n" << job.output;
        EXPECT_FALSE(fs::exists(fakes.calls())) << shown << "\n" << job.output;
    }
}

// The check that no token shows needs the key server's request log; without it the job fails.
TEST(MainJobTest, FailsWhenItCannotCheckTheOutputForTokens)
{
    const FakePrograms fakes;
    const HostRun job = fakes.runMainJob({"--no-build", buildFolder()});
    EXPECT_NE(0, job.exitCode) << job.output;
    EXPECT_TRUE(job.contains("main-job: cannot check the output for tokens")) << job.output;
    EXPECT_FALSE(job.contains("main-job: the key lifecycle ran through")) << job.output;
}

}  // namespace
