// vicGetStyleOption and vicSetStyleOption: one attribute of a kind's or a
// dimension's style, read or changed in the live set; every change saves
// the whole set.
#include "style_model.hpp"
#include "cvn/utf8_cut.hpp"
#include "export_guard.hpp"

namespace cvn::clues {
namespace {

// The face name's room in a caller's buffer: the font dialog's face names
// have at most 31 bytes.
constexpr std::size_t kFaceBytes = 31;

// The const_cast is there only because the export takes an untyped mutable pointer; the search
// does not change the set. Names are compared byte by byte, case included, and the first match
// wins.
VicStyleEntry* find_dimension(const VicStyleSet& set, const char* name) {
    void* entry = nullptr;
    if (vicFindDimStyle(name, const_cast<VicStyleSet*>(&set), &entry) != 0) return nullptr;
    return static_cast<VicStyleEntry*>(entry);
}

// Copies at most 31 bytes of the name and a NUL, never cutting a UTF-8
// character in two.
void copy_face(const char* name, char* out) {
    // The caller's buffer needs 32 bytes: up to 31 of text and the NUL. With 30 ASCII bytes
    // followed by a two-byte character, the cut falls at 30 and the NUL goes to out[30].
    const std::size_t n = cvn::cut_at_character(name, kFaceBytes).size();
    std::memcpy(out, name, n);
    out[n] = '\0';
}

// The attribute decides what value points to: a character buffer for the face, a 32-bit integer
// for the rest, written bytewise so that it needs no alignment. Without a record, face and height
// leave the buffer untouched, while the others write 0, or 1 for the two colours.
void get_attribute(const CslCellStyle* s, int attribute, void* value) {
    auto out = [value](std::int32_t v) { std::memcpy(value, &v, sizeof v); };
    switch (attribute) {
        case VIC_ATTR_FACE:
            if (s != nullptr && s->font_name != nullptr) copy_face(s->font_name, static_cast<char*>(value));
            break;
        case VIC_ATTR_HEIGHT:
            if (s != nullptr) out(get(s, Field::Height));
            break;
        case VIC_ATTR_BOLD:
            out(s != nullptr ? get(s, Field::Bold) : 0);
            break;
        case VIC_ATTR_ITALIC:
            out(s != nullptr ? get(s, Field::Italic) : 0);
            break;
        case VIC_ATTR_UNDERLINE:
            out(s != nullptr ? get(s, Field::Underline) : 0);
            break;
        case VIC_ATTR_STRIKE_OUT:
            out(s != nullptr ? get(s, Field::StrikeOut) : 0);
            break;
        // The answer is worked out from the stored colour, not from the stored index. Index 5 was
        // saved with 0xFF0000 and reads back as 5; index 40 was saved with colour 0 and reads back
        // as 1.
        case VIC_ATTR_TEXT_COLOR:
            out(s != nullptr ? rgb_to_color_index(get(s, Field::TextColor)) : 1);
            break;
        // A record fresh from the defaults has background colour 0, which reads as index 1, the
        // same answer as for no record at all.
        case VIC_ATTR_BACK_COLOR:
            out(s != nullptr ? rgb_to_color_index(get(s, Field::BackColor)) : 1);
            break;
        case VIC_ATTR_BORDER:
            out(s != nullptr ? get(s, Field::Border) : 0);
            break;
        default:
            break;
    }
}

// Stores attributes 2..10 into the record. kVicFailed when the face name
// cannot be copied.
Status set_attribute(CslCellStyle* s, int attribute, const char* text, std::int32_t value,
                     std::int32_t flag) {
    // Height and the two colours take value; the four font switches and the border take flag.
    switch (attribute) {
        case VIC_ATTR_FACE:
            // The old name is freed before the new one is copied, so text must not point at the
            // record's own face name. Null text clears the face and counts as success; only a
            // failed copy of real text is an error.
            free_block(s->font_name);
            s->font_name = copy_text(text);
            return text == nullptr || s->font_name != nullptr ? Status{} : Status{kVicFailed};
        case VIC_ATTR_HEIGHT:
            set(s, Field::Height, value);
            break;
        case VIC_ATTR_BOLD:
            set(s, Field::Bold, flag);
            break;
        case VIC_ATTR_ITALIC:
            set(s, Field::Italic, flag);
            break;
        case VIC_ATTR_UNDERLINE:
            set(s, Field::Underline, flag);
            break;
        case VIC_ATTR_STRIKE_OUT:
            set(s, Field::StrikeOut, flag);
            break;
        // Both fields must change together: get_attribute reads the colour, and apply copies
        // colour and index into the cell's style.
        case VIC_ATTR_TEXT_COLOR:
            set(s, Field::TextColorIndex, value);
            set(s, Field::TextColor, color_index_to_rgb(value));
            break;
        case VIC_ATTR_BACK_COLOR:
            set(s, Field::BackColorIndex, value);
            set(s, Field::BackColor, color_index_to_rgb(value));
            break;
        case VIC_ATTR_BORDER:
            set(s, Field::Border, flag);
            break;
        default:
            break;
    }
    return {};
}

// Keeps an attribute number outside the range from creating a record that nothing would then be
// stored in.
bool record_attribute(int attribute) {
    return attribute >= VIC_ATTR_FACE && attribute <= VIC_ATTR_BORDER;
}

}  // namespace
}  // namespace cvn::clues

using namespace cvn::clues;

// Answers 1 when there is no record, no style set or no such dimension. An unknown kind number
// answers 0 and leaves value as it was, so callers should preset it.
CVNCLUES_API int32_t vicGetStyleOption(CslDatabaseRecord* database, uint16_t kind, const char* dimension,
                                       int32_t attribute, void* value) {
    return guarded([&]() -> std::int32_t {
        if (database == nullptr || database->styles == nullptr) return 1;
        const auto& set = *static_cast<const VicStyleSet*>(database->styles);
        if (kind == VIC_KIND_DIMENSION) {
            const VicStyleEntry* e = dimension != nullptr ? find_dimension(set, dimension) : nullptr;
            if (e == nullptr) return 1;
            // With a null value the call only tells whether the dimension has an entry.
            if (value == nullptr) return 0;
            if (attribute == VIC_ATTR_ON) {
                // Gives the stored number back as it is, while a kind's switch below is reduced to
                // 0 or 1.
                const auto on = static_cast<std::int32_t>(e->enabled);
                std::memcpy(value, &on, sizeof on);
            } else {
                get_attribute(e->style, attribute, value);
            }
            return 0;
        }
        const KindInfo* k = kind_by_number(kind);
        if (k == nullptr || value == nullptr) return 0;
        if (attribute == VIC_ATTR_ON) {
            const std::int32_t on = (set.mask & k->bit) != 0 ? 1 : 0;
            std::memcpy(value, &on, sizeof on);
            return 0;
        }
        // A set that was only partly made can lack this entry; it is then answered like an entry
        // without a record.
        const VicStyleEntry* e = k->of(&set);
        get_attribute(e != nullptr ? e->style : nullptr, attribute, value);
        return 0;
    });
}

// Changes the live set first and saves it afterwards. If saving fails the answer is 1, but the
// change stays in memory.
CVNCLUES_API int32_t vicSetStyleOption(CslDatabaseRecord* database, uint16_t kind, const char* dimension,
                                       uint16_t attribute, const char* text, int32_t value,
                                       int32_t flagValue) {
    return guarded([&]() -> std::int32_t {
        if (database == nullptr || database->styles == nullptr) return 1;
        auto& set = *static_cast<VicStyleSet*>(database->styles);
        if (kind == VIC_KIND_DIMENSION) {
            VicStyleEntry* e = dimension != nullptr ? find_dimension(set, dimension) : nullptr;
            if (e == nullptr) return 1;
            if (attribute == VIC_ATTR_ON) {
                e->enabled = static_cast<std::uint32_t>(flagValue);
            } else if (record_attribute(attribute)) {
                // Records are made on the first attribute change. The defaults go in before the
                // attribute, so that the fields not being set do not stay zero.
                if (e->style == nullptr) {
                    e->style = new_style();
                    if (e->style == nullptr) return 1;
                    set_dimension_default(e->style);
                }
                if (cvn::Status st = set_attribute(e->style, attribute, text, value, flagValue); !st.ok())
                    return st.code();
            }
        } else {
            const KindInfo* k = kind_by_number(kind);
            if (k == nullptr) return 1;  // nothing to set: the set is not written
            if (attribute == VIC_ATTR_ON) {
                // Touches only this kind's bit: clearing 4 in a mask of 5 leaves 1.
                set.mask = flagValue != 0 ? set.mask | k->bit : set.mask & ~k->bit;
            } else if (record_attribute(attribute)) {
                VicStyleEntry* e = k->of(&set);
                if (e == nullptr) return 1;
                if (e->style == nullptr) {
                    e->style = new_style();
                    if (e->style == nullptr) return 1;
                    // The kind's own default is the base: making child members italic for the
                    // first time keeps their text colour index 13.
                    set_default_style(e->style, k->bit);
                }
                if (cvn::Status st = set_attribute(e->style, attribute, text, value, flagValue); !st.ok())
                    return st.code();
            }
        }
        return vicWriteStyles(database) != 0 ? 1 : 0;
    });
}
