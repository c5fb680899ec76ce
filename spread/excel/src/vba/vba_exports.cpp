// The VBA exports of the menu family and of the value family's sheet
// operations, connections, calculation, currency, cell value and menu.
// Each value export looks up the instance, reads its arguments in order
// (the first refusal ends it before the layer is called), calls one layer
// operation with the macro flag and frees what it read on every path.
#include "vba_exports.hpp"

#include <string.h>  // explicit_bzero

#include <cstdio>
#include <cstring>
#include <string>

#include "addin_menu.hpp"
#include "addin_state.hpp"
#include "layer_imports.hpp"
#include "macro_frame.hpp"
#include "option_items.hpp"
#include "sheets.hpp"
#include "step.hpp"
#include "strings.hpp"
#include "vba_readers.hpp"
#include "export_guard.hpp"
#include "mbtext32.h"

namespace cvn::excel {

namespace {

// Takes VARIANT arguments from VBA, turns them into C texts, range records and flag words, and
// passes them with the add-in's instance number to a layer function picked by its ordinal. Export
// bodies run inside guarded or guarded_as; the second lambda of guarded_as turns a status code
// into the export's own return type. An export that reads arguments holds a VbaArgs on its stack,
// so the texts and lists it hands out stay valid until the layer call has returned. The menu
// exports take no arguments and only start a procedure through run_menu.
constexpr std::int32_t kNoInstance = -3;
constexpr std::uint32_t kMacro = CSL_OP_MACRO;
// Both the size of the name array in CvnVCell and the limit that keeps read_members from writing
// past it.
constexpr int kCellMembers = 20;

using RangeOp = std::int32_t(std::uint16_t, const char*, const CslRange*, std::uint32_t);
using SelectionOp = std::int32_t(std::uint16_t, const char*, const CslRange*, const CslRange*, std::uint32_t);
using SheetOp = std::int32_t(std::uint16_t, const char*, std::uint32_t);

// Reads what the state holds and checks nothing, so an export calls lookup_instance first and ends
// when that gives false.
std::uint16_t instance() {
    return state().instance;
}

bool given(const char* text) {
    return text != nullptr && *text != '\0';
}

// Why the layer refused a password change without sending it (its -15),
// shown through the layer's message function at level 4: no new password;
// no server or user, given or kept by the sheet; no old password given
// and none the layer may send: the sheet keeps none, or keeps one only for
// its own server and user, which the call names otherwise.
void explain_refused_password_change(const char* sheet, const char* server, const char* user,
                                     const char* old_password, const char* new_password) {
    constexpr const char* kName = "CvnVLoginSetPassword";
    // Stays 0 when none of the cases below applies; then no message is shown.
    std::uint16_t why = 0;
    // The layer's sizes of the sheet's user, password and server.
    char kept_user[31] = {};
    // Holds a password in clear, so it is wiped before the first return that follows.
    // explicit_bzero is used because a plain memset of an array that is not read again may be
    // optimised away.
    char kept_password[101] = {};
    char kept_server[31] = {};
    // Checked first and without asking the layer, so the kept password is not fetched when the new
    // one is missing.
    if (!given(new_password)) {
        why = kStrNoNewPassword;
    } else {
        using Fn = std::int32_t(std::uint16_t, const char*, char*, char*, char*, char*, char*);
        // A failing call may have filled some of the buffers, so all three are made empty and
        // count as not kept. A call that names no server then ends at kStrNoServerOrUser.
        if (call_layer<Fn>(kOrdGetConnectInfo, instance(), sheet, kept_user, kept_password, kept_server,
                           static_cast<char*>(nullptr), static_cast<char*>(nullptr)) != 0)
            kept_user[0] = kept_password[0] = kept_server[0] = '\0';
        // What the call names wins over what the sheet keeps. Where the call names nothing, the
        // comparisons further down set the kept text against itself and so find no difference.
        const char* named_server = given(server) ? server : kept_server;
        const char* named_user = given(user) ? user : kept_user;
        // Case does not count: a call naming "SRV1" matches a kept "srv1".
        const auto same = [](const char* a, const char* b) {
            return GCStrcmp(0, a, -1, b, -1, GC_CMP_IGNORE_CASE) == 0;
        };
        if (!given(named_server) || !given(named_user)) {
            why = kStrNoServerOrUser;
        } else if (!given(old_password)) {
            // The kept password is of use only for its own pair of server and user. If the sheet
            // keeps one for server A and the call names server B without an old password, the
            // reason is kStrKeptPasswordForOtherServer, even when the user differs as well.
            if (!given(kept_password))
                why = kStrNoKeptPassword;
            else if (!same(named_server, kept_server))
                why = kStrKeptPasswordForOtherServer;
            else if (!same(named_user, kept_user))
                why = kStrKeptPasswordForOtherUser;
        }
    }
    ::explicit_bzero(kept_password, sizeof kept_password);
    // Reached with 0 when server and user are known and an old password was given, or when the
    // kept password fits both of them; the cause then lies elsewhere and nothing is shown.
    if (why == 0) return;
    // The loaded text is itself the format and gets a single char* argument, so the string
    // resource may hold one %s and no other conversion that takes an argument.
    const std::string format = load_string(why);
    if (format.empty()) return;
    // snprintf cuts a longer message to 255 bytes and still ends it with a NUL.
    char text[256];
    std::snprintf(text, sizeof text, format.c_str(), kName);
    layer_message(CSL_BAD_ITEM, 4, text);
}

// A menu-family export: the procedure's result, -3 without instance.
std::int32_t run_menu(std::int32_t (*procedure)()) {
    if (!lookup_instance()) return kNoInstance;
    return procedure();
}

// The sheet, grid range and selection list the selection-family exports
// read first; `args` keeps what the readers hand out.
struct SelectionArgs {
    // sheet and list below point to memory that args looks after, so the whole struct has to stay
    // in scope until the layer call is over.
    VbaArgs args;
    char* sheet = nullptr;
    CslRange range{};
    // Preset before the read because sheet_and_range gets its address; the exports pass on the
    // word as it stands afterwards.
    std::uint32_t flags = kMacro;
    CslRange* list = nullptr;

    // sheet, range and selection (Excel's selection when left out): 0 or
    // the first failing reader's status.
    int read(const VARIANT& sheet_arg, const VARIANT& range_arg, const VARIANT& selection_arg) {
        // The selection is not read once the sheet or the range has failed, so the status returned
        // belongs to the first bad argument.
        const int r = args.sheet_and_range(sheet_arg, range_arg, &sheet, &range, &flags).code();
        return r != 0 ? r : args.area_list(selection_arg, true, kArgSelection, &list).code();
    }
};

// sheet, range and selection, then one of the selection operations.
Status selection_export(std::uint16_t ordinal, const VARIANT& sheet_arg, const VARIANT& range_arg,
                        const VARIANT& selection_arg) {
    if (!lookup_instance()) return kNoInstance;
    SelectionArgs a;
    if (const Status r = a.read(sheet_arg, range_arg, selection_arg); !r.ok()) return r;
    // The layer's answer becomes the export's result unchanged; only the ordinal tells the
    // operations that come through here apart.
    return call_layer<SelectionOp>(ordinal, instance(), static_cast<const char*>(a.sheet),
                                   static_cast<const CslRange*>(&a.range),
                                   static_cast<const CslRange*>(a.list), a.flags);
}

// sheet only, then an operation on the sheet with the macro flag.
Status sheet_export(std::uint16_t ordinal, const VARIANT& sheet_arg) {
    if (!lookup_instance()) return kNoInstance;
    VbaArgs args;
    char* sheet = nullptr;
    if (const Status r = args.sheet(sheet_arg, &sheet, kArgSheetName); !r.ok()) return r;
    return call_layer<SheetOp>(ordinal, instance(), static_cast<const char*>(sheet), kMacro);
}

// A Boolean with its default: go on with *out set, or end with the
// reader's status.
Step flag_arg(const VARIANT& v, bool def, int name_id, bool* out) {
    // The default goes in as 1 or 0, and any non-zero answer counts as true, so VARIANT_TRUE,
    // which is -1, serves as well as 1.
    std::int16_t b = def ? 1 : 0;
    // On a refusal *out is left as it was, and the step carries the status the export has to
    // return.
    if (const Status s = vba_boolean(v, &b, b, true, name_id); !s.ok()) return Step::end(s.code());
    *out = b != 0;
    return Step::go_on();
}

// The text of a counted string up to its length byte or its NUL.
VARIANT counted_string(const unsigned char* counted) {
    // A null pointer gives an empty string, so a cell without text still answers with a string
    // VARIANT.
    if (counted == nullptr) return vba_string("");
    // The length byte is the upper limit and a NUL may end the text sooner: a length of 5 followed
    // by "abc" and a NUL gives n = 3. Nothing behind the counted bytes is read.
    const std::size_t n = ::strnlen(reinterpret_cast<const char*>(counted + 1), counted[0]);
    std::string text(reinterpret_cast<const char*>(counted + 1), n);
    return vba_string(text.c_str());
}

VARIANT label_or(const char* label, const char* fallback) {
    return vba_string(label != nullptr && label[0] != '\0' ? label : fallback);
}

// The member names of CvnVCell: one dimension of VARIANTs, at most twenty
// (more would answer the value of another intersection), each read by the
// member-name reader. kUnusableArray, or -15 for a refused name.
constexpr Status kUnusableArray{-1};
// Names are stored from index 0 whatever the lower bound of the array, so an array 1 To 3 fills
// names[0] to names[2]. Later entries are left as the caller set them. The texts stay with args,
// which must outlive their use.
Status read_members(SAFEARRAY** members, VbaArgs& args, char* names[kCellMembers]) {
    if (members == nullptr || *members == nullptr) return kUnusableArray;
    SAFEARRAY* a = *members;
    VARTYPE vt = 0;
    // The element type has to be VT_VARIANT because the loop below has SafeArrayGetElement write
    // into a VARIANT. An array declared As String holds BSTR elements and is refused here.
    if (SafeArrayGetDim(a) != 1 || hr_failed(SafeArrayGetVartype(a, &vt)) || vt != VT_VARIANT)
        return kUnusableArray;
    std::int32_t lo = 0;
    std::int32_t hi = -1;
    if (hr_failed(SafeArrayGetLBound(a, 1, &lo)) || hr_failed(SafeArrayGetUBound(a, 1, &hi)))
        return kUnusableArray;
    // Widened to 64 bits since the distance between two 32-bit bounds can overflow 32 bits. Bounds
    // 1 To 20 give 20 and pass, 0 To 20 give 21 and are refused. An array without elements has hi
    // one below lo: the count is 0, the loop does not run and the result is a success without
    // names.
    if (static_cast<std::int64_t>(hi) - lo + 1 > kCellMembers) return kUnusableArray;
    int n = 0;
    for (std::int32_t i = lo; i <= hi; ++i) {
        VARIANT element{};
        VariantInit(&element);
        if (hr_failed(SafeArrayGetElement(a, &i, &element))) return kUnusableArray;
        const Status r = args.member_name(element, &names[n], kArgMemberName);
        (void)VariantClear(&element);
        // Looked at only after VariantClear, because SafeArrayGetElement hands out a copy that a
        // return before that point would leak. The reader's own status is replaced by kVbaRefused
        // so that CvnVCell can tell a refused name from an unusable array.
        if (!r.ok()) return kVbaRefused;
        ++n;
    }
    return Status();
}

}  // namespace

}  // namespace cvn::excel

using namespace cvn::excel;

// ---- menu family ----

CVNEXCEL_API int32_t CvnMenuVRetrieve(void) {
    // The menu exports differ only in the procedure whose address they pass; run_menu calls it
    // once the instance has been found, and its return value goes back to VBA.
    return guarded([&]() -> std::int32_t { return run_menu(&fRetrieve); });
}
CVNEXCEL_API int32_t CvnMenuVKeepOnly(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fKeepOnly); });
}
CVNEXCEL_API int32_t CvnMenuVRemoveOnly(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fRemoveOnly); });
}
CVNEXCEL_API int32_t CvnMenuVZoomIn(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fZoomIn); });
}
CVNEXCEL_API int32_t CvnMenuVZoomOut(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fZoomOut); });
}
CVNEXCEL_API int32_t CvnMenuVPivot(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fPivot); });
}
CVNEXCEL_API int32_t CvnMenuVWizard(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fWizard); });
}
CVNEXCEL_API int32_t CvnMenuVRedizAroz(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fRedizAroz); });
}
CVNEXCEL_API int32_t CvnMenuVOptions(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fOptions); });
}
CVNEXCEL_API int32_t CvnMenuVMemberSelection(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fMemberSelect); });
}
CVNEXCEL_API int32_t CvnMenuVCurrencyReport(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fCurrencyReport); });
}
CVNEXCEL_API int32_t CvnMenuVCascade(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fCascade); });
}
CVNEXCEL_API int32_t CvnMenuVRetrieveLock(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fRetrieveLock); });
}
CVNEXCEL_API int32_t CvnMenuVLock(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fLock); });
}
CVNEXCEL_API int32_t CvnMenuVUnlock(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fUnlock); });
}
CVNEXCEL_API int32_t CvnMenuVSend(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fSend); });
}
CVNEXCEL_API int32_t CvnMenuVCalculation(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fCalculate); });
}
CVNEXCEL_API int32_t CvnMenuVConnect(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fConnect); });
}
CVNEXCEL_API int32_t CvnMenuVDisconnect(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fDisconnect); });
}
CVNEXCEL_API int32_t CvnMenuVLinkedObjects(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fLinkedObjs); });
}
CVNEXCEL_API int32_t CvnMenuVDatalessNav(void) {
    return guarded([&]() -> std::int32_t { return run_menu(&fSetDataNav); });
}

// ---- value family: sheet operations ----

CVNEXCEL_API int32_t CvnVRetrieve(VARIANT sheet_arg, VARIANT range_arg, VARIANT lock) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        VbaArgs args;
        char* sheet = nullptr;
        CslRange range{};
        // Starts with the macro flag; sheet_and_range gets the word by address and the lock
        // operation is added to it afterwards.
        std::uint32_t flags = kMacro;
        int r = args.sheet_and_range(sheet_arg, range_arg, &sheet, &range, &flags).code();
        if (r != 0) return r;
        std::int32_t l = 1;
        if ((r = vba_integer(lock, &l, 1, true, kArgLock).code()) != 0) return r;
        // A result of 0 means that the number stands for no operation. It is reported as outside 1
        // to 3 and the layer is not called. Any other result is joined to the flags already
        // collected.
        const std::uint32_t operation = retrieve_lock_operation(l);
        if (operation == 0) return vba_out_of_range(kArgLock, 1, 3);
        flags |= operation;
        return call_layer<RangeOp>(kOrdRetrieve, instance(), static_cast<const char*>(sheet),
                                   static_cast<const CslRange*>(&range), flags);
    });
}

CVNEXCEL_API int32_t CvnVKeepOnly(VARIANT sheet, VARIANT range, VARIANT selection) {
    // KeepOnly, RemoveOnly and ZoomOut share one layer signature and leave all their work to
    // selection_export. ZoomIn needs a level word as well and therefore has a body of its own.
    return guarded([&]() -> cvn::Status { return selection_export(kOrdKeepOnly, sheet, range, selection); });
}

CVNEXCEL_API int32_t CvnVRemoveOnly(VARIANT sheet, VARIANT range, VARIANT selection) {
    return guarded(
        [&]() -> cvn::Status { return selection_export(kOrdRemoveOnly, sheet, range, selection); });
}

CVNEXCEL_API int32_t CvnVZoomOut(VARIANT sheet, VARIANT range, VARIANT selection) {
    return guarded([&]() -> cvn::Status { return selection_export(kOrdZoomOut, sheet, range, selection); });
}

CVNEXCEL_API int32_t CvnVZoomIn(VARIANT sheet_arg, VARIANT range_arg, VARIANT selection, VARIANT level,
                                VARIANT across) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        SelectionArgs a;
        int r = a.read(sheet_arg, range_arg, selection);
        if (r != 0) return r;
        // The level is read after sheet, range and selection, so a bad level is reported only when
        // those three were accepted.
        std::uint16_t lv = 1;
        if ((r = vba_level(level, &lv, kArgLevel).code()) != 0) return r;
        bool zoom_across = false;
        if (const Step f = flag_arg(across, false, kArgAcross, &zoom_across); !f.goes_on()) return f.result();
        // One word carries the level with exactly one of two mode constants added: without across
        // the layer gets CSL_OP_DOUBLE_CLICK, not the bare level. The sum is computed as int,
        // hence the cast back to 16 bits.
        const auto word =
            static_cast<std::uint16_t>(lv + (zoom_across ? CSL_OP_ZOOM_ACROSS : CSL_OP_DOUBLE_CLICK));
        using Fn = std::int32_t(std::uint16_t, const char*, const CslRange*, const CslRange*, std::uint16_t,
                                std::uint32_t);
        return call_layer<Fn>(kOrdZoomIn, instance(), static_cast<const char*>(a.sheet),
                              static_cast<const CslRange*>(&a.range), static_cast<const CslRange*>(a.list),
                              word, a.flags);
    });
}

CVNEXCEL_API int32_t CvnVPivot(VARIANT sheet_arg, VARIANT range_arg, VARIANT start, VARIANT end) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        VbaArgs args;
        char* sheet = nullptr;
        CslRange range{};
        std::uint32_t flags = kMacro;
        int r = args.sheet_and_range(sheet_arg, range_arg, &sheet, &range, &flags).code();
        if (r != 0) return r;
        // The pivot range pair: start, end, then two zero records.
        CslRange pair[4] = {};
        // Start is read before end, so when both are unusable the status is that of start. Only
        // the first two records are filled; the others keep the zeros of the initialiser.
        if ((r = vba_single_range(start, kArgStart, &pair[0]).code()) != 0) return r;
        if ((r = vba_single_range(end, kArgEnd, &pair[1]).code()) != 0) return r;
        // The pair takes the place of the selection list that the other operations with this
        // signature receive.
        return call_layer<SelectionOp>(kOrdPivot, instance(), static_cast<const char*>(sheet),
                                       static_cast<const CslRange*>(&range),
                                       static_cast<const CslRange*>(pair), flags);
    });
}

CVNEXCEL_API int32_t CvnVRedizAroz(VARIANT sheet_arg) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        VbaArgs args;
        char* sheet = nullptr;
        int r = args.sheet(sheet_arg, &sheet, kArgSheetName).code();
        if (r != 0) return r;
        // The export has no range argument, so an empty VARIANT stands in for a left-out one and
        // vba_grid_range finds the range with the sheet name alone.
        VARIANT none = vba_empty();
        CslRange range{};
        // The flags that vba_grid_range reports are not used here: the layer gets kMacro alone,
        // whereas CvnVRetrieve passes on the word its reader has worked on.
        std::uint32_t ignored = 0;
        if ((r = vba_grid_range(none, sheet, kArgRange, &range, &ignored).code()) != 0) return r;
        return call_layer<RangeOp>(kOrdRedizAroz, instance(), static_cast<const char*>(sheet),
                                   static_cast<const CslRange*>(&range), kMacro);
    });
}

CVNEXCEL_API int32_t CvnVCascade(VARIANT sheet_arg, VARIANT range_arg, VARIANT selection, VARIANT path,
                                 VARIANT prefix, VARIANT suffix, VARIANT level, VARIANT open, VARIANT copy,
                                 VARIANT overwrite, VARIANT list_file) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        SelectionArgs a;
        int r = a.read(sheet_arg, range_arg, selection);
        if (r != 0) return r;
        // Left-out texts are empty, as the macro function passes them.
        const VARIANT* texts[3] = {&path, &prefix, &suffix};
        // Kept in step with texts and values: the same index picks the argument, the name used
        // when it is refused, and the place where its text goes.
        const int names[3] = {kArgPath, kArgPrefix, kArgSuffix};
        const char* values[3] = {"", "", ""};
        for (int i = 0; i < 3; ++i) {
            char* t = nullptr;
            if ((r = a.args.text(*texts[i], &t, names[i]).code()) != 0) return r;
            // A null from the reader leaves the empty text in place, so the layer gets a valid
            // pointer for each of the three. The texts themselves stay with a.args.
            if (t != nullptr) values[i] = t;
        }
        std::uint16_t lv = 1;
        if ((r = vba_level(level, &lv, kArgLevel).code()) != 0) return r;
        // These initial values do not decide the defaults: each flag_arg call either sets its
        // variable or ends the export. To change a default, change the second argument of that
        // call.
        bool keep_open = false;
        bool copy_format = true;
        bool replace = true;
        bool list = false;
        if (const Step f = flag_arg(open, false, kArgOpen, &keep_open); !f.goes_on()) return f.result();
        if (const Step f = flag_arg(copy, true, kArgCopy, &copy_format); !f.goes_on()) return f.result();
        if (const Step f = flag_arg(overwrite, true, kArgOverwrite, &replace); !f.goes_on())
            return f.result();
        if (const Step f = flag_arg(list_file, false, kArgListFile, &list); !f.goes_on()) return f.result();
        // This bit is set for the opposite of its argument, unlike the two after it. With open,
        // copy and overwrite all left out, the three bits add 0x800 + 0x400 + 0x200 = 0xE00 to the
        // flags.
        if (!keep_open) a.flags |= 0x800;
        if (copy_format) a.flags |= 0x400;
        if (replace) a.flags |= 0x200;
        using Fn = std::int32_t(std::uint16_t, const char*, const CslRange*, const CslRange*, const char*,
                                const char*, const char*, std::int32_t, std::uint16_t, std::int32_t);
        // The flag word is signed in this signature and comes before the level, the reverse of the
        // order in CvnVZoomIn. The list file choice is no flag bit but an argument of its own, 1
        // or 0.
        return call_layer<Fn>(kOrdCascadeEx, instance(), static_cast<const char*>(a.sheet),
                              static_cast<const CslRange*>(&a.range), static_cast<const CslRange*>(a.list),
                              values[0], values[1], values[2], static_cast<std::int32_t>(a.flags), lv,
                              std::int32_t{list ? 1 : 0});
    });
}

CVNEXCEL_API int32_t CvnVUnlock(VARIANT sheet) {
    // Unlock, CancelCalc and Disconnect need nothing but a sheet, so sheet_export does everything
    // and the ordinal alone differs.
    return guarded([&]() -> cvn::Status { return sheet_export(kOrdUnlock, sheet); });
}

CVNEXCEL_API int32_t CvnVCancelCalc(VARIANT sheet) {
    return guarded([&]() -> cvn::Status { return sheet_export(kOrdCancelCalc, sheet); });
}

CVNEXCEL_API int32_t CvnVDisconnect(VARIANT sheet) {
    return guarded([&]() -> cvn::Status { return sheet_export(kOrdDisconnect, sheet); });
}

CVNEXCEL_API int32_t CvnVSendData(VARIANT sheet_arg, VARIANT range_arg) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        VbaArgs args;
        char* sheet = nullptr;
        CslRange range{};
        // The update is sent with CSL_OP_RETRIEVE beside the macro flag. Both are in the word
        // before sheet_and_range receives its address.
        std::uint32_t flags = kMacro | CSL_OP_RETRIEVE;
        int r = args.sheet_and_range(sheet_arg, range_arg, &sheet, &range, &flags).code();
        if (r != 0) return r;
        return call_layer<RangeOp>(kOrdUpdate, instance(), static_cast<const char*>(sheet),
                                   static_cast<const CslRange*>(&range), flags);
    });
}

CVNEXCEL_API int32_t CvnVCalculate(VARIANT sheet_arg, VARIANT calc_script, VARIANT synchronous) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        VbaArgs args;
        char* sheet = nullptr;
        int r = args.sheet(sheet_arg, &sheet, kArgSheetName).code();
        if (r != 0) return r;
        char* script = nullptr;
        if ((r = args.text(calc_script, &script, kArgCalcScript).code()) != 0) return r;
        bool sync = true;
        if (const Step f = flag_arg(synchronous, true, kArgSynchronous, &sync); !f.goes_on())
            return f.result();
        using Fn = std::int32_t(std::uint16_t, const char*, const char*, std::int32_t, std::uint32_t);
        // An empty script goes down as null, so the layer sees one form for "no script named". The
        // argument after it is the reverse of synchronous: the default True gives 0, and False
        // gives 1.
        return call_layer<Fn>(
            kOrdCalculate, instance(), static_cast<const char*>(sheet),
            static_cast<const char*>(script != nullptr && *script != '\0' ? script : nullptr),
            std::int32_t{sync ? 0 : 1}, kMacro);
    });
}

// ---- connections ----

CVNEXCEL_API int32_t CvnVConnect(VARIANT sheet_arg, VARIANT user, VARIANT password, VARIANT server,
                                 VARIANT application, VARIANT database) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        VbaArgs args;
        char* sheet = nullptr;
        int r = args.sheet(sheet_arg, &sheet, kArgSheetName).code();
        if (r != 0) return r;
        // The order fixes the meaning of the indexes used below: 0 user, 1 password, 2 server, 3
        // application, 4 database. It is also the order in which the layer takes them.
        const VARIANT* in[5] = {&user, &password, &server, &application, &database};
        char* texts[5] = {};
        for (int i = 0; i < 5; ++i) {
            // The password goes through secret, not text. The test is by position, so it has to
            // move along if the list above is reordered.
            const bool password_arg = i == 1;
            const cvn::Status got = password_arg ? args.secret(*in[i], &texts[i], kArgParameter)
                                                 : args.text(*in[i], &texts[i], kArgParameter);
            if ((r = got.code()) != 0) return r;
        }
        using Fn = std::int32_t(std::uint16_t, const char*, const char*, const char*, const char*,
                                const char*, const char*, std::uint32_t);
        // Texts that the readers left null are passed as null, not as empty texts as in
        // CvnVCascade.
        return call_layer<Fn>(kOrdConnect, instance(), static_cast<const char*>(sheet),
                              static_cast<const char*>(texts[0]), static_cast<const char*>(texts[1]),
                              static_cast<const char*>(texts[2]), static_cast<const char*>(texts[3]),
                              static_cast<const char*>(texts[4]), kMacro);
    });
}

CVNEXCEL_API int32_t CvnVLoginSetPassword(VARIANT sheet_arg, VARIANT new_password, VARIANT password,
                                          VARIANT server, VARIANT user) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        VbaArgs args;
        // The sheet is a plain text: left out, the active sheet, or no sheet
        // (without a message) when there is none.
        char* sheet = nullptr;
        int r = args.text(sheet_arg, &sheet, kArgSheetName).code();
        if (r != 0) return r;
        if (sheet == nullptr) {
            LayerText active;
            (void)active_sheet_name(&active);  // none: no sheet, without a message
            // Taken before release, which gives the block up to args; sheet remains a borrowed
            // pointer that lives as long as args. It is null when active_sheet_name found no name.
            sheet = active.get();
            args.keep(active.release());  // freed with the arguments
        }
        // Follows the order of the export's parameters, with both passwords in front, so that the
        // test i < 2 sends exactly those two through secret.
        const VARIANT* in[4] = {&new_password, &password, &server, &user};
        char* texts[4] = {};
        for (int i = 0; i < 4; ++i) {
            const bool password_arg = i < 2;  // the new and the old password
            const cvn::Status got = password_arg ? args.secret(*in[i], &texts[i], kArgParameter)
                                                 : args.text(*in[i], &texts[i], kArgParameter);
            if ((r = got.code()) != 0) return r;
        }
        using Fn =
            std::int32_t(std::uint16_t, const char*, const char*, const char*, const char*, const char*);
        // The layer wants another order than VBA gives: server, user, old password, new password,
        // which are texts[2], texts[3], texts[1] and texts[0]. Swapping the last two would offer
        // the new password as the old one.
        const std::int32_t rc =
            call_layer<Fn>(kOrdLoginSetPassword, instance(), static_cast<const char*>(sheet),
                           static_cast<const char*>(texts[2]), static_cast<const char*>(texts[3]),
                           static_cast<const char*>(texts[1]), static_cast<const char*>(texts[0]));
        // The layer refuses a change it cannot send without a word: the
        // user learns why here.
        if (rc == CSL_BAD_ITEM)
            explain_refused_password_change(sheet, texts[2], texts[3], texts[1], texts[0]);
        // The explanation only shows a message; VBA still receives the layer's own status,
        // CSL_BAD_ITEM included.
        return rc;
    });
}

CVNEXCEL_API intptr_t CvnVGetHctxFromSheet(VARIANT sheet_arg) {
    return guarded_as<intptr_t>(
        [&]() -> intptr_t {
            // Each failure, be it a missing instance, a refused sheet or a layer status, is folded
            // into 0, because the result is the handle itself and leaves no room for a status.
            if (!lookup_instance()) return 0;
            VbaArgs args;
            char* sheet = nullptr;
            if (args.sheet(sheet_arg, &sheet, kArgSheetName).code() != 0) return 0;
            CVN_HCTX context = nullptr;
            using Fn = std::int32_t(std::uint16_t, const char*, CVN_HCTX*);
            if (call_layer<Fn>(kOrdGetHctxFromSheet, instance(), static_cast<const char*>(sheet), &context) !=
                0)
                return 0;
            // The handle travels as an integer as wide as a pointer, so the VBA declaration needs
            // a type of that width; a 32-bit Long would cut it in a 64-bit host.
            return reinterpret_cast<intptr_t>(context);
        },
        [](std::int32_t) noexcept { return intptr_t{0}; });
}

CVNEXCEL_API int32_t CvnVRestoreLastConnection(VARIANT sheet_arg) {
    return guarded([&]() -> std::int32_t {
        // Answers 0 here, not kNoInstance as CvnVConnect does, so a 0 from this export does not
        // prove that the layer was called.
        if (!lookup_instance()) return 0;
        VbaArgs args;
        char* sheet = nullptr;
        const int r = args.sheet(sheet_arg, &sheet, kArgSheetName).code();
        if (r != 0) return r;
        using Fn = std::int32_t(std::uint16_t, const char*);
        return call_layer<Fn>(kOrdRestoreLastConnection, instance(), static_cast<const char*>(sheet));
    });
}

// ---- currency ----

CVNEXCEL_API VARIANT CvnVGetCurrency(VARIANT sheet_arg) {
    return guarded_as<VARIANT>(
        [&]() -> VARIANT {
            if (!lookup_instance()) return vba_i4(kNoInstance);
            VbaArgs args;
            char* sheet = nullptr;
            const int r = args.sheet(sheet_arg, &sheet, kArgSheetName).code();
            if (r != 0) return vba_i4(r);
            unsigned char* buffer = value_text();
            // Cleared in full so that nothing from an earlier use of the buffer can follow the
            // text the layer writes.
            std::memset(buffer, 0, kValueTextBytes);
            using Fn = std::int32_t(std::uint16_t, const char*, char*, std::uint32_t);
            // The layer writes from the second byte on, which leaves the first one free, and the
            // result is read from the same place.
            const std::int32_t status =
                call_layer<Fn>(kOrdGetCurrency, instance(), static_cast<const char*>(sheet),
                               reinterpret_cast<char*>(buffer + 1), kMacro);
            // A failure comes back as a whole number and a success as a string, so the caller
            // tells them apart by the type of the VARIANT.
            if (status != 0) return vba_i4(status);
            // Sets a NUL in the last byte, so reading the text ends inside the buffer even if the
            // layer filled it to the end.
            buffer[kValueTextBytes - 1] = '\0';
            return vba_string(reinterpret_cast<const char*>(buffer + 1));
        },
        [](std::int32_t code) noexcept { return vba_i4(code); });
}

CVNEXCEL_API int32_t CvnVSetCurrency(VARIANT sheet_arg, VARIANT currency) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        VbaArgs args;
        char* sheet = nullptr;
        int r = args.sheet(sheet_arg, &sheet, kArgSheetName).code();
        if (r != 0) return r;
        char* setting = nullptr;
        if ((r = args.text(currency, &setting, kArgCurrency).code()) != 0) return r;
        using Fn = std::int32_t(std::uint16_t, const char*, const char*, std::int32_t, std::int32_t,
                                std::int32_t, std::uint32_t);
        // A left-out currency goes down as an empty text, not as null; CvnVCalculate does the
        // reverse and turns an empty script into null.
        return call_layer<Fn>(kOrdCurrency, instance(), static_cast<const char*>(sheet),
                              static_cast<const char*>(setting != nullptr ? setting : ""), std::int32_t{0},
                              std::int32_t{0}, std::int32_t{0}, kMacro);
    });
}

// ---- cell value ----

CVNEXCEL_API VARIANT CvnVCell(VARIANT sheet_arg, SAFEARRAY** members) {
    return guarded_as<VARIANT>(
        [&]() -> VARIANT {
            // Failures found in this body are answered with an error text in the VARIANT, not with
            // a status number; only a code that reaches the second lambda comes back as a number.
            if (!lookup_instance()) return vba_error_text(kStrErrorNA);
            VbaArgs args;
            char* sheet = nullptr;
            if (args.sheet(sheet_arg, &sheet, kArgSheetName).code() != 0) return vba_error_text(kStrErrorNA);
            // Starts as all nulls, so the entries that read_members does not fill are null when
            // layer_cell gets the array.
            char* m[kCellMembers] = {};
            const cvn::Status r = read_members(members, args, m);
            // Tested before the general failure, which would catch this status too: an array that
            // cannot be used gives the text kStrErrorNA, a refused member name kStrErrorValue.
            if (r == kUnusableArray) return vba_error_text(kStrErrorNA);
            if (!r.ok()) return vba_error_text(kStrErrorValue);
            // Zeroed because release_cell also runs when layer_cell fails and must then find
            // defined contents.
            CslCell cell{};
            char* missing = nullptr;
            char* noaccess = nullptr;
            const std::int32_t status = layer_cell(sheet, &cell, &missing, &noaccess, m);
            if (status != 0) {
                release_cell(cell);
                // The sign of the status picks the text: -3 gives kStrErrorNA, 3 gives
                // kStrErrorValue.
                return vba_error_text(status < 0 ? kStrErrorNA : kStrErrorValue);
            }
            // Remains empty for a cell type that the switch does not list, so such a cell gives an
            // Empty value and no error text.
            VARIANT out = vba_empty();
            switch (cell.type) {
                case CSL_CELL_STRING:
                case CSL_CELL_GRID_TEXT:
                    out = counted_string(cell.value.counted);
                    break;
                case CSL_CELL_F_STRING:
                    // For the F types the value lies behind the block pointer, while the plain
                    // string and number types are read from other members of the value.
                    out = counted_string(static_cast<const unsigned char*>(cell.value.block));
                    break;
                case CSL_CELL_NUMBER:
                    out = vba_double(cell.value.number);
                    break;
                case CSL_CELL_F_NUMBER: {
                    double d = 0;
                    // memcpy reads the double without relying on the alignment or the declared
                    // type of the block. Without a block the answer is 0.
                    if (cell.value.block != nullptr) std::memcpy(&d, cell.value.block, sizeof d);
                    out = vba_double(d);
                    break;
                }
                case CSL_CELL_ZERO:
                case CSL_CELL_F_ZERO:
                    // Zero cells answer with an integer 0, not a Double, so VarType in VBA differs
                    // from that of a number cell.
                    out = vba_i4(0);
                    break;
                case CSL_CELL_MISSING:
                case CSL_CELL_F_MISSING:
                    // The label that layer_cell handed out is used when it has any text; the fixed
                    // one covers null and empty.
                    out = label_or(missing, "#Missing");
                    break;
                case CSL_CELL_NOACCESS:
                case CSL_CELL_F_NOACCESS:
                    out = label_or(noaccess, "#NoAccess");
                    break;
                default:
                    break;
            }
            // Done only after the switch, since the branches read through pointers held in the
            // cell.
            release_cell(cell);
            return out;
        },
        [](std::int32_t code) noexcept { return vba_i4(code); });
}

// ---- menu ----

CVNEXCEL_API int32_t CvnVSetMenu(int32_t set_menu) {
    return guarded([&]() -> cvn::Status {
        if (!lookup_instance()) return kNoInstance;
        // Taking the menu away needs no sheet, so the active sheet is not asked and no message can
        // appear about it.
        if (set_menu == 0) return set_menu_step(false, nullptr);
        // The active sheet is asked first; without one the steps go on with no
        // sheet name.
        LayerText sheet;
        // Every end of the step comes here, also the one for an empty name or for lack of memory,
        // and shows the same code and text.
        if (!active_sheet_name(&sheet).goes_on())
            layer_message(kNoActiveSheet, 4, load_string(kStrNoActiveSheet).c_str());
        // sheet.get() is null after a failed step. The name belongs to the local LayerText and
        // lasts until set_menu_step has returned.
        return set_menu_step(true, sheet.get());
    });
}

CVNEXCEL_API int32_t CvnVest(void) {
    // Answers 0 without looking up the instance or calling the layer.
    return guarded([&]() -> std::int32_t { return 0; });
}
