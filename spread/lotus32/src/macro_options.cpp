// The option setters of the macro functions: sheet options by value record
// or by item, global options by value list or by item. Each fills change
// record slots with holders of the slot's own width, refuses settings that
// contradict the sheet's other options (-38) and calls the layer once.
#include <map>
#include <type_traits>

#include "cvnsheet.h"
#include "layer.hpp"
#include "macro_support.hpp"

namespace cvn::lotus32 {

namespace {

using SheetChange = CslSheetOptionsChange;
using GlobalChange = CslGlobalOptionsChange;

// One slot of a change record, made from its member: the member's type is
// the width of the number the slot points at (16 or 32 bits), or another
// kind (a text, or a slot the layer never reads).
template <class Record, class Other>
struct Slot {
    constexpr Slot(const std::int16_t* Record::*m) : word(m) {}
    constexpr Slot(const std::int32_t* Record::*m) : flag(m) {}
    constexpr Slot(Other Record::*m) : other(m) {}
    const std::int16_t* Record::*word = nullptr;
    const std::int32_t* Record::*flag = nullptr;
    Other Record::*other = nullptr;
};

// A change record with the numbers its slots point at, each held at its
// slot's width.
template <class Record, class Other, std::size_t N>
class ChangeRecord {
public:
    explicit ChangeRecord(const Slot<Record, Other> (&slots)[N]) : slots_(slots) {}
    // A number into a number slot, cut to the slot's width; a slot the
    // layer never reads takes a 32-bit holder. A text slot stays unchanged.
    void set_number(std::size_t slot, std::int32_t value) {
        const Slot<Record, Other>& s = slots_[slot];
        words_[slot] = static_cast<std::int16_t>(value);
        flags_[slot] = value;
        if (s.word != nullptr) {
            record_.*s.word = &words_[slot];
        } else if (s.flag != nullptr) {
            record_.*s.flag = &flags_[slot];
        } else if constexpr (std::is_same_v<Other, const void*>) {
            record_.*s.other = &flags_[slot];
        }
    }
    // A text into a text slot; other slots stay unchanged.
    void set_text(std::size_t slot, const char* text) {
        if constexpr (std::is_same_v<Other, const char*>) {
            if (slots_[slot].other != nullptr) record_.*slots_[slot].other = text;
        }
    }
    const Record* get() const { return &record_; }

private:
    const Slot<Record, Other> (&slots_)[N];
    Record record_{};
    std::int16_t words_[N] = {};
    std::int32_t flags_[N] = {};
};

using SheetSlot = Slot<SheetChange, const char*>;
constexpr SheetSlot kSheetSlots[29] = {
    &SheetChange::zoom_level,        &SheetChange::include_selection,  &SheetChange::within_group,
    &SheetChange::remove_unselected, &SheetChange::template_retrieval, &SheetChange::free_form,
    &SheetChange::suppress_missing,  &SheetChange::suppress_zero,      &SheetChange::suppress_underscore,
    &SheetChange::adjust_columns,    &SheetChange::sort_rows,          &SheetChange::missing_label,
    &SheetChange::update_mode,       &SheetChange::use_aliases,        &SheetChange::indent,
    &SheetChange::preserve_retrieve, &SheetChange::alias_table,        &SheetChange::use_styles,
    &SheetChange::noaccess_label,    &SheetChange::carried1,           &SheetChange::carried2,
    &SheetChange::preserve_keep,     &SheetChange::preserve_zoom,      &SheetChange::name_and_alias,
    &SheetChange::repeat_labels,     &SheetChange::wizard_options,     &SheetChange::formula_fill,
    &SheetChange::latest_on,         &SheetChange::latest_member,
};
struct SheetChangeRecord : ChangeRecord<SheetChange, const char*, 29> {
    SheetChangeRecord() : ChangeRecord(kSheetSlots) {}
};

// The sheet's current options, read with the script flag as they are
// needed; the first failing read is kept and later reads answer "clear".
class SheetOptions {
public:
    SheetOptions(AddinObject& o, const char* sheet) : o_(o), sheet_(sheet) {}
    bool set(std::uint16_t item) {
        if (!failure_.ok()) return false;
        if (const auto it = read_.find(item); it != read_.end()) return it->second != 0;
        std::int32_t value = 0;
        failure_ = call_layer<decltype(cslGetSheetOption)>(
            kMacroGetSheetOption, static_cast<std::uint16_t>(o_.instance_number), sheet_, item,
            static_cast<void*>(&value), static_cast<std::int32_t>(kFromScript));
        if (!failure_.ok()) return false;
        read_[item] = value;
        return value != 0;
    }
    Status failure() const { return failure_; }

private:
    AddinObject& o_;
    const char* sheet_;
    std::map<std::uint16_t, std::int32_t> read_;
    Status failure_;
};

Status set_sheet_options(AddinObject& o, const char* sheet, const SheetChangeRecord& change) {
    return call_layer<decltype(cslSetSheetOptions)>(kMacroSetSheetOptions,
                                                    static_cast<std::uint16_t>(o.instance_number), sheet,
                                                    change.get(), static_cast<std::int32_t>(kFromScript));
}

// The slots of the option values 1 to 15 of mSetSheetOptions, and of its
// two texts.
constexpr std::size_t kValueSlots[15] = {0, 1, 2, 3, 14, 6, 7, 8, 12, 15, 9, 10, 13, 4, 5};
constexpr std::size_t kMissingLabelSlot = 11;
constexpr std::size_t kAliasTableSlot = 16;

// The slot of each item of mSetSheetOpt (1 to 28; item 20 has none).
constexpr int kNoSlot = -1;
constexpr int kItemSlots[29] = {kNoSlot, 0, 1,  2,  3,  14,      6,  7,  8,  11, 12, 15, 9,  13, 16,
                                4,       5, 10, 17, 18, kNoSlot, 21, 22, 26, 23, 24, 25, 27, 28};

bool text_item(std::int16_t item) {
    return item == 9 || item == 14 || item == 19 || item == 28;
}

// The global options change record: the message level is 16 bits wide,
// the others 32; the two unused slots are never read by the layer.
using GlobalSlot = Slot<GlobalChange, const void*>;
constexpr GlobalSlot kGlobalSlots[15] = {
    &GlobalChange::double_click,
    &GlobalChange::retrieve_dblclk,
    &GlobalChange::right_mouse,
    &GlobalChange::redizaroz,
    &GlobalChange::unused4,
    &GlobalChange::message_level,
    &GlobalChange::route_messages,
    &GlobalChange::purge_log,
    &GlobalChange::display_unknowns,
    &GlobalChange::save_prompt,
    &GlobalChange::dataless_nav,
    &GlobalChange::unused11,
    &GlobalChange::persistent_connection,
    &GlobalChange::first_retrieval_option,
    &GlobalChange::second_retrieval_option,
};
struct GlobalChangeRecord : ChangeRecord<GlobalChange, const void*, 15> {
    GlobalChangeRecord() : ChangeRecord(kGlobalSlots) {}
};

Status set_global_options(AddinObject& o, const GlobalChangeRecord& change) {
    return call_layer<decltype(cslSetGlobalOptions)>(
        kMacroSetGlobalOptions, static_cast<std::uint16_t>(o.instance_number), change.get());
}

// A value becomes a flag (1 for 1, else 0), except the message level
// (value or item 5), which passes unchanged.
std::int32_t global_value(std::size_t n, std::int16_t value) {
    if (n == 5) return value;
    return value == 1 ? 1 : 0;
}

}  // namespace

Status macro_set_sheet_options(AddinObject& o, const char* sheet, const char* missing_label,
                               const char* alias_table, const std::int16_t* options) {
    std::int16_t v[16] = {};  // v[n]: option value n
    if (options != nullptr) {
        for (std::size_t n = 1; n <= 15; ++n) v[n] = options[n - 1];
    }
    const auto taken = [&](std::size_t n) { return v[n] > 0; };
    SheetOptions sheet_now(o, sheet);
    bool conflict = false;
    if (taken(4) && sheet_now.set(22)) conflict = true;
    if (!conflict && (taken(6) || taken(7)) && (v[10] == 1 || (v[10] < 0 && sheet_now.set(11))))
        conflict = true;
    if (!conflict && taken(10) &&
        (v[6] == 1 || v[7] == 1 || (v[6] < 0 && sheet_now.set(6)) ||
         (v[7] < 0 && !sheet_now.set(6) && sheet_now.set(7))))
        conflict = true;
    if (!sheet_now.failure().ok()) return sheet_now.failure();
    if (conflict) return kOptionConflict;

    SheetChangeRecord change;
    for (std::size_t n = 1; n <= 15; ++n) {
        if (taken(n)) change.set_number(kValueSlots[n - 1], v[n]);
    }
    if (missing_label != nullptr) change.set_text(kMissingLabelSlot, missing_label);
    if (alias_table != nullptr) change.set_text(kAliasTableSlot, alias_table);
    return set_sheet_options(o, sheet, change);
}

Status macro_set_sheet_opt(AddinObject& o, const char* sheet, std::int16_t item, const char* text,
                           std::int16_t number) {
    if (item < 1 || item > 28 || kItemSlots[item] == kNoSlot) return kUnknownItem;
    if (number != 0) {
        SheetOptions now(o, sheet);
        bool conflict = false;
        switch (item) {
            case 4:
                conflict = now.set(22);
                break;
            case 6:
            case 7:
                conflict = now.set(11);
                break;
            case 11:
                conflict = now.set(6) || now.set(7);
                break;
            case 21:
                conflict = now.set(24);
                break;
            case 22:
                conflict = now.set(24) || now.set(4);
                break;
            case 24:
                conflict = now.set(22) || now.set(21);
                break;
            default:
                break;
        }
        if (!now.failure().ok()) return now.failure();
        if (conflict) return kOptionConflict;
    }
    SheetChangeRecord change;
    const auto slot = static_cast<std::size_t>(kItemSlots[item]);
    if (text_item(item))
        change.set_text(slot, text);
    else
        change.set_number(slot, number);
    return set_sheet_options(o, sheet, change);
}

Status macro_set_global_options(AddinObject& o, const std::int16_t (&values)[11]) {
    // The slot of value n (1 to 11).
    constexpr std::size_t kSlots[11] = {2, 0, 3, 4, 5, 8, 1, 9, 10, 6, 7};
    GlobalChangeRecord change;
    for (std::size_t n = 1; n <= 11; ++n) change.set_number(kSlots[n - 1], global_value(n, values[n - 1]));
    return set_global_options(o, change);
}

Status macro_set_global_option(AddinObject& o, std::int16_t item, std::int16_t value) {
    // The slot of item n (1 to 11).
    constexpr std::size_t kSlots[11] = {2, 0, 3, 4, 5, 8, 6, 7, 1, 9, 10};
    if (item < 1 || item > 11) return 1;
    const auto n = static_cast<std::size_t>(item);
    GlobalChangeRecord change;
    change.set_number(kSlots[n - 1], global_value(n, value));
    return set_global_options(o, change);
}

}  // namespace cvn::lotus32
