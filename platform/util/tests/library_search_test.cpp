// The reader of a library's dynamic section, on hand-built files: what it
// answers of each entry, a library of another kind, a hostile file whose
// cost stays bounded by its size, and a name given once however often the
// entries name it.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cvn/test/elf_library.hpp"
#include "library_search.hpp"

namespace {

using cvn::test::elf_library;
using Kind = cvn::util::LibraryLoad::Kind;

cvn::util::SearchFacts facts_of(const std::string& bytes) {
    const int fd = ::memfd_create("library", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    cvn::util::SearchFacts facts = cvn::util::library_search_facts(fd);
    ::close(fd);
    return facts;
}

// The loads a library's entries name, in their order.
std::vector<std::pair<std::string, Kind>> loads_of(const cvn::util::SearchFacts& facts) {
    std::vector<std::pair<std::string, Kind>> out;
    for (const cvn::util::LibraryLoad& load : facts.loads) out.emplace_back(load.name, load.kind);
    return out;
}

}  // namespace

#if defined(__x86_64__)
TEST(LibrarySearch, ReadsEachEntryOfTheDynamicSection) {
    // Offsets: libz.so.1 1, /opt/x/libq.so 11, libme.so 26, the RUNPATH 35,
    // /r 53, /s 56, libf.so 59, libaux.so 67.
    const std::string table = std::string(
        "\0libz.so.1\0/opt/x/libq.so\0libme.so\0$ORIGIN:/opt/lib:\0/r\0/s\0libf.so\0libaux.so\0", 77);
    const cvn::util::SearchFacts facts = facts_of(elf_library({{DT_NEEDED, 1},
                                                               {DT_AUXILIARY, 67},
                                                               {DT_NEEDED, 11},
                                                               {DT_SONAME, 26},
                                                               {DT_RUNPATH, 35},
                                                               {DT_RPATH, 56},
                                                               {DT_RPATH, 53},
                                                               {DT_FILTER, 59}},
                                                              table));
    ASSERT_TRUE(facts.readable);
    EXPECT_FALSE(facts.other_kind);
    EXPECT_EQ(loads_of(facts), (std::vector<std::pair<std::string, Kind>>{{"libz.so.1", Kind::Needed},
                                                                          {"libaux.so", Kind::Auxiliary},
                                                                          {"/opt/x/libq.so", Kind::Needed},
                                                                          {"libf.so", Kind::Filter}}));
    EXPECT_EQ(facts.soname, "libme.so");
    EXPECT_TRUE(facts.has_runpath);
    EXPECT_EQ(facts.runpath, (std::vector<std::string>{"$ORIGIN", "/opt/lib", ""}));
    // Of two RPATH entries the loader takes the last.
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
        {"another class", elf_library({{DT_NEEDED, 1}}, table, ELFCLASS32), false, true},
        {"another machine", elf_library({{DT_NEEDED, 1}}, table, ELFCLASS64, EM_AARCH64), false, true},
        {"a name past the table", elf_library({{DT_NEEDED, 11}}, table), false, false},
        {"a name without its end", elf_library({{DT_NEEDED, 1}}, std::string("\0libz", 5)), false, false},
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
// never a thousand copies of the megabyte.
TEST(LibrarySearch, AHostileFileCostsNoMoreThanItsSize) {
    std::vector<std::pair<std::int64_t, std::uint64_t>> entries(1000, {DT_NEEDED, 1});
    const std::string huge = std::string(1, '\0') + std::string(1u << 20, 'a') + std::string(1, '\0');
    const cvn::util::SearchFacts hostile = facts_of(elf_library(entries, huge));
    EXPECT_FALSE(hostile.readable);
    EXPECT_TRUE(hostile.loads.empty());
}

// Entries that name one library many times, by one offset or by copies of
// its name, give it once, by the kind of the first: the trust rule then
// looks for it once, as the loader does. The first case is the fuzz seed
// of a megabyte: 65,000 entries that all need one name of 4,000 bytes.
TEST(LibrarySearch, EachDistinctNameIsReadAndGivenOnce) {
    const std::string table("\0libz.so.1\0libz.so.1\0libf.so\0", 29);  // libz 1 and 11, libf 21
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::pair<std::string, Kind>> loads;
    };
    const Case kCases[] = {
        {"65,000 entries of one 4,000-byte name",
         cvn::test::elf_library_of_one_name_needed_often(),
         {{cvn::test::one_long_needed_name(), Kind::Needed}}},
        {"a name at two offsets, needed and filtered",
         elf_library({{DT_NEEDED, 1}, {DT_FILTER, 11}, {DT_NEEDED, 11}, {DT_AUXILIARY, 1}}, table),
         {{"libz.so.1", Kind::Needed}}},
        {"a filtee named again as needed",
         elf_library({{DT_AUXILIARY, 21}, {DT_NEEDED, 1}, {DT_NEEDED, 21}, {DT_FILTER, 21}}, table),
         {{"libf.so", Kind::Auxiliary}, {"libz.so.1", Kind::Needed}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const cvn::util::SearchFacts facts = facts_of(c.bytes);
        ASSERT_TRUE(facts.readable);
        EXPECT_EQ(loads_of(facts), c.loads);
    }
}
#endif
