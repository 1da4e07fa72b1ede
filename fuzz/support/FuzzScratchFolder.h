// The fuzz process's private folder for the files the module reads and writes (config.json,
// key_cache.json). On /dev/shm when it is there: the stores replace their file with an fsync on
// every save, which costs next to nothing on a memory file system. Removed when the process exits
// normally; a crash leaves it behind for the reproduction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// Created on first use.
const std::filesystem::path& fuzzScratchFolder();

// The file fileName in the scratch folder, as the module's stores name files.
std::u16string scratchFilePath(const std::string& fileName);

// Replaces the file with exactly these bytes.
void writeScratchFile(const std::string& fileName, const uint8_t* data, size_t size);
void writeScratchFile(const std::string& fileName, const std::string& text);

// The file's bytes as they are now.
std::string readScratchFile(const std::string& fileName);
