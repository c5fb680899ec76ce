// The option setters of the macro functions: sheet options by value record
// or by item, global options by value list or by item. Each fills change
// record slots with holders of the slot's own width, refuses settings that
// contradict the sheet's other options (-38) and calls the layer once.
#include <map>

#include "cvnsheet.h"
#include "layer.hpp"
#include "macro_support.hpp"

namespace cvn::lotus32 {

namespace {

using SheetChange = CslSheetOptionsChange;
using GlobalChange = CslGlobalOptionsChange;

// One slot of the sheet options change record: exactly one member is set,
// and its type is the width of the value the slot points at.
struct SheetSlot {
    const std::int16_t* SheetChange::*word;
    const std::int32_t* SheetChange::*flag;
    const char* SheetChange::*text;
};

constexpr SheetSlot w(const std::int16_t* SheetChange::*m) {
    return {m, nullptr, nullptr};
}
constexpr SheetSlot f(const std::int32_t* SheetChange::*m) {
    return {nullptr, m, nullptr};
}
constexpr SheetSlot t(const char* SheetChange::*m) {
    return {nullptr, nullptr, m};
}

constexpr SheetSlot kSheetSlots[29] = {
    w(&SheetChange::zoom_level),
    f(&SheetChange::include_selection),
    f(&SheetChange::within_group),
    f(&SheetChange::remove_unselected),
    f(&SheetChange::template_retrieval),
    f(&SheetChange::free_form),
    f(&SheetChange::suppress_missing),
    f(&SheetChange::suppress_zero),
    f(&SheetChange::suppress_underscore),
    f(&SheetChange::adjust_columns),
    f(&SheetChange::sort_rows),
    t(&SheetChange::missing_label),
    f(&SheetChange::update_mode),
    f(&SheetChange::use_aliases),
    w(&SheetChange::indent),
    f(&SheetChange::preserve_retrieve),
    t(&SheetChange::alias_table),
    f(&SheetChange::use_styles),
    t(&SheetChange::noaccess_label),
    w(&SheetChange::carried1),
    w(&SheetChange::carried2),
    f(&SheetChange::preserve_keep),
    f(&SheetChange::preserve_zoom),
    f(&SheetChange::name_and_alias),
    f(&SheetChange::repeat_labels),
    f(&SheetChange::wizard_options),
    f(&SheetChange::formula_fill),
    f(&SheetChange::latest_on),
    t(&SheetChange::latest_member),
};

// A sheet options change record with the values its slots point at.
class SheetChangeRecord {
public:
    // A number into a number slot, cut to the slot's width; a text into a
    // text slot. Slots of the other kind stay unchanged.
    void set_number(std::size_t slot, std::int32_t value) {
        const SheetSlot& s = kSheetSlots[slot];
        if (s.word != nullptr) {
            words_[slot] = static_cast<std::int16_t>(value);
            record_.*s.word = &words_[slot];
        } else if (s.flag != nullptr) {
            flags_[slot] = value;
            record_.*s.flag = &flags_[slot];
        }
    }
    void set_text(std::size_t slot, const char* text) {
        const SheetSlot& s = kSheetSlots[slot];
        if (s.text != nullptr) record_.*s.text = text;
    }
    const SheetChange* get() const { return &record_; }

private:
    SheetChange record_{};
    std::int16_t words_[29] = {};
    std::int32_t flags_[29] = {};
};

// The sheet's current options, read with the script flag as they are
// needed; the first failing read is kept and later reads answer "clear".
class SheetOptions {
public:
    SheetOptions(AddinObject& o, const char* sheet) : o_(o), sheet_(sheet) {}
    bool set(std::uint16_t item) {
        if (failure_ != 0) return false;
        if (const auto it = read_.find(item); it != read_.end()) return it->second != 0;
        std::int32_t value = 0;
        failure_ = call_layer<decltype(cslGetSheetOption)>(
            kMacroGetSheetOption, static_cast<std::uint16_t>(o_.instance_number), sheet_, item,
            static_cast<void*>(&value), static_cast<std::int32_t>(kFromScript));
        if (failure_ != 0) return false;
        read_[item] = value;
        return value != 0;
    }
    std::int32_t failure() const { return failure_; }

private:
    AddinObject& o_;
    const char* sheet_;
    std::map<std::uint16_t, std::int32_t> read_;
    std::int32_t failure_ = 0;
};

std::int32_t set_sheet_options(AddinObject& o, const char* sheet, const SheetChangeRecord& change) {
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

// One slot of the global options change record, by the width of what it
// points at: the message level 16 bits, the others 32 (the two unused
// slots, which the layer never reads, too).
struct GlobalSlot {
    const std::int16_t* GlobalChange::*word;
    const std::int32_t* GlobalChange::*flag;
    const void* GlobalChange::*unused;
};

constexpr GlobalSlot gw(const std::int16_t* GlobalChange::*m) {
    return {m, nullptr, nullptr};
}
constexpr GlobalSlot gf(const std::int32_t* GlobalChange::*m) {
    return {nullptr, m, nullptr};
}
constexpr GlobalSlot gu(const void* GlobalChange::*m) {
    return {nullptr, nullptr, m};
}

constexpr GlobalSlot kGlobalSlots[15] = {
    gf(&GlobalChange::double_click),
    gf(&GlobalChange::retrieve_dblclk),
    gf(&GlobalChange::right_mouse),
    gf(&GlobalChange::redizaroz),
    gu(&GlobalChange::unused4),
    gw(&GlobalChange::message_level),
    gf(&GlobalChange::route_messages),
    gf(&GlobalChange::purge_log),
    gf(&GlobalChange::display_unknowns),
    gf(&GlobalChange::save_prompt),
    gf(&GlobalChange::dataless_nav),
    gu(&GlobalChange::unused11),
    gf(&GlobalChange::persistent_connection),
    gf(&GlobalChange::first_retrieval_option),
    gf(&GlobalChange::second_retrieval_option),
};

// A global options change record with the values its slots point at.
class GlobalChangeRecord {
public:
    void set(std::size_t slot, std::int32_t value) {
        const GlobalSlot& s = kGlobalSlots[slot];
        words_[slot] = static_cast<std::int16_t>(value);
        values_[slot] = value;
        if (s.word != nullptr)
            record_.*s.word = &words_[slot];
        else if (s.flag != nullptr)
            record_.*s.flag = &values_[slot];
        else
            record_.*s.unused = &values_[slot];
    }
    const GlobalChange* get() const { return &record_; }

private:
    GlobalChange record_{};
    std::int16_t words_[15] = {};
    std::int32_t values_[15] = {};
};

std::int32_t set_global_options(AddinObject& o, const GlobalChangeRecord& change) {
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

std::int32_t macro_set_sheet_options(AddinObject& o, const char* sheet, const char* missing_label,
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
    if (sheet_now.failure() != 0) return sheet_now.failure();
    if (conflict) return kOptionConflict;

    SheetChangeRecord change;
    for (std::size_t n = 1; n <= 15; ++n) {
        if (taken(n)) change.set_number(kValueSlots[n - 1], v[n]);
    }
    if (missing_label != nullptr) change.set_text(kMissingLabelSlot, missing_label);
    if (alias_table != nullptr) change.set_text(kAliasTableSlot, alias_table);
    return set_sheet_options(o, sheet, change);
}

std::int32_t macro_set_sheet_opt(AddinObject& o, const char* sheet, std::int16_t item, const char* text,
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
        if (now.failure() != 0) return now.failure();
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

std::int32_t macro_set_global_options(AddinObject& o, const std::int16_t (&values)[11]) {
    // The slot of value n (1 to 11).
    constexpr std::size_t kSlots[11] = {2, 0, 3, 4, 5, 8, 1, 9, 10, 6, 7};
    GlobalChangeRecord change;
    for (std::size_t n = 1; n <= 11; ++n) change.set(kSlots[n - 1], global_value(n, values[n - 1]));
    return set_global_options(o, change);
}

std::int32_t macro_set_global_option(AddinObject& o, std::int16_t item, std::int16_t value) {
    // The slot of item n (1 to 11).
    constexpr std::size_t kSlots[11] = {2, 0, 3, 4, 5, 8, 6, 7, 1, 9, 10};
    if (item < 1 || item > 11) return 1;
    const auto n = static_cast<std::size_t>(item);
    GlobalChangeRecord change;
    change.set(kSlots[n - 1], global_value(n, value));
    return set_global_options(o, change);
}

}  // namespace cvn::lotus32
