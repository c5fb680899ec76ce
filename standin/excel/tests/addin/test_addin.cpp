// A small add-in for the host's tests. It reaches the host only through
// the callback library, as a real add-in does: at open it registers its
// procedures under the library's own file name (0x4009), puts a menu before
// the last menu of bar 1 and an item into Help by its English name; its
// procedures find the used range, call any function number on the test's
// behalf, pass malformed records on purpose and act as worksheet functions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/excel/xlcall.h"

#define ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ---- building argument records ----
struct Scratch {
    std::vector<XlValue> values;
    std::vector<std::string> texts;
    Scratch() {
        values.reserve(1024);
        texts.reserve(1024);
    }
    XlValue* num(double d) {
        XlValue v{};
        v.kind = XLK_NUM;
        v.val.num = d;
        values.push_back(v);
        return &values.back();
    }
    XlValue* boolean(bool b) {
        XlValue v{};
        v.kind = XLK_BOOL;
        v.val.boolean = b ? 1 : 0;
        values.push_back(v);
        return &values.back();
    }
    XlValue* missing() {
        XlValue v{};
        v.kind = XLK_MISSING;
        values.push_back(v);
        return &values.back();
    }
    XlValue* str(const std::string& s) {
        texts.push_back(std::string(1, static_cast<char>(s.size())) + s);
        XlValue v{};
        v.kind = XLK_STR;
        v.val.str = reinterpret_cast<unsigned char*>(texts.back().data());
        values.push_back(v);
        return &values.back();
    }
};

int xl(int fn, XlValue* result, std::vector<XlValue*> args) {
    return XlCallHostV(fn, result, static_cast<int>(args.size()), args.data());
}

void xl_free(XlValue* v) {
    XlCallHost(XLS_FREE, nullptr, 1, v);
}

std::string text_of(const XlValue& v) {
    if (v.kind != XLK_STR || v.val.str == nullptr) return "";
    return std::string(reinterpret_cast<const char*>(v.val.str + 1), v.val.str[0]);
}

double num_of(const XlValue& v) {
    if (v.kind == XLK_NUM) return v.val.num;
    if (v.kind == XLK_INT) return v.val.w;
    if (v.kind == XLK_BOOL) return v.val.boolean;
    return -1;
}

std::string g_module;  // our file as the host loaded it
int g_command_runs = 0;
int g_volatile_runs = 0;

const char* const kProcedures[][6] = {
    // procedure, type text, Excel name, argument text, macro type
    {"tMenuHello", "J", "TMenuHello", "", "2"},
    {"tUsedRange", "RR", "TUsedRange", "sheetName", "2"},
    {"tXl", "RRRRRRRRRRRRRRRRR", "TXl", "fn,a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13,a14,a15", "2"},
    {"tMalformed", "RR", "TMalformed", "case", "2"},
    {"tAdd", "RRR", "TAdd", "a,b", "1"},
    {"tCount", "R!", "TCount", "", "1"},
    {"tTryCommand", "RR", "TTryCommand", "which", "1"},
    {"tNoRecords", "", "TNoRecords", "", "2"},
    {"tSum", "RPP", "TSum", "a,b", "1"},
};

XlValue g_result;
std::vector<XlValue> g_items;
std::vector<std::string> g_texts;
std::vector<unsigned char> g_areas;

// Keeps a copy of a host result in our own static storage, then frees the
// host's: what the add-in hands back must outlive the host's block.
XlValue* keep(XlValue& r) {
    g_items.clear();
    g_texts.clear();
    g_texts.reserve(512);
    auto copy_scalar = [](const XlValue& in) {
        XlValue out = in;
        if (in.kind == XLK_STR) {
            g_texts.push_back(std::string(reinterpret_cast<const char*>(in.val.str), in.val.str[0] + 1u));
            out.val.str = reinterpret_cast<unsigned char*>(g_texts.back().data());
        }
        return out;
    };
    if (r.kind == XLK_MULTI) {
        const std::size_t n = static_cast<std::size_t>(r.val.array.rows) * r.val.array.columns;
        for (std::size_t i = 0; i < n; ++i) g_items.push_back(copy_scalar(r.val.array.items[i]));
        g_result = r;
        g_result.val.array.items = g_items.data();
    } else if (r.kind == XLK_REF && r.val.ref.areas != nullptr) {
        const std::size_t bytes = 2 + r.val.ref.areas->count * sizeof(XlArea);
        g_areas.assign(reinterpret_cast<unsigned char*>(r.val.ref.areas),
                       reinterpret_cast<unsigned char*>(r.val.ref.areas) + bytes);
        g_result = r;
        g_result.val.ref.areas = reinterpret_cast<XlAreaList*>(g_areas.data());
    } else {
        g_result = copy_scalar(r);
    }
    xl_free(&r);
    return &g_result;
}

XlValue* error_value(int code) {
    g_result = XlValue{};
    g_result.kind = XLK_ERR;
    g_result.val.err = static_cast<std::uint16_t>(code);
    return &g_result;
}

XlValue* number_value(double d) {
    g_result = XlValue{};
    g_result.kind = XLK_NUM;
    g_result.val.num = d;
    return &g_result;
}

XlValue* text_value(const std::string& s) {
    g_texts.clear();
    g_texts.push_back(std::string(1, static_cast<char>(s.size())) + s);
    g_result = XlValue{};
    g_result.kind = XLK_STR;
    g_result.val.str = reinterpret_cast<unsigned char*>(g_texts.back().data());
    return &g_result;
}

// A one-area reference on a sheet.
struct OneArea {
    XlAreaList list;
    XlValue v;
    OneArea(std::int32_t sheet, int r0, int r1, int c0, int c1) {
        list.count = 1;
        list.areas[0] = XlArea{static_cast<std::uint16_t>(r0), static_cast<std::uint16_t>(r1),
                               static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c1)};
        v = XlValue{};
        v.kind = XLK_REF;
        v.val.ref.areas = &list;
        v.val.ref.sheet_id = sheet;
    }
};

}  // namespace

ADDIN_EXPORT int xlAutoOpen() {
    Scratch s;
    XlValue mod;
    if (xl(XLS_MODULE_NAME, &mod, {}) != XLR_OK) return 0;
    g_module = text_of(mod);
    xl_free(&mod);
    XlValue intl;
    if (xl(XLF_GET_WORKSPACE, &intl, {s.num(37)}) != XLR_OK || intl.kind == XLK_ERR) return 0;
    xl_free(&intl);
    for (const auto& p : kProcedures) {
        XlValue id;
        xl(XLF_REGISTER, &id,
           {s.str(g_module), s.str(p[0]), s.str(p[1]), s.str(p[2]), s.str(p[3]), s.str(p[4]), s.str("Test"),
            s.str("")});
        xl_free(&id);
    }
    // The menu goes before the last menu of bar 1, unless it is there.
    XlValue there;
    xl(XLF_GET_BAR, &there, {s.num(1), s.str("Corvane"), s.num(0)});
    const bool exists = there.kind != XLK_ERR;
    xl_free(&there);
    if (exists) return 0;
    int menus = 0;
    for (;;) {
        XlValue name;
        if (xl(XLF_GET_BAR, &name, {s.num(1), s.num(menus + 1), s.num(0)}) != XLR_OK) break;
        const bool missing = name.kind == XLK_ERR;
        xl_free(&name);
        if (missing) break;
        ++menus;
    }
    const char* const rows[][5] = {
        {"Cor&vane", "", "", "", ""},
        {"&Hello", "TMenuHello", "", "Says hello", "help!1"},
        {"-", "", "", "", ""},
        {"Navi&gace bez dat", "TMenuHello", "", "Navigation", "help!2"},
    };
    std::vector<XlValue> table;
    for (const auto& row : rows) {
        for (const char* cell : row) table.push_back(*s.str(cell));
    }
    XlValue t{};
    t.kind = XLK_MULTI;
    t.val.array.items = table.data();
    t.val.array.rows = 4;
    t.val.array.columns = 5;
    XlValue pos;
    xl(XLF_ADD_MENU, &pos, {s.num(1), &t, s.num(menus)});
    xl_free(&pos);
    std::vector<XlValue> help = {*s.str("N\xc3\xa1pov\xc4\x9b"
                                        "da &Corvane"),
                                 *s.str("TMenuHello"), *s.str(""), *s.str("Help text"), *s.str("help!3")};
    XlValue h{};
    h.kind = XLK_MULTI;
    h.val.array.items = help.data();
    h.val.array.rows = 1;
    h.val.array.columns = 5;
    XlValue added;
    xl(XLF_ADD_COMMAND | XLN_ENGLISH, &added, {s.num(1), s.str("Help"), &h, s.num(8)});
    xl_free(&added);
    return 1;
}

ADDIN_EXPORT int xlAutoClose() {
    Scratch s;
    XlValue r;
    xl(XLF_SET_NAME, &r, {s.str("TMenuHello")});
    XlValue found;
    xl(XLF_GET_BAR, &found, {s.num(1), s.str("Corvane"), s.num(0)});
    if (found.kind != XLK_ERR) {
        xl(XLF_DELETE_MENU, &r, {s.num(1), s.str("Corvane")});
        xl(XLF_DELETE_COMMAND | XLN_ENGLISH, &r,
           {s.num(1), s.str("Help"),
            s.str("N\xc3\xa1pov\xc4\x9b"
                  "da Corvane")});
    }
    xl_free(&found);
    return 1;
}

ADDIN_EXPORT int xlAutoAdd() {
    return 1;
}
ADDIN_EXPORT int xlAutoRemove() {
    return 1;
}

ADDIN_EXPORT XlValue* xlAddInManagerInfo(XlValue* action) {
    Scratch s;
    XlValue n;
    if (xl(XLS_COERCE, &n, {action, s.num(XLK_INT)}) == XLR_OK && n.kind == XLK_INT && n.val.w == 1) {
        return text_value("Test add-in");
    }
    return error_value(XLE_VALUE);
}

// Command: writes "hello" into the active cell and counts its runs.
ADDIN_EXPORT int tMenuHello() {
    Scratch s;
    ++g_command_runs;
    XlValue cell;
    if (xl(XLF_ACTIVE_CELL, &cell, {}) != XLR_OK) return 0;
    xl(XLS_SET, nullptr, {&cell, s.str("hello")});
    xl_free(&cell);
    return g_command_runs;
}

// The used range of a sheet the way the add-in finds it: first row and
// column from GET.DOCUMENT, last ones by searching backwards for content
// from one past Excel's last cell. Answers "r0,c0,r1,c1" (0-based).
ADDIN_EXPORT XlValue* tUsedRange(XlValue* sheet) {
    Scratch s;
    XlValue kept;
    if (xl(XLF_SELECTION, &kept, {}) != XLR_OK) return error_value(-23);
    XlValue echo;
    xl(XLF_GET_WORKSPACE, &echo, {s.num(40)});
    if (echo.kind == XLK_BOOL && echo.val.boolean != 0) xl(XLF_ECHO, nullptr, {s.boolean(false)});
    XlValue active_name;
    xl(XLS_SHEET_NAME, &active_name, {});
    const std::string before = text_of(active_name);
    xl_free(&active_name);
    std::string name = sheet->kind == XLK_STR ? text_of(*sheet) : before;
    const bool switched = name != before;
    if (switched) xl(XLC_ACTIVATE, nullptr, {s.str(name), s.num(1)});
    XlValue first_row, first_col;
    xl(XLF_GET_DOCUMENT, &first_row, {s.num(9), s.str(name)});
    xl(XLF_GET_DOCUMENT, &first_col, {s.num(11), s.str(name)});
    XlValue err_state;
    xl(XLF_GET_WORKSPACE, &err_state, {s.num(38)});
    xl(XLC_ERROR, nullptr, {s.boolean(false)});
    std::string out;
    XlValue id;
    xl(XLS_SHEET_ID, &id, {});
    const std::int32_t sid = id.val.ref.sheet_id;
    xl(XLC_SELECT_LAST_CELL, nullptr, {});
    XlValue last;
    xl(XLF_ACTIVE_CELL, &last, {});
    int row = last.val.ref.areas->areas[0].first_row;
    int col = last.val.ref.areas->areas[0].first_col;
    xl_free(&last);
    XlValue limit;
    xl(XLF_GET_WORKSPACE, &limit, {s.num(2)});
    const int rows = (text_of(limit)[0] == '8' || text_of(limit)[0] == '9') ? 65536 : 16384;
    xl_free(&limit);
    if (row < rows - 1) ++row;
    if (col < 255) ++col;
    OneArea past(sid, row, row, col, col);
    xl(XLC_SELECT, nullptr, {&past.v});
    XlValue found;
    xl(XLC_FORMULA_FIND, &found, {s.str("*"), s.num(1), s.num(2), s.num(1), s.num(2)});
    if (found.kind == XLK_BOOL && found.val.boolean != 0) {
        XlValue r;
        xl(XLF_ROW, &r, {});
        const int last_row = static_cast<int>(num_of(r)) - 1;
        xl(XLC_SELECT, nullptr, {&past.v});
        xl(XLC_FORMULA_FIND, &found, {s.str("*"), s.num(1), s.num(2), s.num(2), s.num(2)});
        XlValue c;
        xl(XLF_COLUMN, &c, {});
        const int last_col = static_cast<int>(num_of(c)) - 1;
        auto minus1 = [](const XlValue& v) { return num_of(v) > 0 ? static_cast<int>(num_of(v)) - 1 : 0; };
        out = std::to_string(minus1(first_row)) + "," + std::to_string(minus1(first_col)) + "," +
              std::to_string(last_row) + "," + std::to_string(last_col);
    } else {
        out = "empty";
    }
    if (echo.kind == XLK_BOOL && echo.val.boolean != 0) xl(XLF_ECHO, nullptr, {s.boolean(true)});
    if (switched) xl(XLC_ACTIVATE, nullptr, {s.str(before), s.num(1)});
    xl(XLC_SELECT, nullptr, {&kept});
    xl_free(&kept);
    if (num_of(err_state) == 1 || num_of(err_state) == 2) xl(XLF_ERROR, nullptr, {s.boolean(true)});
    return text_value(out);
}

// Calls function number fn with the given arguments (trailing left-out
// ones dropped) and answers its result, or the error value 1000 + the
// return code when the call fails.
ADDIN_EXPORT XlValue* tXl(XlValue* fn, XlValue* a1, XlValue* a2, XlValue* a3, XlValue* a4, XlValue* a5,
                          XlValue* a6, XlValue* a7, XlValue* a8, XlValue* a9, XlValue* a10, XlValue* a11,
                          XlValue* a12, XlValue* a13, XlValue* a14, XlValue* a15) {
    std::vector<XlValue*> args = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
    while (!args.empty() && args.back()->kind == XLK_MISSING) args.pop_back();
    XlValue r{};
    const int rc = xl(static_cast<int>(num_of(*fn)), &r, args);
    if (rc != XLR_OK) return error_value(1000 + rc);
    return keep(r);
}

// Passes a malformed record on purpose and answers the return code.
ADDIN_EXPORT XlValue* tMalformed(XlValue* which) {
    Scratch s;
    const int k = static_cast<int>(num_of(*which));
    XlValue r{};
    int rc = -1;
    switch (k) {
        case 1: {  // unknown kind
            XlValue bad{};
            bad.kind = 3;
            rc = xl(XLF_GET_CELL, &r, {&bad});
            break;
        }
        case 2: {  // length byte past its buffer
            auto* buf = static_cast<unsigned char*>(std::malloc(4));
            buf[0] = 200;
            std::memcpy(buf + 1, "abc", 3);
            XlValue bad{};
            bad.kind = XLK_STR;
            bad.val.str = buf;
            rc = xl(XLF_GET_NAME, &r, {&bad});
            std::free(buf);
            break;
        }
        case 3:     // area count 0
        case 4:     // area count far beyond any selection
        case 10: {  // area count past the one area the list holds
            auto* list = static_cast<XlAreaList*>(std::malloc(sizeof(XlAreaList)));
            list->count = k == 3 ? 0 : k == 4 ? 60000 : 3;
            list->areas[0] = XlArea{0, 0, 0, 0};
            XlValue bad{};
            bad.kind = XLK_REF;
            bad.val.ref.areas = list;
            rc = xl(XLC_SELECT, &r, {&bad});
            std::free(list);
            break;
        }
        case 5: {  // array size over its data
            auto* items = static_cast<XlValue*>(std::calloc(2, sizeof(XlValue)));
            items[0].kind = XLK_NUM;
            items[1].kind = XLK_NUM;
            XlValue bad{};
            bad.kind = XLK_MULTI;
            bad.val.array.items = items;
            bad.val.array.rows = 3;
            bad.val.array.columns = 3;
            rc = xl(XLF_ADD_MENU, &r, {s.num(1), &bad});
            std::free(items);
            break;
        }
        case 6: {  // null record
            rc = xl(XLF_GET_CELL, &r, {s.num(5), nullptr});
            break;
        }
        case 7: {  // double free
            XlValue name;
            xl(XLS_SHEET_NAME, &name, {});
            xl_free(&name);
            rc = XlCallHost(XLS_FREE, nullptr, 1, &name);
            break;
        }
        case 8: {  // a pointer the host never handed out
            XlValue foreign = *s.str("mine");
            rc = XlCallHost(XLS_FREE, nullptr, 1, &foreign);
            break;
        }
        case 9: {  // a result freed as another kind
            XlValue name;
            xl(XLS_SHEET_NAME, &name, {});
            XlValue wrong = name;
            wrong.kind = XLK_MULTI;
            wrong.val.array.items = reinterpret_cast<XlValue*>(name.val.str);
            rc = XlCallHost(XLS_FREE, nullptr, 1, &wrong);
            xl_free(&name);
            break;
        }
        default:
            return error_value(XLE_VALUE);
    }
    if (rc == XLR_OK) xl_free(&r);
    return number_value(rc);
}

// Worksheet function: the sum of two arguments that may be references.
// A reference to a cell not yet calculated answers null, and the host
// calls again once it is.
ADDIN_EXPORT XlValue* tAdd(XlValue* a, XlValue* b) {
    Scratch s;
    double sum = 0;
    for (XlValue* v : {a, b}) {
        XlValue n;
        const int rc = xl(XLS_COERCE, &n, {v, s.num(XLK_NUM)});
        if (rc == XLR_UNCALCED) return nullptr;
        if (rc != XLR_OK || n.kind != XLK_NUM) return error_value(XLE_VALUE);
        sum += n.val.num;
    }
    return number_value(sum);
}

// "P" arguments arrive as values.
ADDIN_EXPORT XlValue* tSum(XlValue* a, XlValue* b) {
    double sum = 0;
    for (XlValue* v : {a, b}) {
        if (v->kind == XLK_NUM)
            sum += v->val.num;
        else if (v->kind != XLK_MISSING && v->kind != XLK_NIL)
            return error_value(XLE_VALUE);
    }
    return number_value(sum);
}

// Volatile worksheet function: counts its runs.
ADDIN_EXPORT XlValue* tCount() {
    return number_value(++g_volatile_runs);
}

// Worksheet function that tries what only commands may do; answers the code.
ADDIN_EXPORT XlValue* tTryCommand(XlValue* which) {
    Scratch s;
    XlValue r{};
    int rc;
    if (num_of(*which) == 1) {
        rc = xl(XLC_CALCULATION, &r, {s.num(3)});
    } else {
        XlValue cell;
        xl(XLF_ACTIVE_CELL, &cell, {});
        rc = xl(XLS_SET, nullptr, {&cell, s.num(1)});
        xl_free(&cell);
    }
    return number_value(rc);
}

// A procedure registered with an empty type text: no records, a plain status.
ADDIN_EXPORT int tNoRecords() {
    return 42;
}
