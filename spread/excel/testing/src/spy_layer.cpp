// The spy layer: recording fakes behind the layer's ordinal lookup. Only
// the entries the add-in calls today have an address; the others are
// listed by name with a null address, as the layer lists exports that are
// not part of its build.
#include "cvn/excel/spy_layer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "cvn/ordinal_table.hpp"
#include "cvn/utf8_cut.hpp"
#include "cvn/winui/dialog.hpp"

namespace cvn::excel::spy {

// Gives the recorded calls in the order they were made, repeats included. The memory and
// string-loading fakes do not go through record(), so their calls do not show up here.
std::vector<std::string> Layer::names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
}

// The one state that the fakes and the tests share. It is built on first use and lives until the
// program ends, so calls and scripted values carry over from one test to the next unless reset()
// runs between them.
Layer& layer() {
    static Layer l;
    return l;
}

// Puts the script and the recordings back to their defaults but carries the set of live blocks
// over. A block handed out before the reset may be freed after it, and a leak from before must
// still show.
void reset() {
    Layer& l = layer();
    // The set has to be moved out before the assignment below, which would otherwise wipe it.
    std::set<void*> live = std::move(l.live);
    l = Layer{};
    l.live = std::move(live);
}

}  // namespace cvn::excel::spy

namespace {

using cvn::excel::spy::layer;

std::string num(long long v) {
    return std::to_string(v);
}
// Quotes the text so that a test can tell a null pointer (null) from an empty string (a pair of
// quotes).
std::string text(const char* s) {
    return s != nullptr ? "\"" + std::string(s) + "\"" : "null";
}
// Records only whether a pointer was given, since an address differs from run to run and could not
// be compared with an expected text.
std::string ptr(const void* p) {
    return p != nullptr ? "ptr" : "null";
}

// The common path of the recording fakes: note the call, run the test's hook, then answer with the
// result scripted under this name, or 0 when none is.
std::int32_t record(const char* name, std::vector<std::string> args) {
    layer().calls.push_back({name, std::move(args)});
    // The hook runs after the call is listed and before the result is looked up. It therefore sees
    // the current call as the last one in the list, and a result it sets takes effect for this
    // same call.
    if (layer().on_call) layer().on_call(name);
    const auto it = layer().results.find(name);
    return it != layer().results.end() ? it->second : 0;
}

// ---- memory ----
// The size of every live block, for the look into a block being freed.
std::map<void*, std::size_t>& block_sizes() {
    // Kept outside Layer, so reset() leaves it alone and blocks that outlive a reset can still be
    // searched when they are freed. Whatever adds or removes a live block must update this map
    // too.
    static std::map<void*, std::size_t> sizes;
    return sizes;
}

// Every block the fakes hand out starts here, so that it is counted, listed as live and has a
// known size. The output is null on every path but full success.
int32_t spy_alloc_raw(int32_t size, void** block) {
    *block = nullptr;
    // An empty request succeeds with a null block and does not count as an allocation, so it does
    // not shift the numbering that fail_alloc_at uses.
    if (size <= 0) return 0;
    auto& l = layer();
    // Counting comes before the test, so fail_alloc_at is 1-based: with 3, the third counted
    // request fails and the fourth succeeds again. Zero switches the scripted failure off.
    ++l.allocations;
    if (l.fail_alloc_at > 0 && l.allocations == l.fail_alloc_at) return -13;
    // The block must come zeroed: the counted strings built in spy_cslCell and make_names rely on
    // it for their closing zero, and the row table and name list for null in slots not yet filled.
    void* p = std::calloc(1, static_cast<std::size_t>(size));
    if (p == nullptr) return -13;
    l.live.insert(p);
    block_sizes()[p] = static_cast<std::size_t>(size);
    *block = p;
    return 0;
}

int32_t spy_CSLAlloc(int32_t size, void** block) {
    return spy_alloc_raw(size, block);
}

// Shares the counter with spy_alloc_raw, so a resize can be the request that fails. On failure the
// old block stays valid, live and in the caller's pointer. A null block is passed on as a fresh
// allocation, which does the counting itself.
int32_t spy_CSLRealloc(int32_t size, void** block) {
    if (size <= 0) return 0;
    if (*block == nullptr) return spy_alloc_raw(size, block);
    auto& l = layer();
    ++l.allocations;
    if (l.fail_alloc_at > 0 && l.allocations == l.fail_alloc_at) return -13;
    void* p = std::realloc(*block, static_cast<std::size_t>(size));
    if (p == nullptr) return -13;
    // The old address is removed before the new one is added because realloc may return the same
    // address; in the other order the block would drop out of both records while still in use.
    l.live.erase(*block);
    block_sizes().erase(*block);
    l.live.insert(p);
    block_sizes()[p] = static_cast<std::size_t>(size);
    *block = p;
    return 0;
}

// Looks through the block for the scripted secret before releasing it, so a test can check that
// the memory was wiped first. Null is accepted and changes nothing.
int32_t spy_CSLFree(void* block) {
    if (block != nullptr) {
        cvn::excel::spy::Layer& l = layer();
        l.live.erase(block);
        const auto size = block_sizes().find(block);
        if (size != block_sizes().end()) {
            // The view takes the recorded size rather than stopping at the first zero, so text
            // that lies behind a zero byte is found too.
            const std::string_view bytes(static_cast<const char*>(block), size->second);
            // An empty secret turns the search off; without that check it would match every block.
            // The counter goes up once for a block, however often the secret occurs in it.
            if (!l.freed_secret.empty() && bytes.find(l.freed_secret) != std::string_view::npos)
                ++l.freed_holding_secret;
            block_sizes().erase(size);
        }
        std::free(block);
    }
    return 0;
}

// Builds a table of row pointers and then each row as its own block, so 3 rows make 4 counted
// allocations. With no rows or no columns it succeeds and leaves the table null.
int32_t spy_CSLAlloc2Dim(uint32_t rows, int32_t columns, CslCellTable* table) {
    *table = nullptr;
    if (rows == 0 || columns <= 0) return 0;
    void* block = nullptr;
    if (spy_alloc_raw(static_cast<int32_t>(rows * sizeof(CslCell*)), &block) != 0) return -13;
    auto* t = static_cast<CslCellTable>(block);
    for (uint32_t r = 0; r < rows; ++r) {
        void* row = nullptr;
        if (spy_alloc_raw(static_cast<int32_t>(sizeof(CslCell)) * columns, &row) != 0) {
            // Undoes a partial build. If the third allocation fails, that is row 1: row 0 and the
            // pointer table are released, the caller's table stays null and nothing is left live.
            for (uint32_t k = 0; k < r; ++k) spy_CSLFree(t[k]);
            spy_CSLFree(t);
            return -13;
        }
        t[r] = static_cast<CslCell*>(row);
    }
    *table = t;
    return 0;
}

// The table is indexed from 0 whatever the first row is: first 5 and end 8 release table[0] to
// table[2]. The end is exclusive and must not be below first, as the subtraction is unsigned.
int32_t spy_CSLFree2Dim(uint32_t first, uint32_t end, CslCellTable table) {
    if (table == nullptr) return 0;
    for (uint32_t r = 0; r < end - first; ++r) {
        spy_CSLFree(table[r]);
        table[r] = nullptr;
    }
    spy_CSLFree(table);
    return 0;
}

// ---- start-up and instances ----
int32_t spy_CSLLibMain() {
    return record("CSLLibMain", {});
}

int32_t spy_cslVersion(int32_t* version) {
    // The version is written whatever result is scripted, so a test can combine a failing return
    // with a filled-in number.
    if (version != nullptr) *version = layer().version;
    return record("cslVersion", {});
}

int32_t spy_cslGetLocalData(void** data) {
    // Only the address matters: it gives the caller a non-null pointer that stays valid for the
    // whole program. Clearing local_data in the script makes the fake report null instead.
    static int local = 0;
    if (data != nullptr) *data = layer().local_data ? &local : nullptr;
    return record("cslGetLocalData", {});
}

int32_t spy_cslSetLocale() {
    return record("cslSetLocale", {});
}

// Keeps a copy of the caller's record, so that tests can use its callbacks later, and then calls
// back into the adapter before returning. A null record is still recorded as a call but gives -13
// whatever result is scripted.
int32_t spy_cslInit(const CslInitRecord* init, uint16_t* number) {
    auto& l = layer();
    const int32_t r = record("cslInit", {ptr(init)});
    if (init == nullptr) return -13;
    l.init = *init;
    // The layer hands the global options to the adapter while it starts.
    const CslCallbacks& cb = init->callbacks;
    // Here the option's number itself travels in the pointer argument. It is not an address, so
    // the callback has to convert it back to an integer and must not read through it.
    if (cb.writeNamedValue != nullptr) {
        (void)cb.writeNamedValue(nullptr, CSL_NAME_DOUBLE_CLICK, nullptr,
                                 reinterpret_cast<const char*>(static_cast<std::intptr_t>(l.double_click)));
        (void)cb.writeNamedValue(nullptr, CSL_NAME_RIGHT_MOUSE, nullptr,
                                 reinterpret_cast<const char*>(static_cast<std::intptr_t>(l.right_mouse)));
    }
    if (cb.setNavigationCheck != nullptr) (void)cb.setNavigationCheck(l.dataless_nav);
    // A scripted failure takes effect only after the callbacks have run, so the adapter has
    // already received the options by then. No instance number is handed out or used up in that
    // case.
    if (r != 0) return r;
    if (number != nullptr) *number = l.next_instance++;
    return 0;
}

int32_t spy_cslTerminate(uint16_t number) {
    return record("cslTerminate", {num(number)});
}

int32_t spy_cslClearUndoBuffer(uint16_t number, const char* sheet) {
    return record("cslClearUndoBuffer", {num(number), text(sheet)});
}

int32_t spy_cslGetSheetOptionsVer(const char* t) {
    return record("cslGetSheetOptionsVer", {text(t)});
}

int32_t spy_cslPivotEnd() {
    return record("cslPivotEnd", {});
}

// ---- messages and strings ----
int32_t spy_CSLErrorFunc(uint32_t user_context, uint32_t number, uint16_t level, const char* context,
                         const char* t) {
    // The message list keeps the number unsigned, while the recorded argument shows it signed:
    // 0xffffffff is listed as -1 in the call.
    layer().messages.push_back({number, level, t != nullptr ? t : ""});
    return record("CSLErrorFunc",
                  {num(user_context), num(static_cast<int32_t>(number)), num(level), text(context), text(t)});
}

// Reads from the module's real strings and is not recorded. It returns the length in bytes without
// the closing zero; a missing string gives 0 and an empty buffer, while unusable arguments give 0
// and leave the buffer untouched.
int32_t spy_LoadResString(CSL_HMODULE module, uint16_t base, uint16_t number, char* buffer, uint16_t size) {
    if (module == nullptr || buffer == nullptr || size == 0) return 0;
    const auto* m = reinterpret_cast<const cvn::winui::Module*>(module);
    // The sum is made in 32 bits so that it cannot wrap: base 65000 and number 1000 give 66000.
    const uint32_t id = static_cast<uint32_t>(base) + number;
    if (!m->has_string(id)) {
        buffer[0] = '\0';
        return 0;
    }
    const std::string s = m->string(id);
    // The limit is one less than the buffer's size, which leaves room for the closing zero.
    const std::size_t n = cvn::cut_at_character(s, size - 1u).size();
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

// Returns a block that stays live until spy_CSLFree gets it. Null means that the allocation
// failed; a string the module lacks gives an empty text instead.
char* spy_LoadResStringAlloc(CSL_HMODULE module, uint16_t base, uint16_t number) {
    void* block = nullptr;
    if (spy_alloc_raw(256, &block) != 0) return nullptr;
    auto* t = static_cast<char*>(block);
    (void)spy_LoadResString(module, base, number, t, 256);
    return t;
}

// ---- operations of the commands ----
std::string range_text(const CslRange* r) {
    if (r == nullptr) return "null";
    return num(r->first_row) + "," + num(r->first_column) + "," + num(r->rows) + "," + num(r->columns);
}
// An area list up to its record of zero rows: "[r,c,rows,cols;...]".
std::string areas_text(const CslRange* list) {
    if (list == nullptr) return "null";
    std::string out = "[";
    for (const CslRange* r = list; r->rows != 0; ++r) {
        // The opening bracket makes the length 1, so a longer text means that an area has been
        // written and a separator is due.
        if (out.size() > 1) out += ";";
        out += range_text(r);
    }
    return out + "]";
}
// Used for flag words, so that expected calls can be written with the bits visible. The longest
// result, 0xffffffff, takes 11 bytes with its zero.
std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// This and the command fakes below do no work on a sheet: they turn their arguments into text
// during the call, so pointers need not outlive it, and return the result scripted under their
// name. The argument order in the text is what tests compare against.
int32_t spy_cslRetrieve(uint16_t n, const char* sheet, const CslRange* range, uint32_t flags) {
    return record("cslRetrieve", {num(n), text(sheet), range_text(range), hex(flags)});
}
int32_t spy_cslUpdate(uint16_t n, const char* sheet, const CslRange* range, uint32_t flags) {
    return record("cslUpdate", {num(n), text(sheet), range_text(range), hex(flags)});
}
int32_t spy_cslRedizAroz(uint16_t n, const char* sheet, const CslRange* range, uint32_t flags) {
    return record("cslRedizAroz", {num(n), text(sheet), range_text(range), hex(flags)});
}
int32_t spy_cslWizard(uint16_t n, const char* sheet, const CslRange* range, uint32_t flags) {
    return record("cslWizard", {num(n), text(sheet), range_text(range), hex(flags)});
}
// The grid is a single record, but the selection is read as a list and must end with a record of
// zero rows. The same holds for the selection in the other commands that take one.
int32_t spy_cslZoomIn(uint16_t n, const char* sheet, const CslRange* range, const CslRange* sel,
                      uint16_t zoom, uint32_t flags) {
    return record("cslZoomIn",
                  {num(n), text(sheet), range_text(range), areas_text(sel), hex(zoom), hex(flags)});
}
int32_t spy_cslZoomOut(uint16_t n, const char* sheet, const CslRange* range, const CslRange* sel,
                       uint32_t flags) {
    return record("cslZoomOut", {num(n), text(sheet), range_text(range), areas_text(sel), hex(flags)});
}
int32_t spy_cslKeepOnly(uint16_t n, const char* sheet, const CslRange* range, const CslRange* sel,
                        uint32_t flags) {
    return record("cslKeepOnly", {num(n), text(sheet), range_text(range), areas_text(sel), hex(flags)});
}
int32_t spy_cslRemoveOnly(uint16_t n, const char* sheet, const CslRange* range, const CslRange* sel,
                          uint32_t flags) {
    return record("cslRemoveOnly", {num(n), text(sheet), range_text(range), areas_text(sel), hex(flags)});
}
int32_t spy_cslPivot(uint16_t n, const char* sheet, const CslRange* range, const CslRange* sel,
                     uint32_t flags) {
    return record("cslPivot", {num(n), text(sheet), range_text(range), areas_text(sel), hex(flags)});
}
int32_t spy_cslPivotStart() {
    return record("cslPivotStart", {});
}
// The cell goes through areas_text, so this pointer too must lead to a list ended by a record of
// zero rows, not to a lone range.
int32_t spy_cslDrill(uint16_t n, const char* sheet, CslRange* grid, CslRange* cell, uint16_t zoom,
                     int32_t flags, uint16_t drill_flags) {
    return record("cslDrill", {num(n), text(sheet), range_text(grid), areas_text(cell), hex(zoom), hex(flags),
                               num(drill_flags)});
}
int32_t spy_cslUnlock(uint16_t n, const char* sheet, uint32_t flags) {
    return record("cslUnlock", {num(n), text(sheet), hex(flags)});
}
int32_t spy_cslDisconnect(uint16_t n, const char* sheet, uint32_t flags) {
    return record("cslDisconnect", {num(n), text(sheet), hex(flags)});
}
int32_t spy_cslCalculate(uint16_t n, const char* sheet, const char* script, int32_t async, uint32_t flags) {
    return record("cslCalculate", {num(n), text(sheet), text(script), num(async), hex(flags)});
}
int32_t spy_cslConnect(uint16_t n, const char* sheet, const char* user, const char* password,
                       const char* server, const char* application, const char* database, uint32_t flags) {
    return record("cslConnect", {num(n), text(sheet), text(user), text(password), text(server),
                                 text(application), text(database), hex(flags)});
}
int32_t spy_cslOptions(uint16_t n, const char* sheet) {
    return record("cslOptions", {num(n), text(sheet)});
}
int32_t spy_cslMemberSelect(uint16_t n, const char* sheet, const CslRange* cell) {
    return record("cslMemberSelect", {num(n), text(sheet), range_text(cell)});
}
int32_t spy_cslCurrency(uint16_t n, const char* sheet, const char* setting, int32_t a, int32_t b, int32_t c,
                        uint32_t flags) {
    return record("cslCurrency", {num(n), text(sheet), text(setting), num(a), num(b), num(c), hex(flags)});
}
int32_t spy_cslCascadeEx(uint16_t n, const char* sheet, const CslRange* grid, const CslRange* sel,
                         const char* folder, const char* prefix, const char* suffix, int32_t flags,
                         uint16_t level, int32_t contents) {
    return record("cslCascadeEx",
                  {num(n), text(sheet), range_text(grid), areas_text(sel), text(folder), text(prefix),
                   text(suffix), hex(static_cast<uint32_t>(flags)), num(level), num(contents)});
}

// ---- operations of the macro functions and the cell function ----
int32_t spy_cslCancelCalc(uint16_t n, const char* sheet, uint32_t flags) {
    return record("cslCancelCalc", {num(n), text(sheet), hex(flags)});
}
int32_t spy_cslGetCurrency(uint16_t n, const char* sheet, char* buffer, uint32_t flags) {
    const int32_t r = record("cslGetCurrency", {num(n), text(sheet), ptr(buffer), hex(flags)});
    if (r == 0 && buffer != nullptr) {
        // The layer's buffer is 257 bytes: a setting of up to 256 and a zero.
        const std::string& c = layer().currency;
        // Longer settings are cut to fit: 300 bytes are copied as 256, and the zero goes to index
        // 256, the last byte of the caller's buffer.
        const std::size_t k = c.size() < 256 ? c.size() : 256;
        std::memcpy(buffer, c.data(), k);
        buffer[k] = '\0';
    }
    return r;
}
int32_t spy_cslAddCustomFuncs(uint16_t n, const char* sheet) {
    return record("cslAddCustomFuncs", {num(n), text(sheet)});
}
// Records the call and, on success, fills the cell with the scripted type and value. Text and the
// two F types put their value in a new block, which counts as live and can be the allocation that
// fails; other types store the number in the cell itself.
int32_t spy_cslCell(uint16_t n, const char* sheet, CslCell* cell, char** missing, char** noaccess,
                    const char* m1, const char* m2, const char* m3, const char* m4, const char* m5,
                    const char* m6, const char* m7, const char* m8, const char* m9, const char* m10,
                    const char* m11, const char* m12, const char* m13, const char* m14, const char* m15,
                    const char* m16, const char* m17, const char* m18, const char* m19, const char* m20) {
    const char* members[20] = {m1,  m2,  m3,  m4,  m5,  m6,  m7,  m8,  m9,  m10,
                               m11, m12, m13, m14, m15, m16, m17, m18, m19, m20};
    std::vector<std::string> args = {num(n), text(sheet)};
    // All 20 members are recorded, null ones included, so the call has 22 arguments and each
    // member keeps its position.
    for (const char* m : members) args.push_back(text(m));
    const int32_t r = record("cslCell", std::move(args));
    if (r != 0 || cell == nullptr) return r;
    auto& l = layer();
    // Clearing the cell first means that when an allocation below fails, the cell has its type set
    // but no stale pointer in its value.
    std::memset(cell, 0, sizeof *cell);
    cell->type = l.cell_type;
    switch (l.cell_type) {
        case CSL_CELL_STRING:
        case CSL_CELL_MEMBER:
        case CSL_CELL_GRID_TEXT:
        case CSL_CELL_F_STRING: {
            void* block = nullptr;
            // Two bytes more than the text, for the count in front and the zero behind: East takes
            // 6 bytes, 4 E a s t 0. The count is one byte, so a scripted text must stay within 255
            // bytes for it to be right.
            if (spy_alloc_raw(static_cast<int32_t>(l.cell_text.size()) + 2, &block) != 0) return -13;
            auto* t = static_cast<unsigned char*>(block);
            t[0] = static_cast<unsigned char>(l.cell_text.size());
            std::memcpy(t + 1, l.cell_text.data(), l.cell_text.size());
            // The bytes are laid out alike for all four text types; only the member of the value
            // that points to them differs.
            if (l.cell_type == CSL_CELL_F_STRING)
                cell->value.block = t;
            else
                cell->value.counted = t;
            break;
        }
        case CSL_CELL_F_NUMBER: {
            void* block = nullptr;
            if (spy_alloc_raw(sizeof(double), &block) != 0) return -13;
            std::memcpy(block, &l.cell_number, sizeof(double));
            cell->value.block = block;
            break;
        }
        default:
            cell->value.number = l.cell_number;
            break;
    }
    // The labels are passed on as the scripted pointers. Nothing is allocated for them here,
    // unlike for the cell's value.
    if (missing != nullptr) *missing = l.missing_label;
    if (noaccess != nullptr) *noaccess = l.noaccess_label;
    return 0;
}

// ---- connections of the VBA exports ----
int32_t spy_cslGetHctxFromSheet(uint16_t n, const char* sheet, CVN_HCTX* context) {
    const int32_t r = record("cslGetHctxFromSheet", {num(n), text(sheet), ptr(context)});
    // On failure the context is set to null rather than left as it was, so a caller cannot go on
    // with an old one.
    if (context != nullptr) *context = r == 0 ? reinterpret_cast<CVN_HCTX>(layer().context) : nullptr;
    return r;
}
int32_t spy_cslRestoreLastConnection(uint16_t n, const char* sheet) {
    return record("cslRestoreLastConnection", {num(n), text(sheet)});
}
int32_t spy_cslGetConnectInfo(uint16_t n, const char* sheet, char* user, char* password, char* server,
                              char* application, char* database) {
    const int32_t r = record("cslGetConnectInfo", {num(n), text(sheet)});
    if (r != 0) return r;
    // Copies a value into a buffer of the given size, closing zero included, and skips a null
    // output. With size 31 a name of 40 bytes is cut to 30.
    const auto give = [](char* out, const std::string& value, std::size_t size) {
        if (out == nullptr) return;
        const std::size_t n = std::min(value.size(), size - 1);
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
    };
    const auto& l = layer();
    // The sizes are those the caller's buffers must have. Application and database come back as
    // empty strings, so those buffers are still written to.
    give(user, l.connect_user, 31);
    give(password, l.connect_password, 101);
    give(server, l.connect_server, 31);
    give(application, std::string(), 9);
    give(database, std::string(), 9);
    return 0;
}
int32_t spy_cslLoginSetPassword(uint16_t n, const char* sheet, const char* server, const char* user,
                                const char* old_password, const char* new_password) {
    return record("cslLoginSetPassword",
                  {num(n), text(sheet), text(server), text(user), text(old_password), text(new_password)});
}

// ---- global options ----
int32_t spy_cslGetGlobalOption(uint16_t n, uint16_t item, void* value) {
    auto& l = layer();
    const int32_t r = record("cslGetGlobalOption", {num(n), num(item)});
    if (r != 0 || value == nullptr) return r;
    const auto it = l.global_options.find(item);
    const int32_t v = it != l.global_options.end() ? it->second : 0;
    // The width written depends on the item. This one is 16 bits wide, and writing 32 would
    // overrun a caller's short variable. An item never set reads as 0.
    if (item == CSL_GOPT_MESSAGE_LEVEL) {
        *static_cast<int16_t*>(value) = static_cast<int16_t>(v);
    } else {
        *static_cast<int32_t*>(value) = v;
    }
    return 0;
}

// Records the change slot by slot and, if the scripted result is 0, stores it so that
// spy_cslGetGlobalOption gives the new values back.
int32_t spy_cslSetGlobalOptions(uint16_t n, const CslGlobalOptionsChange* change) {
    auto& l = layer();
    std::vector<std::string> args{num(n)};
    if (change != nullptr) {
        // Slot by slot: the value behind each pointer, "-" for null.
        const void* const* slots = reinterpret_cast<const void* const*>(change);
        // The record is read as an array of 15 pointers, so its fields must all be pointers in
        // this order. Slot 5 points to 16 bits; slots 4 and 11 are noted as ? without being read;
        // the rest point to 32 bits.
        for (int i = 0; i < 15; ++i) {
            if (slots[i] == nullptr) {
                args.push_back("-");
            } else if (i == 5) {
                args.push_back(num(*static_cast<const int16_t*>(slots[i])));
            } else if (i == 4 || i == 11) {
                args.push_back("?");
            } else {
                args.push_back(num(*static_cast<const int32_t*>(slots[i])));
            }
        }
    }
    const int32_t r = record("cslSetGlobalOptions", args);
    if (r == 0 && change != nullptr) {
        // Slot to item, as the layer applies them.
        const struct {
            int slot;
            uint16_t item;
        } applied[] = {{0, 2}, {1, 9}, {2, 1}, {3, 3}, {5, 5}, {6, 7}, {7, 8}, {8, 6}, {9, 10}, {10, 11}};
        const void* const* slots = reinterpret_cast<const void* const*>(change);
        // Slot and item numbers differ: a value in slot 1 is stored as item 9. Slots 4 and 11 to
        // 14 are missing from the table, so they are recorded but not stored. A null slot leaves
        // its option as it was.
        for (const auto& a : applied) {
            if (slots[a.slot] == nullptr) continue;
            l.global_options[a.item] = a.slot == 5 ? *static_cast<const int16_t*>(slots[a.slot])
                                                   : *static_cast<const int32_t*>(slots[a.slot]);
        }
    }
    return r;
}

// ---- sheet options ----
bool sheet_text_item(uint16_t item) {
    return item == 9 || item == 14 || item == 19 || item == 28;
}
bool sheet_word_item(uint16_t item) {
    return item == 1 || item == 5 || item == 29 || item == 30;
}

int32_t spy_cslGetSheetOption(uint16_t n, const char* sheet, uint16_t item, void* value, int32_t flags) {
    auto& l = layer();
    const int32_t r =
        record("cslGetSheetOption", {num(n), text(sheet), num(item), hex(static_cast<uint32_t>(flags))});
    // A result scripted for the item wins over the one scripted for the whole function. Even an
    // entry of 0 returns here, before any value is written.
    if (const auto it = l.sheet_option_results.find(item); it != l.sheet_option_results.end())
        return it->second;
    if (r != 0 || value == nullptr) return r;
    if (sheet_text_item(item)) {
        // An item never set gives an empty text. No size is passed in, so the caller's buffer must
        // be large enough for the scripted text and its zero.
        const std::string& t = l.sheet_texts[item];
        std::memcpy(value, t.c_str(), t.size() + 1);
    } else if (sheet_word_item(item)) {
        *static_cast<int16_t*>(value) = static_cast<int16_t>(l.sheet_options[item]);
    } else {
        *static_cast<int32_t*>(value) = l.sheet_options[item];
    }
    return 0;
}

// The item each slot of the sheet options change record sets.
constexpr uint16_t kSheetSlotItems[29] = {1,  2,  3,  4,  15, 16, 6,  7,  8,  12, 17, 9,  10, 13, 5,
                                          11, 14, 18, 19, 29, 30, 21, 22, 24, 25, 26, 23, 27, 28};

int32_t spy_cslSetSheetOptions(uint16_t n, const char* sheet, const CslSheetOptionsChange* change,
                               int32_t flags) {
    auto& l = layer();
    // Slot by slot: "item=value" for each non-null slot.
    std::string set;
    const void* const* slots = reinterpret_cast<const void* const*>(change);
    // The change becomes one argument, with the slot number translated to the item. Slot 0
    // pointing to 1 and slot 11 to the text x give 1=1,9="x". A null change gives an empty text.
    for (int i = 0; change != nullptr && i < 29; ++i) {
        if (slots[i] == nullptr) continue;
        const uint16_t item = kSheetSlotItems[i];
        if (!set.empty()) set += ",";
        set += num(item) + "=";
        if (sheet_text_item(item))
            set += text(static_cast<const char*>(slots[i]));
        else if (sheet_word_item(item))
            set += num(*static_cast<const int16_t*>(slots[i]));
        else
            set += num(*static_cast<const int32_t*>(slots[i]));
    }
    const int32_t r =
        record("cslSetSheetOptions", {num(n), text(sheet), set, hex(static_cast<uint32_t>(flags))});
    if (r != 0 || change == nullptr) return r;
    // Stores the values only after a result of 0, under the same item numbers the getter uses. The
    // sheet's name is recorded but does not select the storage, so an option set for one sheet is
    // read back for any other.
    for (int i = 0; i < 29; ++i) {
        if (slots[i] == nullptr) continue;
        const uint16_t item = kSheetSlotItems[i];
        if (sheet_text_item(item))
            l.sheet_texts[item] = static_cast<const char*>(slots[i]);
        else if (sheet_word_item(item))
            l.sheet_options[item] = *static_cast<const int16_t*>(slots[i]);
        else
            l.sheet_options[item] = *static_cast<const int32_t*>(slots[i]);
    }
    return 0;
}

// ---- member information and data points ----
// The scripted names as the layer hands them out: counted strings with a
// zero, in an array; null when memory runs out.
unsigned char** make_names(int32_t* count) {
    const auto& names = layer().member_names;
    *count = 0;
    if (names.empty()) return nullptr;
    void* block = nullptr;
    if (spy_alloc_raw(static_cast<int32_t>(names.size() * sizeof(unsigned char*)), &block) != 0)
        return nullptr;
    auto* list = static_cast<unsigned char**>(block);
    for (const std::string& name : names) {
        void* t = nullptr;
        // A failed name ends the loop but keeps what is there: the count covers only the names
        // filled in, and the remaining slots stay null.
        if (spy_alloc_raw(static_cast<int32_t>(name.size()) + 2, &t) != 0) break;
        auto* counted = static_cast<unsigned char*>(t);
        counted[0] = static_cast<unsigned char>(name.size());
        std::memcpy(counted + 1, name.data(), name.size());
        list[(*count)++] = counted;
    }
    return list;
}

// Both outputs are written on every path and so must not be null. After a failure they hold 0 and
// null; a success with no scripted names looks the same except for the result.
int32_t spy_cslMemberInfo(uint16_t n, const char* sheet, const char* member, int32_t aliases, uint16_t action,
                          int32_t* count, unsigned char*** members) {
    const int32_t r = record("cslMemberInfo", {num(n), text(sheet), text(member), num(aliases), num(action)});
    *count = 0;
    *members = nullptr;
    if (r == 0) *members = make_names(count);
    return r;
}

int32_t spy_cslDataPoint(uint16_t n, const char* sheet, int32_t aliases, const CslRange* cell,
                         const CslRange* grid, uint16_t* count, unsigned char*** members) {
    const int32_t r =
        record("cslDataPoint", {num(n), text(sheet), num(aliases), range_text(cell), range_text(grid)});
    *count = 0;
    *members = nullptr;
    if (r == 0) {
        // The count is 16 bits wide in this entry, while make_names writes 32, so it goes through
        // a local variable instead of the caller's.
        int32_t k = 0;
        *members = make_names(&k);
        *count = static_cast<uint16_t>(k);
    }
    return r;
}

// ---- styles ----
int32_t spy_cslGetStyle(uint16_t n, const char* sheet, uint16_t kind, const char* dimension,
                        int32_t attribute, void* value, uint32_t flags) {
    auto& l = layer();
    const int32_t r =
        record("cslGetStyle", {num(n), text(sheet), num(kind), text(dimension), num(attribute), hex(flags)});
    if (r != 0 || value == nullptr) return r;
    // Attribute 2 is the font's text, copied with its zero into a buffer that must be large
    // enough. Other attributes are written as 32 bits.
    if (attribute == 2) {
        std::memcpy(value, l.style_font.c_str(), l.style_font.size() + 1);
    } else {
        *static_cast<int32_t*>(value) = l.style[static_cast<uint16_t>(attribute)];
    }
    return 0;
}

// There is one stored style for everything: sheet, kind and dimension are recorded but not used as
// a key, so what is set for one dimension is read back for another.
int32_t spy_cslSetStyle(uint16_t n, const char* sheet, uint16_t kind, const char* dimension,
                        uint16_t attribute, const char* font, int32_t value, int32_t flag, uint32_t flags) {
    auto& l = layer();
    const int32_t r = record("cslSetStyle", {num(n), text(sheet), num(kind), text(dimension), num(attribute),
                                             text(font), num(value), num(flag), hex(flags)});
    if (r != 0) return r;
    if (attribute == 2 && font != nullptr)
        l.style_font = font;
    else
        l.style[attribute] = attribute == 3 || attribute == 8 || attribute == 9 ? value : flag;
    return 0;
}

using cvn::ordinal_address;

// Ties each ordinal to its name and fake. The address carries no type, so a fake's parameters must
// match what callers of that ordinal pass. An ordinal without a row, such as 15, is reported as
// not found.
const CslOrdinalEntry kEntries[] = {
    {2, "cslTerminate", ordinal_address(&spy_cslTerminate)},
    {3, "cslRetrieve", ordinal_address(&spy_cslRetrieve)},
    {4, "cslUpdate", ordinal_address(&spy_cslUpdate)},
    {5, "cslZoomIn", ordinal_address(&spy_cslZoomIn)},
    {6, "cslZoomOut", ordinal_address(&spy_cslZoomOut)},
    {7, "cslKeepOnly", ordinal_address(&spy_cslKeepOnly)},
    {8, "cslPivotStart", ordinal_address(&spy_cslPivotStart)},
    {9, "cslPivotEnd", ordinal_address(&spy_cslPivotEnd)},
    {10, "cslUnlock", ordinal_address(&spy_cslUnlock)},
    {11, "cslConnect", ordinal_address(&spy_cslConnect)},
    {12, "cslDisconnect", ordinal_address(&spy_cslDisconnect)},
    {13, "cslOptions", ordinal_address(&spy_cslOptions)},
    {14, "cslRedizAroz", ordinal_address(&spy_cslRedizAroz)},
    {16, "cslCalculate", ordinal_address(&spy_cslCalculate)},
    {18, "cslInit", ordinal_address(&spy_cslInit)},
    {19, "CSLAlloc", ordinal_address(&spy_CSLAlloc)},
    {20, "CSLRealloc", ordinal_address(&spy_CSLRealloc)},
    {21, "CSLFree", ordinal_address(&spy_CSLFree)},
    {23, "cslPivot", ordinal_address(&spy_cslPivot)},
    {24, "LoadResString", ordinal_address(&spy_LoadResString)},
    {27, "cslCurrency", ordinal_address(&spy_cslCurrency)},
    {28, "cslMemberSelect", ordinal_address(&spy_cslMemberSelect)},
    {34, "CSLErrorFunc", ordinal_address(&spy_CSLErrorFunc)},
    {35, "cslGetSheetOption", ordinal_address(&spy_cslGetSheetOption)},
    {36, "cslGetGlobalOption", ordinal_address(&spy_cslGetGlobalOption)},
    {37, "cslGetCurrency", ordinal_address(&spy_cslGetCurrency)},
    {38, "cslSetGlobalOptions", ordinal_address(&spy_cslSetGlobalOptions)},
    {39, "cslSetSheetOptions", ordinal_address(&spy_cslSetSheetOptions)},
    {40, "cslCell", ordinal_address(&spy_cslCell)},
    {50, "cslDataPoint", ordinal_address(&spy_cslDataPoint)},
    {51, "cslMemberInfo", ordinal_address(&spy_cslMemberInfo)},
    {58, "CSLAlloc2Dim", ordinal_address(&spy_CSLAlloc2Dim)},
    {61, "LoadResStringAlloc", ordinal_address(&spy_LoadResStringAlloc)},
    {62, "cslCancelCalc", ordinal_address(&spy_cslCancelCalc)},
    {63, "cslVersion", ordinal_address(&spy_cslVersion)},
    {64, "cslGetLocalData", ordinal_address(&spy_cslGetLocalData)},
    {70, "CSLLibMain", ordinal_address(&spy_CSLLibMain)},
    {71, "cslGetHctxFromSheet", ordinal_address(&spy_cslGetHctxFromSheet)},
    {73, "cslRestoreLastConnection", ordinal_address(&spy_cslRestoreLastConnection)},
    {75, "cslWizard", ordinal_address(&spy_cslWizard)},
    {82, "cslGetConnectInfo", ordinal_address(&spy_cslGetConnectInfo)},
    {84, "cslSetStyle", ordinal_address(&spy_cslSetStyle)},
    {85, "cslGetStyle", ordinal_address(&spy_cslGetStyle)},
    {86, "cslRemoveOnly", ordinal_address(&spy_cslRemoveOnly)},
    {88, "cslDrill", ordinal_address(&spy_cslDrill)},
    {95, "cslCascadeEx", ordinal_address(&spy_cslCascadeEx)},
    {101, "cslAddCustomFuncs", ordinal_address(&spy_cslAddCustomFuncs)},
    {105, "CSLFree2Dim", ordinal_address(&spy_CSLFree2Dim)},
    {107, "cslGetSheetOptionsVer", ordinal_address(&spy_cslGetSheetOptionsVer)},
    {108, "cslLoginSetPassword", ordinal_address(&spy_cslLoginSetPassword)},
    {111, "cslClearUndoBuffer", ordinal_address(&spy_cslClearUndoBuffer)},
    {112, "cslSetLocale", ordinal_address(&spy_cslSetLocale)},
};

}  // namespace

// Finds an entry by ordinal, with two ways for a test to disturb the lookup: listing the ordinal
// as missing gives null, and renaming it gives the real address under another name. Missing is
// checked first, so it wins when both are set.
extern "C" const CslOrdinalEntry* cslOrdinalEntry(uint16_t ordinal) {
    auto& l = layer();
    if (l.missing.count(ordinal) != 0) return nullptr;
    for (const CslOrdinalEntry& e : kEntries) {
        if (e.ordinal != ordinal) continue;
        if (const auto it = l.renamed.find(ordinal); it != l.renamed.end()) {
            // The table is constant, so the changed entry is a static copy. The next renamed
            // lookup overwrites it, and its name points into the script's own string, so a caller
            // should not hold on to it across lookups or a reset.
            static CslOrdinalEntry renamed;
            renamed = e;
            renamed.name = it->second.c_str();
            return &renamed;
        }
        return &e;
    }
    return nullptr;
}
