// The spy layer: recording fakes behind the layer's ordinal lookup. Only
// the entries the add-in calls today have an address; the others are
// listed by name with a null address, as the layer lists exports that are
// not part of its build.
#include "cvn/excel/spy_layer.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cvn/winui/dialog.hpp"

namespace cvn::excel::spy {

std::vector<std::string> Layer::names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
}

Layer& layer() {
    static Layer l;
    return l;
}

void reset() {
    Layer& l = layer();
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
std::string text(const char* s) {
    return s != nullptr ? "\"" + std::string(s) + "\"" : "null";
}
std::string ptr(const void* p) {
    return p != nullptr ? "ptr" : "null";
}

std::int32_t record(const char* name, std::vector<std::string> args) {
    layer().calls.push_back({name, std::move(args)});
    const auto it = layer().results.find(name);
    return it != layer().results.end() ? it->second : 0;
}

// ---- memory ----
int32_t spy_alloc_raw(int32_t size, void** block) {
    *block = nullptr;
    if (size <= 0) return 0;
    auto& l = layer();
    ++l.allocations;
    if (l.fail_alloc_at > 0 && l.allocations == l.fail_alloc_at) return -13;
    void* p = std::calloc(1, static_cast<std::size_t>(size));
    if (p == nullptr) return -13;
    l.live.insert(p);
    *block = p;
    return 0;
}

int32_t spy_CSLAlloc(int32_t size, void** block) {
    return spy_alloc_raw(size, block);
}

int32_t spy_CSLRealloc(int32_t size, void** block) {
    if (size <= 0) return 0;
    if (*block == nullptr) return spy_alloc_raw(size, block);
    auto& l = layer();
    ++l.allocations;
    if (l.fail_alloc_at > 0 && l.allocations == l.fail_alloc_at) return -13;
    void* p = std::realloc(*block, static_cast<std::size_t>(size));
    if (p == nullptr) return -13;
    l.live.erase(*block);
    l.live.insert(p);
    *block = p;
    return 0;
}

int32_t spy_CSLFree(void* block) {
    if (block != nullptr) {
        layer().live.erase(block);
        std::free(block);
    }
    return 0;
}

int32_t spy_CSLAlloc2Dim(uint32_t rows, int32_t columns, CslCellTable* table) {
    *table = nullptr;
    if (rows == 0 || columns <= 0) return 0;
    void* block = nullptr;
    if (spy_alloc_raw(static_cast<int32_t>(rows * sizeof(CslCell*)), &block) != 0) return -13;
    auto* t = static_cast<CslCellTable>(block);
    for (uint32_t r = 0; r < rows; ++r) {
        void* row = nullptr;
        if (spy_alloc_raw(static_cast<int32_t>(sizeof(CslCell)) * columns, &row) != 0) {
            for (uint32_t k = 0; k < r; ++k) spy_CSLFree(t[k]);
            spy_CSLFree(t);
            return -13;
        }
        t[r] = static_cast<CslCell*>(row);
    }
    *table = t;
    return 0;
}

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
    if (version != nullptr) *version = layer().version;
    return record("cslVersion", {});
}

int32_t spy_cslGetLocalData(void** data) {
    static int local = 0;
    if (data != nullptr) *data = layer().local_data ? &local : nullptr;
    return record("cslGetLocalData", {});
}

int32_t spy_cslSetLocale() {
    return record("cslSetLocale", {});
}

int32_t spy_cslInit(const CslInitRecord* init, uint16_t* number) {
    auto& l = layer();
    const int32_t r = record("cslInit", {ptr(init)});
    if (init == nullptr) return -13;
    l.init = *init;
    // The layer hands the global options to the adapter while it starts.
    const CslCallbacks& cb = init->callbacks;
    if (cb.writeNamedValue != nullptr) {
        (void)cb.writeNamedValue(nullptr, CSL_NAME_DOUBLE_CLICK, nullptr,
                                 reinterpret_cast<const char*>(static_cast<std::intptr_t>(l.double_click)));
        (void)cb.writeNamedValue(nullptr, CSL_NAME_RIGHT_MOUSE, nullptr,
                                 reinterpret_cast<const char*>(static_cast<std::intptr_t>(l.right_mouse)));
    }
    if (cb.setNavigationCheck != nullptr) (void)cb.setNavigationCheck(l.dataless_nav);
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
    layer().messages.push_back({number, level, t != nullptr ? t : ""});
    return record("CSLErrorFunc",
                  {num(user_context), num(static_cast<int32_t>(number)), num(level), text(context), text(t)});
}

int32_t spy_LoadResString(CSL_HMODULE module, uint16_t base, uint16_t number, char* buffer, uint16_t size) {
    if (module == nullptr || buffer == nullptr || size == 0) return 0;
    const auto* m = reinterpret_cast<const cvn::winui::Module*>(module);
    const uint32_t id = static_cast<uint32_t>(base) + number;
    if (!m->has_string(id)) {
        buffer[0] = '\0';
        return 0;
    }
    const std::string s = m->string(id);
    std::size_t n = s.size() < size - 1u ? s.size() : size - 1u;
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

char* spy_LoadResStringAlloc(CSL_HMODULE module, uint16_t base, uint16_t number) {
    void* block = nullptr;
    if (spy_alloc_raw(256, &block) != 0) return nullptr;
    auto* t = static_cast<char*>(block);
    (void)spy_LoadResString(module, base, number, t, 256);
    return t;
}

using Fn = void (*)();
template <class F>
Fn fn(F f) {
    return reinterpret_cast<Fn>(f);
}

const CslOrdinalEntry kEntries[] = {
    {2, "cslTerminate", fn(&spy_cslTerminate)},
    {3, "cslRetrieve", nullptr},
    {4, "cslUpdate", nullptr},
    {5, "cslZoomIn", nullptr},
    {6, "cslZoomOut", nullptr},
    {7, "cslKeepOnly", nullptr},
    {8, "cslPivotStart", nullptr},
    {9, "cslPivotEnd", fn(&spy_cslPivotEnd)},
    {10, "cslUnlock", nullptr},
    {11, "cslConnect", nullptr},
    {12, "cslDisconnect", nullptr},
    {13, "cslOptions", nullptr},
    {14, "cslRedizAroz", nullptr},
    {16, "cslCalculate", nullptr},
    {18, "cslInit", fn(&spy_cslInit)},
    {19, "CSLAlloc", fn(&spy_CSLAlloc)},
    {20, "CSLRealloc", fn(&spy_CSLRealloc)},
    {21, "CSLFree", fn(&spy_CSLFree)},
    {23, "cslPivot", nullptr},
    {24, "LoadResString", fn(&spy_LoadResString)},
    {27, "cslCurrency", nullptr},
    {28, "cslMemberSelect", nullptr},
    {34, "CSLErrorFunc", fn(&spy_CSLErrorFunc)},
    {35, "cslGetSheetOption", nullptr},
    {36, "cslGetGlobalOption", nullptr},
    {37, "cslGetCurrency", nullptr},
    {38, "cslSetGlobalOptions", nullptr},
    {39, "cslSetSheetOptions", nullptr},
    {40, "cslCell", nullptr},
    {50, "cslDataPoint", nullptr},
    {51, "cslMemberInfo", nullptr},
    {58, "CSLAlloc2Dim", fn(&spy_CSLAlloc2Dim)},
    {61, "LoadResStringAlloc", fn(&spy_LoadResStringAlloc)},
    {62, "cslCancelCalc", nullptr},
    {63, "cslVersion", fn(&spy_cslVersion)},
    {64, "cslGetLocalData", fn(&spy_cslGetLocalData)},
    {70, "CSLLibMain", fn(&spy_CSLLibMain)},
    {71, "cslGetHctxFromSheet", nullptr},
    {73, "cslRestoreLastConnection", nullptr},
    {75, "cslWizard", nullptr},
    {84, "cslSetStyle", nullptr},
    {85, "cslGetStyle", nullptr},
    {86, "cslRemoveOnly", nullptr},
    {88, "cslDrill", nullptr},
    {95, "cslCascadeEx", nullptr},
    {101, "cslAddCustomFuncs", nullptr},
    {105, "CSLFree2Dim", fn(&spy_CSLFree2Dim)},
    {107, "cslGetSheetOptionsVer", fn(&spy_cslGetSheetOptionsVer)},
    {108, "cslLoginSetPassword", nullptr},
    {111, "cslClearUndoBuffer", fn(&spy_cslClearUndoBuffer)},
    {112, "cslSetLocale", fn(&spy_cslSetLocale)},
};

}  // namespace

extern "C" const CslOrdinalEntry* cslOrdinalEntry(uint16_t ordinal) {
    auto& l = layer();
    if (l.missing.count(ordinal) != 0) return nullptr;
    for (const CslOrdinalEntry& e : kEntries) {
        if (e.ordinal != ordinal) continue;
        if (const auto it = l.renamed.find(ordinal); it != l.renamed.end()) {
            static CslOrdinalEntry renamed;
            renamed = e;
            renamed.name = it->second.c_str();
            return &renamed;
        }
        return &e;
    }
    return nullptr;
}
