// The symbols a shared object defines for the dynamic linker, read from its ELF file.
#pragma once

#include <filesystem>
#include <set>
#include <string>

// The names in the object's dynamic symbol table that it defines itself (what
// `nm -D --defined-only` lists). Throws std::runtime_error for a file that is not a 64-bit ELF
// object with a dynamic symbol table.
std::set<std::string> definedDynamicSymbols(const std::filesystem::path& object);
