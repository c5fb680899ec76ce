// The Basic records against hand-built bytes: each record's conversion
// table from C bytes to Basic bytes, the setters' direction back, and the
// annexed object and cell address builders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basic_records.hpp"
#include "cvn/test/support.hpp"

namespace cvn::basic::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes put at an offset of a record.
struct Patch {
    // Offset from the start of the record. When two patches overlap, the later one in the list
    // wins, because build copies them in list order.
    std::size_t at;
    // The bytes as hex pairs in memory order, so a little-endian 16-bit 1 is written "01 00".
    // Spaces are for the reader and may group pairs freely.
    std::string hex;
};

// Gives a record of size bytes that is 0 except where a patch lands: build(4, {{1, "AB"}}) is 00
// AB 00 00. Used as an expected value, it therefore also demands zeros in the gaps between
// patches. Each patch has to end within size.
Bytes build(std::size_t size, std::initializer_list<Patch> patches) {
    Bytes out(size, 0);
    for (const Patch& p : patches) {
        const Bytes b = cvn::test::hex(p.hex);
        EXPECT_LE(p.at + b.size(), size) << p.at;
        std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(p.at));
    }
    return out;
}

// The length comes from the view, so no terminator is added. A text that needs one gets "00"
// appended by the caller, as "Plan database" does below; 80 letters give exactly 80 bytes.
std::string text_hex(std::string_view text) {
    return cvn::test::to_hex(text.data(), text.size());
}

// One row of the table test: the C bytes that go in and the Basic bytes that must come out, both
// as sparse patches over zeros.
struct RecordCase {
    const char* name;
    // The same map serves both directions: to_basic reads it for the way out and from_basic for
    // the way back.
    const RecordMap* map;
    // Size of the C buffer built for the row. It is a plain number because it need not be the
    // sizeof of a struct: the application info row uses 59.
    std::size_t c_size;
    // Also the length compared, so a row checks its Basic record to the last byte.
    std::size_t basic_size;
    // An initializer_list does not own its elements. The rows are braced in place inside kCases,
    // which keeps their patches alive as long as the table; a row returned from a function would
    // point at patches already destroyed.
    std::initializer_list<Patch> c;
    std::initializer_list<Patch> basic;
    // The setter's direction gives the C bytes back over a cleared record
    // (every patched C field is carried going in).
    bool back_to_c;
};

// Runs each row through to_basic and, where the row asks for it, back through from_basic. Fields
// change place and width on the way: in the user row the C byte 07 at 49 becomes 07 00 at Basic
// offset 12, and FF at 232 becomes FF 00 at 230, so bytes widen with zeros and not with their
// sign.
TEST(BasicRecords, CBytesBecomeBasicBytesAndBack) {
    // Fills an 80-byte text field with no room left for a NUL. In the application state the next
    // field starts at offset 80 on both sides, so a terminator written after the text would damage
    // it.
    const std::string a80(80, 'a');
    // Values within a row mostly differ, so an entry that reads the wrong offset shows in the hex.
    // The lock row, for example, holds 1, 2, 3 after the user in C and 3, 2, 1 before the user in
    // Basic. C texts are patched with their NUL; Basic texts are followed by zeros, not blanks.
    const RecordCase kCases[] = {
        {"user",
         &kUserMap,
         sizeof(CvnUserInfo),
         sizeof(BasicUser),
         {{0, "41 64 6D 00"},
          {31, "41 63 6D 65 00"},
          {40, "50 6C 61 6E 00"},
          {49, "07"},
          {50, "02 01"},
          {56, "03 04"},
          {58, "11 22 33 44"},
          {62, "55 66 77 88"},
          {66, "09 0A"},
          {68, "01 02 03 04"},
          {72, "58 00"},
          {152, "59 5A 00"},
          {232, "FF"},
          {233, "01"}},
         {{0, "11 22 33 44"},
          {4, "55 66 77 88"},
          {8, "01 02 03 04"},
          {12, "07 00"},
          {14, "02 01"},
          {20, "03 04"},
          {22, "09 0A"},
          {24, "41 64 6D"},
          {54, "41 63 6D 65"},
          {62, "50 6C 61 6E"},
          {70, "58"},
          {150, "59 5A"},
          {230, "FF 00"},
          {232, "01 00"}},
         true},
        {"application state, an 80-character text whole",
         &kAppStateMap,
         sizeof(CvnAppState),
         sizeof(BasicAppState),
         {{0, text_hex(a80)},
          {80, "01"},
          {81, "02"},
          {82, "34 12"},
          {84, "03"},
          {85, "04"},
          {86, "05"},
          {87, "06"},
          {88, "01 00 00 80"}},
         {{0, text_hex(a80)},
          {80, "01 00"},
          {82, "02 00"},
          {84, "34 12"},
          {86, "03 00"},
          {88, "04 00"},
          {90, "05 00"},
          {92, "01 00 00 80"},
          {100, "06 00"}},
         true},
        {"application state, the attachment limit going out",
         &kAppStateMap,
         sizeof(CvnAppState),
         sizeof(BasicAppState),
         {{92, "10 20 00 00"}},
         {{96, "10 20 00 00"}},
         false},
        {"application info",
         &kAppInfoMap,
         59,
         sizeof(BasicAppInfo),
         {{0, "41 63 6D 65 00"},
          {9, "54 00"},
          {40, "01 00"},
          {42, "02 00"},
          {44, "03 00 00 00"},
          {48, "02 00"}},
         {{0, "41 63 6D 65"}, {8, "54"}, {38, "01 00"}, {40, "02 00"}, {42, "02 00"}, {44, "03 00 00 00"}},
         false},
        {"extended application",
         &kAppInfoExMap,
         sizeof(CvnAppInfoEx),
         sizeof(BasicAppInfoEx),
         {{0, "41 00"}, {9, "42 00"}, {40, "01 00"}, {42, "02 00"}, {44, "03 00 00 00"}},
         {{0, "41"}, {8, "42"}, {38, "01 00"}, {40, "03 00 00 00"}, {44, "02 00"}},
         false},
        {"database info",
         &kDbInfoMap,
         sizeof(CvnUtilDbInfo),
         sizeof(BasicDbInfo),
         {{0, "41 00"},
          {9, "50 00"},
          {18, "01 00"},
          {20, "02 00"},
          {22, "03 00"},
          {24, "04 00"},
          {26, "05 00 00 00"},
          {30, "06 00"},
          {32, "43 00"},
          {356, "44 00"},
          {437, "07 00 00 00"},
          {449, "08 00 00 00"}},
         {{0, "07 00 00 00"},
          {12, "08 00 00 00"},
          {16, "05 00 00 00"},
          {20, "01 00"},
          {22, "02 00"},
          {24, "03 00"},
          {26, "04 00"},
          {28, "06 00"},
          {30, "41"},
          {38, "50"},
          {46, "43"},
          {366, "44"}},
         false},
        {"database info entry",
         &kDbInfoEntryMap,
         sizeof(CvnUtilDbRequest),
         sizeof(BasicDbInfoEntry),
         {{0, "01 00 00 00"},
          {4, "55 00"},
          {35, "02 00 00 00"},
          {39, "0A 00"},
          {51, "0B 00"},
          {53, "03 00 00 00"},
          {57, "0C 00"},
          {69, "0D 00"},
          {71, "04 00 00 00"}},
         {{0, "01 00 00 00"},
          {4, "04 00 00 00"},
          {8, "02 00 00 00"},
          {12, "0A 00"},
          {24, "0B 00"},
          {28, "03 00 00 00"},
          {32, "0C 00"},
          {44, "0D 00"},
          {48, "55"}},
         false},
        {"database statistics",
         &kDbStatsMap,
         sizeof(CvnUtilDbStats),
         sizeof(BasicDbStats),
         {{0, "01 00"}, {2, "03 00 00 00"}, {6, "11 00 00 00"}, {154, "99 00 00 00"}},
         {{0, "03 00 00 00"}, {4, "11 00 00 00"}, {152, "99 00 00 00"}, {156, "01 00"}},
         false},
        {"statistics entry",
         &kStatsEntryMap,
         sizeof(CvnUtilDimStats),
         sizeof(BasicStatsEntry),
         {{0, "59 65 61 72 00"}, {81, "01 00"}, {83, "0C 00 00 00"}, {87, "0D 00 00 00"}},
         {{0, "0C 00 00 00"}, {4, "0D 00 00 00"}, {8, "01 00"}, {10, "59 65 61 72"}},
         false},
        {"server member",
         &kServerMemberMap,
         sizeof(CvnServerMemberInfo),
         sizeof(BasicServerMember),
         {{0, "4D 00"},
          {81, "01 00 00 00"},
          {85, "4E 00"},
          {166, "02 00 00 00"},
          {170, "03 00"},
          {178, "04 00"},
          {180, "05"},
          {181, "4F 00"},
          {262, "50 00"},
          {342, "51 00"},
          {585, "52 00"}},
         {{0, "01 00 00 00"},
          {4, "02 00 00 00"},
          {8, "03 00"},
          {16, "04 00"},
          {18, "05 00"},
          {20, "4F"},
          {100, "4D"},
          {180, "4E"},
          {260, "51"},
          {500, "52"},
          {580, "50"}},
         false},
        {"server global state",
         &kGlobalStateMap,
         sizeof(CvnGlobalState),
         sizeof(BasicGlobalState),
         {{0, "01"},
          {1, "02"},
          {2, "03 00"},
          {4, "04 00"},
          {6, "05"},
          {7, "06 00"},
          {9, "07 00 00 00"},
          {13, "08 00 00 00"}},
         {{0, "01 00"},
          {2, "02 00"},
          {4, "03 00"},
          {6, "04 00"},
          {8, "05 00"},
          {10, "06 00"},
          {12, "07 00 00 00"},
          {16, "08 00 00 00"}},
         true},
        {"application access",
         &kAppAccessMap,
         sizeof(CvnAppAccess),
         sizeof(BasicAppAccess),
         {{0, "75 00"}, {31, "41 00"}, {40, "01 00"}, {42, "02 00"}},
         {{0, "01 00"}, {2, "02 00"}, {4, "75"}, {34, "41"}},
         true},
        {"database access",
         &kDbAccessMap,
         sizeof(CvnDbAccess),
         sizeof(BasicDbAccess),
         {{0, "75 00"}, {31, "41 00"}, {40, "50 00"}, {49, "01 00"}, {51, "02 00"}, {53, "46 00"}},
         {{0, "01 00"}, {2, "02 00"}, {4, "41"}, {12, "50"}, {20, "75"}, {50, "46"}},
         true},
        {"lock",
         &kLockMap,
         sizeof(CvnLockInfo),
         sizeof(BasicLock),
         {{0, "75 00"}, {31, "01 00"}, {33, "02 00 00 00"}, {37, "03 00 00 00"}},
         {{0, "03 00 00 00"}, {4, "02 00 00 00"}, {8, "01 00"}, {10, "75"}},
         false},
        {"object",
         &kObjectMap,
         sizeof(CvnObjectInfo),
         sizeof(BasicObject),
         {{0, "4F 00"},
          {9, "01 00 00 00"},
          {13, "41 00"},
          {22, "50 00"},
          {31, "02 00 00 00"},
          {35, "01"},
          {36, "75 00"},
          {67, "03 00 00 00"},
          {71, "04 00 00 00"},
          {75, "05 00"},
          {87, "06 00"}},
         {{0, "41"},
          {8, "50"},
          {16, "4F"},
          {24, "01 00 00 00"},
          {28, "02 00 00 00"},
          {32, "03 00 00 00"},
          {36, "04 00 00 00"},
          {40, "05 00"},
          {52, "06 00"},
          {56, "75"},
          {86, "01 00"}},
         false},
        {"dimension",
         &kDimensionMap,
         sizeof(CvnDimInfo),
         sizeof(BasicDimension),
         {{0, "44 00"},
          {81, "01 00 00 00"},
          {85, "02 00"},
          {87, "03 00"},
          {89, "04 00 00 00"},
          {93, "05 00 00 00"},
          {97, text_hex(a80)}},
         {{0, "44"},
          {80, "01 00 00 00"},
          {84, "02 00"},
          {86, "03 00"},
          {88, "04 00 00 00"},
          {92, "05 00 00 00"},
          {96, text_hex(a80)}},
         false},
        {"process state",
         &kProcessStateMap,
         sizeof(CvnProcessState),
         sizeof(BasicProcessState),
         {{0, "01 00"}, {2, "00 00"}, {4, "03 00"}, {6, "04 00 00 00"}, {10, "05 00 00 00"}},
         {{0, "01 00"}, {4, "03 00"}, {6, "04 00 00 00"}, {10, "05 00 00 00"}},
         false},
        {"variable",
         &kVariableMap,
         sizeof(CvnVariableRec),
         sizeof(BasicVariable),
         {{0, "53 00"}, {31, "41 00"}, {40, "50 00"}, {49, "76 00"}, {130, "31 32 00"}},
         {{0, "53"}, {30, "41"}, {38, "50"}, {46, "76"}, {126, "31 32"}},
         true},
        {"partition",
         &kPartitionMap,
         sizeof(CvnPartitionInfo),
         sizeof(BasicPartition),
         {{0, "01 00"},
          {2, "02 00"},
          {4, "03 00"},
          {6, "68 00"},
          {37, "41 00"},
          {46, "50 00"},
          {55, "04 00 00 00"},
          {59, "05 00 00 00"},
          {63, "06"},
          {64, "07"},
          {65, "08 00 00 00"}},
         {{0, "01 00"},
          {2, "02 00"},
          {4, "03 00"},
          {8, "04 00 00 00"},
          {12, "05 00 00 00"},
          {16, "06 00"},
          {18, "07 00"},
          {20, "08 00 00 00"},
          {24, "68"},
          {54, "41"},
          {62, "50"}},
         false},
        {"cell address",
         &kCellAddressMap,
         sizeof(CvnCellAddress),
         sizeof(BasicCellAddress),
         {{0, "01 00 00 00 02 00 00 00"},
          {8, "03 00 00 00 04 00 00 00"},
          {16, "05 00 00 00"},
          {24, "06 00 00 00"}},
         {{0, "05 00 00 00"},
          {4, "01 00 00 00"},
          {8, "02 00 00 00"},
          {12, "03 00 00 00"},
          {16, "04 00 00 00"},
          {20, "06 00 00 00"}},
         true},
    };
    for (const RecordCase& c : kCases) {
        // The rows share the same expectations, so the row's name is what tells which record
        // failed.
        SCOPED_TRACE(c.name);
        const Bytes cbytes = build(c.c_size, c.c);
        // The fill is not 0, so a byte that to_basic leaves alone shows up as EE. Bytes 16 to 19
        // of the user record have no patch, for example, and must still come out as 00.
        Bytes basic(c.basic_size, 0xEE);
        to_basic(*c.map, cbytes.data(), basic.data(), basic.size());
        EXPECT_EQ(cvn::test::to_hex(basic), cvn::test::to_hex(build(c.basic_size, c.basic)));
        // One map can have rows of both sorts: the application state goes both ways in its first
        // row, while the row for C offset 92 is checked going out only.
        if (c.back_to_c) {
            // Starts from zeros because cbytes is 0 wherever it has no patch. The input for the
            // way back is what to_basic has just produced, not the row's expected bytes.
            Bytes back(c.c_size, 0);
            from_basic(*c.map, basic.data(), back.data());
            EXPECT_EQ(cvn::test::to_hex(back), cvn::test::to_hex(cbytes));
        }
    }
}

TEST(BasicRecords, TextsGoingInAreTrimmedAndCutToTheirCField) {
    // Blank-padded fixed fields arrive trimmed; a name longer than its C
    // field less one is cut; the database state's description keeps room
    // for its terminator, the application state's does not.
    BasicUser user{};
    // Blanks over the whole record also fill the numeric fields with 0x20 bytes. That does no harm
    // here, since the checks look at texts only.
    std::memset(&user, ' ', sizeof user);
    std::memcpy(user.name, "admin", 5);
    // Fills the 8-byte Basic field completely, so there is no blank to trim. The C field has 9
    // bytes, which leaves exactly one for the NUL.
    std::memcpy(user.application, "ABCDEFGH", 8);
    CvnUserInfo c;
    // With 0x77 underneath, any NUL found later must have been written by from_basic.
    std::memset(&c, 0x77, sizeof c);
    from_basic(kUserMap, &user, &c);
    EXPECT_EQ(std::string(c.name, 6), std::string("admin\0", 6));
    EXPECT_EQ(std::string(c.name9_31, 9), std::string("ABCDEFGH\0", 9));
    // Compares the full 80 bytes: an empty text clears its whole C field, not just the first byte.
    EXPECT_EQ(std::string(c.text72, 80), std::string(80, '\0')) << "all blanks: an empty text";

    BasicDbState db{};
    std::memset(db.description, 'd', 80);
    CvnDbState cdb{};
    from_basic(kDbStateMap, &db, &cdb);
    // The 80 letters going in lose the last one, so byte 79 stays free for the NUL.
    EXPECT_EQ(std::string(cdb.description, 80), std::string(79, 'd') + '\0');
    BasicAppState app{};
    std::memset(app.description, 'a', 80);
    CvnAppState capp{};
    from_basic(kAppStateMap, &app, &capp);
    // The same 80-byte input as for the database state, but here the last byte is a letter too.
    // Code that reads this field must go by its length and not look for a NUL.
    EXPECT_EQ(std::string(capp.description, 80), std::string(80, 'a'));
}

TEST(BasicRecords, DatabaseStateReadThenWrittenGivesTheSameCBytes) {
    // Every field the Basic record carries holds a distinct value; written
    // back over the state read, the C record comes out byte for byte.
    Bytes c = build(sizeof(CvnDbState), {{0, text_hex("Plan database") + "00"},
                                         {80, "01 02 03 04 05 06"},
                                         {86, "07 08 09 0A"},
                                         {90, "0B 0C 0D 0E"},
                                         {94, "0F 10 11 12"},
                                         {98, "43 75 72 00"},
                                         {107, "4E 00"},
                                         {188, "13 14"},
                                         {190, "15 16 17 18 19 1A 1B 1C"},
                                         {198, "1D 1E 1F 20 21 22 23 24 25 26 27"},
                                         {209, "28 29 2A"},
                                         {212, "2B 2C 2D 2E 2F 30 31 32 33 34 35 36 02 00 00 00"}});
    // Left uninitialised: to_basic has to fill the whole record, since the comparison below covers
    // sizeof b bytes.
    BasicDbState b;
    to_basic(kDbStateMap, c.data(), &b, sizeof b);
    // The C order is not kept. The bytes 1D 1E 1F at C offset 198 split up: 1D widens to 1D 00 at
    // Basic 202, while 1E 1F moves to 228. The four single bytes 0F 10 11 12 at C 94 become four
    // 16-bit values at 104.
    const Bytes expected_basic =
        build(sizeof(BasicDbState), {{0, text_hex("Plan database")},
                                     {80, "01 00 02 00 03 04 05 06"},
                                     {88, "07 08 09 0A 0B 0C 0D 0E"},
                                     {96, "15 16 17 18 19 1A 1B 1C"},
                                     {104, "0F 00 10 00 11 00 12 00"},
                                     {112, "43 75 72"},
                                     {120, "4E"},
                                     {200, "13 14 1D 00"},
                                     {204, "20 21 22 23 24 25 26 27"},
                                     {212, "2B 2C 2D 2E 2F 30 31 32 33 34 35 36 02 00 00 00"},
                                     {228, "1E 1F 28 29 2A 00"}});
    EXPECT_EQ(cvn::test::to_hex(&b, sizeof b), cvn::test::to_hex(expected_basic));
    // Starts from the record that was read, not from zeros as the table rows do, so C bytes the
    // map does not carry keep their values. The carried ones must narrow again without touching a
    // neighbour: 0F 00 goes back to the single byte 0F.
    Bytes back = c;
    from_basic(kDbStateMap, &b, back.data());
    EXPECT_EQ(cvn::test::to_hex(back), cvn::test::to_hex(c));
}

// A descriptor as the client API hands it back.
CvnAnxDescriptor descriptor(std::uint16_t kind) {
    CvnAnxDescriptor d;
    // Clears the text area and any padding as well, so a test can copy in a text without its NUL
    // and still find it terminated.
    std::memset(&d, 0, sizeof d);
    // The id does not show in the first 72 Basic bytes: 04 03 02 01 is absent from those expected
    // below.
    d.id = 0x01020304;
    d.kind = kind;
    d.storage_flags = 0x10;
    // As a little-endian double 1.0 is 00 00 00 00 00 00 F0 3F, which makes it easy to find at
    // Basic offset 12, right after the 4-byte object part.
    d.address.coord0 = 1.0;
    d.address.object_part = 0x55;
    d.address.number = 7;
    std::memcpy(d.user, "admin", 5);
    d.modified = 0x11223344;
    d.attributes = 0x6677;
    d.member_count = 2;
    return d;
}

// Converts a descriptor of kind 0 and then one of kind 2 into the same Basic record. Kind 0 fills
// the note; kind 2 fills the file and the description.
TEST(BasicRecords, AnnexedObjectUsesTheAreaOfItsKind) {
    CvnAnxDescriptor note = descriptor(0);
    std::memcpy(note.text.note, "a note", 6);
    BasicAnnex b;
    annex_to_basic(note, b);
    // The fields that do not depend on the text area: kind, flags and member count, then the
    // address, the modified time and attributes, and the user from offset 38. The texts are
    // compared by name further down.
    const Bytes common =
        build(72, {{0, "00 00 10 00 02 00 00 00"},
                   {8, "55 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 00 07 00 00 00"},
                   {32, "44 33 22 11 77 66"},
                   {38, text_hex("admin")}});
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&b);
    EXPECT_EQ(cvn::test::to_hex(raw, 72), cvn::test::to_hex(common));
    EXPECT_EQ(std::string(b.note, 7), std::string("a note\0", 7));
    // For a note the file area must be cleared, because b held indeterminate bytes before the
    // call.
    EXPECT_EQ(std::string(b.file, 512), std::string(512, '\0'));

    CvnAnxDescriptor file = descriptor(2);
    std::memcpy(file.text.parts.text, "C:\\plan.xls", 11);
    std::memcpy(file.text.parts.description, "Budget", 6);
    // b still holds "a note" from the first call, so the check for 600 zeros below shows that the
    // area of the other kind is wiped and not just skipped.
    annex_to_basic(file, b);
    EXPECT_EQ(b.kind, 2);
    EXPECT_EQ(std::string(b.note, 600), std::string(600, '\0'));
    EXPECT_EQ(std::string(b.file, 12), std::string("C:\\plan.xls\0", 12));
    EXPECT_EQ(std::string(b.description, 7), std::string("Budget\0", 7));
}

TEST(BasicRecords, AnnexedObjectAndCellAddressBuildFromZeros) {
    // Only the kind, the user and the texts of the object's kind go in;
    // everything else is 0, never 0x30.
    BasicAnnex b;
    // Gives the texts the blank padding of fixed-length Basic strings and puts non-zero bytes into
    // the numeric fields that are not set below.
    std::memset(&b, ' ', sizeof b);
    b.kind = 2;
    // These numbers are set so that they can be seen to stay behind: the expected descriptor has 0
    // for them.
    b.int2 = 9;
    b.member_count = 3;
    b.modified = 5;
    std::memcpy(b.user, "admin", 5);
    // Belongs to the other kind. With kind 2 these letters must not reach the text area.
    std::memcpy(b.note, "ignored", 7);
    std::memcpy(b.file, "plan.xls", 8);
    std::memcpy(b.description, "Budget", 6);
    CvnAnxDescriptor c;
    // Any byte that annex_from_basic does not write would remain 0x30 and fail the comparison of
    // the whole descriptor.
    std::memset(&c, 0x30, sizeof c);
    annex_from_basic(b, c);
    CvnAnxDescriptor expected;
    // memset, because the comparison takes in the raw bytes of the struct, padding included.
    std::memset(&expected, 0, sizeof expected);
    expected.kind = 2;
    std::memcpy(expected.user, "admin", 5);
    std::memcpy(expected.text.parts.text, "plan.xls", 8);
    std::memcpy(expected.text.parts.description, "Budget", 6);
    EXPECT_EQ(cvn::test::to_hex(&c, sizeof c), cvn::test::to_hex(&expected, sizeof expected));

    // The file and description texts stay in b and the kind 2 result stays in c, so the next call
    // has to ignore the first and clear the second.
    b.kind = 0;
    // Wipes "ignored" first; otherwise its last letter would survive and the note would read "a
    // noted".
    std::memset(b.note, ' ', sizeof b.note);
    std::memcpy(b.note, "a note", 6);
    annex_from_basic(b, c);
    EXPECT_EQ(std::string(c.text.note, 8), std::string("a note\0\0", 8)) << "trailing blanks trimmed";
    // Together with the 8 bytes above this covers 600 bytes, the same length as the note in the
    // Basic record.
    EXPECT_EQ(std::string(c.text.note + 8, 592), std::string(592, '\0')) << "the file area is not sent";

    // The first Basic long lands at C offset 16, the next four at 0, 4, 8 and 12, and the last at
    // 24.
    BasicCellAddress cell{{5, 1, 2, 3, 4, 6}};
    CvnCellAddress ca;
    std::memset(&ca, 0x30, sizeof ca);
    cell_address_from_basic(cell, ca);
    // The zeros after 5 and 6, at offsets 20 and 28, have no Basic value behind them. Over the
    // 0x30 fill they show that the builder clears the address itself, which the table row cannot
    // show because it starts from zeros.
    EXPECT_EQ(cvn::test::to_hex(&ca, sizeof ca),
              cvn::test::to_hex(cvn::test::hex("01000000 02000000 03000000 04000000 05000000 00000000 "
                                               "06000000 00000000")));
}

}  // namespace
}  // namespace cvn::basic::test
