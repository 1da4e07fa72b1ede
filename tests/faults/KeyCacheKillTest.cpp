// A host process killed with SIGKILL at random moments while it saves key_cache.json, again and again:
// after every kill the file parses as JSON with every entry it had, and a fresh start-up loads it and
// answers the cached key without asking the server. The cache is seeded with a few thousand entries so
// that each save writes about a megabyte. Writing is a small part of the process's loop, so half of the
// kills wait for the first write into the data folder after a random pause and strike at once: those
// land inside a save, wherever the module writes the file from.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <system_error>
#include <thread>

#include <cpprest/json.h>

#include "ChildProcess.h"
#include "FaultFixture.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using web::json::value;

constexpr int kills = 40;
constexpr int seededEntries = 2000;
constexpr int longestWaitBeforeKillMs = 60;

// key_cache.json with entries that look like the module's own: a GUID text, an id and a PEM-sized text.
std::string seededCache()
{
    const std::string publicKey = "-----BEGIN PUBLIC KEY-----\n" + std::string(392, 'Q') + "\n-----END PUBLIC KEY-----\n";
    value entries = value::object();
    for (int index = 0; index < seededEntries; ++index) {
        char name[32];
        char thumbprint[39];
        std::snprintf(name, sizeof(name), "seeded-%04d", index);
        std::snprintf(thumbprint, sizeof(thumbprint), "{%08x-0000-0000-0000-000000000000}", index);
        value entry = value::object();
        entry["id"] = value::number(index);
        entry["name"] = value::string(name);
        entry["public_key"] = value::string(publicKey);
        entry["thumbprint"] = value::string(thumbprint);
        entries[name] = entry;
    }
    value root = value::object();
    root["cachedKeys"] = entries;
    return root.serialize();
}

// Changes to the files of a folder, as they happen.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder) : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (descriptor_ < 0 || ::inotify_add_watch(descriptor_, folder.c_str(), IN_CREATE | IN_MODIFY) < 0) {
            throw std::system_error(errno, std::generic_category(), "inotify");
        }
    }
    ~FolderWatch() { ::close(descriptor_); }

    // Forgets what happened so far, then waits for the next creation or write; false on timeout.
    bool waitForAWrite(std::chrono::milliseconds timeout)
    {
        char events[4096];
        while (::read(descriptor_, events, sizeof(events)) > 0) {
        }
        pollfd waiting{descriptor_, POLLIN, 0};
        return ::poll(&waiting, 1, static_cast<int>(timeout.count())) > 0;
    }

private:
    int descriptor_;
};

// The lines a child writes to a pipe, read as they come.
class ChildLines {
public:
    ChildLines()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
        read_ = ends[0];
        write_ = ends[1];
    }
    ~ChildLines()
    {
        closeWriteEnd();
        ::close(read_);
    }
    int writeEnd() const { return write_; }
    void closeWriteEnd()
    {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }
    // Waits for a line that starts with prefix; false when the stream ends or the time runs out first.
    bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                const std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (line.compare(0, prefix.size(), prefix) == 0) return true;
            }
            pollfd waiting{read_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t count = ::read(read_, buffer, sizeof(buffer));
            if (count <= 0) return false;
            pending_.append(buffer, static_cast<size_t>(count));
        }
        return false;
    }

private:
    int read_ = -1;
    int write_ = -1;
    std::string pending_;
};

class KeyCacheKillTest : public FaultTest {
protected:
    void SetUp() override
    {
        ::setenv("EKM_TEST_ROLE_ID", utf8(payrollRole.roleId).c_str(), 1);
        ::setenv("EKM_TEST_SECRET_ID", utf8(payrollRole.secretId).c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("EKM_TEST_ROLE_ID");
        ::unsetenv("EKM_TEST_SECRET_ID");
    }

    // Files the module left in the data folder besides its two own.
    int strayFiles() const
    {
        int stray = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(data.dataFolder())) {
            const std::string name = entry.path().filename().string();
            if (name != "config.json" && name != "key_cache.json") ++stray;
        }
        return stray;
    }

    // key_cache.json parses and holds the seeded entries and the key's version 1.
    void expectTheCacheFileIsWhole(const Thumbprint& cached)
    {
        std::error_code error;
        const value cache = value::parse(data.readFile("key_cache.json"), error);
        ASSERT_FALSE(error) << "key_cache.json does not parse: " << error.message();
        ASSERT_TRUE(cache.has_object_field("cachedKeys"));
        EXPECT_EQ(static_cast<size_t>(seededEntries + 1), cache.at("cachedKeys").size());
        EXPECT_EQ(guidTextOf(cached), cache.at("cachedKeys").at("ledger").at("thumbprint").as_string());
    }

    // A fresh start-up over the file answers the cached key from it, without a request.
    void expectAFreshStartUpServesTheCache(const Thumbprint& cached)
    {
        module = std::make_unique<LoadedModule>(TemporaryDataFolder::modulePath());
        ASSERT_TRUE(module->loaded()) << "load error " << module->loadError();
        ekm = ModuleExports(*module);
        clearRequests();
        SessionRecord session = openSession();
        const KeyInformation found = keyInfoByThumb(session, cached);
        EXPECT_EQ(EkmResult::Success, found.result);
        EXPECT_EQ(u"ledger", found.name);
        EXPECT_TRUE(moduleRequests().empty());
        unload();
    }
};

TEST_F(KeyCacheKillTest, AProcessKilledWhileSavingTheCacheLeavesAFileThatParsesAndLoads)
{
    data.writeFile("key_cache.json", seededCache());
    loadOver(server.baseUrl(), EventRecorder::errorLevel);
    SessionRecord session = openSession();
    admin.createKey("ledger");
    const std::map<int, std::string> versions = admin.rotate("ledger");
    const Thumbprint first = thumbprintOf(versions.at(1));
    const Thumbprint second = thumbprintOf(versions.at(2));
    ASSERT_EQ(EkmResult::Success, keyInfoByThumb(session, first).result);
    unload();
    expectTheCacheFileIsWhole(first);

    const unsigned seed = std::random_device{}();
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> waitMs(0, longestWaitBeforeKillMs);
    ScratchFolder scratch("ekm-cache-writer-");
    const std::string writer = (fs::read_symlink("/proc/self/exe").parent_path() / "ekm_cache_writer").string();
    FolderWatch watch(data.dataFolder());
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        const fs::path errorFile = scratch.path() / ("stderr" + std::to_string(round));
        const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ChildLines lines;
        const pid_t child = spawnChild({writer, TemporaryDataFolder::modulePath().string(), hexOf(second)},
                                       {-1, lines.writeEnd(), errors});
        lines.closeWriteEnd();
        ::close(errors);
        const bool saving = lines.waitFor("saved", std::chrono::seconds(30));
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs(random)));
        const bool onAWrite = round % 2 == 1;
        if (onAWrite) {
            EXPECT_TRUE(watch.waitForAWrite(std::chrono::seconds(10))) << "no save came";
        }
        ::kill(child, SIGKILL);
        const std::optional<int> status = waitForChild(child, std::chrono::seconds(30));
        ASSERT_TRUE(saving) << "the writer never saved; exit status " << status.value_or(-1) << ", error output:\n"
                            << std::ifstream(errorFile).rdbuf();
        ASSERT_EQ(128 + SIGKILL, status.value_or(-1)) << "the writer ended before it was killed";

        expectTheCacheFileIsWhole(first);
        expectAFreshStartUpServesTheCache(first);
        if (HasFatalFailure()) return;
    }
    // With the module's way of saving, a kill inside a save leaves the save's unfinished temporary file
    // behind; their number says how many kills hit a save.
    std::cout << kills << " kills, half of them on a write (seed " << seed
              << "); files left beside key_cache.json: " << strayFiles() << std::endl;
}

}  // namespace
