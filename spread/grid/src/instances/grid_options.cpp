// Grid options: a new grid's defaults, CvnGSetGridOption (checked, forwarded
// to the layer's sheet options or global options, then kept) and
// CvnGGetGridOption (what the grid keeps).
#include "grid_options.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "cvn/utf8_cut.hpp"
#include "cvngrid.h"
#include "cvnsheet.h"
#include "guard.hpp"
#include "report.hpp"

namespace cvn::grid {

namespace {

// Maps each grid option number to the way its value is checked, forwarded and kept, with one table
// driving set, get and the defaults of a new grid. A set looks the number up, puts the address of
// a single value into an otherwise null change record, calls the layer, and updates the grid's own
// record only once the layer has accepted. A get never asks the layer: it copies out of that
// record, which the layer's named-value callbacks also write. Defaults go to the layer under the
// grid's sheet name, so the grid must already be registered for those callbacks to find it.
enum class Kind { Short, Switch, Text, Value, GlobalSwitch };

using SheetFlag = const std::int32_t* CslSheetOptionsChange::*;
using GlobalFlag = const std::int32_t* CslGlobalOptionsChange::*;

// The kind decides which pointer is used: a Switch row needs sheet_flag and a GlobalSwitch row
// needs global_flag, since set_option follows them without a null test. The other kinds leave both
// null.
struct OptionEntry {
    std::uint32_t option;
    Kind kind;
    SheetFlag sheet_flag;    // switches forwarded to a sheet option item
    GlobalFlag global_flag;  // switches forwarded to a global option word
};

// The number of a Switch or GlobalSwitch row also indexes GridOptions::switches, so it must stay
// below 24, the size of that array. The order of rows is free because the search is linear.
const OptionEntry kOptionEntries[] = {
    {CVNG_OPT_DRILL_LEVEL, Kind::Short, nullptr, nullptr},
    {CVNG_OPT_INCLUDE_SELECTION, Kind::Switch, &CslSheetOptionsChange::include_selection, nullptr},
    {CVNG_OPT_WITHIN_GROUP, Kind::Switch, &CslSheetOptionsChange::within_group, nullptr},
    {CVNG_OPT_REMOVE_UNSELECTED, Kind::Switch, &CslSheetOptionsChange::remove_unselected, nullptr},
    {CVNG_OPT_INDENT, Kind::Short, nullptr, nullptr},
    {CVNG_OPT_SUPPRESS_MISSING, Kind::Switch, &CslSheetOptionsChange::suppress_missing, nullptr},
    {CVNG_OPT_SUPPRESS_ZERO, Kind::Switch, &CslSheetOptionsChange::suppress_zero, nullptr},
    {CVNG_OPT_SUPPRESS_UNDERSCORE, Kind::Switch, &CslSheetOptionsChange::suppress_underscore, nullptr},
    {CVNG_OPT_UPDATE_MODE, Kind::Switch, &CslSheetOptionsChange::update_mode, nullptr},
    {CVNG_OPT_USE_ALIASES, Kind::Switch, &CslSheetOptionsChange::use_aliases, nullptr},
    {CVNG_OPT_ALIAS_TABLE, Kind::Text, nullptr, nullptr},
    {CVNG_OPT_USER_VALUE, Kind::Value, nullptr, nullptr},
    {CVNG_OPT_NAME_AND_ALIAS, Kind::Switch, &CslSheetOptionsChange::name_and_alias, nullptr},
    {CVNG_OPT_REPEAT_LABELS, Kind::Switch, &CslSheetOptionsChange::repeat_labels, nullptr},
    {CVNG_OPT_LATEST_ON, Kind::Switch, &CslSheetOptionsChange::latest_on, nullptr},
    {CVNG_OPT_LATEST_MEMBER, Kind::Text, nullptr, nullptr},
    {CVNG_OPT_PERSISTENT_CONNECTION, Kind::GlobalSwitch, nullptr,
     &CslGlobalOptionsChange::persistent_connection},
    {CVNG_OPT_FIRST_RETRIEVAL_OPTION, Kind::GlobalSwitch, nullptr,
     &CslGlobalOptionsChange::first_retrieval_option},
    {CVNG_OPT_SECOND_RETRIEVAL_OPTION, Kind::GlobalSwitch, nullptr,
     &CslGlobalOptionsChange::second_retrieval_option},
    {CVNG_OPT_DATALESS_NAV, Kind::GlobalSwitch, nullptr, &CslGlobalOptionsChange::dataless_nav},
};

// Returns a pointer into the static table, or null for an unknown number. Both callers test for
// null before any option number is used as an index.
const OptionEntry* find_entry(std::uint32_t option) {
    for (const OptionEntry& s : kOptionEntries)
        if (s.option == option) return &s;
    return nullptr;
}

Status set_option(Grid& grid, std::uint32_t option, std::intptr_t value) {
    constexpr const char* kName = "CvnGSetGridOption";
    const Reporter& reporter = grid.owner->reporter;
    const std::uint16_t layer = grid.owner->layer_instance;
    const OptionEntry* entry = find_entry(option);
    if (entry == nullptr) return report(reporter, CVNG_BAD_OPTION, Text::BadOptionType, kName);
    GridOptions& o = grid.options;
    CslSheetOptionsChange change{};
    switch (entry->kind) {
        case Kind::Short: {
            const bool drill = option == CVNG_OPT_DRILL_LEVEL;
            const std::intptr_t highest = drill ? 9 : 3;
            // The range is tested on the full-width value, before the narrowing below: 65537 would
            // become 1 as a 16-bit number and pass.
            if (value < 1 || value > highest)
                return report(reporter, CVNG_BAD_OPTION_VALUE, Text::BadOptionValue,
                              drill ? "Drill Level" : "Indent");
            // The change record holds the address of v, so v has to live until the layer call
            // returns.
            const auto v = static_cast<std::int16_t>(value);
            (drill ? change.zoom_level : change.indent) = &v;
            if (cslSetSheetOptions(layer, grid.sheet.c_str(), &change, 0) != 0) return CVNG_OPTIONS_REFUSED;
            (drill ? o.drill_level : o.indent) = v;
            return CVNG_OK;
        }
        case Kind::Switch: {
            // Any nonzero value becomes 1 before it is used. Without this, 256 would reach the
            // layer as on but be kept as 0 in the grid's one-byte switch.
            const std::int32_t on = value != 0 ? 1 : 0;
            change.*(entry->sheet_flag) = &on;
            if (cslSetSheetOptions(layer, grid.sheet.c_str(), &change, 0) != 0) return CVNG_OPTIONS_REFUSED;
            o.switches[option] = static_cast<std::uint8_t>(on);
            return CVNG_OK;
        }
        case Kind::Text: {
            const char* text = reinterpret_cast<const char*>(value);
            if (text == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 3);
            const bool alias = option == CVNG_OPT_ALIAS_TABLE;
            char* field = alias ? o.alias_table : o.latest_member;
            // The size counts the NUL and also bounds how far the caller's text is read: for the
            // alias table (31), 30 bytes pass and 31 are refused.
            const std::size_t size = alias ? sizeof o.alias_table : sizeof o.latest_member;
            // The grid's fields hold 30 and 79 bytes: a longer text is
            // refused rather than kept in part.
            if (strnlen(text, size) >= size)
                return report(reporter, CVNG_BAD_OPTION_VALUE, Text::BadOptionValue,
                              alias ? "Alias Table" : "Latest Member");
            // The caller's text may live in a field the layer writes back
            // to the grid: the layer gets a copy.
            const std::string kept(text);
            (alias ? change.alias_table : change.latest_member) = kept.c_str();
            if (cslSetSheetOptions(layer, grid.sheet.c_str(), &change, 0) != 0) return CVNG_OPTIONS_REFUSED;
            // Stored after the layer call, so a refusal never reaches this store. The source is
            // the copy because the caller may pass back the very address CvnGGetGridOption gave
            // out, and store_text's memcpy must not overlap its field.
            store_text(field, size, kept);
            return CVNG_OK;
        }
        // Kept for the caller only, with no layer call that could refuse it. Just the low 32 bits
        // of the value survive.
        case Kind::Value:
            o.user_value = static_cast<std::int32_t>(value);
            return CVNG_OK;
        case Kind::GlobalSwitch: {
            const std::int32_t on = value != 0 ? 1 : 0;
            CslGlobalOptionsChange global{};
            global.*(entry->global_flag) = &on;
            // This call names no sheet, so the option is set for the whole layer instance. The
            // layer's own status is returned here, not CVNG_OPTIONS_REFUSED as for sheet options.
            if (const std::int32_t rc = cslSetGlobalOptions(layer, &global); rc != 0) return rc;
            o.switches[option] = static_cast<std::uint8_t>(on);
            return CVNG_OK;
        }
    }
    return CVNG_BAD_OPTION;
}

// The option fixes what out must point to: a 16-bit integer, a text pointer, a 32-bit integer or a
// single byte. Nothing is written to out on an error.
Status get_option(const Grid& grid, std::uint32_t option, void* out) {
    constexpr const char* kName = "CvnGGetGridOption";
    const Reporter& reporter = grid.owner->reporter;
    const OptionEntry* entry = find_entry(option);
    if (entry == nullptr) return report(reporter, CVNG_BAD_OPTION, Text::BadOptionType, kName);
    if (out == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 3);
    const GridOptions& o = grid.options;
    switch (entry->kind) {
        case Kind::Short: {
            const std::int16_t v = option == CVNG_OPT_DRILL_LEVEL ? o.drill_level : o.indent;
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case Kind::Text: {
            // The address of the grid's own text, not a copy.
            const char* text = option == CVNG_OPT_ALIAS_TABLE ? o.alias_table : o.latest_member;
            // Copies the pointer itself, not the characters. It is good only while the grid lives,
            // and the text behind it changes with a later set or a write by the layer.
            std::memcpy(out, &text, sizeof text);
            break;
        }
        case Kind::Value:
            std::memcpy(out, &o.user_value, sizeof o.user_value);
            break;
        case Kind::Switch:
        // Only one byte is written, so the rest of a wider variable of the caller keeps its old
        // content.
        case Kind::GlobalSwitch:
            *static_cast<std::uint8_t*>(out) = o.switches[option];
            break;
    }
    return CVNG_OK;
}

}  // namespace

// Needs a non-null text and a size of at least 1, as size - 1 would wrap at 0. With size 31 and a
// 40-byte text, 31 bytes are looked at and at most 30 are kept.
std::string_view fit_text(const char* text, std::size_t size) noexcept {
    return cvn::cut_at_character({text, strnlen(text, size)}, size - 1);
}

// n is at most size - 1, so the memset always writes at least the closing NUL: "Default" in a
// 31-byte field is 7 bytes and 24 zeros. The text must not overlap the field.
void store_text(char* field, std::size_t size, std::string_view text) noexcept {
    CVN_ASSERT(text.size() < size);
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

Status write_default_options(const GridInstance& inst, const Grid& grid) {
    // Drill level 1, indent 3, the alias table "Default", no latest-period
    // member, every other item off; the missing and no-access labels and
    // template retrieval keep the layer's values.
    const GridOptions defaults;
    const std::int16_t zero16 = 0;
    const std::int32_t off = 0;
    CslSheetOptionsChange c{};
    c.zoom_level = &defaults.drill_level;
    c.indent = &defaults.indent;
    c.alias_table = defaults.alias_table;
    c.latest_member = defaults.latest_member;
    // Taking the flags from the table means that a new sheet switch added there starts as off
    // without a change here.
    for (const OptionEntry& s : kOptionEntries)
        if (s.sheet_flag != nullptr) c.*(s.sheet_flag) = &off;
    // These items have no option number in the table, so the loop above does not reach them.
    c.free_form = &off;
    c.adjust_columns = &off;
    c.sort_rows = &off;
    c.preserve_retrieve = &off;
    c.use_styles = &off;
    c.carried1 = &zero16;
    c.carried2 = &zero16;
    c.preserve_keep = &off;
    c.preserve_zoom = &off;
    c.wizard_options = &off;
    c.formula_fill = &off;
    // On a refusal new_grid takes the grid out of the registry again, and its handle is never
    // given out.
    if (cslSetSheetOptions(inst.layer_instance, grid.sheet.c_str(), &c, 0) != 0) return CVNG_NEW_GRID_FAILED;
    return CVNG_OK;
}

}  // namespace cvn::grid

using namespace cvn::grid;

// Depending on the option, value is a number or the address of a NUL-terminated text cast to an
// integer.
CVNGRID_API int32_t CvnGSetGridOption(CVNG_HGRID grid, uint32_t option, intptr_t value) {
    return on_grid(grid, "CvnGSetGridOption", [&](Grid& g) { return set_option(g, option, value); });
}

CVNGRID_API int32_t CvnGGetGridOption(CVNG_HGRID grid, uint32_t option, void* value) {
    return on_grid(grid, "CvnGGetGridOption", [&](Grid& g) { return get_option(g, option, value); });
}
