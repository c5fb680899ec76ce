// The compound document reader: a hand-built document read byte for byte,
// documents of the test writer in each layout (mini stream, regular
// sectors, 4096-byte sectors, a DIFAT past the header's 109 slots), reads
// and seeks, files on disk, the initialise count, and damaged documents.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "cvn/stg/cfb_writer.hpp"
#include "cvn/stg/storage.hpp"
#include "cvn/test/support.hpp"

namespace cvn::stg {
namespace {

using cvn::test::hex;
using testing::CfbElement;
using testing::CfbFile;
using testing::CfbOptions;
using testing::write_cfb;

// Writes hand-written hex at an offset of a zero-filled buffer.
void place(std::vector<std::uint8_t>& buf, std::size_t at, std::string_view text) {
    const std::vector<std::uint8_t> b = hex(text);
    std::copy(b.begin(), b.end(), buf.begin() + static_cast<std::ptrdiff_t>(at));
}

// A version-3 document of five 512-byte blocks: the header, then sector 0
// the FAT, 1 the directory, 2 the mini FAT, 3 the mini stream. The root
// holds the storage "Sub" and the 70-byte stream "Book" (bytes 0 to 69) in
// mini sectors 0 and 1; "Book" is the root's child, "Sub" its left sibling.
std::vector<std::uint8_t> hand_built() {
    std::vector<std::uint8_t> f(5 * 512, 0);
    place(f, 0,
          "d0 cf 11 e0 a1 b1 1a e1"                          // off 0   signature
          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // off 8 class id
          "3e 00"                                            // off 24  minor version
          "03 00"                                            // off 26  major version 3
          "fe ff"                                            // off 28  byte order
          "09 00"                                            // off 30  sector shift: 512
          "06 00"                                            // off 32  mini sector shift: 64
          "00 00 00 00 00 00"                                // off 34  reserved
          "00 00 00 00"                                      // off 40  directory sectors (0 in version 3)
          "01 00 00 00"                                      // off 44  FAT sectors: 1
          "01 00 00 00"                                      // off 48  first directory sector: 1
          "00 00 00 00"                                      // off 52  transaction signature
          "00 10 00 00"                                      // off 56  mini stream cut-off 4096
          "02 00 00 00"                                      // off 60  first mini FAT sector: 2
          "01 00 00 00"                                      // off 64  mini FAT sectors: 1
          "fe ff ff ff"                                      // off 68  first DIFAT sector: none
          "00 00 00 00"                                      // off 72  DIFAT sectors: 0
          "00 00 00 00");                                    // off 76  FAT sector 0 is sector 0
    for (std::size_t at = 80; at < 512; ++at) f[at] = 0xFF;  // the other 108 slots free
    // Sector 0 (file offset 512): the FAT.
    place(f, 512,
          "fd ff ff ff"    // sector 0: a FAT sector
          "fe ff ff ff"    // sector 1: directory, end of chain
          "fe ff ff ff"    // sector 2: mini FAT, end of chain
          "fe ff ff ff");  // sector 3: mini stream, end of chain
    for (std::size_t at = 512 + 16; at < 1024; ++at) f[at] = 0xFF;
    // Sector 1 (offset 1024): the directory.
    place(f, 1024,
          "52 00 6f 00 6f 00 74 00 20 00 45 00 6e 00 74 00 72 00 79 00 00 00");  // "Root Entry"
    place(f, 1024 + 64,
          "16 00"          // off 64  name length 22
          "05 01"          // off 66  type root, black
          "ff ff ff ff"    // off 68  left: none
          "ff ff ff ff"    // off 72  right: none
          "01 00 00 00");  // off 76  child: entry 1
    place(f, 1024 + 116,
          "03 00 00 00"                               // off 116 mini stream starts in sector 3
          "80 00 00 00 00 00 00 00");                 // off 120 mini stream size 128
    place(f, 1152, "42 00 6f 00 6f 00 6b 00 00 00");  // entry 1: "Book"
    place(f, 1152 + 64,
          "0a 00"          // name length 10
          "02 01"          // stream, black
          "02 00 00 00"    // left: entry 2
          "ff ff ff ff"    // right: none
          "ff ff ff ff");  // child: none
    place(f, 1152 + 116,
          "00 00 00 00"                         // first mini sector 0
          "46 00 00 00 ff ff ff ff");           // size 70 (version 3: the high word is not read)
    place(f, 1280, "53 00 75 00 62 00 00 00");  // entry 2: "Sub"
    place(f, 1280 + 64,
          "08 00"  // name length 8
          "01 00"  // storage, red
          "ff ff ff ff ff ff ff ff ff ff ff ff");
    // Sector 2 (offset 1536): the mini FAT.
    place(f, 1536,
          "01 00 00 00"    // mini sector 0 -> 1
          "fe ff ff ff");  // mini sector 1: end of chain
    for (std::size_t at = 1536 + 8; at < 2048; ++at) f[at] = 0xFF;
    // Sector 3 (offset 2048): the mini stream.
    for (std::size_t i = 0; i < 70; ++i) f[2048 + i] = static_cast<std::uint8_t>(i);
    return f;
}

std::vector<Element> elements_of(const Storage& s) {
    std::unique_ptr<ElementEnum> e;
    EXPECT_EQ(s.enum_elements(e), StgStatus::Ok);
    std::vector<Element> out;
    Element el;
    while (e->next(el) == StgStatus::Ok) out.push_back(el);
    EXPECT_EQ(e->next(el), StgStatus::End) << "the end stays the end";
    return out;
}

std::vector<std::uint8_t> read_all(const Storage& s, std::string_view name, std::size_t piece = 4096) {
    std::unique_ptr<Stream> st;
    EXPECT_EQ(s.open_stream(name, st), StgStatus::Ok) << name;
    std::vector<std::uint8_t> out;
    if (!st) return out;
    std::vector<std::uint8_t> buf(piece);
    for (;;) {
        std::uint32_t got = 0;
        EXPECT_EQ(st->read(buf, got), StgStatus::Ok);
        if (got == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    return out;
}

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return v;
}

TEST(CompoundDocument, HandBuiltDocumentReadsByteForByte) {
    std::unique_ptr<Storage> s;
    ASSERT_EQ(Storage::open_bytes(hand_built(), s), StgStatus::Ok);
    const std::vector<Element> els = elements_of(*s);
    ASSERT_EQ(els.size(), 2u);
    EXPECT_EQ(els[0].utf8_name, "Sub");  // the left sibling comes first
    EXPECT_EQ(els[0].type, ElementType::Storage);
    EXPECT_EQ(els[0].size, 0u);
    EXPECT_EQ(els[1].name, u"Book");
    EXPECT_EQ(els[1].type, ElementType::Stream);
    EXPECT_EQ(els[1].size, 70u);

    std::vector<std::uint8_t> want(70);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(read_all(*s, "Book"), want);
    EXPECT_EQ(read_all(*s, "book", 3), want) << "names compare without case; pieces cross mini sectors";
    std::unique_ptr<Stream> st;
    EXPECT_EQ(s->open_stream(std::u16string_view(u"BOOK"), st), StgStatus::Ok) << "by the stored name";
    EXPECT_EQ(s->open_stream("Sub", st), StgStatus::NotAStream);
    EXPECT_EQ(s->open_stream("Workbook", st), StgStatus::NotFound);
    EXPECT_EQ(st, nullptr);
}

TEST(CompoundDocument, WriterLayoutsReadBack) {
    struct Case {
        const char* name;
        CfbOptions options;
        std::vector<CfbElement> elements;
    };
    const Case kCases[] = {
        {"mini streams", {}, {{"Book", pattern(700, 1)}, {"Ole", pattern(20, 2)}, {"Empty", {}}}},
        {"regular sectors", {}, {{"Workbook", pattern(5000, 3)}, {"SummaryInformation", pattern(4096, 4)}}},
        {"mixed with a storage",
         {},
         {{"Workbook", pattern(9000, 5)}, {"Pics", {}, true}, {"x", pattern(63, 6)}}},
        {"4096-byte sectors", {4, 0}, {{"Workbook", pattern(20000, 7)}, {"Small", pattern(100, 8)}}},
        {"DIFAT past 109 FAT sectors", {3, 240}, {{"Book", pattern(4100, 9)}, {"Tiny", pattern(1, 10)}}},
        {"DIFAT with 4096-byte sectors", {4, 1200}, {{"Book", pattern(5000, 11)}}},
        {"many entries",
         {},
         {{"a", pattern(1, 12)},
          {"b", pattern(2, 13)},
          {"c", pattern(3, 14)},
          {"d", pattern(4, 15)},
          {"e", pattern(5, 16)},
          {"f", pattern(6, 17)}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const CfbFile f = write_cfb(c.elements, c.options);
        std::unique_ptr<Storage> s;
        ASSERT_EQ(Storage::open_bytes(f.bytes, s), StgStatus::Ok);
        const std::vector<Element> els = elements_of(*s);
        ASSERT_EQ(els.size(), c.elements.size());
        for (const CfbElement& e : c.elements) {
            SCOPED_TRACE(e.name);
            const auto it =
                std::find_if(els.begin(), els.end(), [&](const Element& x) { return x.utf8_name == e.name; });
            ASSERT_NE(it, els.end());
            EXPECT_EQ(it->type, e.storage ? ElementType::Storage : ElementType::Stream);
            if (e.storage) continue;
            EXPECT_EQ(it->size, e.data.size());
            EXPECT_EQ(read_all(*s, e.name), e.data);
            EXPECT_EQ(read_all(*s, e.name, 61), e.data);
        }
    }
}

TEST(CompoundDocument, ElementsComeInNameOrder) {
    const CfbFile f = write_cfb({{"Workbook", pattern(10, 1)},
                                 {"Book", pattern(10, 2)},
                                 {"ab", pattern(1, 3)},
                                 {"AA", pattern(1, 4)}});
    std::unique_ptr<Storage> s;
    ASSERT_EQ(Storage::open_bytes(f.bytes, s), StgStatus::Ok);
    std::vector<std::string> names;
    for (const Element& e : elements_of(*s)) names.push_back(e.utf8_name);
    EXPECT_EQ(names, (std::vector<std::string>{"AA", "ab", "Book", "Workbook"}));
}

TEST(CompoundDocument, ReadsAndSeeks) {
    const std::vector<std::uint8_t> data = pattern(5000, 3);
    std::unique_ptr<Storage> s;
    ASSERT_EQ(Storage::open_bytes(write_cfb({{"Workbook", data}}).bytes, s), StgStatus::Ok);
    std::unique_ptr<Stream> st;
    ASSERT_EQ(s->open_stream("Workbook", st), StgStatus::Ok);
    s.reset();  // the stream keeps the document
    EXPECT_EQ(st->size(), 5000u);
    struct Case {
        std::int64_t offset;
        Stream::Origin origin;
        StgStatus want;
        std::uint64_t position;
    };
    const Case kCases[] = {
        {510, Stream::Origin::Set, StgStatus::Ok, 510},
        {4, Stream::Origin::Current, StgStatus::Ok, 514},
        {-14, Stream::Origin::Current, StgStatus::Ok, 500},
        {-515, Stream::Origin::Current, StgStatus::InvalidArgument, 500},
        {-8, Stream::Origin::End, StgStatus::Ok, 4992},
        {-1, Stream::Origin::Set, StgStatus::InvalidArgument, 4992},
        {10, Stream::Origin::End, StgStatus::Ok, 5010},
        {INT64_MAX, Stream::Origin::Current, StgStatus::InvalidArgument, 5010},
        {1020, Stream::Origin::Set, StgStatus::Ok, 1020},
    };
    for (const Case& c : kCases) {
        std::uint64_t pos = 0;
        EXPECT_EQ(st->seek(c.offset, c.origin, pos), c.want);
        EXPECT_EQ(pos, c.position);
    }
    std::vector<std::uint8_t> buf(8);
    std::uint32_t got = 0;
    ASSERT_EQ(st->read(buf, got), StgStatus::Ok);  // crosses from sector 1 into sector 2
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(buf, std::vector<std::uint8_t>(data.begin() + 1020, data.begin() + 1028));
    std::uint64_t pos = 0;
    ASSERT_EQ(st->seek(-3, Stream::Origin::End, pos), StgStatus::Ok);
    ASSERT_EQ(st->read(buf, got), StgStatus::Ok);
    EXPECT_EQ(got, 3u) << "short at the end";
    ASSERT_EQ(st->read(buf, got), StgStatus::Ok);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(st->seek(100, Stream::Origin::End, pos), StgStatus::Ok);
    ASSERT_EQ(st->read(buf, got), StgStatus::Ok);
    EXPECT_EQ(got, 0u) << "nothing past the end";
}

TEST(CompoundDocument, FilesOnDiskAndTheInitialiseCount) {
    cvn::test::TempDir dir;
    dir.write("book.xls", write_cfb({{"Book", pattern(300, 5)}}).bytes);
    dir.write("plain.txt", "just text, long enough to be read as a header? no.");
    const int before = initialize_count();
    EXPECT_EQ(initialize(), before + 1);
    EXPECT_TRUE(is_storage_file(dir.file("book.xls")));
    EXPECT_FALSE(is_storage_file(dir.file("plain.txt")));
    EXPECT_FALSE(is_storage_file(dir.file("missing.xls")));
    std::unique_ptr<Storage> s;
    EXPECT_EQ(Storage::open(dir.file("missing.xls"), s), StgStatus::FileError);
    EXPECT_EQ(Storage::open(dir.file("plain.txt"), s), StgStatus::NotCompound);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(Storage::open(dir.file("book.xls"), s), StgStatus::Ok);
    EXPECT_EQ(read_all(*s, "Book"), pattern(300, 5));
    EXPECT_EQ(uninitialize(), before);
    // Never below zero.
    while (initialize_count() > 0) uninitialize();
    EXPECT_EQ(uninitialize(), 0);
    EXPECT_EQ(initialize_count(), 0);
    for (int i = 0; i < before; ++i) initialize();
}

// ---- damaged documents --------------------------------------------------------

// A document of two elements: "Big" (9000 bytes, regular sectors) and
// "Small" (200 bytes, mini stream).
CfbFile damaged_base() {
    return write_cfb({{"Big", pattern(9000, 1)}, {"Small", pattern(200, 2)}});
}

TEST(CompoundDocument, DamagedDocumentsAreRefusedWithoutAHang) {
    struct Case {
        const char* name;
        void (*damage)(CfbFile&);
        StgStatus at_open;  // Ok: the damage shows when the streams are opened
        StgStatus big;
        StgStatus small;
    };
    constexpr StgStatus Ok = StgStatus::Ok, Corrupt = StgStatus::Corrupt;
    const Case kCases[] = {
        {"intact", [](CfbFile&) {}, Ok, Ok, Ok},
        {"bad signature", [](CfbFile& f) { f.bytes[7] = 0; }, StgStatus::NotCompound, Ok, Ok},
        {"byte order", [](CfbFile& f) { f.bytes[28] = 0xFF; }, Corrupt, Ok, Ok},
        {"sector shift against version", [](CfbFile& f) { f.bytes[30] = 12; }, Corrupt, Ok, Ok},
        {"mini sector shift", [](CfbFile& f) { f.bytes[32] = 7; }, Corrupt, Ok, Ok},
        {"mini cut-off", [](CfbFile& f) { f.put32(56, 512); }, Corrupt, Ok, Ok},
        {"header cut short", [](CfbFile& f) { f.bytes.resize(300); }, Corrupt, Ok, Ok},
        {"more FAT sectors than the file has", [](CfbFile& f) { f.put32(44, 5000); }, Corrupt, Ok, Ok},
        {"FAT sector out of range", [](CfbFile& f) { f.put32(76, 4000); }, Corrupt, Ok, Ok},
        {"directory chain loops", [](CfbFile& f) { f.put32(f.fat_entry_offset(f.dir_first), f.dir_first); },
         Corrupt, Ok, Ok},
        {"directory start out of range", [](CfbFile& f) { f.put32(48, 0x00FFFFFF); }, Corrupt, Ok, Ok},
        {"root is not a root", [](CfbFile& f) { f.bytes[f.entry_offset(0) + 66] = 1; }, Corrupt, Ok, Ok},
        {"sibling tree loops", [](CfbFile& f) { f.put32(f.entry_offset(1) + 68, 1); }, Corrupt, Ok, Ok},
        {"sibling link out of the directory", [](CfbFile& f) { f.put32(f.entry_offset(2) + 72, 900); },
         Corrupt, Ok, Ok},
        {"link to an unused entry", [](CfbFile& f) { f.put32(f.entry_offset(2) + 72, 3); }, Corrupt, Ok, Ok},
        {"name length past the name area", [](CfbFile& f) { f.bytes[f.entry_offset(1) + 64] = 70; }, Corrupt,
         Ok, Ok},
        {"mini stream outside the root's chain", [](CfbFile& f) { f.put32(f.entry_offset(0) + 120, 5000); },
         Corrupt, Ok, Ok},
        {"mini FAT chain loops",
         [](CfbFile& f) { f.put32(f.fat_entry_offset(f.minifat_first), f.minifat_first); }, Corrupt, Ok, Ok},
        {"stream chain loops", [](CfbFile& f) { f.put32(f.fat_entry_offset(f.starts[0] + 5), f.starts[0]); },
         Ok, Corrupt, Ok},
        {"stream start out of range", [](CfbFile& f) { f.put32(f.entry_offset(1) + 116, 0x00FFFFFF); }, Ok,
         Corrupt, Ok},
        {"stream chain ends early",
         [](CfbFile& f) { f.put32(f.fat_entry_offset(f.starts[0] + 2), 0xFFFFFFFE); }, Ok, Corrupt, Ok},
        {"stream chain meets a free sector",
         [](CfbFile& f) { f.put32(f.fat_entry_offset(f.starts[0] + 2), 0xFFFFFFFF); }, Ok, Corrupt, Ok},
        {"stream size beyond its chain", [](CfbFile& f) { f.put32(f.entry_offset(1) + 120, 90000); }, Ok,
         Corrupt, Ok},
        {"mini chain loops",
         [](CfbFile& f) {
             const std::size_t at = f.sector_offset(f.minifat_first) + 4 * (f.starts[1] + 2);
             f.put32(at, f.starts[1]);
         },
         Ok, Ok, Corrupt},
        {"mini start past the mini stream", [](CfbFile& f) { f.put32(f.entry_offset(2) + 116, 100); }, Ok, Ok,
         Corrupt},
        {"mini size beyond its chain", [](CfbFile& f) { f.put32(f.entry_offset(2) + 120, 3000); }, Ok, Ok,
         Corrupt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CfbFile f = damaged_base();
        c.damage(f);
        std::unique_ptr<Storage> s;
        ASSERT_EQ(Storage::open_bytes(f.bytes, s), c.at_open);
        if (c.at_open != Ok) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        std::unique_ptr<Stream> st;
        EXPECT_EQ(s->open_stream("Big", st), c.big);
        EXPECT_EQ(s->open_stream("Small", st), c.small);
        if (c.small != Ok) {
            EXPECT_EQ(st, nullptr);
        }
    }
}

TEST(CompoundDocument, DifatThatLoopsIsRefused) {
    CfbFile f = write_cfb({{"Book", pattern(5000, 1)}}, {3, 300});
    ASSERT_NE(f.difat_first, 0xFFFFFFFEu);
    std::unique_ptr<Storage> s;
    ASSERT_EQ(Storage::open_bytes(f.bytes, s), StgStatus::Ok);
    // Point the first DIFAT sector's next link back to itself.
    f.put32(f.sector_offset(f.difat_first) + 508, f.difat_first);
    EXPECT_EQ(Storage::open_bytes(f.bytes, s), StgStatus::Corrupt);
}

TEST(CompoundDocument, EveryPrefixOfADocumentGivesAStatus) {
    const CfbFile f = write_cfb({{"Workbook", pattern(6000, 1)}, {"Small", pattern(300, 2)}});
    for (std::size_t n = 0; n < f.bytes.size(); n += 53) {
        std::vector<std::uint8_t> prefix(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        std::unique_ptr<Storage> s;
        const StgStatus st = Storage::open_bytes(prefix, s);
        if (st != StgStatus::Ok) continue;
        // What opens reads without going past the file: the reader pads a
        // short last sector, so a cut stream reads zeros or is refused.
        std::unique_ptr<ElementEnum> e;
        ASSERT_EQ(s->enum_elements(e), StgStatus::Ok);
        Element el;
        while (e->next(el) == StgStatus::Ok) {
            std::unique_ptr<Stream> stream;
            if (s->open_stream(el.utf8_name, stream) != StgStatus::Ok) continue;
            std::vector<std::uint8_t> buf(1000);
            std::uint32_t got = 0;
            while (stream->read(buf, got) == StgStatus::Ok && got > 0) {
            }
        }
    }
}

}  // namespace
}  // namespace cvn::stg
