// The VBA exports of the value family that read and set options and cell
// styles and that hand out member lists: global and sheet options by item,
// one style attribute, the members related to a member or behind one data
// cell as arrays of BSTRs, and the exports that take those arrays back.
#include <cstring>

#include "addin_state.hpp"
#include "command_frame.hpp"
#include "cvn/winui/window.hpp"
#include "layer_imports.hpp"
#include "macro_frame.hpp"
#include "option_items.hpp"
#include "option_support.hpp"
#include "strings.hpp"
#include "vba_exports.hpp"
#include "vba_readers.hpp"
#include "export_guard.hpp"

namespace cvn::excel {

namespace {

// Every int32_t export in this file gives this answer when lookup_instance() fails. The VARIANT
// exports answer "#N/A" instead, or a 16-bit -1 from the two list exports.
constexpr std::int32_t kNoInstance = -3;
constexpr std::uint32_t kMacro = CSL_OP_MACRO;
constexpr int kActionFirst = 1;
constexpr int kActionLast = 9;
// The style types the scripts take: 0 names a dimension, 1 to 11 none.
constexpr int kVbaStyleTypeLast = 11;
// The bounds message 622 names for a refused style type.
constexpr int kStyleTypeShownLast = 8;

// Each export calls lookup_instance() and leaves on failure before any path reaches this read, and
// a new caller has to keep that order.
std::uint16_t instance() {
    return state().instance;
}

VARIANT num_error() {
    return vba_error_text(kStrErrorNum);
}

// A layer's name list as the list exports answer it: the status as a
// 32-bit integer when it failed or the list is empty, else the array, or
// the 16-bit -13 when the array cannot be made. The names are freed.
VARIANT name_list(std::int32_t status, unsigned char** names, std::int32_t count) {
    // The status goes in first, so a successful call with no names answers a 32-bit 0. Callers
    // have to test the VARIANT's type before they index it: status 0 with three names gives an
    // array, status 0 with none gives the number 0.
    VARIANT out = vba_i4(status);
    if (status == 0 && count > 0 && !vba_name_array(names, count, &out)) out = vba_i2(-13);
    // Runs for a failed status and an empty list as well, so both callers start with a null
    // pointer and a zero count in case the layer writes neither.
    free_names(names, count);
    return out;
}

// The free exports: an array of BSTRs cleared, -15 for anything else.
std::int32_t free_list(VARIANT* list) {
    // Comes before the pointer test, so without an instance even a null pointer is answered with
    // -3 and not -15.
    if (!lookup_instance()) return kNoInstance;
    // The type must match exactly: an array of VARIANTs (0x200C) or an array passed by reference
    // is refused and left untouched. A successful VariantClear sets the type to VT_EMPTY, so
    // freeing the same VARIANT a second time gives -15.
    if (list == nullptr || list->vt != (VT_ARRAY | VT_BSTR)) return kVbaRefused;
    (void)VariantClear(list);
    return 0;
}

// styleType and, for type 0, dimName (a left-out name stays null): 0, a
// reader's status, or kTypeRefused after message 622 for a type outside 0
// to 11.
constexpr Status kTypeRefused{1};

// Shared by the style getter and setter. The result 1 is internal and means that the message has
// been shown; each caller turns it into its own answer, "#NUM!" in the getter and -15 in the
// setter, so it must not be handed on to VBA.
Status style_target(VbaArgs& args, const VARIANT& type_arg, const VARIANT& dim_arg, std::int32_t* type,
                    char** dimension) {
    *dimension = nullptr;
    if (Status s = vba_integer(type_arg, type, 0, false, kArgStyleType); !s.ok()) return s;
    // Type 11 passes and type 12 is refused. Both callers narrow the type to 16 bits without a
    // further test and depend on this check.
    if (*type < kStyleDimension || *type > kVbaStyleTypeLast) {
        (void)vba_out_of_range(kArgItem, kStyleDimension, kStyleTypeShownLast);
        return kTypeRefused;
    }
    // dim_arg is read for type 0 alone. For types 1 to 11 whatever was passed there is ignored and
    // the layer gets a null name.
    if (*type == kStyleDimension) return args.text(dim_arg, dimension, kArgDimensionName);
    return Status();
}

// The option of one sheet item into its holder; left out: a Boolean or
// number is refused, a text leaves its slot null. 0 or -15.
struct SheetHolders {
    // One field is filled according to the item's kind and the others keep their zero or null. The
    // object has to outlive the set_sheet call that uses the holders.
    std::int16_t word = 0;
    std::int32_t flag = 0;
    char* text = nullptr;
};

// Leaves the choice of field to the item's kind; set_sheet_option then passes all three to
// holder_of, which gets the same item to choose by.
Status sheet_option_value(VbaArgs& args, const SheetOptionItem& s, const VARIANT& option, SheetHolders& h) {
    switch (s.kind) {
        case OptionKind::Level:
        case OptionKind::Number: {
            std::int32_t n = 0;
            if (Status r = vba_integer(option, &n, 0, false, kArgOption); !r.ok()) return r;
            // The range is tested on the 32-bit number, before the cast. Narrowed first, 65537
            // would become 1 and could pass as a valid setting.
            if (n < s.low || n > s.high) return vba_out_of_range(kArgOption, s.low, s.high);
            h.word = static_cast<std::int16_t>(n);
            return Status();
        }
        case OptionKind::Text:
            return args.text(option, &h.text, kArgOption);
        case OptionKind::Boolean: {
            std::int16_t b = 0;
            const Status r = vba_boolean(option, &b, 0, false, kArgOption);
            // VBA's True arrives as -1 and is stored as 1. The flag is written even when the
            // reader failed, which does no harm because the caller leaves on that status before
            // using it.
            h.flag = b != 0 ? 1 : 0;
            return r;
        }
        default:
            return kVbaRefused;
    }
}

// Does the work of CvnVSetSheetOption between the two focus changes. As a separate function it can
// return early at any step and the export still gives the focus back.
Status set_sheet_option(const VARIANT& sheet_arg, const VARIANT& item_arg, const VARIANT& option) {
    VbaArgs args;
    char* sheet = nullptr;
    if (const Status r = args.sheet(sheet_arg, &sheet, kArgSheetName); !r.ok()) return r;
    std::int32_t item = 0;
    if (const Status r = vba_integer(item_arg, &item, 0, false, kArgItem); !r.ok()) return r;
    // Guards the next line, which dereferences the table entry without a null test, so the
    // settable range must stay within the items the table knows.
    if (!sheet_item_settable(item)) return vba_out_of_range(kArgOption, kSheetItemFirst, kSheetItemSetLast);
    const SheetOptionItem& s = *sheet_option_item(item);
    // Asked before the option is read, so a change the sheet refuses is answered with that status
    // even when the option value is out of range too.
    if (const Status refused = refusal_check(sheet, s); !refused.ok()) return refused;
    SheetHolders holders;
    if (const Status v = sheet_option_value(args, s, option, holders); !v.ok()) return v;
    SheetChange change;
    change.set(s.slot, holder_of(s, holders.word, holders.flag, holders.text));
    return set_sheet(sheet, change);
}

}  // namespace

}  // namespace cvn::excel

using namespace cvn::excel;

// ---- global options ----

CVNEXCEL_API VARIANT CvnVGetGlobalOption(int32_t item) {
    // The second function turns a code from the guard into a 32-bit integer VARIANT, so a script
    // can get a number here as well as a Boolean or an error text.
    return guarded_as<VARIANT>(
        [&]() -> VARIANT {
            if (!lookup_instance()) return vba_error_text(kStrErrorNA);
            const GlobalOptionItem* g = global_option_item(item);
            if (g == nullptr) {
                (void)vba_out_of_range(kArgItem, kGlobalItemFirst, kGlobalItemLast);
                return num_error();
            }
            // The layer writes the message level as 16 bits, the others as 32.
            std::int32_t value = 0;
            // The holder is zeroed and wide enough for either width the layer writes. A failure of
            // any kind becomes "#NUM!", so the layer's own code is not passed on.
            if (call_layer<GetGlobalFn>(kOrdGetGlobalOption, instance(), g->item,
                                        static_cast<void*>(&value)) != 0)
                return num_error();
            if (g->kind == OptionKind::Number) {
                std::int16_t word = 0;
                // Takes just the two bytes the layer wrote, and the signed word is then widened.
                // Reading the whole 32-bit value would lose the sign of a negative level.
                std::memcpy(&word, &value, sizeof word);
                return vba_i4(word);
            }
            // For an inverted item a stored 0 reads as True and a stored 1 as False;
            // CvnVSetGlobalOption applies the same inversion when writing.
            return vba_bool(g->inverted ? value == 0 : value != 0);
        },
        [](std::int32_t code) noexcept { return vba_i4(code); });
}

CVNEXCEL_API int32_t CvnVSetGlobalOption(int32_t item, VARIANT option) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        const GlobalOptionItem* g = global_option_item(item);
        if (g == nullptr) return vba_out_of_range(kArgOption, kGlobalItemFirst, kGlobalItemLast);
        GlobalChange change;
        // Both holders are declared outside the branches because the change is given their
        // addresses; they must still exist when set_global runs.
        std::int16_t level = 0;
        std::int32_t flag = 0;
        if (g->kind == OptionKind::Number) {
            std::int32_t n = 0;
            const int r = vba_integer(option, &n, 0, false, kArgOption).code();
            if (r != 0) return r;
            if (n < g->low || n > g->high) return vba_out_of_range(kArgOption, g->low, g->high);
            level = static_cast<std::int16_t>(n);
            change.set(g->slot, &level);
        } else {
            std::int16_t b = 0;
            const int r = vba_boolean(option, &b, 0, false, kArgOption).code();
            if (r != 0) return r;
            // The comparison flips the value for inverted items. True (-1) gives 1 for a normal
            // item and 0 for an inverted one; False gives 0 and 1.
            flag = (b != 0) != g->inverted ? 1 : 0;
            change.set(g->slot, &flag);
        }
        return set_global(change);
    });
}

// ---- sheet options ----

CVNEXCEL_API VARIANT CvnVGetSheetOption(VARIANT sheet_arg, VARIANT item_arg) {
    return guarded_as<VARIANT>(
        [&]() -> VARIANT {
            if (!lookup_instance()) return vba_error_text(kStrErrorNA);
            VbaArgs args;
            char* sheet = nullptr;
            // A refused sheet or item argument answers an empty VARIANT, which a script can tell
            // apart from the "#NUM!" of an unknown item or a failed read.
            if (args.sheet(sheet_arg, &sheet, kArgSheetName).code() != 0) return vba_empty();
            std::int32_t item = 0;
            if (vba_integer(item_arg, &item, 0, false, kArgItem).code() != 0) return vba_empty();
            // Items 29 and 30 are not offered here.
            if (!sheet_item_settable(item)) {
                (void)vba_out_of_range(kArgItem, kSheetItemFirst, kSheetItemSetLast);
                return num_error();
            }
            const SheetOptionItem& s = *sheet_option_item(item);
            // The holder is untyped, so each case below has to pass storage of the width the layer
            // writes for that kind: the text buffer, 32 bits for a Boolean, 16 bits for the rest.
            const auto get = [&](void* holder) {
                return call_layer<GetSheetFn>(kOrdGetSheetOption, instance(), static_cast<const char*>(sheet),
                                              s.item, holder, static_cast<std::int32_t>(kMacro));
            };
            switch (s.kind) {
                case OptionKind::Text: {
                    // This buffer is shared between calls. The layer writes from the second byte
                    // on and the text is read from there too; with the last byte forced to zero,
                    // at most kValueTextBytes - 2 characters are returned.
                    unsigned char* buffer = value_text();
                    std::memset(buffer, 0, kValueTextBytes);
                    // A failing read leaves no text to give: the buffer would hold
                    // whatever an earlier call left there.
                    if (get(buffer + 1) != 0) return num_error();
                    buffer[kValueTextBytes - 1] = '\0';
                    return vba_string(reinterpret_cast<const char*>(buffer + 1));
                }
                case OptionKind::Boolean: {
                    std::int32_t value = 0;
                    return get(&value) != 0 ? num_error() : vba_bool(value);
                }
                default: {
                    std::int16_t word = 0;
                    return get(&word) != 0 ? num_error() : vba_i4(word);
                }
            }
        },
        [](std::int32_t code) noexcept { return vba_i4(code); });
}

CVNEXCEL_API int32_t CvnVSetSheetOption(VARIANT sheet, VARIANT item, VARIANT option) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        // The focus goes to the sheet window for the change and back to the
        // window that had it, whatever the outcome.
        const cvn::winui::Hwnd back = focus_sheet_window();
        const std::int32_t result = set_sheet_option(sheet, item, option).code();
        // The earlier window may have been destroyed during the change, or there may have been
        // none, so it is checked before it gets the focus.
        if (back != nullptr && cvn::winui::is_window(back)) (void)cvn::winui::set_focus(back);
        return result;
    });
}

// ---- styles ----

CVNEXCEL_API VARIANT CvnVGetStyle(VARIANT sheet_arg, VARIANT style_type, VARIANT dim_name, int32_t item) {
    return guarded_as<VARIANT>(
        [&]() -> VARIANT {
            if (!lookup_instance()) return vba_error_text(kStrErrorNA);
            VbaArgs args;
            char* sheet = nullptr;
            if (args.sheet(sheet_arg, &sheet, kArgSheetName).code() != 0) return vba_empty();
            std::int32_t type = 0;
            char* dimension = nullptr;
            const cvn::Status r = style_target(args, style_type, dim_name, &type, &dimension);
            // Tested ahead of the general failure check, which would otherwise return the internal
            // 1 as if it were a status.
            if (r == kTypeRefused) return num_error();
            if (!r.ok()) return vba_i4(r.code());
            const StyleItem* attribute = style_item(item);
            if (attribute == nullptr) {
                (void)vba_out_of_range(kArgItem, kStyleItemFirst, kStyleItemLast);
                return num_error();
            }
            const auto get = [&](void* holder) {
                return call_layer<GetStyleFn>(kOrdGetStyle, instance(), static_cast<const char*>(sheet),
                                              static_cast<std::uint16_t>(type),
                                              static_cast<const char*>(dimension),
                                              static_cast<std::int32_t>(attribute->item), holder, kMacro);
            };
            if (attribute->kind == OptionKind::Text) {
                unsigned char* buffer = value_text();
                std::memset(buffer, 0, kValueTextBytes);
                const std::int32_t status = get(buffer + 1);
                // Unlike the global and sheet option getters, a layer failure is answered here
                // with its status as an integer, not with "#NUM!".
                if (status != 0) return vba_i4(status);
                buffer[kValueTextBytes - 1] = '\0';
                return vba_string(reinterpret_cast<const char*>(buffer + 1));
            }
            // The style store writes a 32-bit value for every attribute but the
            // font name.
            std::int32_t value = 0;
            const std::int32_t status = get(&value);
            if (status != 0) return vba_i4(status);
            return attribute->kind == OptionKind::Number ? vba_i4(value) : vba_bool(value);
        },
        [](std::int32_t code) noexcept { return vba_i4(code); });
}

CVNEXCEL_API int32_t CvnVSetStyle(VARIANT sheet_arg, VARIANT style_type, VARIANT dim_name, int32_t item,
                                  VARIANT option) {
    return guarded([&]() -> std::int32_t {
        if (!lookup_instance()) return kNoInstance;
        VbaArgs args;
        char* sheet = nullptr;
        int r = args.sheet(sheet_arg, &sheet, kArgSheetName).code();
        if (r != 0) return r;
        std::int32_t type = 0;
        char* dimension = nullptr;
        // The internal 1 becomes -15 here, because the message has already been shown and a script
        // should see an ordinary refusal.
        if (const cvn::Status t = style_target(args, style_type, dim_name, &type, &dimension); !t.ok())
            return t == kTypeRefused ? kVbaRefused : t.code();
        const StyleItem* attribute = style_item(item);
        if (attribute == nullptr) return vba_out_of_range(kArgItem, kStyleItemFirst, kStyleItemLast);
        // All three holders go to the layer in one call, but only the one for the attribute's kind
        // is filled. The others arrive as null or 0, and the item number tells which attribute is
        // meant.
        char* font = nullptr;
        std::int32_t number = 0;
        std::int16_t flag = 0;
        switch (attribute->kind) {
            case OptionKind::Text:
                r = args.text(option, &font, attribute->message_name).code();
                break;
            case OptionKind::Number:
                r = vba_integer(option, &number, 0, false, attribute->message_name).code();
                // The colours are taken as they come; the font size is checked.
                if (r == 0 && attribute->item == 3 && (number < attribute->low || number > attribute->high)) {
                    show_out_of_range(attribute->message_name, attribute->low, attribute->high,
                                      kMsgStyleOutOfRange);
                    r = kVbaRefused;
                }
                break;
            default:
                r = vba_boolean(option, &flag, 0, false, kArgOption).code();
                break;
        }
        // The one exit for a refused option of any kind; past this point the holders are valid and
        // the layer may be called.
        if (r != 0) return r;
        return call_layer<SetStyleFn>(
            kOrdSetStyle, instance(), static_cast<const char*>(sheet), static_cast<std::uint16_t>(type),
            static_cast<const char*>(dimension), static_cast<std::uint16_t>(attribute->item),
            static_cast<const char*>(font), number, static_cast<std::int32_t>(flag != 0 ? 1 : 0), kMacro);
    });
}

// ---- member lists ----

CVNEXCEL_API VARIANT CvnVGetMemberInfo(VARIANT sheet_arg, VARIANT mbr_name, VARIANT action_arg,
                                       VARIANT aliases_arg) {
    return guarded_as<VARIANT>(
        [&]() -> VARIANT {
            if (!lookup_instance()) return vba_i2(-1);
            VbaArgs args;
            char* sheet = nullptr;
            int r = args.sheet(sheet_arg, &sheet, kArgSheetName).code();
            if (r != 0) return vba_i4(r);
            char* member = nullptr;
            if ((r = args.text(mbr_name, &member, kArgMemberName).code()) != 0) return vba_i4(r);
            // A left-out name can come back as null with a successful status, so the pointer is
            // tested before the first character. Both cases get the same message and a 16-bit -15.
            if (member == nullptr || *member == '\0') {
                show_message(kMsgMemberRequired);
                return vba_i2(kVbaRefused);
            }
            std::int32_t action = 1;
            // Passing 1 and true makes the argument optional with action 1 as its default. A
            // reader failure is reported as a 16-bit -15 whatever its own code was, while sheet
            // and member failures keep theirs as 32 bits.
            if ((r = vba_integer(action_arg, &action, 1, true, kArgAction).code()) != 0)
                return vba_i2(kVbaRefused);
            // Checked before the action is narrowed to 16 bits for the layer; 0 and 10 are
            // refused, 1 and 9 pass.
            if (action < kActionFirst || action > kActionLast)
                return vba_i2(
                    static_cast<std::int16_t>(vba_out_of_range(kArgAction, kActionFirst, kActionLast)));
            std::int16_t aliases = 0;
            if ((r = vba_boolean(aliases_arg, &aliases, 0, true, kArgAliases).code()) != 0)
                return vba_i2(kVbaRefused);
            // The count is 32 bits wide here but 16 bits in CvnVGetDataPoint. The layer writes
            // through the pointer, so each width has to match its function type.
            std::int32_t count = 0;
            unsigned char** names = nullptr;
            const std::int32_t status = call_layer<MemberInfoFn>(
                kOrdMemberInfo, instance(), static_cast<const char*>(sheet), static_cast<const char*>(member),
                static_cast<std::int32_t>(aliases != 0 ? 1 : 0), static_cast<std::uint16_t>(action), &count,
                &names);
            return name_list(status, names, count);
        },
        [](std::int32_t code) noexcept { return vba_i4(code); });
}

CVNEXCEL_API VARIANT CvnVGetDataPoint(VARIANT sheet_arg, VARIANT cell_arg, VARIANT range_arg,
                                      VARIANT aliases_arg) {
    return guarded_as<VARIANT>(
        [&]() -> VARIANT {
            if (!lookup_instance()) return vba_i2(-1);
            VbaArgs args;
            char* sheet = nullptr;
            int r = args.sheet(sheet_arg, &sheet, kArgSheetName).code();
            if (r != 0) return vba_i4(r);
            CslRange cell{};
            if ((r = vba_single_range(cell_arg, kArgCell, &cell).code()) != 0) return vba_i4(r);
            // The layer is asked about a single cell: a range of one row and two columns is
            // refused with a message before the grid range is read.
            if (cell.rows != 1 || cell.columns != 1) {
                show_message(kMsgOneCellDataPoint);
                return vba_i2(kVbaRefused);
            }
            CslRange grid{};
            // Takes an output of vba_grid_range that this export has no use for.
            std::uint32_t ignored = 0;
            if ((r = vba_grid_range(range_arg, sheet, kArgRange, &grid, &ignored).code()) != 0)
                return vba_i4(r);
            std::int16_t aliases = 0;
            if ((r = vba_boolean(aliases_arg, &aliases, 0, true, kArgAliases).code()) != 0)
                return vba_i2(kVbaRefused);
            std::uint16_t count = 0;
            unsigned char** names = nullptr;
            const std::int32_t status = call_layer<DataPointFn>(
                kOrdDataPoint, instance(), static_cast<const char*>(sheet),
                static_cast<std::int32_t>(aliases != 0 ? 1 : 0), static_cast<const CslRange*>(&cell),
                static_cast<const CslRange*>(&grid), &count, &names);
            // The 16-bit count widens without loss to the 32-bit parameter, and name_list frees
            // the names after copying them into the array.
            return name_list(status, names, count);
        },
        [](std::int32_t code) noexcept { return vba_i4(code); });
}

// Clears the caller's own VARIANT through the pointer. Both free exports run the same code, so
// either accepts an array from either list export.
CVNEXCEL_API int32_t CvnVFreeMemberInfo(VARIANT* list) {
    return guarded([&]() -> std::int32_t { return free_list(list); });
}

CVNEXCEL_API int32_t CvnVFreeDataPoint(VARIANT* list) {
    return guarded([&]() -> std::int32_t { return free_list(list); });
}
