// The thirty macro functions: thin shells that take the script's
// application object, map the arguments onto one layer call with the
// script flag (0x1000, no dialogs) and the range flags, and answer the
// layer's result. The bodies that read results back live beside them.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "cvnsheet.h"
#include "engine_guard.hpp"
#include "layer.hpp"
#include "macro_functions.hpp"
#include "macro_support.hpp"

namespace cvn::lotus32 {

namespace {

// What the layer writes a sheet option, a style attribute or a currency
// setting into: the largest is a text of up to 257 bytes.
constexpr std::size_t kLayerBuffer = 260;
// The most of a currency setting handed to a script.
constexpr std::size_t kCurrencyLimit = 256;

// Every export runs here, under the add-in's guard: no add-in object or an
// invalid application does nothing and answers refused; otherwise the
// application becomes the object's reference and the body runs. Memory
// running out answers -13, anything else thrown 1; an engine error passes
// on to the engine's trap.
constexpr cvn::GuardCodes kMacroCodes{-13, 1};

// Body takes the add-in object by reference and answers a Status, which the guard turns into the
// number the script receives. The refused value is an argument because the exports differ: the two
// global option setters pass 1, the others 0. On a refusal the body never starts, so output
// arguments keep what the script put in them.
template <class Body>
std::int32_t run_macro(LsxObjectRef app, std::int32_t refused, Body&& body) {
    // The lambda names Status as its return type because its paths answer different things:
    // refused is a plain number, the body's result already a Status.
    return engine_guarded(kMacroCodes, [&]() -> Status {
        AddinObject* o = extension().addin;
        // Both tests come before the object is touched. An invalid application therefore leaves
        // the reference stored by an earlier call in place.
        if (o == nullptr || !valid(app)) return refused;
        // The reference is stored before the body runs, so the body and the helpers it calls
        // already find the current script's application in the object. It is not put back
        // afterwards and stays until a later call replaces it.
        o->application = app;
        return body(*o);
    });
}

// The layer calls take the instance as 16 bits, so the object's number is cut to its low 16 bits
// here, in one place for the exports of this file.
std::uint16_t inst(const AddinObject& o) {
    return static_cast<std::uint16_t>(o.instance_number);
}

// The navigation calls that take a range and a selection record.
using SelectionCall = std::int32_t(std::uint16_t, const char*, const CslRange*, const CslRange*,
                                   std::uint32_t);

// Shared body of mKeepOnly, mRemoveOnly, mZoomOut and mPivot, which differ only in the ordinal and
// in the second range that mPivot alone passes. It resolves the sheet range first, then builds the
// selection record, and calls the layer only when both succeeded; the first failure is the answer.
Status with_selection(AddinObject& o, std::uint16_t ordinal, const char* sheet, const LsxRange* range,
                      const LsxRange* first, const LsxRange* second = nullptr) {
    // script_range fills both the record and the range flag, and the flag must reach the layer
    // together with the record it belongs to.
    CslRange r{};
    std::uint32_t flag = 0;
    if (const Status rc = script_range(o, sheet, range, r, flag); !rc.ok()) return rc;
    // The block is a local of this function so that the pointer from get() stays valid for the
    // whole layer call. Moving it into a narrower scope would leave the layer with a dangling
    // record.
    SelectionBlock selection;
    if (const Status rc = selection.make(first, second); !rc.ok()) return rc;
    return call_layer<SelectionCall>(ordinal, inst(o), sheet, &r, selection.get(), kFromScript | flag);
}

// The items the layer writes as 16 bits.
bool word_sheet_item(std::int16_t item) {
    // mGetSheetOptionInt asks this after the layer call to choose between a 16-bit and a 32-bit
    // read of the buffer. An item missing from the list is read at 32 bits, so a new 16-bit item
    // has to be added here.
    return item == 1 || item == 5 || item == 29 || item == 30;
}
// mGetGlobalOption compares its item with this to pick the width of the variable the layer writes
// into.
constexpr std::int16_t kMessageLevelItem = 5;

// A decimal text's value as atol reads it (leading blanks, a sign, digits
// up to the first other character), held to 32 bits.
std::int32_t decimal_value(const char* text) {
    // Reading at 64 bits first lets the two tests below see values beyond 32 bits instead of a
    // wrapped number. For example "3000000000" becomes 2147483647, " -12pt" becomes -12, and a
    // text without digits becomes 0. The text must not be null; mSetStyle checks that before
    // calling.
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

}  // namespace cvn::lotus32

using cvn::Status;
using namespace cvn::lotus32;

// Each assertion ties one export to the function type the engine's header gives for it. A changed
// parameter or result type then stops the build here, instead of letting the engine call the
// function with a mismatched argument list.
static_assert(std::is_same_v<decltype(&mCell), LsxFnCell>);
static_assert(std::is_same_v<decltype(&mSetMenu), LsxFnSetMenu>);
static_assert(std::is_same_v<decltype(&mGetCurrency), LsxFnGetCurrency>);
static_assert(std::is_same_v<decltype(&mSetCurrency), LsxFnSetCurrency>);
static_assert(std::is_same_v<decltype(&mRetrieve), LsxFnRetrieve>);
static_assert(std::is_same_v<decltype(&mGetMemberInfo), LsxFnGetMemberInfo>);
static_assert(std::is_same_v<decltype(&mGetDataPoint), LsxFnGetDataPoint>);
static_assert(std::is_same_v<decltype(&mGetStyleInt), LsxFnGetStyleInt>);
static_assert(std::is_same_v<decltype(&mGetStyleStr), LsxFnGetStyleStr>);
static_assert(std::is_same_v<decltype(&mKeepOnly), LsxFnKeepOnly>);
static_assert(std::is_same_v<decltype(&mRemoveOnly), LsxFnRemoveOnly>);
static_assert(std::is_same_v<decltype(&mZoomIn), LsxFnZoomIn>);
static_assert(std::is_same_v<decltype(&mZoomOut), LsxFnZoomOut>);
static_assert(std::is_same_v<decltype(&mPivot), LsxFnPivot>);
static_assert(std::is_same_v<decltype(&mRedizAroz), LsxFnRedizAroz>);
static_assert(std::is_same_v<decltype(&mGetSheetOptionStr), LsxFnGetSheetOptionStr>);
static_assert(std::is_same_v<decltype(&mGetSheetOptionInt), LsxFnGetSheetOptionInt>);
static_assert(std::is_same_v<decltype(&mSetSheetOptions), LsxFnSetSheetOptions>);
static_assert(std::is_same_v<decltype(&mSetSheetOpt), LsxFnSetSheetOpt>);
static_assert(std::is_same_v<decltype(&mGetGlobalOption), LsxFnGetGlobalOption>);
static_assert(std::is_same_v<decltype(&mSetGlobalOptions), LsxFnSetGlobalOptions>);
static_assert(std::is_same_v<decltype(&mSetGlobalOption), LsxFnSetGlobalOption>);
static_assert(std::is_same_v<decltype(&mCascade), LsxFnCascade>);
static_assert(std::is_same_v<decltype(&mUnlock), LsxFnUnlock>);
static_assert(std::is_same_v<decltype(&mSend), LsxFnSend>);
static_assert(std::is_same_v<decltype(&mCalculate), LsxFnCalculate>);
static_assert(std::is_same_v<decltype(&mCancelCalc), LsxFnCancelCalc>);
static_assert(std::is_same_v<decltype(&mConnect), LsxFnConnect>);
static_assert(std::is_same_v<decltype(&mDisconnect), LsxFnDisconnect>);
static_assert(std::is_same_v<decltype(&mSetStyle), LsxFnSetStyle>);

// ---- cell values and member lists ----

extern "C" std::int32_t mCell(LsxObjectRef app, const char* sheet, char* text, std::int16_t* kind,
                              std::int16_t size, const LsxMemberNames* names) {
    return run_macro(app, 0,
                     [&](AddinObject& o) -> Status { return macro_cell(o, sheet, text, kind, size, names); });
}

extern "C" std::int32_t mGetMemberInfo(LsxObjectRef app, const char* sheet, const char* member,
                                       std::int16_t action, std::int16_t aliases,
                                       const LsxRange* destination) {
    // The add-in object is the only thing run_macro supplies; the remaining arguments are captured
    // by reference, which holds because the body finishes before this function returns.
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        return macro_member_info(o, sheet, member, action, aliases, destination);
    });
}

extern "C" std::int32_t mGetDataPoint(LsxObjectRef app, const char* sheet, const LsxRange* cell,
                                      const LsxRange* range, std::int16_t aliases,
                                      const LsxRange* destination) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        return macro_data_point(o, sheet, cell, range, aliases, destination);
    });
}

// ---- the menu's application reference ----

extern "C" std::int32_t mSetMenu(LsxObjectRef app) {
    // The body has nothing left to do, since run_macro has already stored the application by the
    // time it runs. The answer is 0 whether the reference was stored or refused.
    return run_macro(app, 0, [](AddinObject&) -> Status { return 0; });
}

// ---- retrieval and navigation ----

extern "C" std::int32_t mRetrieve(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                  std::int16_t lock) {
    // Unlike the navigation exports this one needs no selection, so it resolves the range itself
    // and adds a mode bit to the flags.
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        CslRange r{};
        std::uint32_t flag = 0;
        if (const Status rc = script_range(o, sheet, range, r, flag); !rc.ok()) return rc;
        // Exactly one of the three mode bits is set: lock 2 gives 0x2, lock 3 gives 0x4, and every
        // other value, including 0 and negatives, gives 0x1. With lock 3 the layer receives
        // 0x1000, the range flag and 0x4 combined.
        const std::uint32_t mode = lock == 2 ? 0x2u : lock == 3 ? 0x4u : 0x1u;
        return call_layer<decltype(cslRetrieve)>(kMacroRetrieve, inst(o), sheet, &r,
                                                 kFromScript | flag | mode);
    });
}

extern "C" std::int32_t mKeepOnly(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                  const LsxRange* selection) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // The second range is left out and defaults to null, so the record is made from the
        // selection alone.
        return with_selection(o, kMacroKeepOnly, sheet, range, selection);
    });
}

extern "C" std::int32_t mRemoveOnly(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                    const LsxRange* selection) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        return with_selection(o, kMacroRemoveOnly, sheet, range, selection);
    });
}

extern "C" std::int32_t mZoomIn(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                const LsxRange* selection, std::int32_t level, std::int16_t across) {
    // This export cannot use with_selection because its layer call has an extra 16-bit argument
    // between the selection and the flags. The order of steps is the same: range, selection, call.
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        CslRange r{};
        std::uint32_t flag = 0;
        if (const Status rc = script_range(o, sheet, range, r, flag); !rc.ok()) return rc;
        SelectionBlock sel;
        if (const Status rc = sel.make(selection); !rc.ok()) return rc;
        // The low half of level and the direction are added into one number: 0x80 when across is
        // nonzero, 0x100 when it is 0. Level 2 gives 0x82 across and 0x102 otherwise. The sum is
        // cut to 16 bits when it is passed on.
        const std::uint32_t zoom =
            (static_cast<std::uint32_t>(level) & 0xFFFFu) + (across != 0 ? 0x80u : 0x100u);
        return call_layer<decltype(cslZoomIn)>(kMacroZoomIn, inst(o), sheet, &r, sel.get(),
                                               static_cast<std::uint16_t>(zoom), kFromScript | flag);
    });
}

extern "C" std::int32_t mZoomOut(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                 const LsxRange* selection) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        return with_selection(o, kMacroZoomOut, sheet, range, selection);
    });
}

extern "C" std::int32_t mPivot(LsxObjectRef app, const char* sheet, const LsxRange* range,
                               const LsxRange* start, const LsxRange* end) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // Here both ranges go into the selection record, start as the first and end as the second,
        // so their order matters.
        return with_selection(o, kMacroPivot, sheet, range, start, end);
    });
}

extern "C" std::int32_t mRedizAroz(LsxObjectRef app, const char* sheet, const LsxRange* range) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // The range is converted by range_record, which answers a record and no status. There is
        // no early return here, and no range flag to merge into the script flag below.
        const CslRange r = range_record(range);
        return call_layer<decltype(cslRedizAroz)>(kMacroRedizAroz, inst(o), sheet, &r, kFromScript);
    });
}

extern "C" std::int32_t mCascade(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                 const LsxRange* selection, const char* path, const char* prefix,
                                 const char* suffix, std::int32_t level, std::int16_t open, std::int16_t copy,
                                 std::int16_t overwrite, std::int32_t list_file) {
    // The range and the selection are resolved before any flag is built, so a failure in either
    // one returns without the layer having seen the path or the switches.
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        CslRange r{};
        std::uint32_t flag = 0;
        if (const Status rc = script_range(o, sheet, range, r, flag); !rc.ok()) return rc;
        SelectionBlock sel;
        if (const Status rc = sel.make(selection); !rc.ok()) return rc;
        // The three switches become bits beside the script and range flags. The open switch works
        // in reverse: its bit 0x800 is set when open is 0. With open 1, copy 1 and overwrite 0 the
        // result is 0x1400 plus the range flag; with all three 0 it is 0x1800 plus the range flag.
        std::uint32_t flags = kFromScript | flag;
        if (open == 0) flags |= 0x800;
        if (copy != 0) flags |= 0x400;
        if (overwrite != 0) flags |= 0x200;
        // Both level and list_file arrive as 32-bit numbers, but only their low 16 bits reach the
        // layer. The flags are built unsigned and cast because this call takes them as a signed
        // number.
        return call_layer<decltype(cslCascadeEx)>(kMacroCascadeEx, inst(o), sheet, &r, sel.get(), path,
                                                  prefix, suffix, static_cast<std::int32_t>(flags),
                                                  static_cast<std::uint16_t>(level), list_file & 0xFFFF);
    });
}

// ---- locks, updates and calculation ----

extern "C" std::int32_t mUnlock(LsxObjectRef app, const char* sheet) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        return call_layer<decltype(cslUnlock)>(kMacroUnlock, inst(o), sheet, kFromScript);
    });
}

extern "C" std::int32_t mSend(LsxObjectRef app, const char* sheet, const LsxRange* range) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // As in mRedizAroz the range is converted without a status and without a range flag. The
        // layer call therefore always receives the fixed flags 0x1001.
        const CslRange r = range_record(range);
        return call_layer<decltype(cslUpdate)>(kMacroUpdate, inst(o), sheet, &r, kFromScript | 0x1u);
    });
}

extern "C" std::int32_t mCalculate(LsxObjectRef app, const char* sheet, const char* script,
                                   std::int16_t synchronous) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // An empty script name runs the default calculation.
        const char* name = script != nullptr && script[0] != '\0' ? script : nullptr;
        // The layer's argument has the opposite sense of the script's: synchronous 0 is passed as
        // 1, and any nonzero value as 0.
        return call_layer<decltype(cslCalculate)>(kMacroCalculate, inst(o), sheet, name,
                                                  std::int32_t{synchronous == 0 ? 1 : 0}, kFromScript);
    });
}

extern "C" std::int32_t mCancelCalc(LsxObjectRef app, const char* sheet) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        return call_layer<decltype(cslCancelCalc)>(kMacroCancelCalc, inst(o), sheet, kFromScript);
    });
}

// ---- connections ----

extern "C" std::int32_t mConnect(LsxObjectRef app, const char* sheet, const char* user, const char* password,
                                 const char* server, const char* application, const char* database) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // The five texts are handed on as the script gave them, without copies or checks, so they
        // must stay valid until the layer returns. The layer's own result is the answer.
        return call_layer<decltype(cslConnect)>(kMacroConnect, inst(o), sheet, user, password, server,
                                                application, database, kFromScript);
    });
}

extern "C" std::int32_t mDisconnect(LsxObjectRef app, const char* sheet) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        return call_layer<decltype(cslDisconnect)>(kMacroDisconnect, inst(o), sheet, kFromScript);
    });
}

// ---- currency ----

extern "C" std::int32_t mGetCurrency(LsxObjectRef app, const char* sheet, char* text, std::int16_t size) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // The buffer is zeroed so that it reads as an empty text when the layer writes nothing.
        char buffer[kLayerBuffer] = {};
        const Status rc =
            call_layer<decltype(cslGetCurrency)>(kMacroGetCurrency, inst(o), sheet, buffer, kFromScript);
        // The copy is made whatever rc says, unlike in the other text readers, so a failed call
        // can also change the script's text. The script receives the layer's result unchanged and
        // should look at it before using the text.
        copy_out(buffer_text(buffer, sizeof buffer), text, size, kCurrencyLimit);
        return rc;
    });
}

extern "C" std::int32_t mSetCurrency(LsxObjectRef app, const char* sheet, const char* currency) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // The three numbers between the currency text and the flags are fixed at 0, so a script
        // can set only the text through this function.
        return call_layer<decltype(cslCurrency)>(kMacroCurrency, inst(o), sheet, currency, std::int32_t{0},
                                                 std::int32_t{0}, std::int32_t{0}, kFromScript);
    });
}

// ---- sheet options ----

extern "C" std::int32_t mGetSheetOptionStr(LsxObjectRef app, const char* sheet, std::int16_t item, char* text,
                                           std::int16_t size) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // The layer writes from the second byte on, which leaves 259 bytes for it. The same offset
        // and the reduced size must be used again when the text is read below.
        char buffer[kLayerBuffer] = {};
        const Status rc = call_layer<decltype(cslGetSheetOption)>(
            kMacroGetSheetOption, inst(o), sheet, static_cast<std::uint16_t>(item),
            static_cast<void*>(buffer + 1), static_cast<std::int32_t>(kFromScript));
        // Any failure becomes -1 and the layer's own code is dropped. The script's text is left
        // unchanged in that case, because the copy comes after this test.
        if (!rc.ok()) return -1;
        copy_out(buffer_text(buffer + 1, sizeof buffer - 1), text, size);
        return 0;
    });
}

extern "C" std::int32_t mGetSheetOptionInt(LsxObjectRef app, const char* sheet, std::int16_t item,
                                           std::int32_t* value) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // The null test comes first so that no layer call is made for a result that has nowhere to
        // go.
        if (value == nullptr) return -1;
        // The layer writes texts for the text items: a buffer that holds any
        // item, read at the item's width.
        alignas(std::int32_t) char buffer[kLayerBuffer] = {};
        const Status rc = call_layer<decltype(cslGetSheetOption)>(
            kMacroGetSheetOption, inst(o), sheet, static_cast<std::uint16_t>(item),
            static_cast<void*>(buffer), static_cast<std::int32_t>(kFromScript));
        // Here the layer's code passes through, unlike in mGetSheetOptionStr, and the script's
        // variable keeps its old value.
        if (!rc.ok()) return rc;
        // A 16-bit item goes through a 16-bit variable so that its sign is carried into the 32-bit
        // result: the bytes FF FF become -1. Reading 32 bits straight from the zeroed buffer would
        // give 65535 on a little-endian machine.
        if (word_sheet_item(item)) {
            std::int16_t word = 0;
            std::memcpy(&word, buffer, sizeof word);
            *value = word;
        } else {
            // memcpy reads the number out of a char buffer without breaking the aliasing rules.
            // For a text item this yields the first four bytes of the text as a number.
            std::memcpy(value, buffer, sizeof *value);
        }
        return 0;
    });
}

extern "C" std::int32_t mSetSheetOptions(LsxObjectRef app, const char* sheet, const char* missing_label,
                                         const char* alias_table, const std::int16_t* options) {
    // The options pointer may be null, which means no values; otherwise the callee reads fifteen
    // of them. Only values above 0 are changed, and a null text leaves its setting alone.
    // Conflicts are checked before the layer is asked to change anything.
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        return macro_set_sheet_options(o, sheet, missing_label, alias_table, options);
    });
}

extern "C" std::int32_t mSetSheetOpt(LsxObjectRef app, const char* sheet, std::int16_t item, const char* text,
                                     std::int16_t number) {
    // The item decides which argument counts: items 9, 14, 19 and 28 take the text, the others the
    // number. The conflict checks run only for a nonzero number, so item 6 with number 1 is
    // refused while option 11 is on, but number 0 goes through.
    return run_macro(
        app, 0, [&](AddinObject& o) -> Status { return macro_set_sheet_opt(o, sheet, item, text, number); });
}

// ---- global options ----

extern "C" std::int32_t mGetGlobalOption(LsxObjectRef app, std::int16_t item) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        std::int32_t value = 0;
        std::int16_t level = 0;
        // The layer writes through an untyped pointer, so the variable behind it must have the
        // item's width. Item 5 is written as 16 bits, the other items as 32, and the return below
        // has to read the same variable that was chosen here.
        void* out = item == kMessageLevelItem ? static_cast<void*>(&level) : static_cast<void*>(&value);
        const Status rc = call_layer<decltype(cslGetGlobalOption)>(kMacroGetGlobalOption, inst(o),
                                                                   static_cast<std::uint16_t>(item), out);
        // The option's value is itself the function's answer, so there is no separate place for
        // the layer's code and every failure becomes -1.
        if (!rc.ok()) return -1;
        return item == kMessageLevelItem ? std::int32_t{level} : value;
    });
}

extern "C" std::int32_t mSetGlobalOptions(LsxObjectRef app, std::int16_t v1, std::int16_t v2, std::int16_t v3,
                                          std::int16_t v4, std::int16_t v5, std::int16_t v6, std::int16_t v7,
                                          std::int16_t v8, std::int16_t v9, std::int16_t v10,
                                          std::int16_t v11) {
    return run_macro(app, 1, [&](AddinObject& o) -> Status {
        // The array gathers the arguments in order, since the callee takes a reference to exactly
        // eleven values. All eleven are written on each call: value 5 as it is, the others as 1
        // when they equal 1 and as 0 otherwise, so -1 switches an option off.
        const std::int16_t values[11] = {v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11};
        return macro_set_global_options(o, values);
    });
}

extern "C" std::int32_t mSetGlobalOption(LsxObjectRef app, std::int16_t item, std::int16_t value) {
    // Items outside 1 to 11 are answered with 1, the same number as a refusal. The item numbers do
    // not follow the argument positions of mSetGlobalOptions: item 9 here sets what v7 sets there.
    return run_macro(app, 1,
                     [&](AddinObject& o) -> Status { return macro_set_global_option(o, item, value); });
}

// ---- styles ----

extern "C" std::int32_t mGetStyleStr(LsxObjectRef app, const char* sheet, std::int32_t style_type,
                                     std::int16_t item, const char* dimension, char* text,
                                     std::int16_t size) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        char buffer[kLayerBuffer] = {};
        // The dimension is passed on only for style type 0; for other types the layer gets null,
        // whatever the script supplied. As in mGetSheetOptionStr the text starts at the second
        // byte of the buffer.
        const Status rc = call_layer<decltype(cslGetStyle)>(
            kMacroGetStyle, inst(o), sheet, static_cast<std::uint16_t>(style_type),
            style_type == 0 ? dimension : nullptr, std::int32_t{item}, static_cast<void*>(buffer + 1),
            kFromScript);
        if (!rc.ok()) return -1;
        copy_out(buffer_text(buffer + 1, sizeof buffer - 1), text, size);
        return 0;
    });
}

extern "C" std::int32_t mGetStyleInt(LsxObjectRef app, const char* sheet, std::int32_t style_type,
                                     std::int16_t item, const char* dimension, std::int32_t* value) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        // A missing variable is answered with 1 here, while mGetSheetOptionInt answers -1.
        if (value == nullptr) return 1;
        // The face name item is a text: a buffer that holds it, read as a
        // number like any other item.
        alignas(std::int32_t) char buffer[kLayerBuffer] = {};
        const Status rc = call_layer<decltype(cslGetStyle)>(
            kMacroGetStyle, inst(o), sheet, static_cast<std::uint16_t>(style_type),
            style_type == 0 ? dimension : nullptr, std::int32_t{item}, static_cast<void*>(buffer),
            kFromScript);
        // The variable is written only after a successful read. The layer's result is then
        // returned either way, so the script sees the original code.
        if (rc.ok()) std::memcpy(value, buffer, sizeof *value);
        return rc;
    });
}

extern "C" std::int32_t mSetStyle(LsxObjectRef app, const char* sheet, std::int32_t style_type,
                                  const char* dimension, std::int16_t item, const char* text) {
    return run_macro(app, 0, [&](AddinObject& o) -> Status {
        constexpr std::int16_t kFaceItem = 2;
        std::int32_t value = 0;
        // The face item passes its text through untouched, null included. Every other item needs a
        // number, so a null text is refused before decimal_value could read it.
        if (item != kFaceItem) {
            if (text == nullptr) return 1;
            value = decimal_value(text);
        }
        // Text and number exclude each other: item 2 sends the text with both numbers 0, while
        // another item with the text "12" sends a null text and 12 twice. The dimension test looks
        // at the low 16 bits of the style type because those are the bits the layer receives.
        return call_layer<decltype(cslSetStyle)>(
            kMacroSetStyle, inst(o), sheet, static_cast<std::uint16_t>(style_type),
            (style_type & 0xFFFF) == 0 ? dimension : nullptr, static_cast<std::uint16_t>(item),
            item == kFaceItem ? text : nullptr, value, value, kFromScript);
    });
}
