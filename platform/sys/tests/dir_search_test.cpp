// Wildcard matching of entry names and the directory search.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvnsys_file.h"
#include "wildcard.hpp"

namespace {

using cvn::test::TempDir;

// Checks the wildcard matcher on plain strings, then the directory search that is driven as a
// first, next and close sequence over one caller-owned record. The record carries the search
// handle and the current entry, so each successful next call replaces the entry that was there.
// The helper search runs that whole sequence and returns the names, checking the status pair and
// handle on the way. The later tests look at order, entry data and calls made out of sequence.
TEST(Wildcard, MatchesAsTheClassicSearch) {
    struct Case {
        const char* pattern;
        const char* name;
        bool want;
    };
    const Case cases[] = {
        {"*.otl", "Basic.otl", true},
        {"*.otl", "BASIC.OTL", true},  // case ignored
        {"*.otl", "basic.otl.bak", false},
        {"*.otl", "otl", false},
        {"*.*", "anything", true},  // no dot needed
        {"*.*", "a.b.c", true},
        {"*.*", ".", true},
        {"*", "x.y", true},
        {"?", "a", true},
        {"?", "ab", false},
        {"?", "", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"log?????.xcp", "log00001.xcp", true},
        {"log?????.xcp", "log0001.xcp", false},
        {"*.", "client", true},  // names without an extension
        {"*.", "client.txt", false},
        {"client*.", "client2", true},
        {"abc.*", "abc", true},
        {"abc.*", "abc.def", true},
        {"abc.*", "abcd", false},
        {"locale", "Locale", true},  // no wildcard: the name itself
        {"locale", "locales", false},
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"*a*b*c*", "xxaxxcxxbxx", false},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(cvn::sys::wildcard_match(c.pattern, c.name), c.want);
    }
}

// Every name a search of the pattern gives, in order.
std::vector<std::string> search(const std::string& pattern, std::vector<uint32_t>* attrs = nullptr) {
    std::vector<std::string> names;
    alignas(8) CvnSdFindRec rec{};
    CvnSdStatus st{};
    if (CvnSdFileFindFirst(&st, pattern.c_str(), 0x10, &rec) != 0) {
        EXPECT_EQ(st.status, static_cast<uint32_t>(CVNSD_FIND_FIRST));
        EXPECT_EQ(rec.handle, nullptr);
        // A failed first call leaves no handle, so there is nothing to close on this path.
        return names;
    }
    EXPECT_EQ(uint32_t{rec.filter}, 0x10u);  // kept, not applied
    // The first call has already filled the record with an entry, so the body must run before the
    // first next call.
    do {
        const char* name = rec.name;
        const uint32_t attributes = rec.attributes;
        EXPECT_EQ(name, static_cast<const char*>(rec.data.name));
        EXPECT_EQ(attributes, uint32_t{rec.data.attributes});
        // Copies the text, since the next call reuses the record.
        names.emplace_back(name);
        if (attrs != nullptr) attrs->push_back(attributes);
    } while (CvnSdFileFindNext(&st, &rec) == 0);
    // Shows that the loop ended because the entries ran out and not on some other failure.
    EXPECT_EQ(st.status, static_cast<uint32_t>(CVNSD_FIND_NO_MORE));
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(CvnSdFileFindClose(&st, &rec), 0);  // closed after the end too
    EXPECT_EQ(rec.handle, nullptr);
    return names;
}

TEST(DirSearch, FindsMatchingEntriesInOrder) {
    TempDir d;
    d.write("app/Sample.otl", "outline");
    d.write("app/basic.OTL", "x");
    d.write("app/notes.txt", "x");
    d.write("app/client/readme", "x");
    d.write("app/Zeta/readme", "x");
    // The drive letter, the backslash and the upper-case APP must all resolve to the folder app
    // made above.
    const std::string app = "C:" + d.path() + "\\APP";
    struct Case {
        const char* mask;
        std::vector<std::string> want;
    };
    // The order ignores case: by byte value "Sample.otl" would come before "basic.OTL", as S is
    // 0x53 and b is 0x62. Names come back as spelt on disk, so \CLIENT gives "client", and a mask
    // with no name after the backslash finds nothing.
    const Case cases[] = {
        {"\\*.otl", {"basic.OTL", "Sample.otl"}},
        {"\\*.*", {".", "..", "basic.OTL", "client", "notes.txt", "Sample.otl", "Zeta"}},
        {"\\*.", {"client", "Zeta"}},
        {"\\CLIENT", {"client"}},
        {"\\s?mple.otl", {"Sample.otl"}},
        {"\\*.cfg", {}},
        {"\\", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(search(app + c.mask), c.want);
    }
    EXPECT_EQ(search(d.path() + "\\missing\\*.*"), std::vector<std::string>{});
}

TEST(DirSearch, FillsEntryData) {
    TempDir d;
    d.write("dir/file.dat", "12345");
    d.write("dir/ro.dat", "1");
    ASSERT_EQ(::chmod(d.file("dir/ro.dat").c_str(), 0400), 0);
    d.write("dir/sub/x", "");
    std::vector<uint32_t> attrs;
    EXPECT_EQ(search(d.file("dir") + "\\*.*", &attrs),
              (std::vector<std::string>{".", "..", "file.dat", "ro.dat", "sub"}));
    // Matches the names above by position: 0x10 for the three folders, 0x80 for the plain file,
    // and 0x01 alone, without 0x80, for the file with mode 0400.
    EXPECT_EQ(attrs, (std::vector<uint32_t>{0x10, 0x10, 0x80, 0x01, 0x10}));

    alignas(8) CvnSdFindRec rec{};
    ASSERT_EQ(CvnSdFileFindFirst(nullptr, (d.file("dir") + "/file.dat").c_str(), 0, &rec), 0);
    EXPECT_EQ(uint32_t{rec.data.size_low}, 5u);
    EXPECT_EQ(uint32_t{rec.data.size_high}, 0u);
    // Last write time as 100-ns units since 1601: after 2000-01-01.
    const uint64_t written = (uint64_t{rec.data.write_time[1]} << 32) | rec.data.write_time[0];
    EXPECT_GT(written, 125911584000000000ull);
    // Starts at 9, neither answer, so the 0 below must have been written by the call.
    uint8_t is_dir = 9;
    EXPECT_EQ(CvnSdIsAttrDirectory(nullptr, rec.attributes, &is_dir), 0);
    EXPECT_EQ(is_dir, 0);
    EXPECT_EQ(CvnSdFileFindClose(nullptr, &rec), 0);
}

TEST(DirSearch, BadArgumentsAndClosedRecords) {
    alignas(8) CvnSdFindRec rec{};
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdFileFindFirst(&st, nullptr, 0, &rec), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdFileFindFirst(&st, "*.*", 0, nullptr), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdFileFindNext(&st, nullptr), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdFileFindClose(nullptr, nullptr), CVNSD_BAD_ARG);
    // Argument errors carry no system error number.
    EXPECT_EQ(st.syserr, 0u);
    // A record with no live search: next and close fail, nothing is freed twice.
    EXPECT_EQ(CvnSdFileFindNext(&st, &rec), CVNSD_FIND_NEXT);
    EXPECT_EQ(CvnSdFileFindClose(&st, &rec), CVNSD_FIND_CLOSE);
    TempDir d;
    d.write("one", "");
    ASSERT_EQ(CvnSdFileFindFirst(&st, d.file("one").c_str(), 0, &rec), 0);
    EXPECT_EQ(CvnSdFileFindClose(&st, &rec), 0);
    // The first close ended the search, so the record now counts as one with no live search.
    EXPECT_EQ(CvnSdFileFindClose(&st, &rec), CVNSD_FIND_CLOSE);
}

}  // namespace
