// Hand-built library files for the reader of a library's dynamic section,
// shared by its tests and the seeds of its fuzz target: a 64-bit
// little-endian shared object whose one loadable segment covers the whole
// file (addresses are file offsets), its dynamic section and string table.
// Header-only: the fuzz seed tool uses it without the test framework.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace cvn::test {

// The file: the ELF header, two program headers (PT_LOAD over the file,
// PT_DYNAMIC), the dynamic section (the entries given, then DT_STRTAB,
// DT_STRSZ and DT_NULL) and the string table.
inline std::string elf_library(const std::vector<std::pair<std::int64_t, std::uint64_t>>& entries,
                               const std::string& table, unsigned char elf_class = ELFCLASS64,
                               std::uint16_t machine = EM_X86_64) {
    const std::size_t phoff = sizeof(Elf64_Ehdr);
    const std::size_t dynoff = phoff + 2 * sizeof(Elf64_Phdr);
    const std::size_t count = entries.size() + 3;
    const std::size_t stroff = dynoff + count * sizeof(Elf64_Dyn);
    const std::size_t total = stroff + table.size();
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = elf_class;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = machine;
    eh.e_version = EV_CURRENT;
    eh.e_phoff = phoff;
    eh.e_ehsize = sizeof eh;
    eh.e_phentsize = sizeof(Elf64_Phdr);
    eh.e_phnum = 2;
    Elf64_Phdr load{};
    load.p_type = PT_LOAD;
    load.p_filesz = load.p_memsz = total;
    Elf64_Phdr dynamic{};
    dynamic.p_type = PT_DYNAMIC;
    dynamic.p_offset = dynamic.p_vaddr = dynoff;
    dynamic.p_filesz = dynamic.p_memsz = count * sizeof(Elf64_Dyn);
    std::vector<Elf64_Dyn> dyn;
    dyn.reserve(count);
    for (const auto& [tag, value] : entries) dyn.push_back({tag, {value}});
    dyn.push_back({DT_STRTAB, {stroff}});
    dyn.push_back({DT_STRSZ, {table.size()}});
    dyn.push_back({DT_NULL, {0}});
    std::string out(reinterpret_cast<const char*>(&eh), sizeof eh);
    out.append(reinterpret_cast<const char*>(&load), sizeof load);
    out.append(reinterpret_cast<const char*>(&dynamic), sizeof dynamic);
    out.append(reinterpret_cast<const char*>(dyn.data()), dyn.size() * sizeof(Elf64_Dyn));
    return out + table;
}

// The name of the library that every entry of the file below needs: 4,000
// bytes, a name a path can hold.
inline std::string one_long_needed_name() {
    std::string name = "lib";
    name.append(4000 - name.size() - 3, 'n');
    return name + ".so";
}

// A file of about a megabyte whose 65,000 DT_NEEDED entries all name the
// one long name above.
inline std::string elf_library_of_one_name_needed_often() {
    const std::vector<std::pair<std::int64_t, std::uint64_t>> entries(65000, {DT_NEEDED, 1});
    return elf_library(entries, std::string(1, '\0') + one_long_needed_name() + std::string(1, '\0'));
}

}  // namespace cvn::test
