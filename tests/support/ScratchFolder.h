#pragma once

// ScratchFolder: a fresh, private folder under the system's temporary folder (TMPDIR honoured),
// removed with everything in it when the object goes.

#include <filesystem>
#include <string>

class ScratchFolder {
public:
    // The folder's name starts with the prefix. Throws std::system_error when it cannot be made.
    explicit ScratchFolder(const std::string& prefix = "ekm-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
