// The macro functions that read and set the layer's global options and a
// sheet's options: one option by item number, or several at once by
// argument, translated through the item tables into the layer's change
// records. Combinations the sheet's current options forbid are refused with
// their message before anything changes.
#include <cstdint>
#include <cstring>
#include <memory>

#include "addin_state.hpp"
#include "conversions.hpp"
#include "cvnexcel.h"
#include "layer_imports.hpp"
#include "macro_frame.hpp"
#include "option_items.hpp"
#include "option_support.hpp"
#include "export_guard.hpp"

namespace cvn::excel {

namespace {

// Carries option values from worksheet arguments to the layer and back. A setter finds the item's
// row, reads the argument into a local holder of the width its kind calls for, puts the holder's
// address into the row's slot and makes one layer call with the finished record. Slots hold
// addresses, so the holders must stay alive and in place until that call returns. Getters go the
// other way, from the layer's value to a cell value. The sheet setters also ask the layer whether
// a blocking option is on, and an early return from a setter leaves the options unchanged.
constexpr std::uint32_t kMacro = CSL_OP_MACRO;

std::uint16_t instance() {
    return state().instance;
}

}  // namespace

std::int32_t set_global(const GlobalChange& change) {
    // Slots that were not set go through as null pointers, which leaves their options as they are.
    const CslGlobalOptionsChange record = change.record();
    return call_layer<SetGlobalFn>(kOrdSetGlobalOptions, instance(),
                                   static_cast<const CslGlobalOptionsChange*>(&record));
}

std::int32_t set_sheet(const char* sheet, const SheetChange& change) {
    // Unlike the global call, the sheet call names its sheet and carries the macro flag.
    const CslSheetOptionsChange record = change.record();
    return call_layer<SetSheetFn>(kOrdSetSheetOptions, instance(), sheet,
                                  static_cast<const CslSheetOptionsChange*>(&record),
                                  static_cast<std::int32_t>(kMacro));
}

// A Boolean sheet option of the sheet as the layer has it now; the layer's
// status.
Status sheet_flag(const char* sheet, int item, bool* on) {
    // The flag comes back true only for a successful read of exactly 1. A failed read also gives
    // false, so callers must test the status before they use the flag.
    std::int32_t value = 0;
    const Status status =
        call_layer<GetSheetFn>(kOrdGetSheetOption, instance(), sheet, static_cast<std::uint16_t>(item),
                               static_cast<void*>(&value), static_cast<std::int32_t>(kMacro));
    *on = status.ok() && value == 1;
    return status;
}

// The refusal rule of an item: 0 when the change may go on, the layer's
// status when a read fails, or -38 after the rule's message.
Status refusal_check(const char* sheet, const SheetOptionItem& s) {
    // The rule does not look at the new value: while item 11 is on, giving item 7 as FALSE is
    // refused as well.
    if (s.refusal == 0) return Status();
    // Blockers are read in table order and the first one that is on decides. For item 11 with 6
    // off and 7 on, the loop passes 6, stops at 7, shows message 655 and returns -38.
    for (std::uint16_t blocker : s.blocked_by) {
        if (blocker == 0) continue;
        bool on = false;
        // A failed read must end the check, since its false flag would otherwise count as a
        // blocker that is off.
        if (const Status status = sheet_flag(sheet, blocker, &on); !status.ok()) return status;
        if (on) {
            show_message(s.refusal);
            return kCombinationRefused;
        }
    }
    return Status();
}

namespace {

// Text arguments are given back through the layer's own free function, so a plain delete must not
// take its place.
struct LayerBlock {
    void operator()(char* p) const { layer_free(p); }
};
using Text = std::unique_ptr<char, LayerBlock>;

// The option of CvnSetSheetOption, by the item's kind, into its holder: go
// on when taken, else end with the function's number result.
struct SheetHolders {
    // Only the member that fits the item's kind is filled: word for a level or number, flag for a
    // Boolean, text for a text. holder_of makes the same choice when the address goes into the
    // record.
    std::int16_t word = 0;
    std::int32_t flag = 0;
    Text text;
};

// Some setters return the reader's answer to the sheet unchanged, so its code for a left-out
// argument has to equal the -2 of these functions.
static_assert(ArgRead::kLeftOutAnswer == kArgumentLeftOut);

// Messages here name the general option argument, because the caller picks the item by number and
// not by a named parameter.
Step sheet_option_value(const SheetOptionItem& s, const XlValue* option, SheetHolders& h) {
    switch (s.kind) {
        case OptionKind::Level:
            return read_item(option, &h.word, 1, false, kArgOption).step_if_taken();
        case OptionKind::Number: {
            int n = 0;
            if (const Step r = whole_arg(option, 0, false, kArgOption, &n).step_if_taken(); !r.goes_on())
                return r;
            // For indent, with bounds 1 to 3, a 4 shows the message and ends with -15, while 3.7
            // has been truncated to 3 and passes. A value beyond 16 bits arrives as -32769 and
            // fails the same test.
            if (n < s.low || n > s.high) {
                show_out_of_range(kArgOption, s.low, s.high);
                return Step::end(kArgumentRefused);
            }
            h.word = static_cast<std::int16_t>(n);
            return Step::go_on();
        }
        case OptionKind::Boolean: {
            std::int16_t b = 0;
            if (const Step r = read_bool(option, &b, 0, false, kArgOption).step_if_taken(); !r.goes_on())
                return r;
            // The reader fills 16 bits but the record's Boolean slots point at 32, so the value is
            // widened into its own holder as 0 or 1.
            h.flag = b != 0 ? 1 : 0;
            return Step::go_on();
        }
        case OptionKind::Text: {
            char* t = nullptr;
            const ArgRead r = read_text(option, &t, false, kArgOption);
            // Ownership is taken before the result is looked at, so a block handed over by a
            // failing read is freed too.
            h.text.reset(t);
            return r.step_if_taken();
        }
        default:
            // Reached for kinds None and Carried; mSetSheetOpt has already turned away items 20,
            // 29 and 30, which have those kinds.
            return Step::end(kArgumentRefused);
    }
}

}  // namespace

}  // namespace cvn::excel

using namespace cvn::excel;

CVNEXCEL_API XlValue* mGetGlobalOption(XlValue* item_arg) {
    // Static because the macro returns a pointer that the caller reads after this function has
    // ended.
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        int item = 0;
        if (const Step r = whole_arg(item_arg, 0, true, kArgItem, &item).step_if_taken(); !r.goes_on())
            return f.fail(r);
        const GlobalOptionItem* g = global_option_item(item);
        if (g == nullptr) {
            show_out_of_range(kArgItem, kGlobalItemFirst, kGlobalItemLast);
            return f.error(XLE_NUM);
        }
        // The holder starts at 0 and a failing read is answered as its status,
        // so an unknown instance never shows a value the layer did not set.
        std::int32_t value = 0;
        const std::int32_t status =
            call_layer<GetGlobalFn>(kOrdGetGlobalOption, instance(), g->item, static_cast<void*>(&value));
        if (status != 0) return f.number(status);
        if (g->kind == OptionKind::Number) {
            // A number option is 16 bits wide, so only the first two bytes of the 32-bit holder
            // are taken; the copy also keeps the sign.
            std::int16_t word = 0;
            std::memcpy(&word, &value, sizeof word);
            return f.number(word);
        }
        // For an inverted item such as enableANX the layer's 0 is shown as TRUE and a nonzero
        // value as FALSE.
        return f.boolean(g->inverted ? value == 0 : value != 0);
    });
}

CVNEXCEL_API XlValue* mSetGlobalOptions(XlValue* rt_mouse, XlValue* dbl_click, XlValue* rediz_aroz,
                                        XlValue* mbr_select, XlValue* mess_level, XlValue* disp_unknowns,
                                        XlValue* create_log, XlValue* purge_log, XlValue* enable_anx,
                                        XlValue* display_save_dialog, XlValue* enable_dataless_nav) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        // The array is indexed by item minus one, so its order has to stay that of the item
        // numbers.
        const XlValue* args[kGlobalItemLast] = {
            rt_mouse,   dbl_click, rediz_aroz, mbr_select,          mess_level,         disp_unknowns,
            create_log, purge_log, enable_anx, display_save_dialog, enable_dataless_nav};
        GlobalChange change;
        // Each Boolean needs a holder of its own, because the record keeps addresses until the
        // single call at the end; one shared variable would give every option the last value read.
        // One level is enough, as item 5 is the only number in the table.
        std::int32_t flags[kGlobalItemLast] = {};
        std::int16_t level = 0;
        for (const GlobalOptionItem& g : kGlobalOptionItems) {
            const XlValue* v = args[g.item - 1];
            if (g.kind == OptionKind::Number) {
                int n = 0;
                const ArgRead r = whole_arg(v, 0, false, kArgMessageLevel, &n);
                // A left-out argument leaves its slot null, so that option keeps its current
                // setting.
                if (r.was_defaulted()) continue;
                if (r.has_failed()) return f.fail(r.answer());
                if (n < g.low || n > g.high) {
                    show_out_of_range(kArgMessageLevel, g.low, g.high);
                    return f.error(XLE_NUM);
                }
                level = static_cast<std::int16_t>(n);
                change.set(g.slot, &level);
                continue;
            }
            std::int16_t b = 0;
            const ArgRead r = read_bool(v, &b, 0, false, kArgOption);
            if (r.was_defaulted()) continue;
            if (r.has_failed()) return f.fail(r.answer());
            std::int32_t& holder = flags[g.item - 1];
            // The comparison flips the value for inverted items: enableANX given as TRUE stores 0,
            // while rtMouse given as TRUE stores 1.
            holder = (b != 0) != g.inverted ? 1 : 0;
            change.set(g.slot, &holder);
        }
        // These three are added whatever was given, so a call with all arguments left out still
        // sends a record.
        for (const FixedGlobalSlot& s : kFixedGlobalSlots) change.set(s.slot, &s.value);
        return f.number(set_global(change));
    });
}

CVNEXCEL_API XlValue* mSetGlobalOpt(XlValue* item_arg, XlValue* option) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        int item = 0;
        // This function answers failures as plain numbers, where mSetGlobalOptions goes through
        // the frame's fail and error results. An uncalculated argument gives a null return in
        // place of a number.
        if (const ArgRead r = whole_arg(item_arg, 0, true, kArgItem, &item); !r.was_taken())
            return r.uncalculated() ? nullptr : f.number(r.answer());
        const GlobalOptionItem* g = global_option_item(item);
        if (g == nullptr) {
            show_out_of_range(kArgItem, kGlobalItemFirst, kGlobalItemLast);
            return f.number(kArgumentRefused);
        }
        GlobalChange change;
        std::int16_t level = 0;
        std::int32_t flag = 0;
        ArgRead r = ArgRead::taken();
        if (g->kind == OptionKind::Number) {
            int n = 0;
            r = whole_arg(option, 0, false, kArgOption, &n);
            // The range is tested only for a value that was taken; after a failed or left-out read
            // n is still 0, and a range message would hide the real answer.
            if (r.was_taken() && (n < g->low || n > g->high)) {
                show_out_of_range(kArgOption, g->low, g->high);
                return f.number(kArgumentRefused);
            }
            level = static_cast<std::int16_t>(n);
            change.set(g->slot, &level);
        } else {
            std::int16_t b = 0;
            r = read_bool(option, &b, 0, false, kArgOption);
            flag = (b != 0) != g->inverted ? 1 : 0;
            change.set(g->slot, &flag);
        }
        // The slot is already filled here even if the read failed, so this test must stay ahead of
        // set_global. A left-out option ends here with its code instead of setting a default.
        if (!r.was_taken()) return r.uncalculated() ? nullptr : f.number(r.answer());
        return f.number(set_global(change));
    });
}

CVNEXCEL_API XlValue* mGetSheetOption(XlValue* sheet_name, XlValue* item_arg) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        char* sheet = nullptr;
        if (const Step r = f.sheet_arg(sheet_name, &sheet); !r.goes_on()) return f.fail(r);
        int item = 0;
        if (const Step r = whole_arg(item_arg, 0, true, kArgItem, &item).step_if_taken(); !r.goes_on())
            return f.fail(r);
        const SheetOptionItem* s = sheet_option_item(item);
        if (s == nullptr) {
            show_out_of_range(kArgItem, kSheetItemFirst, kSheetItemSetLast);
            return f.error(XLE_NUM);
        }
        const auto get = [&](void* holder) {
            return call_layer<GetSheetFn>(kOrdGetSheetOption, instance(), static_cast<const char*>(sheet),
                                          s->item, holder, static_cast<std::int32_t>(kMacro));
        };
        switch (s->kind) {
            case OptionKind::Text: {
                const std::int32_t status = get(value_text_target());
                // The text result is built only after a successful read, since the layer writes
                // the text into the shared target first.
                return status != 0 ? f.number(status) : f.value_text_result();
            }
            case OptionKind::Boolean: {
                std::int32_t value = 0;
                const std::int32_t status = get(&value);
                return status != 0 ? f.number(status) : f.boolean(value != 0);
            }
            default: {
                // Levels, numbers and the read-only items 29 and 30 are 16 bits wide and share
                // this path. The value and a failing status both come back as numbers.
                std::int16_t word = 0;
                const std::int32_t status = get(&word);
                return f.number(status != 0 ? status : word);
            }
        }
    });
}

CVNEXCEL_API XlValue* mSetSheetOpt(XlValue* sheet_name, XlValue* item_arg, XlValue* option) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        // Every failure comes back as a number.
        char* sheet = nullptr;
        // A step that ended with 0 has no failure code to show and is answered with a null return.
        if (const Step s = f.sheet_arg(sheet_name, &sheet); !s.goes_on())
            return s.result() == 0 ? nullptr : f.number(s.result());
        int item = 0;
        if (const ArgRead r = whole_arg(item_arg, 0, true, kArgItem, &item); !r.was_taken())
            return r.uncalculated() ? nullptr : f.number(r.answer());
        // This test has to come before the lookup below, whose pointer is dereferenced without a
        // null check.
        if (!sheet_item_settable(item)) {
            show_out_of_range(kArgItem, kSheetItemFirst, kSheetItemSetLast);
            return f.number(kArgumentRefused);
        }
        const SheetOptionItem& s = *sheet_option_item(item);
        // The blockers are checked before the option argument is read, so a blocked item answers
        // -38 even when its option is missing or malformed.
        if (const cvn::Status refused = refusal_check(sheet, s); !refused.ok())
            return f.number(refused.code());
        SheetHolders holders;
        if (const Step r = sheet_option_value(s, option, holders); !r.goes_on())
            return r.result() == 0 ? nullptr : f.number(r.result());
        SheetChange change;
        // The record borrows the address of the word or flag, or the text pointer itself; holders
        // owns them and goes out of scope only after set_sheet has returned.
        change.set(s.slot, holder_of(s, holders.word, holders.flag, holders.text.get()));
        return f.number(set_sheet(sheet, change));
    });
}

CVNEXCEL_API XlValue* mSetSheetOptions(XlValue* sheet_name, XlValue* dr_level, XlValue* inc_sel,
                                       XlValue* sel_only, XlValue* only_mode, XlValue* indent,
                                       XlValue* sup_miss, XlValue* sup_zero, XlValue* sup_under,
                                       XlValue* miss_alias, XlValue* update_mode, XlValue* pre_forms,
                                       XlValue* adjust_cols, XlValue* auto_sort, XlValue* aliases,
                                       XlValue* alias_tab, XlValue* temp_retrieve, XlValue* v2x) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        char* sheet = nullptr;
        if (const Step r = f.sheet_arg(sheet_name, &sheet); !r.goes_on()) return f.fail(r);
        // Entry i belongs to the item at index i of kSheetOptionsArgumentItems, so autoSort stands
        // ahead of aliases here as item 17 does there.
        const XlValue* args[kSheetOptionsArgumentItems.size()] = {
            dr_level,  inc_sel,   sel_only,   only_mode,     indent,    sup_miss,
            sup_zero,  sup_under, miss_alias, update_mode,   pre_forms, adjust_cols,
            auto_sort, aliases,   alias_tab,  temp_retrieve, v2x};
        SheetChange change;
        // One set of holders per argument, declared outside the loop so that the addresses in the
        // record stay valid up to set_sheet.
        SheetHolders holders[kSheetOptionsArgumentItems.size()];
        // Indexed by item number, with one extra entry so that the highest item fits without
        // subtracting one.
        bool given_true[kSheetItemLast + 1] = {};
        // After adjustCols a failing argument no longer stops the reading: the
        // first failure is answered once every argument has been read.
        Step late_failure = Step::go_on();
        for (std::size_t i = 0; i < kSheetOptionsArgumentItems.size(); ++i) {
            const SheetOptionItem& s = *sheet_option_item(kSheetOptionsArgumentItems[i]);
            SheetHolders& h = holders[i];
            const XlValue* v = args[i];
            bool given = false;
            ArgRead r = ArgRead::taken();
            switch (s.kind) {
                case OptionKind::Level:
                    r = read_item(v, &h.word, 1, false, s.message_name);
                    break;
                case OptionKind::Number: {
                    int n = 0;
                    r = whole_arg(v, 0, false, s.message_name, &n);
                    if (r.was_taken() && (n < s.low || n > s.high)) {
                        show_out_of_range(s.message_name, s.low, s.high);
                        // The range failure is turned into a failed read so that it takes the same
                        // path as other failures below. An indent of 5 thus shows its message and,
                        // at index 4, stops the call at once.
                        r = ArgRead::failed(kOutOfRange);
                    }
                    h.word = static_cast<std::int16_t>(n);
                    break;
                }
                case OptionKind::Text: {
                    char* t = nullptr;
                    r = read_text(v, &t, false, s.message_name);
                    h.text.reset(t);
                    break;
                }
                default: {
                    std::int16_t b = 0;
                    r = read_bool(v, &b, 0, false, s.message_name);
                    h.flag = b != 0 ? 1 : 0;
                    break;
                }
            }
            // An uncalculated argument ends the call at once at any position, even when an earlier
            // failure is waiting to be answered.
            if (r.uncalculated()) return nullptr;
            if (r.was_taken()) {
                given = true;
                change.set(s.slot, holder_of(s, h.word, h.flag, h.text.get()));
                // Only a Boolean given as TRUE is noted, for the check of combinations within this
                // one call after the loop.
                given_true[s.item] = s.kind == OptionKind::Boolean && h.flag == 1;
            } else if (r.has_failed()) {
                // Index 11 is adjustCols, the twelfth argument; a change to the argument order has
                // to move this bound with it.
                if (i <= 11) return f.error(r.answer());  // up to adjustCols
                // Only the first late failure is kept; with both autoSort and aliasTab bad, the
                // answer is autoSort's.
                if (late_failure.goes_on()) late_failure = Step::end(r.answer());
            }
            // Checks against the sheet's current options: item 22 after
            // onlyMode whether or not it was given, the others after their
            // argument when it was given. A failing read answers its status and
            // nothing is applied.
            if (s.refusal != 0 && (given || s.item == CSL_SOPT_REMOVE_UNSELECTED)) {
                const cvn::Status status = refusal_check(sheet, s);
                // A refused combination comes back as an error result, while a failing layer read
                // comes back as its status number.
                if (status == kCombinationRefused) return f.error(kCombinationRefused);
                if (!status.ok()) return f.number(status.code());
            }
        }
        // The rules in the loop see only what the layer holds now, not the other arguments of this
        // call. With these options all off on the sheet, supZero and preForms both given as TRUE
        // pass the loop and are refused here with -38.
        if (given_true[CSL_SOPT_PRESERVE_RETRIEVE] &&
            (given_true[CSL_SOPT_SUPPRESS_ZERO] || given_true[CSL_SOPT_SUPPRESS_MISSING])) {
            show_message(kMsgSuppressionBlocked);
            return f.error(kCombinationRefused);
        }
        // Judged after the combination check, so a forbidden combination is answered ahead of a
        // late bad argument.
        if (!late_failure.goes_on()) return f.error(late_failure.result());
        return f.number(set_sheet(sheet, change));
    });
}
