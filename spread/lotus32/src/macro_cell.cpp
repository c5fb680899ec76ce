// The macro functions that bring data back: one data value for a list of
// member names into a caller's buffer, and member lists written down a
// column of the sheet.
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "cvn/csl_binding.hpp"
#include "cvn/ole/ole.hpp"
#include "cvnsheet.h"
#include "documents.hpp"
#include "layer.hpp"
#include "macro_support.hpp"

namespace cvn::lotus32 {

namespace {

constexpr const char* kMissingText = "#Missing";
constexpr const char* kNoAccessText = "#NoAccess";
// Kinds of the value handed to the script.
constexpr std::int16_t kKindText = 1;
constexpr std::int16_t kKindNumber = 3;
// The layer takes twenty names; the script gives fifteen.
constexpr std::size_t kLayerNames = 20;

// The converted member names, each a block from CSLAlloc, freed when the
// list ends.
struct NameList {
    std::array<LayerBlock<char>, kLayerNames> names;
    std::size_t count = 0;
};

std::u16string_view wide_view(const std::uint16_t* text) {
    if (text == nullptr) return {};
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    // char16_t and uint16_t share size and representation.
    return std::u16string_view(reinterpret_cast<const char16_t*>(text), n);
}

// Converts the non-empty names in their order; the list the layer sees has
// no gaps, since it ends at its first null. 0, 0x80070000 + the error of a
// failed conversion, or CSLAlloc's code.
Status convert_names(const LsxMemberNames* names, NameList& out) {
    if (names == nullptr) return 0;
    for (const std::uint16_t* wide : names->names) {
        const std::u16string_view w = wide_view(wide);
        if (w.empty()) continue;
        std::string narrow;
        std::uint32_t error = 0;
        if (!cvn::ole::wide_to_ansi(w, narrow, error)) return static_cast<std::int32_t>(0x80070000u + error);
        LayerBlock<char> block;
        if (const Status rc = layer_block(narrow.size() + 1, block); !rc.ok()) return rc;
        if (!block) return -13;
        std::memcpy(block.get(), narrow.c_str(), narrow.size() + 1);
        out.names[out.count++] = std::move(block);
    }
    return 0;
}

// A number with ten significant digits, as "%.10g" writes it in the "C"
// locale (whatever the process locale is).
std::string number_text(double v) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 10);
    return std::string(buffer, r.ptr);
}

std::string_view counted_text(const unsigned char* counted) {
    if (counted == nullptr) return {};
    const auto* chars = reinterpret_cast<const char*>(counted + 1);
    return std::string_view(chars, strnlen(chars, counted[0]));
}

std::string_view label_or(const char* label, const char* fallback) {
    return label != nullptr && label[0] != '\0' ? std::string_view(label) : std::string_view(fallback);
}

void set_kind(std::int16_t* kind, std::int16_t value) {
    if (kind != nullptr) *kind = value;
}

// Writes each counted text down one column from the destination cell of the
// active sheet of the sheet text's document, as labels.
Status write_down(AddinObject& o, const char* sheet, unsigned char** texts, std::int32_t count,
                  const LsxRange* destination) {
    if (sheet == nullptr || sheet[0] == '\0' || destination == nullptr) return 1;
    Ref document, active;
    if (const Status rc = find_document(o, sheet, document); !rc.ok()) return rc;
    if (const Status rc = find_sheet(o, document, nullptr, active); !rc.ok()) return rc;
    const CslRange column{destination->first_row, destination->first_col, count, 1};
    Ref range;
    if (const Status rc = build_range(o, document, &active, column, range); !rc.ok()) return rc;
    if (!range.valid()) return 1;
    // Each name as a label: a name such as "2000" or "+Margin" stays the
    // text it is instead of becoming a number or a formula.
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) {
        text.assign(1, '\'');
        text.append(counted_text(texts[i]));
        if (const Status rc = write_cell(o, range, i, 0, kCellText, 0, text.c_str()); !rc.ok()) return rc;
    }
    return 0;
}

// A member list the layer handed over: every text and the list are freed
// when it ends (after a failure too, since the texts made before it are
// counted).
struct MemberList {
    unsigned char** texts = nullptr;
    std::int32_t count = 0;
    ~MemberList() {
        for (std::int32_t i = 0; texts != nullptr && i < count; ++i) layer_free(texts[i]);
        layer_free(texts);
    }
};

}  // namespace

Status macro_cell(AddinObject& o, const char* sheet, char* text, std::int16_t* kind, std::int16_t size,
                  const LsxMemberNames* names) {
    NameList list;
    if (const Status rc = convert_names(names, list); !rc.ok()) return rc;
    const auto& n = list.names;
    CslCell cell{};
    char* missing = nullptr;
    char* noaccess = nullptr;
    const Status rc = call_layer<decltype(cslCell)>(
        kMacroCell, static_cast<std::uint16_t>(o.instance_number), sheet, &cell, &missing, &noaccess,
        static_cast<const char*>(n[0].get()), static_cast<const char*>(n[1].get()),
        static_cast<const char*>(n[2].get()), static_cast<const char*>(n[3].get()),
        static_cast<const char*>(n[4].get()), static_cast<const char*>(n[5].get()),
        static_cast<const char*>(n[6].get()), static_cast<const char*>(n[7].get()),
        static_cast<const char*>(n[8].get()), static_cast<const char*>(n[9].get()),
        static_cast<const char*>(n[10].get()), static_cast<const char*>(n[11].get()),
        static_cast<const char*>(n[12].get()), static_cast<const char*>(n[13].get()),
        static_cast<const char*>(n[14].get()), static_cast<const char*>(n[15].get()),
        static_cast<const char*>(n[16].get()), static_cast<const char*>(n[17].get()),
        static_cast<const char*>(n[18].get()), static_cast<const char*>(n[19].get()));
    if (!rc.ok()) {
        csl::release_layer_cell(cell, layer_free);
        return rc;
    }
    std::int32_t result = 0;
    switch (cell.type) {
        case CSL_CELL_STRING:
            copy_out(counted_text(cell.value.counted), text, size);
            set_kind(kind, kKindText);
            break;
        case CSL_CELL_NUMBER:
            copy_out(number_text(cell.value.number), text, size);
            set_kind(kind, kKindNumber);
            break;
        case CSL_CELL_ZERO:
            copy_out(number_text(0), text, size);
            set_kind(kind, kKindNumber);
            break;
        case CSL_CELL_MISSING:
            copy_out(label_or(missing, kMissingText), text, size);
            set_kind(kind, kKindText);
            break;
        case CSL_CELL_NOACCESS:
            copy_out(label_or(noaccess, kNoAccessText), text, size);
            set_kind(kind, kKindText);
            break;
        default:
            result = 1;
            break;
    }
    // The labels point into the sheet's record and stay the layer's.
    csl::release_layer_cell(cell, layer_free);
    return result;
}

Status macro_member_info(AddinObject& o, const char* sheet, const char* member, std::int16_t action,
                         std::int16_t aliases, const LsxRange* destination) {
    MemberList list;
    const Status rc = call_layer<decltype(cslMemberInfo)>(
        kMacroMemberInfo, static_cast<std::uint16_t>(o.instance_number), sheet, member,
        static_cast<std::int32_t>(aliases), static_cast<std::uint16_t>(action), &list.count, &list.texts);
    if (!rc.ok() || list.count <= 0 || list.texts == nullptr) return rc;
    return write_down(o, sheet, list.texts, list.count, destination);
}

Status macro_data_point(AddinObject& o, const char* sheet, const LsxRange* cell, const LsxRange* range,
                        std::int16_t aliases, const LsxRange* destination) {
    const CslRange cell_record = range_record(cell);
    // A grid range of zeros is the sheet's used range, as for every script
    // range; no range at all leaves the choice to the layer.
    CslRange grid_record{};
    std::uint32_t flag = 0;
    if (range != nullptr) {
        if (const Status rc = script_range(o, sheet, range, grid_record, flag); !rc.ok()) return rc;
    }
    std::uint16_t count = 0;
    MemberList list;
    const Status rc = call_layer<decltype(cslDataPoint)>(
        kMacroDataPoint, static_cast<std::uint16_t>(o.instance_number), sheet,
        static_cast<std::int32_t>(aliases), cell != nullptr ? &cell_record : nullptr,
        range != nullptr ? &grid_record : nullptr, &count, &list.texts);
    list.count = count;
    if (!rc.ok() || list.count <= 0 || list.texts == nullptr) return rc;
    return write_down(o, sheet, list.texts, list.count, destination);
}

}  // namespace cvn::lotus32
