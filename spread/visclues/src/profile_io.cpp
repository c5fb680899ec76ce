// The style set in CORVANE.INI: vicReadStyles with readDimensionStyles and
// parseStyleValue, vicWriteStyles with formatStyleValue. One section per
// database ("server:app:db"), signed decimals, no quoting; keys are only
// ever written, never deleted.
#include <string>
#include <vector>

#include "cvn/w32/profile.hpp"
#include "cvnapi.h"
#include "style_model.hpp"
#include "export_guard.hpp"

namespace cvn::clues {
namespace {

// A number as the decimal conversion reads it (blanks, sign, digits; no
// digits give 0), kept as its low 32 bits.
std::int32_t parse_number(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::uint32_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = v * 10u + static_cast<std::uint32_t>(s[i] - '0');
    if (negative) v = 0u - v;
    return static_cast<std::int32_t>(v);
}

bool parse_flag(std::string_view s) {
    return s == "1";
}

// Splits off `count` comma-ended fields; the last element is the rest.
// Fields beyond the text are empty.
std::vector<std::string_view> split_fields(std::string_view text, std::size_t count) {
    std::vector<std::string_view> out;
    bool ended = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (ended) {
            out.emplace_back();
            continue;
        }
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos) {
            out.push_back(text);
            text = {};
            ended = true;
            continue;
        }
        out.push_back(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    out.push_back(ended ? std::string_view() : text);
    return out;
}

}  // namespace

std::string database_name(const CslDatabaseRecord& db) {
    auto field = [](const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); };
    return field(db.server, sizeof db.server) + ":" + field(db.application, sizeof db.application) + ":" +
           field(db.database, sizeof db.database);
}

// Parses a kind value (9 fields) or a dimension value (13 fields) into the
// entry's record, made when absent. kVicFailed when memory runs out.
Status parse_style_value(std::string_view text, VicStyleEntry& entry, bool dimension) {
    if (entry.style == nullptr) {
        entry.style = new_style();
        if (entry.style == nullptr) return kVicFailed;
    }
    CslCellStyle* s = entry.style;
    const auto f = split_fields(text, dimension ? 12 : 8);
    free_block(s->font_name);
    s->font_name = copy_text(f[0]);
    set(s, Field::Height, parse_number(f[1]));
    set(s, Field::PointSize, parse_number(f[2]));
    set(s, Field::Bold, parse_flag(f[3]));
    set(s, Field::Italic, parse_flag(f[4]));
    set(s, Field::Underline, parse_flag(f[5]));
    set(s, Field::StrikeOut, parse_flag(f[6]));
    set(s, Field::TextColor, parse_number(f[7]));
    set(s, Field::TextColorIndex, parse_number(f[8]));
    if (!dimension) {
        // Kind values store no background: a read gives the stored style,
        // so a background set on the live record does not survive it.
        set(s, Field::BackColor, 0);
        set(s, Field::BackColorIndex, 0);
        set(s, Field::Border, 2);
    } else {
        set(s, Field::BackColor, parse_number(f[9]));
        set(s, Field::BackColorIndex, parse_number(f[10]));
        set(s, Field::Border, f[11] == "1" ? 1 : f[11] == "2" ? 2 : 0);
        entry.enabled = parse_flag(f[12]) ? 1 : 0;
    }
    return s->font_name != nullptr ? Status{} : Status{kVicFailed};
}

std::string format_style_value(const CslCellStyle* s, bool dimension, std::uint32_t enabled) {
    std::string v = s->font_name != nullptr ? s->font_name : "";
    const int last = dimension ? kFieldCount : static_cast<int>(Field::TextColorIndex) + 1;
    for (int f = 0; f < last; ++f) v += "," + std::to_string(get(s, static_cast<Field>(f)));
    if (dimension) v += "," + std::to_string(enabled);
    return v;
}

namespace {

// Rebuilds the dimension entries from the server's dimension list.
// kVicFailed when memory runs out (the entries made so far stay, counted).
Status read_dimension_styles(VicStyleSet& set, CVN_HCTX context, const std::string& file,
                             const std::string& section) {
    free_dimensions(&set);
    std::uint32_t count = 0;
    CvnDimInfo* list = nullptr;
    const std::int32_t asked = CvnGetDimensionInfo(context, nullptr, &count, &list);
    const BlockPtr<CvnDimInfo> info(list);  // freed on every way out, a thrown allocation's included
    if (asked != 0 || info == nullptr || count == 0) return {};
    Status result;
    set.dimensions = static_cast<VicStyleEntry**>(alloc_block(std::size_t{count} * sizeof(VicStyleEntry*)));
    if (set.dimensions == nullptr) result = kVicFailed;
    for (std::uint32_t i = 0; result.ok() && i < count; ++i) {
        EntryPtr e = new_entry();
        const CvnDimInfo& dimension = info.get()[i];
        const std::string name(dimension.name, strnlen(dimension.name, sizeof dimension.name));
        if (e) e->name = copy_text(name);
        if (!e || e->name == nullptr) {
            result = kVicFailed;
            break;
        }
        VicStyleEntry& entry = *e;
        set.dimensions[i] = e.release();  // the set owns it now
        set.dimensionCount = i + 1;
        const auto value = w32::find_profile_string(file, section, "VCDimension" + name);
        if (value && !value->empty()) result = parse_style_value(*value, entry, true);
    }
    return result;
}

}  // namespace

}  // namespace cvn::clues

using namespace cvn::clues;

CVNCLUES_API int32_t vicReadStyles(CslSheetConnection* sheet) {
    return guarded([&]() -> std::int32_t {
        if (sheet == nullptr || sheet->database_record == nullptr) return 1;
        CslDatabaseRecord& db = *sheet->database_record;
        auto* set = static_cast<VicStyleSet*>(db.styles);
        if (set == nullptr) {
            const cvn::Status made = new_set(&set);
            db.styles = set;
            if (!made.ok()) return made.code();
        }
        for (const KindInfo& k : kKinds)
            if (k.of(set) == nullptr) {
                EntryPtr e = new_entry();
                if (!e) return kVicFailed;
                set_entry_at(set, k.offset, e.release());  // the set owns it now
            }
        const std::string file = profile_file();
        const std::string section = database_name(db);
        const auto mask = cvn::w32::find_profile_string(file, section, "VCBitmask");
        set->mask = mask && !mask->empty() ? static_cast<std::uint32_t>(parse_number(*mask)) : 0;
        for (const KindInfo& k : kKinds) {
            VicStyleEntry& e = *k.of(set);
            const auto value = cvn::w32::find_profile_string(file, section, k.key);
            if (value && !value->empty()) {
                if (cvn::Status s = parse_style_value(*value, e, false); !s.ok()) return s.code();
                continue;
            }
            if (e.style == nullptr) e.style = new_style();
            if (e.style == nullptr) return kVicFailed;
            set_default_style(e.style, k.bit);
        }
        return read_dimension_styles(*set, sheet->context, file, section).code();
    });
}

CVNCLUES_API int32_t vicWriteStyles(CslDatabaseRecord* database) {
    return guarded([&]() -> std::int32_t {
        if (database == nullptr) return 1;
        const auto* set = static_cast<const VicStyleSet*>(database->styles);
        if (set == nullptr) return 0;
        const std::string file = profile_file();
        const std::string section = database_name(*database);
        // Each write's result is ignored: a key the file cannot take does
        // not stop the others.
        (void)cvn::w32::write_profile_string(file, section, "VCVersion", "401");
        (void)cvn::w32::write_profile_string(file, section, "VCBitmask",
                                             std::to_string(static_cast<std::int32_t>(set->mask)));
        for (const KindInfo& k : kKinds) {
            const VicStyleEntry* e = k.of(set);
            if (e == nullptr || e->style == nullptr) continue;
            (void)cvn::w32::write_profile_string(file, section, k.key,
                                                 format_style_value(e->style, false, 0));
        }
        for (std::uint32_t i = 0; set->dimensions != nullptr && i < set->dimensionCount; ++i) {
            const VicStyleEntry* e = set->dimensions[i];
            if (e == nullptr || e->style == nullptr || e->name == nullptr) continue;
            (void)cvn::w32::write_profile_string(file, section, std::string("VCDimension") + e->name,
                                                 format_style_value(e->style, true, e->enabled));
        }
        return 0;
    });
}
