// The macro functions that list member names into the worksheet (the
// members related to a named member, the members behind one data cell of a
// grid) and those that read and set one attribute of a cell style.
#include <cstdint>
#include <cstring>

#include "addin_state.hpp"
#include "conversions.hpp"
#include "cvnexcel.h"
#include "layer_imports.hpp"
#include "macro_frame.hpp"
#include "option_items.hpp"
#include "option_support.hpp"
#include "sheets.hpp"
#include "export_guard.hpp"

namespace cvn::excel {

namespace {

constexpr std::uint32_t kMacro = CSL_OP_MACRO;
constexpr int kNotOneCell = -3;
constexpr int kActionFirst = 1;
constexpr int kActionLast = 9;

std::uint16_t instance() {
    return state().instance;
}

// A reference argument into the frame's keeping; the reader's answer.
ArgRead reference_arg(Frame& f, const XlValue* v, XlValue* out, int name_id) {
    XlValue* ref = nullptr;
    const ArgRead r = read_ref(v, &ref, name_id);
    if (ref != nullptr) {
        *out = *ref;
        f.keep(ref);
    }
    return r;
}

// The destination cell: go on with its row and column, else end with the
// refusal (the caller's result): -2 left out and -3 for more than one cell,
// both after message 630; -3 for a value that is no reference; 0 not yet
// calculated; an error value's code.
Step destination_arg(Frame& f, const XlValue* v, XlValue* dest, int* row, int* column) {
    const ArgRead r = reference_arg(f, v, dest, 0);
    if (r.was_defaulted()) {
        show_message(kMsgOneCellDestination);
        return Step::end(kArgumentLeftOut);
    }
    if (r.answer() == kWrongKind) return Step::end(kNotOneCell);
    if (r.has_failed()) return Step::end(r.answer());
    if (!one_cell(*dest, row, column)) {
        show_message(kMsgOneCellDestination);
        return Step::end(kNotOneCell);
    }
    return Step::go_on();
}

// A Boolean argument with its default; the reader's answer.
ArgRead flag_arg(const XlValue* v, bool def, int name_id, std::int32_t* out) {
    std::int16_t b = def ? 1 : 0;
    const ArgRead r = read_bool(v, &b, b, true, name_id);
    *out = b != 0 ? 1 : 0;
    return r;
}

// styleType and, for a dimension style, dimName: go on, or end with the
// reader's failure; refused types show message 622 with "item" and the
// bounds given and answer #NUM!. The dimension name is null for the other
// types.
Step style_target(Frame& f, const XlValue* type_arg, const XlValue* dim_arg, int low, int* type,
                  char** dimension) {
    if (const Step r = whole_arg(type_arg, 0, false, kArgStyleType, type).step_if_taken(); !r.goes_on())
        return r;
    if (!style_type_valid(*type)) {
        show_out_of_range(kArgItem, low, 8);
        return Step::end(kOutOfRange);
    }
    *dimension = nullptr;
    if (!style_type_needs_dimension(*type)) return Step::go_on();
    // Only a cell not yet calculated stops here; a left-out or unreadable
    // name is passed empty.
    const Step name = f.text_arg(dim_arg, dimension, kArgDimensionName);
    if (name.result() == 0) return name;
    static char empty[1] = {'\0'};
    if (*dimension == nullptr) *dimension = empty;
    return Step::go_on();
}

Step style_item_arg(const XlValue* v, const StyleItem** out);

// What both style functions read first: sheetName, styleType with its
// dimension name, and item; go on, or end with the answer that ends the
// function.
struct StyleArgs {
    char* sheet = nullptr;
    int type = 0;
    char* dimension = nullptr;
    const StyleItem* item = nullptr;
};
Step style_args(Frame& f, const XlValue* sheet_name, const XlValue* style_type, const XlValue* dim_name,
                const XlValue* item_arg, int low_type, StyleArgs* out) {
    if (const Step r = f.sheet_arg(sheet_name, &out->sheet); !r.goes_on()) return r;
    if (const Step r = style_target(f, style_type, dim_name, low_type, &out->type, &out->dimension);
        !r.goes_on())
        return r;
    return style_item_arg(item_arg, &out->item);
}

Step style_item_arg(const XlValue* v, const StyleItem** out) {
    int item = 0;
    if (const Step r = whole_arg(v, 0, true, kArgItem, &item).step_if_taken(); !r.goes_on()) return r;
    *out = style_item(item);
    if (*out == nullptr) {
        show_out_of_range(kArgItem, kStyleItemFirst, kStyleItemLast);
        return Step::end(kOutOfRange);
    }
    return Step::go_on();
}

}  // namespace

}  // namespace cvn::excel

using namespace cvn::excel;

CVNEXCEL_API XlValue* mGetMemberInfo(XlValue* sheet_name, XlValue* mbr_name, XlValue* action_arg,
                                     XlValue* aliases_arg, XlValue* dest_cell) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        char* sheet = nullptr;
        if (const Step r = f.sheet_arg(sheet_name, &sheet); !r.goes_on()) return f.fail(r);
        char* member = nullptr;
        const ArgRead name = read_text(mbr_name, &member, false, kArgMemberName);
        f.keep(member);
        if (name.was_defaulted()) {
            show_message(kMsgMemberRequired);
            return f.error(kArgumentLeftOut);
        }
        if (name.has_failed()) return f.fail(name.answer());
        int action = 1;
        if (const Step r = whole_arg(action_arg, 1, true, kArgAction, &action).step_if_taken(); !r.goes_on())
            return f.fail(r);
        if (action < kActionFirst || action > kActionLast) {
            show_out_of_range(kArgAction, kActionFirst, kActionLast);
            return f.error(kArgumentRefused);
        }
        std::int32_t aliases = 0;
        if (const Step r = flag_arg(aliases_arg, false, kArgAliases, &aliases).step_if_taken(); !r.goes_on())
            return f.fail(r);
        XlValue dest{};
        int row = 0;
        int column = 0;
        if (const Step r = destination_arg(f, dest_cell, &dest, &row, &column); !r.goes_on())
            return f.fail(r);
        std::int32_t count = 0;
        unsigned char** names = nullptr;
        const std::int32_t status = call_layer<MemberInfoFn>(
            kOrdMemberInfo, instance(), static_cast<const char*>(sheet), static_cast<const char*>(member),
            aliases, static_cast<std::uint16_t>(action), &count, &names);
        if (status == 0 && count > 0 && names != nullptr) write_names_down(dest, row, column, names, count);
        free_names(names, count);
        return f.number(status);
    });
}

CVNEXCEL_API XlValue* mGetDataPoint(XlValue* sheet_name, XlValue* cell_arg, XlValue* range_arg,
                                    XlValue* aliases_arg, XlValue* dest_cell) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        // Every failure before the layer's call comes back as a number: -15 for
        // a refused or unreadable argument, -21 without an active sheet, the
        // used range's code when that cannot be found.
        const auto refuse = [&](int code) -> XlValue* {
            if (code == 0) return nullptr;
            return f.number(code < 0 ? code : kArgumentRefused);
        };
        // Reader answers: error codes and wrong kinds are positive, the
        // add-in's own codes negative.
        char* sheet = nullptr;
        if (const Step r = f.sheet_arg(sheet_name, &sheet); !r.goes_on()) return refuse(r.result());
        std::int32_t aliases = 0;
        if (const Step r = flag_arg(aliases_arg, false, kArgAliases, &aliases).step_if_taken(); !r.goes_on())
            return refuse(r.result());
        XlValue cell{};
        if (const Step corner = f.corner_arg(cell_arg, &cell, kArgCell); !corner.goes_on())
            return refuse(corner.result());
        CslRange cell_range{};
        int row = 0;
        int column = 0;
        if (!one_cell(cell, &row, &column)) {
            show_message(kMsgOneCellDataPoint);
            return refuse(kArgumentRefused);
        }
        cell_range.first_row = static_cast<std::uint32_t>(row);
        cell_range.first_column = static_cast<std::uint32_t>(column);
        cell_range.rows = 1;
        cell_range.columns = 1;
        CslRange grid{};
        XlValue grid_ref{};
        const ArgRead range = reference_arg(f, range_arg, &grid_ref, kArgRange);
        if (range.was_defaulted()) {
            if (const Step used = f.used_range_of(sheet, &grid); !used.goes_on())
                return f.number(used.result());
        } else if (range.has_failed()) {
            return refuse(range.answer());
        } else {
            if (grid_ref.kind == XLK_REF &&
                (grid_ref.val.ref.areas == nullptr || grid_ref.val.ref.areas->count == 0))
                return refuse(kArgumentRefused);
            const XlArea* a =
                grid_ref.kind == XLK_SREF ? &grid_ref.val.sref.area : &grid_ref.val.ref.areas->areas[0];
            grid.first_row = a->first_row;
            grid.first_column = a->first_col;
            grid.rows = static_cast<std::uint32_t>(a->last_row - a->first_row + 1);
            grid.columns = static_cast<std::uint32_t>(a->last_col - a->first_col + 1);
        }
        XlValue dest{};
        int dest_row = 0;
        int dest_column = 0;
        if (const Step d = destination_arg(f, dest_cell, &dest, &dest_row, &dest_column); !d.goes_on()) {
            return refuse(d.result() == 0 ? 0 : kArgumentRefused);
        }
        std::uint16_t count = 0;
        unsigned char** names = nullptr;
        const std::int32_t status = call_layer<DataPointFn>(
            kOrdDataPoint, instance(), static_cast<const char*>(sheet), aliases,
            static_cast<const CslRange*>(&cell_range), static_cast<const CslRange*>(&grid), &count, &names);
        if (status == 0 && count > 0 && names != nullptr)
            write_names_down(dest, dest_row, dest_column, names, count);
        free_names(names, count);
        return f.number(status);
    });
}

CVNEXCEL_API XlValue* mGetStyle(XlValue* sheet_name, XlValue* style_type, XlValue* dim_name,
                                XlValue* item_arg) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        StyleArgs args;
        if (const Step r = style_args(f, sheet_name, style_type, dim_name, item_arg, 1, &args); !r.goes_on())
            return f.fail(r);
        const char* sheet = args.sheet;
        const int type = args.type;
        const char* dimension = args.dimension;
        const StyleItem* item = args.item;
        const auto get = [&](void* holder) {
            return call_layer<GetStyleFn>(
                kOrdGetStyle, instance(), static_cast<const char*>(sheet), static_cast<std::uint16_t>(type),
                static_cast<const char*>(dimension), static_cast<std::int32_t>(item->item), holder, kMacro);
        };
        if (item->kind == OptionKind::Text) {
            const std::int32_t status = get(value_text_target());
            return status != 0 ? f.number(status) : f.value_text_result();
        }
        // The style store writes a 32-bit value for every attribute but the
        // font name.
        std::int32_t value = 0;
        const std::int32_t status = get(&value);
        if (status != 0) return f.number(status);
        if (item->kind == OptionKind::Number) return f.number(value);
        return f.boolean(value != 0);
    });
}

CVNEXCEL_API XlValue* mSetStyle(XlValue* sheet_name, XlValue* style_type, XlValue* dim_name,
                                XlValue* item_arg, XlValue* option) {
    static XlValue result;
    return framed_macro(result, [&](Frame& f) -> XlValue* {
        StyleArgs args;
        if (const Step r = style_args(f, sheet_name, style_type, dim_name, item_arg, 0, &args); !r.goes_on())
            return f.fail(r);
        const char* sheet = args.sheet;
        const int type = args.type;
        const char* dimension = args.dimension;
        const StyleItem* item = args.item;
        char* font = nullptr;
        int number = 0;
        std::int32_t flag = 0;
        switch (item->kind) {
            case OptionKind::Text: {
                const Step r = read_text(option, &font, false, item->message_name).step_if_taken();
                f.keep(font);
                if (!r.goes_on()) return f.fail(r);
                break;
            }
            case OptionKind::Number:
                if (const Step r = whole_arg(option, 0, false, item->message_name, &number).step_if_taken();
                    !r.goes_on())
                    return f.fail(r);
                if (number < item->low || number > item->high) {
                    show_out_of_range(item->message_name, item->low, item->high, kMsgStyleOutOfRange);
                    return f.error(kArgumentRefused);
                }
                break;
            default: {
                std::int16_t b = 0;
                if (const Step r = read_bool(option, &b, 0, false, kArgOption).step_if_taken(); !r.goes_on())
                    return f.fail(r);
                flag = b != 0 ? 1 : 0;
                break;
            }
        }
        return f.number(call_layer<SetStyleFn>(
            kOrdSetStyle, instance(), static_cast<const char*>(sheet), static_cast<std::uint16_t>(type),
            static_cast<const char*>(dimension), static_cast<std::uint16_t>(item->item),
            static_cast<const char*>(font), static_cast<std::int32_t>(number), flag, kMacro));
    });
}
