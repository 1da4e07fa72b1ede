// scripts/main-job.sh after the build: the whole lifecycle against a key server it starts itself.
#include <gtest/gtest.h>

#include <string>

#include "HostRunner.h"
#include "ScratchFolder.h"

namespace {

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
    const HostRun job = runAndCollect({"bash", EKM_SOURCE_DIR "/scripts/main-job.sh", "--no-build",
                                       builtProgram("ekm-host").parent_path().string()},
                                      scratch.path() / "output", {}, std::chrono::seconds(120));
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

}  // namespace
