// The worksheet function CvnCell: the database value at the intersection of
// up to twenty member names, read through the active sheet's connection by
// the layer's cell service, as a number or a text for the cell.
#include <cstring>

#include "addin_state.hpp"
#include "command_frame.hpp"
#include "conversions.hpp"
#include "cvn/csl_binding.hpp"
#include "cvnexcel.h"
#include "layer_imports.hpp"
#include "macro_frame.hpp"
#include "sheets.hpp"
#include "xl_call.hpp"
#include "export_guard.hpp"

namespace cvn::excel {

namespace {

constexpr int kMembers = 20;

using CellFn = std::int32_t(std::uint16_t, const char*, CslCell*, char**, char**, const char*, const char*,
                            const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, const char*, const char*);

constexpr unsigned char kMissing[] = "\x08#Missing";
constexpr unsigned char kNoAccess[] = "\x09#NoAccess";

// A counted copy of a text in the scratch pool (kept until the host has
// taken the result); null when the pool is full.
const unsigned char* pool_counted(const unsigned char* text, std::size_t n) {
    if (n > 255) n = 255;
    auto* out = static_cast<unsigned char*>(scratch().take(n + 2));
    if (out == nullptr) return nullptr;
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, text, n);
    out[n + 1] = '\0';
    return out;
}

// The text of a counted string, its length taken from the text itself.
const unsigned char* pool_from_counted(const unsigned char* counted) {
    if (counted == nullptr) return pool_counted(reinterpret_cast<const unsigned char*>(""), 0);
    const unsigned char* text = counted + 1;
    return pool_counted(text, ::strnlen(reinterpret_cast<const char*>(text), 255));
}

// The sheet's label, or the default counted string when it is empty.
const unsigned char* label_or(const char* label, const unsigned char* fallback) {
    if (label == nullptr || label[0] == '\0') return fallback;
    return pool_counted(reinterpret_cast<const unsigned char*>(label), std::strlen(label));
}

// Frees the sheet name and the member names read.
struct Names {
    char* sheet = nullptr;
    char* members[kMembers] = {};
    ~Names() {
        layer_free(sheet);
        for (char* m : members) layer_free(m);
    }
};

}  // namespace

// The blocks a cell the layer handed over owns.
void release_cell(CslCell& cell) {
    csl::release_layer_cell(cell, layer_free);
}

std::int32_t layer_cell(const char* sheet, CslCell* cell, char** missing, char** noaccess,
                        char* const m[20]) {
    return call_layer<CellFn>(
        kOrdCell, state().instance, sheet, cell, missing, noaccess, static_cast<const char*>(m[0]),
        static_cast<const char*>(m[1]), static_cast<const char*>(m[2]), static_cast<const char*>(m[3]),
        static_cast<const char*>(m[4]), static_cast<const char*>(m[5]), static_cast<const char*>(m[6]),
        static_cast<const char*>(m[7]), static_cast<const char*>(m[8]), static_cast<const char*>(m[9]),
        static_cast<const char*>(m[10]), static_cast<const char*>(m[11]), static_cast<const char*>(m[12]),
        static_cast<const char*>(m[13]), static_cast<const char*>(m[14]), static_cast<const char*>(m[15]),
        static_cast<const char*>(m[16]), static_cast<const char*>(m[17]), static_cast<const char*>(m[18]),
        static_cast<const char*>(m[19]));
}

}  // namespace cvn::excel

using namespace cvn::excel;

CVNEXCEL_API XlValue* mCell(XlValue* m1, XlValue* m2, XlValue* m3, XlValue* m4, XlValue* m5, XlValue* m6,
                            XlValue* m7, XlValue* m8, XlValue* m9, XlValue* m10, XlValue* m11, XlValue* m12,
                            XlValue* m13, XlValue* m14, XlValue* m15, XlValue* m16, XlValue* m17,
                            XlValue* m18, XlValue* m19, XlValue* m20) {
    return guarded_value([&]() -> XlValue* {
        static XlValue result;
        Frame f(result);
        // 1. The pre-check (it fails in a worksheet function and lets the call
        // go on); the instance is the one the last entry point made current.
        scratch().empty();
        if (!command_precheck()) return f.boolean(false);
        scratch().empty();
        // 2. The active sheet, asked twice.
        Names names;
        int a = active_sheet_name(&names.sheet);
        if (a != -1) {
            layer_free(names.sheet);
            names.sheet = nullptr;
            a = active_sheet_name(&names.sheet);
        }
        if (a != -1) return f.error(a == 0 ? kNoActiveSheet : a);
        // 3. The member names up to the first empty or missing one; a failing
        // argument is remembered and reading goes on.
        const XlValue* args[kMembers] = {m1,  m2,  m3,  m4,  m5,  m6,  m7,  m8,  m9,  m10,
                                         m11, m12, m13, m14, m15, m16, m17, m18, m19, m20};
        int failed = -1;
        int n = 0;
        for (const XlValue* v : args) {
            char* name = nullptr;
            const int r = read_text(v, &name, false, 0);
            if (r == kTaken && name[0] != '\0') {
                names.members[n++] = name;
                continue;
            }
            layer_free(name);
            if (r == kTaken || r == kDefault) break;
            if (r == 0) return nullptr;
            failed = r;
        }
        if (failed != -1) return f.error(failed);
        // 4. The layer's cell service.
        CslCell cell{};
        char* missing = nullptr;
        char* noaccess = nullptr;
        const std::int32_t status = layer_cell(names.sheet, &cell, &missing, &noaccess, names.members);
        // 5. A failure: #N/A for the layer's own codes, #VALUE! for a message.
        if (status != 0) {
            release_cell(cell);
            return f.error(status < 0 ? XLE_NA : XLE_VALUE);
        }
        // 6. The value by the cell's type code.
        XlValue* out = &result;
        switch (cell.type) {
            case CSL_CELL_STRING:
            case CSL_CELL_GRID_TEXT:
                out = f.text(pool_from_counted(cell.value.counted));
                break;
            case CSL_CELL_F_STRING:
                out = f.text(pool_from_counted(static_cast<const unsigned char*>(cell.value.block)));
                break;
            case CSL_CELL_NUMBER:
                out = f.number(cell.value.number);
                break;
            case CSL_CELL_F_NUMBER: {
                double d = 0;
                if (cell.value.block != nullptr) std::memcpy(&d, cell.value.block, sizeof d);
                out = f.number(d);
                break;
            }
            case CSL_CELL_ZERO:
            case CSL_CELL_F_ZERO:
                out = f.number(0);
                break;
            case CSL_CELL_MISSING:
            case CSL_CELL_F_MISSING:
                out = f.text(label_or(missing, kMissing));
                break;
            case CSL_CELL_NOACCESS:
            case CSL_CELL_F_NOACCESS:
                out = f.text(label_or(noaccess, kNoAccess));
                break;
            default:
                // A code outside the table: an empty cell, never the value of
                // an earlier call.
                result = XlValue{};
                result.kind = XLK_NIL;
                out = &result;
                break;
        }
        release_cell(cell);
        // A full pool leaves no text to give.
        if (out->kind == XLK_STR && out->val.str == nullptr) return f.error(XLE_VALUE);
        return out;
    });
}
