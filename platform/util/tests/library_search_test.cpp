// The reader of a library's dynamic section, on hand-built files: what it
// answers of each entry, a library of another kind, and a hostile file
// whose cost stays bounded by its size.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "library_search.hpp"

namespace {

// A 64-bit little-endian library of this machine: header, a loadable
// segment over the whole file, the dynamic section (the entries given,
// then DT_STRTAB, DT_STRSZ and DT_NULL) and the string table.
std::string elf_file(const std::vector<std::pair<std::int64_t, std::uint64_t>>& entries,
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

cvn::util::SearchFacts facts_of(const std::string& bytes) {
    const int fd = ::memfd_create("library", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    cvn::util::SearchFacts facts = cvn::util::library_search_facts(fd);
    ::close(fd);
    return facts;
}

}  // namespace

#if defined(__x86_64__)
TEST(LibrarySearch, ReadsEachEntryOfTheDynamicSection) {
    // Offsets:                            1          11              26        35                 53
    const std::string table =
        std::string("\0libz.so.1\0/opt/x/libq.so\0libme.so\0$ORIGIN:/opt/lib:\0/r\0", 56);
    const cvn::util::SearchFacts facts = facts_of(elf_file(
        {{DT_NEEDED, 1}, {DT_NEEDED, 11}, {DT_SONAME, 26}, {DT_RUNPATH, 35}, {DT_RPATH, 53}}, table));
    ASSERT_TRUE(facts.readable);
    EXPECT_FALSE(facts.other_kind);
    EXPECT_EQ(facts.needed, (std::vector<std::string>{"libz.so.1", "/opt/x/libq.so"}));
    EXPECT_EQ(facts.soname, "libme.so");
    EXPECT_TRUE(facts.has_runpath);
    EXPECT_EQ(facts.runpath, (std::vector<std::string>{"$ORIGIN", "/opt/lib", ""}));
    EXPECT_TRUE(facts.has_rpath);
    EXPECT_EQ(facts.rpath, (std::vector<std::string>{"/r"}));
}

// A library of another class or machine is one the loader passes over in a
// search; one whose name does not end in its table cannot be read.
TEST(LibrarySearch, TellsALibraryOfAnotherKindAndAnUnendedName) {
    const std::string table("\0libz.so.1\0", 11);
    struct Case {
        const char* what;
        std::string bytes;
        bool readable;
        bool other_kind;
    };
    const Case kCases[] = {
        {"another class", elf_file({{DT_NEEDED, 1}}, table, ELFCLASS32), false, true},
        {"another machine", elf_file({{DT_NEEDED, 1}}, table, ELFCLASS64, EM_AARCH64), false, true},
        {"a name past the table", elf_file({{DT_NEEDED, 11}}, table), false, false},
        {"a name without its end", elf_file({{DT_NEEDED, 1}}, std::string("\0libz", 5)), false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const cvn::util::SearchFacts facts = facts_of(c.bytes);
        EXPECT_EQ(facts.readable, c.readable);
        EXPECT_EQ(facts.other_kind, c.other_kind);
    }
}

// A thousand needed entries that all point at one text of a megabyte (a
// name no path can be): the file is unreadable after one bounded look,
// never a thousand copies of the megabyte. A thousand entries that share
// one real name read it once and give it a thousand times.
TEST(LibrarySearch, AHostileFileCostsNoMoreThanItsSize) {
    std::vector<std::pair<std::int64_t, std::uint64_t>> entries(1000, {DT_NEEDED, 1});
    const std::string huge = std::string(1, '\0') + std::string(1u << 20, 'a') + std::string(1, '\0');
    const cvn::util::SearchFacts hostile = facts_of(elf_file(entries, huge));
    EXPECT_FALSE(hostile.readable);
    EXPECT_TRUE(hostile.needed.empty());
    const cvn::util::SearchFacts shared = facts_of(elf_file(entries, std::string("\0libz.so.1\0", 11)));
    ASSERT_TRUE(shared.readable);
    ASSERT_EQ(shared.needed.size(), 1000u);
    EXPECT_EQ(shared.needed.back(), "libz.so.1");
}
#endif
