// The store's rules on a live set: vicApplyStyles precedence, the get and
// set attributes, null and missing inputs, and the face-name buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clues_world.hpp"
#include "cvn/w32/profile.hpp"
#include "style_model.hpp"

using cvn::clues::Field;
using cvn::clues::get;
using cvn::clues::set;
using cvn::clues::test::CluesWorld;
using cvn::clues::test::val;

namespace {

std::int32_t get_int(CslDatabaseRecord* db, std::uint16_t kind, const char* dim, std::int32_t attr,
                     std::int32_t start = -99) {
    std::int32_t v = start;
    EXPECT_EQ(vicGetStyleOption(db, kind, dim, attr, &v), 0);
    return v;
}

// A world whose set was read with two dimensions: Time with a silver,
// bordered, enabled style; Market without a record.
struct ReadWorld : CluesWorld {
    ReadWorld() {
        set_dimensions({"Time", "Market"});
        write_profile(
            "[olap1:Budget:Plan]\r\n"
            "VCZoomIn=Arial,-16,120,1,0,0,0,8388608,11\r\n"
            "VCShared=Shared,-13,0,0,0,0,0,0,1\r\n"
            "VCFormula=Formula,-13,0,0,0,0,0,0,1\r\n"
            "VCDimensionTime=Base,-10,80,0,0,0,0,255,3,12632256,15,1,1\r\n");
        EXPECT_EQ(read(), 0);
    }
    CslCellStyle* apply(std::uint32_t bits, std::uint32_t mask, VicStyleEntry* dim = nullptr) {
        set()->mask = mask;
        CslCellStyle* out = nullptr;
        EXPECT_EQ(vicApplyStyles(bits, set(), dim, &out), 0);
        return out;
    }
};

std::string face(const CslCellStyle* s) {
    return s == nullptr ? "<none>" : s->font_name == nullptr ? "<null>" : s->font_name;
}

}  // namespace

TEST(StyleRules, ApplyPrecedence) {
    ReadWorld w;
    VicStyleEntry* time = w.set()->dimensions[0];
    const struct {
        const char* what;
        std::uint32_t bits;
        std::uint32_t mask;
        bool with_dimension;
        const char* want_face;
    } cases[] = {
        {"parent over child", 0x1 | 0x2, 0x1 | 0x2, false, "Arial"},
        {"child when parent off", 0x1 | 0x2, 0x2, false, "<null>"},
        {"shared over formula", 0x8 | 0x40, 0x8 | 0x40, false, "Shared"},
        {"formula alone", 0x8 | 0x40, 0x40, false, "Formula"},
        {"annexed note off gives none even with read-only on", 0x10 | 0x1000, 0x10, false, "<none>"},
        {"annexed note on", 0x10 | 0x1000, 0x200, false, "<null>"},
        {"0x800 with its own alternate bit", 0x800, 0x800, false, "<null>"},
        {"0x4000 with its own alternate bit", 0x4000, 0x4000, false, "<null>"},
        {"0x800 with the 0x4000 bit only", 0x800, 0x4000, false, "<none>"},
        {"read-only data cell", 0x10, 0x10, false, "<null>"},
        {"drill-through before read-only", 0x8000 | 0x10, 0x10, false, "<none>"},
        {"member without children alone", 0x4, 0xFFFF, false, "<none>"},
        {"member without children, dimension base", 0x4, 0, true, "Base"},
        {"kind off, dimension base", 0x1, 0, true, "Base"},
    };
    for (const auto& c : cases) {
        CslCellStyle* out = w.apply(c.bits, c.mask, c.with_dimension ? time : nullptr);
        EXPECT_EQ(face(out), c.want_face) << c.what;
        EXPECT_EQ(vicFreeCellStyle(&out), 0);
        EXPECT_EQ(out, nullptr);
    }
    // The dimension base keeps its silver background and border under the
    // parent's font and text colour.
    CslCellStyle* out = w.apply(0x1, 0x1, time);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(face(out), "Arial");
    EXPECT_EQ(get(out, Field::Height), -16);
    EXPECT_EQ(get(out, Field::PointSize), 120);
    EXPECT_EQ(get(out, Field::Bold), 1);
    EXPECT_EQ(get(out, Field::TextColor), 0x800000);
    EXPECT_EQ(get(out, Field::TextColorIndex), 11);
    EXPECT_EQ(get(out, Field::BackColor), 0xC0C0C0);
    EXPECT_EQ(get(out, Field::BackColorIndex), 15);
    EXPECT_EQ(get(out, Field::Border), 1);
    // The layer's view of the same record.
    EXPECT_EQ(val(out->font_height), 120u);
    EXPECT_EQ(val(out->text_colour), 11);
    EXPECT_EQ(val(out->background_colour), 15);
    vicFreeCellStyle(&out);
    // A disabled dimension entry gives no base.
    time->enabled = 0;
    out = w.apply(0x4, 0, time);
    EXPECT_EQ(out, nullptr);
    // The layer's pattern: two applies on one data cell, each result freed.
    CslCellStyle* first = w.apply(0x20, 0x200 | 0x20);
    CslCellStyle* second = w.apply(0x2000, 0x200 | 0x20);
    EXPECT_NE(first, second);
    EXPECT_NE(first, val(w.set()->readWrite->style));  // a copy, not the set's own record
    vicFreeCellStyle(&first);
    vicFreeCellStyle(&second);
}

TEST(StyleRules, GetAndSetAttributes) {
    ReadWorld w;
    CslDatabaseRecord* db = &w.db;
    // A kind above 11: get answers 0 and writes nothing; set answers 1 and writes nothing.
    EXPECT_EQ(get_int(db, 12, nullptr, VIC_ATTR_HEIGHT), -99);
    const std::string before = w.profile();
    EXPECT_EQ(vicSetStyleOption(db, 12, nullptr, VIC_ATTR_HEIGHT, nullptr, 5, 5), 1);
    EXPECT_EQ(w.profile(), before);
    // Attribute 9 of a style without background answers 1, as black does.
    EXPECT_EQ(get_int(db, VIC_KIND_CHILD, nullptr, VIC_ATTR_BACK_COLOR), 1);
    // flagValue 7 switches the child style on and saves.
    EXPECT_EQ(vicSetStyleOption(db, VIC_KIND_CHILD, nullptr, VIC_ATTR_ON, nullptr, 0, 7), 0);
    EXPECT_EQ(val(w.set()->mask) & 0x2u, 0x2u);
    EXPECT_EQ(cvn::w32::get_profile_int("CORVANE.INI", "olap1:Budget:Plan", "VCBitmask", -1), 2);
    EXPECT_EQ(get_int(db, VIC_KIND_CHILD, nullptr, VIC_ATTR_ON), 1);
    // A dimension that has a record, switched on with flagValue 2: stored
    // and written as 2, off after the next read.
    EXPECT_EQ(vicSetStyleOption(db, VIC_KIND_DIMENSION, "Time", VIC_ATTR_ON, nullptr, 0, 2), 0);
    EXPECT_EQ(get_int(db, VIC_KIND_DIMENSION, "Time", VIC_ATTR_ON), 2);
    EXPECT_EQ(cvn::w32::get_profile_string("CORVANE.INI", "olap1:Budget:Plan", "VCDimensionTime", ""),
              "Base,-10,80,0,0,0,0,255,3,12632256,15,1,2");
    // An entry without a record is not written when only switched on.
    EXPECT_EQ(vicSetStyleOption(db, VIC_KIND_DIMENSION, "Market", VIC_ATTR_ON, nullptr, 0, 1), 0);
    EXPECT_EQ(val(w.set()->dimensions[1]->style), nullptr);
    EXPECT_EQ(cvn::w32::get_profile_string("CORVANE.INI", "olap1:Budget:Plan", "VCDimensionMarket", "<none>"),
              "<none>");
    // Kind 0 without a record: get's answers for each attribute.
    std::int32_t h = 77;
    EXPECT_EQ(vicGetStyleOption(db, VIC_KIND_DIMENSION, "Market", VIC_ATTR_HEIGHT, &h), 0);
    EXPECT_EQ(h, 77);
    EXPECT_EQ(get_int(db, VIC_KIND_DIMENSION, "Market", VIC_ATTR_BOLD), 0);
    EXPECT_EQ(get_int(db, VIC_KIND_DIMENSION, "Market", VIC_ATTR_TEXT_COLOR), 1);
    EXPECT_EQ(get_int(db, VIC_KIND_DIMENSION, "Market", VIC_ATTR_BACK_COLOR), 1);
    EXPECT_EQ(get_int(db, VIC_KIND_DIMENSION, "Market", VIC_ATTR_BORDER), 0);
    // Its first set of another attribute makes the default record first.
    EXPECT_EQ(vicSetStyleOption(db, VIC_KIND_DIMENSION, "Market", VIC_ATTR_BACK_COLOR, nullptr, 15, 0), 0);
    EXPECT_EQ(cvn::w32::get_profile_string("CORVANE.INI", "olap1:Budget:Plan", "VCDimensionMarket", ""),
              ",-13,0,0,0,0,0,0,1,12632256,15,1,1");
    // Attribute 9 on the parent changes the live record and is gone after a read.
    EXPECT_EQ(vicSetStyleOption(db, VIC_KIND_PARENT, nullptr, VIC_ATTR_BACK_COLOR, nullptr, 15, 0), 0);
    EXPECT_EQ(get_int(db, VIC_KIND_PARENT, nullptr, VIC_ATTR_BACK_COLOR), 15);
    ASSERT_EQ(w.read(), 0);
    EXPECT_EQ(get_int(db, VIC_KIND_PARENT, nullptr, VIC_ATTR_BACK_COLOR), 1);
    EXPECT_EQ(get_int(db, VIC_KIND_DIMENSION, "Time", VIC_ATTR_ON), 0);
    // Text colour goes through the colour index table both ways.
    EXPECT_EQ(vicSetStyleOption(db, VIC_KIND_READ_ONLY, nullptr, VIC_ATTR_TEXT_COLOR, nullptr, 14, 0), 0);
    EXPECT_EQ(get(w.set()->readOnly->style, Field::TextColor), 0x808000);
    EXPECT_EQ(get_int(db, VIC_KIND_READ_ONLY, nullptr, VIC_ATTR_TEXT_COLOR), 14);
    EXPECT_EQ(vicSetStyleOption(db, VIC_KIND_READ_ONLY, nullptr, VIC_ATTR_TEXT_COLOR, nullptr, 17, 0), 0);
    EXPECT_EQ(get(w.set()->readOnly->style, Field::TextColor), 0);
    EXPECT_EQ(get_int(db, VIC_KIND_READ_ONLY, nullptr, VIC_ATTR_TEXT_COLOR), 1);
}

TEST(StyleRules, FaceNameFitsTheCallersBuffer) {
    ReadWorld w;
    const struct {
        const char* name;
        const char* want;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        // "Ž" is two bytes; its second byte would be the 32nd.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\xC5\xBDxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {"Arial", "Arial"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(vicSetStyleOption(&w.db, VIC_KIND_SHARED, nullptr, VIC_ATTR_FACE, c.name, 0, 0), 0);
        char buf[40];
        std::memset(buf, '#', sizeof buf);
        ASSERT_EQ(vicGetStyleOption(&w.db, VIC_KIND_SHARED, nullptr, VIC_ATTR_FACE, buf), 0);
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(buf[32], '#');  // nothing past the 32-byte buffer
        EXPECT_EQ(buf[39], '#');
    }
}

TEST(StyleRules, NullAndMissingInputs) {
    ReadWorld w;
    std::int32_t v = 0;
    CslDatabaseRecord bare{};
    // A null record.
    EXPECT_EQ(vicWriteStyles(nullptr), 1);
    EXPECT_EQ(vicGetStyleOption(nullptr, 1, nullptr, 3, &v), 1);
    EXPECT_EQ(vicSetStyleOption(nullptr, 1, nullptr, 3, nullptr, 1, 1), 1);
    EXPECT_EQ(vicGetStyles(nullptr, nullptr), 1);
    // A record without a style set.
    std::strcpy(bare.server, "other");
    EXPECT_EQ(vicWriteStyles(&bare), 0);
    EXPECT_EQ(cvn::w32::profile_sections("CORVANE.INI").size(), 1u);  // nothing written for it
    EXPECT_EQ(vicGetStyleOption(&bare, 1, nullptr, 3, &v), 1);
    EXPECT_EQ(vicSetStyleOption(&bare, 1, nullptr, 3, nullptr, 1, 1), 1);
    EXPECT_EQ(vicGetStyles(nullptr, &bare), 1);
    // A sheet without a database record.
    CslSheetConnection* sheet = w.sheet.get();
    sheet->database_record = nullptr;
    EXPECT_EQ(vicReadStyles(sheet), 1);
    EXPECT_EQ(vicReadStyles(nullptr), 1);
    sheet->database_record = &w.db;
    // Kind 0 with a null name or a name no entry has.
    EXPECT_EQ(vicGetStyleOption(&w.db, 0, nullptr, 3, &v), 1);
    EXPECT_EQ(vicGetStyleOption(&w.db, 0, "Nowhere", 3, &v), 1);
    EXPECT_EQ(vicSetStyleOption(&w.db, 0, nullptr, 3, nullptr, 1, 1), 1);
    EXPECT_EQ(vicSetStyleOption(&w.db, 0, "Nowhere", 3, nullptr, 1, 1), 1);
    // vicFindDimStyle: exact bytes only; the out pointer left alone otherwise.
    void* entry = &v;
    EXPECT_EQ(vicFindDimStyle("time", w.set(), &entry), 1);
    EXPECT_EQ(entry, &v);
    EXPECT_EQ(vicFindDimStyle("Time", nullptr, &entry), 1);
    EXPECT_EQ(entry, &v);
    VicStyleSet empty{};
    EXPECT_EQ(vicFindDimStyle("Time", &empty, &entry), 1);
    EXPECT_EQ(entry, &v);
    EXPECT_EQ(vicFindDimStyle("Time", w.set(), &entry), 0);
    EXPECT_EQ(entry, w.set()->dimensions[0]);
    // The frees accept null and clear the caller's pointer.
    CslCellStyle* none = nullptr;
    EXPECT_EQ(vicFreeCellStyle(&none), 0);
    EXPECT_EQ(vicFreeCellStyle(nullptr), 0);
    void* no_set = nullptr;
    EXPECT_EQ(vicFreeStyles(&no_set), 0);
    EXPECT_EQ(vicFreeStyles(nullptr), 0);
    EXPECT_EQ(vicFreeStyles(&w.db.styles), 0);
    EXPECT_EQ(val(w.db.styles), nullptr);
}

TEST(StyleRules, WorkingCopyIsDeepAndOrdinalsBindTheExports) {
    ReadWorld w;
    void* copy = nullptr;
    ASSERT_EQ(vicCopyWorkingStyles(w.set(), &copy), 0);
    auto* c = static_cast<VicStyleSet*>(copy);
    ASSERT_EQ(val(c->dimensionCount), 2u);
    EXPECT_NE(val(c->dimensions[0]->style), val(w.set()->dimensions[0]->style));
    EXPECT_NE(c->parent->style->font_name, w.set()->parent->style->font_name);
    EXPECT_STREQ(c->parent->style->font_name, "Arial");
    EXPECT_EQ(val(c->dimensions[1]->style), nullptr);
    // Copying into an existing destination replaces its dimension list.
    w.set()->dimensionCount = 1;
    ASSERT_EQ(vicCopyWorkingStyles(w.set(), &copy), 0);
    EXPECT_EQ(val(c->dimensionCount), 1u);
    w.set()->dimensionCount = 2;
    vicFreeStyles(&copy);

    const struct {
        std::uint16_t ordinal;
        const char* name;
        void (*address)();
    } want[] = {
        {2, "vicReadStyles", reinterpret_cast<void (*)()>(&vicReadStyles)},
        {3, "vicGetStyles", reinterpret_cast<void (*)()>(&vicGetStyles)},
        {4, "vicApplyStyles", reinterpret_cast<void (*)()>(&vicApplyStyles)},
        {5, "vicFindDimStyle", reinterpret_cast<void (*)()>(&vicFindDimStyle)},
        {6, "vicFreeCellStyle", reinterpret_cast<void (*)()>(&vicFreeCellStyle)},
        {7, "vicCopyWorkingStyles", reinterpret_cast<void (*)()>(&vicCopyWorkingStyles)},
        {8, "vicFreeStyles", reinterpret_cast<void (*)()>(&vicFreeStyles)},
        {9, "vicWriteStyles", reinterpret_cast<void (*)()>(&vicWriteStyles)},
        {10, "vicSetStyleOption", reinterpret_cast<void (*)()>(&vicSetStyleOption)},
        {11, "vicGetStyleOption", reinterpret_cast<void (*)()>(&vicGetStyleOption)},
    };
    for (const auto& e : want) {
        const CslOrdinalEntry* got = vicOrdinalEntry(e.ordinal);
        ASSERT_NE(got, nullptr) << e.ordinal;
        EXPECT_STREQ(got->name, e.name);
        EXPECT_EQ(got->address, e.address);
    }
    EXPECT_EQ(vicOrdinalEntry(1), nullptr);
    EXPECT_EQ(vicOrdinalEntry(12), nullptr);
}
