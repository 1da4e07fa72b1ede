/*
 * Reads a whole ELF file into memory and lists the names that its dynamic symbol table defines.
 * ElfFile checks the ELF magic and the 64-bit class when it is built. After that it hands out
 * bounds-checked copies of headers and records, and names from a string table.
 * definedDynamicSymbols walks the section headers to the first SHT_DYNSYM section and finds its
 * string table through sh_link. It keeps every symbol that lies in a section and is not a section
 * symbol.
 */
#include "DynamicSymbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

class ElfFile {
public:
    explicit ElfFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path.string());
        // The whole file is held in bytes, and every later read is an offset into this buffer.
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const auto header = at<Elf64_Ehdr>(0);
        // Only the magic and the 64-bit class are checked here; a file shorter than an ELF header
        // has already thrown inside at.
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
            throw std::runtime_error(path.string() + " is not a 64-bit ELF object");
        }
    }

    // A record of the file at offset, copied out so that no alignment is assumed.
    template <typename Record>
    Record at(uint64_t offset) const
    {
        // Offset is compared with the size first, so size minus offset cannot wrap. For example,
        // size 100, offset 90 and a 16-byte record give 10 < 16, so it throws.
        if (offset > bytes.size() || bytes.size() - offset < sizeof(Record)) {
            throw std::runtime_error("ELF record past the end of the file");
        }
        Record record;
        std::memcpy(&record, bytes.data() + offset, sizeof(Record));
        return record;
    }

    std::vector<Elf64_Shdr> sections() const
    {
        const auto header = at<Elf64_Ehdr>(0);
        std::vector<Elf64_Shdr> result;
        for (uint16_t index = 0; index < header.e_shnum; ++index) {
            // Each header sits at e_shoff plus index times e_shentsize, with the index widened to
            // 64 bits before the multiply. With e_shnum 0 the list is empty.
            result.push_back(at<Elf64_Shdr>(header.e_shoff + uint64_t{index} * header.e_shentsize));
        }
        return result;
    }

    std::string text(const Elf64_Shdr& table, uint32_t offset) const
    {
        // The offset must land inside the table and the table inside the file, so the start
        // pointer below stays within bytes.
        if (offset >= table.sh_size || table.sh_offset + table.sh_size > bytes.size()) {
            throw std::runtime_error("ELF name past its string table");
        }
        const char* start = bytes.data() + table.sh_offset + offset;
        // strnlen stops at the table's end, so a name without a terminator is cut at the table
        // boundary.
        return std::string(start, strnlen(start, table.sh_size - offset));
    }

private:
    std::vector<char> bytes;
};

}  // namespace

std::set<std::string> definedDynamicSymbols(const std::filesystem::path& object)
{
    const ElfFile file(object);
    const std::vector<Elf64_Shdr> sections = file.sections();
    // Only the first dynamic symbol table is read, because the function returns from inside the
    // loop.
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM) continue;
        // sh_link must index an existing section, which is then used as the string table. Every
        // record is read with the Elf64_Sym size, so any other entry size is refused.
        if (section.sh_link >= sections.size() || section.sh_entsize != sizeof(Elf64_Sym)) {
            throw std::runtime_error("malformed dynamic symbol table in " + object.string());
        }
        const Elf64_Shdr& names = sections[section.sh_link];
        std::set<std::string> defined;
        // Entry 0 is the reserved null symbol.
        for (uint64_t index = 1; index < section.sh_size / sizeof(Elf64_Sym); ++index) {
            const auto symbol = file.at<Elf64_Sym>(section.sh_offset + index * sizeof(Elf64_Sym));
            // Undefined symbols and STT_SECTION entries are skipped. Every other symbol counts as
            // defined, and duplicate names collapse in the set.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) == STT_SECTION) continue;
            defined.insert(file.text(names, symbol.st_name));
        }
        return defined;
    }
    // Reached only when no section has type SHT_DYNSYM.
    throw std::runtime_error(object.string() + " has no dynamic symbol table");
}
