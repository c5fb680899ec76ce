// The configuration values report over corvane.cfg: record sizes and the
// entries of known keys, checked at the record's byte offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvnutil_env.h"

namespace {

using cvn::test::Sandbox;

// Record offsets: u32 count at 0, then 287-byte entries of a 31-byte key and
// a 256-byte value.
constexpr std::size_t kEntry = 287;
// The value takes the remaining 287 - 31 = 256 bytes of an entry.
constexpr std::size_t kKeyWidth = 31;

// Puts the number together from its bytes, lowest first, so neither alignment nor the machine's
// byte order matters. Each byte is widened to unsigned 32 bits before the shift, which keeps << 24
// out of a signed int's sign bit.
uint32_t u32_at(const std::vector<uint8_t>& b, std::size_t off) {
    return uint32_t{b[off]} | uint32_t{b[off + 1]} << 8 | uint32_t{b[off + 2]} << 16 |
           uint32_t{b[off + 3]} << 24;
}

// The text of a fixed-width field; the rest of the field must be zero.
std::string text_at(const std::vector<uint8_t>& b, std::size_t off, std::size_t width) {
    // strnlen stops at the field's width, so a field filled to its last byte without a terminator
    // is still read without running into the next one.
    std::string s(reinterpret_cast<const char*>(&b[off]),
                  strnlen(reinterpret_cast<const char*>(&b[off]), width));
    for (std::size_t i = s.size(); i < width; ++i)
        EXPECT_EQ(b[off + i], 0) << "padding at offset " << off + i;
    return s;
}

// An entry as a test expects or decodes it, without the padding of the record's fixed-width
// fields.
struct Entry {
    std::string key, value;
};

// Each test gets a fresh fixture and with it a fresh sandbox, so a configuration file written by
// one test is not there for the next.
class ConfigValues : public ::testing::Test {
protected:
    void write_cfg(const std::string& text) { sandbox_.dir().write("pevra/bin/corvane.cfg", text); }

    static uint32_t size() {
        // A start value that no expected size equals, so a call that leaves its argument alone is
        // noticed.
        uint32_t s = 0xDEAD;
        nxGetConfigValuesSize(&s);
        return s;
    }

    // Fills a record in a buffer of the given size (the current size when 0)
    // that starts out filled with 0xAA.
    static std::vector<uint8_t> fill(uint32_t buffer_size = 0) {
        // Asks for the size at the moment of the call, so the configuration file must be written
        // first. As 0 stands for the current size, this helper can't ask for an empty buffer.
        if (buffer_size == 0) buffer_size = size();
        std::vector<uint8_t> b(buffer_size, 0xAA);
        nxGetConfigValues(buffer_size, reinterpret_cast<CvnUtilConfigValues*>(b.data()));
        return b;
    }

    // Decodes a record and checks its form along the way: the count must fit the buffer, both
    // fields of an entry must be zero after their text, and so must everything after the last
    // entry.
    static std::vector<Entry> entries(const std::vector<uint8_t>& b) {
        std::vector<Entry> out;
        const uint32_t n = u32_at(b, 0);
        EXPECT_LE(4 + n * kEntry, b.size());
        // An EXPECT doesn't stop the test, so the loop repeats the range check and never reads
        // past the buffer, even if the count is wrong.
        for (uint32_t i = 0; i < n && 4 + (i + 1) * kEntry <= b.size(); ++i) {
            const std::size_t off = 4 + i * kEntry;
            out.push_back({text_at(b, off, kKeyWidth), text_at(b, off + kKeyWidth, kEntry - kKeyWidth)});
        }
        // The size allows for lines that turn out not to be listed, so a correct record can have
        // whole unused slots at its end.
        for (std::size_t i = 4 + n * kEntry; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << "unused byte " << i;
        return out;
    }

    Sandbox sandbox_;  // PEVRAPATH is the sandbox's pevra folder
};

// Covers several rules at once: the comment line and the unlisted key AgentPort give no entry, a
// comma separates key and value as a blank does, keys match without regard to case, and the
// carriage return stays out of the value.
TEST_F(ConfigValues, ListsKnownKeysOfTheFourLineExample) {
    write_cfg(
        "NetDelay 300\r\n"
        "; network settings for the test host\r\n"
        "AgentPort 1423\r\n"
        "netretrycount,600\r\n");
    // Four lines give 4 + 4 * 287 = 1152 bytes although just two entries follow. The other 574
    // bytes are checked for zeros by entries().
    EXPECT_EQ(size(), 4u + 4 * kEntry) << "every non-empty line counts for the size";
    const std::vector<uint8_t> b = fill();
    EXPECT_EQ(u32_at(b, 0), 2u);
    const std::vector<Entry> got = entries(b);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].key, "NetDelay");
    EXPECT_EQ(got[0].value, "300");
    EXPECT_EQ(got[1].key, "netretrycount") << "the key as the file spells it";
    EXPECT_EQ(got[1].value, "600");
}

TEST_F(ConfigValues, MissingFileGivesTheSmallestRecordWithNoEntries) {
    // The count and one empty slot: 4 + 287 = 291. A missing file thus gives the same size as an
    // empty file or one with a single line.
    EXPECT_EQ(size(), 291u);
    const std::vector<uint8_t> b = fill();
    ASSERT_EQ(b.size(), 291u);
    EXPECT_TRUE(entries(b).empty());
}

// A line of blanks alone adds nothing to the size, while a line with an unlisted key does. Blanks
// around key and value are dropped, but blanks and commas inside a value stay. A key must match in
// full: neither NetDelayX nor NetDela counts as NetDelay.
TEST_F(ConfigValues, SplitsLinesIntoKeysAndValues) {
    struct Case {
        const char* name;
        const char* file;
        uint32_t want_size;
        std::vector<Entry> want;
    };
    const std::string long_value(300, 'v');
    // Has to outlive the table below, which keeps a pointer into it. The 300-character value is
    // cut to 255, which leaves the last of the field's 256 bytes for the terminator.
    const std::string long_line = "NodeName " + long_value + "\n";
    const Case kCases[] = {
        {"empty file", "", 291, {}},
        {"one line", "AutoAgg TRUE\n", 291, {{"AutoAgg", "TRUE"}}},
        {"key alone", "AutoAgg\nCCTrack\n", 4 + 2 * kEntry, {{"AutoAgg", ""}, {"CCTrack", ""}}},
        {"tab and extra blanks",
         "LockTimeOut\t  120  \n\n\n   \nServerThreads   8\n",
         4 + 2 * kEntry,
         {{"LockTimeOut", "120"}, {"ServerThreads", "8"}}},
        {"indented key", "   CalcCache  FALSE\nx 1\n", 4 + 2 * kEntry, {{"CalcCache", "FALSE"}}},
        {"value with inner blanks",
         "NodeName host one, two\nx\n",
         4 + 2 * kEntry,
         {{"NodeName", "host one, two"}}},
        {"no newline at the end",
         "AnxOnSharedMbr TRUE\nIncRestruc 1",
         4 + 2 * kEntry,
         {{"AnxOnSharedMbr", "TRUE"}, {"IncRestruc", "1"}}},
        {"prefix of a known key", "NetDelayX 1\nNetDela 2\n", 4 + 2 * kEntry, {}},
        {"value cut to 255", long_line.c_str(), 291, {{"NodeName", std::string(255, 'v')}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the same file within one test, so this also shows that size and
        // entries are read anew on each call and not kept from the first.
        write_cfg(c.file);
        EXPECT_EQ(size(), c.want_size);
        const std::vector<Entry> got = entries(fill());
        // An ASSERT, because the loop below indexes both lists by the same number and would run
        // past the shorter one. A mismatch ends the whole test, including the cases still to come.
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].key, c.want[i].key);
            EXPECT_EQ(got[i].value, c.want[i].value);
        }
    }
}

TEST_F(ConfigValues, EveryKnownKeyIsListedInFileOrder) {
    // Some keys begin with another key in full, such as CalcCache and CalcCacheDefault, SSAudit
    // and SSAuditR, or OutlineChangeLog and OutlineChangeLogFileSize, so a lookup that compared
    // only the shorter length would mix them up.
    const char* keys[] = {"AnxOnSharedMbr",
                          "NodeName",
                          "ReptStackSize",
                          "ExtrStackSize",
                          "ReqsvStackSize",
                          "LockTimeOut",
                          "PipeBufferSize",
                          "DynamicReIndexing",
                          "CaseSensitive",
                          "ClearLogFile",
                          "ExclusiveCalc",
                          "AutoAgg",
                          "CCTrack",
                          "DiskVolumes",
                          "ServerThreads",
                          "NetBufferSize",
                          "NetDelay",
                          "NetNPConnectTimeout",
                          "NetRetryCount",
                          "Client",
                          "DataErrorLimit",
                          "SSProcRowLimit",
                          "SSLogUnknown",
                          "SSAudit",
                          "SSAuditR",
                          "CalcNewVersion",
                          "UpdateCalc",
                          "CalcCache",
                          "CalcLockBlockDefault",
                          "CalcLockBlockHigh",
                          "CalcLockBlockLow",
                          "CalcNoticeDefault",
                          "CalcNoticeHigh",
                          "CalcNoticeLow",
                          "CalcCacheDefault",
                          "CalcCacheHigh",
                          "CalcCacheLow",
                          "DiskSpan",
                          "DataCompress",
                          "DataConsistency",
                          "StorageStatistics",
                          "BlockFragment",
                          "VolumeMap",
                          "ReptKByteBuf",
                          "ReptKByteSortBuf",
                          "NumericPrecision",
                          "IndexCacheSize",
                          "CommitBlocks",
                          "IndexPageSize",
                          "MaxFileSize",
                          "DataCompressionType",
                          "ExceptionLogOverwrite",
                          "AgentThreads",
                          "AgentDelay",
                          "IncRestruc",
                          "OutlineChangeLogFileSize",
                          "OutlineChangeLog",
                          "TimingMessages",
                          "GridExpansionMessages"};
    // Stops the build when a key is added or removed without adjusting the number, which the
    // checks below use as well.
    static_assert(std::size(keys) == 59);
    std::string file;
    // Each value is the length of the file so far, which makes the values differ: the first key
    // gets 0 and the second 17, the length of "AnxOnSharedMbr 0" and its newline. Only the keys
    // and their order are compared here.
    for (const char* k : keys) file += std::string(k) + " " + std::to_string(file.size()) + "\n";
    write_cfg(file);
    const std::vector<Entry> got = entries(fill());
    ASSERT_EQ(got.size(), 59u);
    for (std::size_t i = 0; i < 59; ++i) EXPECT_EQ(got[i].key, keys[i]);
}

TEST_F(ConfigValues, TooSmallABufferStaysCleared) {
    write_cfg("NetDelay 300\nNetRetryCount 600\n");
    ASSERT_EQ(size(), 4u + 2 * kEntry);
    // Offers 291 bytes where 578 are needed. The first entry would fit, yet the record must stay
    // wholly zero, count included, so a caller never sees a shortened list.
    const std::vector<uint8_t> b = fill(4 + kEntry);
    for (uint8_t byte : b) ASSERT_EQ(byte, 0);
    // Null pointers must simply be ignored; returning from both calls is the whole check.
    nxGetConfigValues(291, nullptr);
    nxGetConfigValuesSize(nullptr);
}

}  // namespace
