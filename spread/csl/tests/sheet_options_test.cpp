// The sheet-options string: the version rule, decoding (versions 1, 3, 4,
// 5 and 0, labels at and past their limits) and encoding.
#include <cstring>

#include "cvn/sheet/layer_fixture.hpp"
#include "sheet_options.hpp"

namespace cvn::sheet::test {
namespace {

// Checks the conversion between the sheet-options text and the CslSheetOptions record in both
// directions. decoded() turns a text into a fresh record and fields() flattens that record into
// one line, so a table row can compare a whole record at once. The version rule is tested first,
// then decoding against the default record, then encoding as the inverse of decoding and under its
// length limit.
CslSheetOptions decoded(const std::string& text) {
    CslSheetOptions o{};
    decode_sheet_options(text.c_str(), o);
    return o;
}

// The record fields the string carries, as one comparable text.
std::string fields(const CslSheetOptions& o) {
    // Room for both labels at their 48-byte limit beside the flags, so two different records
    // cannot look equal through truncation.
    char buf[512];
    std::snprintf(
        buf, sizeof buf,
        "v=%c z=%d inc=%d grp=%d rem=%d tpl=%d ff=%d sm=%d sz=%d su=%d upd=%d al=%d ind=%d pr=%d adj=%d "
        "sort=%d sty=%d pz=%d pk=%d na=%d rep=%d c1=%d c2=%d wiz=%d fill=%d lat=%d r27=%d r28=%d "
        "miss=[%s] noacc=[%s]",
        o.version, o.zoom_level, o.include_selection, o.within_group, o.remove_unselected,
        o.template_retrieval, o.free_form, o.suppress_missing, o.suppress_zero, o.suppress_underscore,
        o.update_mode, o.use_aliases, o.indent, o.preserve_retrieve, o.adjust_columns, o.sort_rows,
        o.use_styles, o.preserve_zoom, o.preserve_keep, o.name_and_alias, o.repeat_labels, o.carried1,
        o.carried2, o.wizard_options, o.formula_fill, o.latest_on, o.reserved27, o.reserved28,
        o.missing_label, o.noaccess_label);
    return buf;
}

// A text starting with A is version 5 when "_" stands at index 29 and version 1 otherwise. Without
// the A, "_" at index 15 gives 3 and at 16 gives 4; with neither, 16 characters give 1 and 22 give
// 0.
TEST(SheetOptionsVersion, Rule) {
    const struct {
        const char* text;
        int version;
    } kCases[] = {
        {"A1100000000030000000001100000_0000", 5},
        {"A110000000003000000000110000_0000", 1},  // "_" not at 29
        {"A11", 1},
        {"110000000003000", 1},         // 15 characters
        {"110000000003000_", 3},        // 16, "_" at 15
        {"1100000000030000", 1},        // 16 without "_"
        {"110010000003000_abcd", 3},    // 20
        {"1100000000030000_0000", 4},   // 21, "_" at 16
        {"110000000003000_abcdef", 3},  // 22, "_" at 15
        {"1100000000030000000000", 0},  // 22, neither
        {"", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cslGetSheetOptionsVer(c.text), c.version);
    }
    EXPECT_EQ(cslGetSheetOptionsVer(nullptr), 1);
}

TEST(SheetOptionsDecode, Table) {
    const std::string def = fields(decoded(std::string(kDefaultSheetOptions)));
    EXPECT_EQ(
        def,
        "v=A z=1 inc=1 grp=0 rem=0 tpl=0 ff=0 sm=0 sz=0 su=0 upd=0 al=0 ind=3 pr=0 adj=0 sort=0 sty=0 pz=0 "
        "pk=0 na=0 rep=0 c1=1 c2=1 wiz=0 fill=0 lat=0 r27=0 r28=0 miss=[] noacc=[]");
    // In the row with 49 bytes the reader keeps 48 but steps over all 49, which is how it finds
    // the 02 and reads "ok" as the second label.
    const std::string l48(48, 'm'), l49(49, 'm');
    // Keeps the default line up to the space before miss=, so the label rows spell out only the
    // labels.
    const std::string base = def.substr(0, def.find(" miss=") + 1);
    // In the version 3 row the single 1 at index 4 switches on both tpl and ff. The every-flag row
    // has 1 for sm and sz, yet expects 0 because pr is on. The version 0 row has no leading
    // letter, so its 3 lands at index 11 instead of 12: it switches no flag on and the indent
    // becomes 0.
    const struct {
        const char* name;
        std::string text;
        std::string want;
    } kCases[] = {
        {"version 4 equals the default", "1100000000030000_0000", def},
        {"version 1 gives the default", "A11", def},
        {"version 3 with a label", "110010000003000_abc",
         "v=A z=1 inc=1 grp=0 rem=0 tpl=1 ff=1 sm=0 sz=0 su=0 upd=0 al=0 ind=3 pr=0 adj=0 sort=0 sty=0 pz=0 "
         "pk=0 "
         "na=0 rep=0 c1=1 c2=1 wiz=0 fill=0 lat=0 r27=0 r28=0 miss=[abc] noacc=[]"},
        {"preserve formulas turns the suppressions off", "A1100001100031000000001100000_0000",
         "v=A z=1 inc=1 grp=0 rem=0 tpl=0 ff=0 sm=0 sz=0 su=0 upd=0 al=0 ind=3 pr=1 adj=0 sort=0 sty=0 pz=0 "
         "pk=0 "
         "na=0 rep=0 c1=1 c2=1 wiz=0 fill=0 lat=0 r27=0 r28=0 miss=[] noacc=[]"},
        {"every flag", "A7111111111121111011119911111_02ab03cde",
         "v=A z=7 inc=1 grp=1 rem=1 tpl=1 ff=1 sm=0 sz=0 su=1 upd=1 al=1 ind=2 pr=1 adj=1 sort=1 sty=1 pz=1 "
         "pk=1 "
         "na=1 rep=1 c1=9 c2=9 wiz=1 fill=1 lat=1 r27=1 r28=1 miss=[ab] noacc=[cde]"},
        {"version 0 read as version 5", "1100000000030000000000",
         "v=1 z=1 inc=0 grp=0 rem=0 tpl=0 ff=0 sm=0 sz=0 su=0 upd=0 al=0 ind=0 pr=0 adj=0 sort=0 sty=0 pz=0 "
         "pk=0 "
         "na=0 rep=0 c1=0 c2=0 wiz=0 fill=0 lat=0 r27=0 r28=0 miss=[] noacc=[]"},
        {"label of 48", "A1100000000030000000001100000_48" + l48 + "00",
         base + "miss=[" + l48 + "] noacc=[]"},
        {"label of 49 is cut to 48", "A1100000000030000000001100000_49" + l49 + "02ok",
         base + "miss=[" + l48 + "] noacc=[ok]"},
        {"label of 99 is cut to 48", "A1100000000030000000001100000_99" + std::string(95, 'x'),
         base + "miss=[" + std::string(48, 'x') + "] noacc=[]"},
        {"length past the end", "A1100000000030000000001100000_20abc", base + "miss=[abc] noacc=[]"},
        {"a length that is not two digits", "A1100000000030000000001100000_2xab",
         base + "miss=[ab] noacc=[]"},
        {"multi-byte label cut at a character boundary",
         "A1100000000030000000001100000_50" + std::string(47, 'a') + "čč" + "00",
         base + "miss=[" + std::string(47, 'a') + "] noacc=[]"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fields(decoded(c.text)), c.want);
    }
}

TEST(SheetOptionsDecode, LeavesTheNamedValuesAlone) {
    CslSheetOptions o{};
    // The options text does not carry these three values, so decoding must not wipe what was
    // loaded into them separately.
    std::strcpy(o.currency, "USD");
    std::strcpy(o.alias_table, "Default");
    std::strcpy(o.latest_member, "Q3");
    decode_sheet_options("A1100000000030000000001100000_0000", o);
    EXPECT_STREQ(o.currency, "USD");
    EXPECT_STREQ(o.alias_table, "Default");
    EXPECT_STREQ(o.latest_member, "Q3");
    decode_sheet_options(nullptr, o);  // no text: the default
    EXPECT_EQ(val(o.zoom_level), 1);
}

TEST(SheetOptionsEncode, RoundTrips) {
    // The second row has 0 at indexes 7 and 8 because its preserve flag would clear those
    // suppressions on decoding and the text would not come back. The last shows that a label's
    // length counts bytes: 02 for one č.
    const char* kTexts[] = {
        "A1100000000030000000001100000_0000",
        "A7111110011121111011119911111_02ab03cde",
        "A3010101010120101010102301010_05#Miss09#NoAccess",
        "A1100000000030000000001100000_02č00",
    };
    for (const char* t : kTexts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(encode_sheet_options(decoded(t)), t);
    }
}

TEST(SheetOptionsEncode, KeepsTheTextWithin127) {
    CslSheetOptions o = decoded(std::string(kDefaultSheetOptions));
    // Exactly 48 bytes are filled, which leaves the terminator behind them in place.
    std::memset(o.missing_label, 'm', 48);
    std::memset(o.noaccess_label, 'n', 48);
    const std::string s = encode_sheet_options(o);
    // 30 characters up to and including "_", then 2 + 48 and 2 + 45, make 127; the second length
    // therefore stands at index 80.
    EXPECT_EQ(s.size(), 127u);
    EXPECT_EQ(s.substr(30, 2), "48");
    EXPECT_EQ(s.substr(80, 2), "45");  // the no-access label is cut first
    // A multi-byte no-access label is cut at a character boundary.
    std::string wide;
    for (int i = 0; i < 24; ++i) wide += "č";
    std::memcpy(o.noaccess_label, wide.data(), 48);
    const std::string w = encode_sheet_options(o);
    // 45 bytes would split the 23rd č, so 22 whole ones remain: 44 bytes, and a text of 126.
    EXPECT_EQ(w.substr(80, 2), "44");
    EXPECT_LE(w.size(), 127u);
}

}  // namespace
}  // namespace cvn::sheet::test
