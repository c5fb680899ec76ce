// The outline list control's records and the operations its window
// procedure is built from: the instance record in window word 0, the
// dimension nodes, the tree items fetched lazily from the query outline,
// the name and DTS entries of modes 1 to 3, and the library-wide state.
#pragma once

#include <cstdint>
#include <vector>

#include "cvnapi.h"
#include "cvnoutline.h"
#include "cvnoutlist.h"
#include "list_wrapper.hpp"

namespace cvn::olb {

using winui::Hwnd;
using winui::LParam;
using winui::LResult;
using winui::WParam;

inline constexpr std::size_t kNameSize = 81;       // member and dimension names, NUL included
inline constexpr std::size_t kTableNameSize = 31;  // alias table names, NUL included
inline constexpr std::size_t kMaxControls = 50;    // the table of live controls

// A tree member.
struct Item {
    char name[kNameSize] = {};
    char display[kNameSize] = {};  // alias or name, set when the item is inserted
    CVN_HMEMBER member = nullptr;
    std::uint16_t level = 0;  // 0: no children
    std::uint16_t generation = 0;
    std::uint32_t child_count = 0;
    CVN_HMEMBER* children = nullptr;  // the children query's handles
    std::uint32_t fetched = 0;        // how many handles `children` holds
    Item* next = nullptr;
    Item* first_child = nullptr;  // null until the children are fetched
    std::int32_t selected = 0;
    std::int32_t shown = 0;
};

// A generation or level name line (modes 1 and 2).
struct NameEntry {
    CvnOtlNameRecord* record = nullptr;
    std::int32_t selected = 0;
};

// A DTS member line (mode 3).
struct DtsEntry {
    CvnOtlDtsRecord* record = nullptr;
    char display[kNameSize] = {};
    std::int32_t selected = 0;
};

struct DimNode {
    Item* item = nullptr;
    DimNode* next = nullptr;
    std::int32_t selected = 0;
    std::int32_t member_count = 0;  // 0: not yet counted
    std::uint32_t gen_count = 0;
    CvnOtlNameRecord* gens = nullptr;
    NameEntry* gen_entries = nullptr;
    std::uint32_t lev_count = 0;
    CvnOtlNameRecord* levs = nullptr;
    NameEntry* lev_entries = nullptr;
    std::uint16_t dts_count = 0;
    CvnOtlDtsRecord* dts = nullptr;
    DtsEntry* dts_entries = nullptr;
};

struct Instance {
    listctl::ListHead head;
    CVN_HINSTANCE api = nullptr;
    CVN_HOUTLINE outline = nullptr;
    std::uint8_t case_sensitive = 0;
    std::int32_t total_selected = 0;
    std::int32_t visible_count = 0;
    std::int32_t ctrl = 0;
    std::vector<Item*> visible;
    std::int32_t dim_count = 0;
    CVN_HMEMBER* dims = nullptr;
    DimNode* nodes = nullptr;
    DimNode* root = nullptr;
    std::int32_t use_aliases = 0;
    char alias_table[kTableNameSize] = "Default";
    std::int32_t mode = 0;
    std::int32_t indent = 0;
    std::int32_t multiple = 0;
};

// Library-wide state, one per process.
struct State {
    std::uint32_t notify_message = 0;
    listctl::Marks marks;
    winui::WndProc list_proc = nullptr;
    std::vector<Hwnd> live;  // at most kMaxControls
    bool registered = false;
};
State& state();
void register_library();

// ---- allocation: every record goes through here, so tests can fail the N-th
// allocation.
using AllocHook = bool (*)(std::size_t size);
void set_alloc_hook(AllocHook hook);
template <class T>
T* make();
template <class T>
T* make_array(std::size_t n);
bool alloc_refused(std::size_t size);

template <class T>
T* make() {
    if (alloc_refused(sizeof(T))) return nullptr;
    return new (std::nothrow) T{};
}
template <class T>
T* make_array(std::size_t n) {
    if (alloc_refused(sizeof(T) * n)) return nullptr;
    return new (std::nothrow) T[n == 0 ? 1 : n]{};
}

// ---- the window procedure
LResult outline_list_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp);

// ---- outline data (outline_tree.cpp)
bool same_name(const Instance& in, const char* a, const char* b);
bool has_children(const Item& it);
std::int32_t fetch_children(Instance& in, Item& it);
void release_items(Instance& in, Item* first);
void release_all(Instance& in);
std::int32_t setup(Instance& in, const CvnOlbSetup& rec);
DimNode* find_root(const Instance& in, const char* name);

// ---- lines (fills.cpp)
std::int32_t& selected_count(Instance& in);
int line_count(const Instance& in);
std::intptr_t line_data(const Instance& in, int line);
void empty_list(Instance& in);
std::int32_t fill(Instance& in, bool first);
std::int32_t insert_children(Instance& in, Item& it, int line);
int collapse(Instance& in, Item& it, int line);
int shown_descendants(const Item& it);
void select_line(Instance& in, int line);
void rebuild_visible(Instance& in, bool adjust_counts);
void selection_changed(Instance& in);
void refill_after_change(Instance& in);
void clear_entries(Instance& in);
std::int32_t* entry_flag(Instance& in, int line);
bool is_single_selection(const Instance& in);
template <class F>
void for_each_shown_dim(Instance& in, F&& f) {
    if (in.root != nullptr) {
        f(*in.root);
        return;
    }
    for (DimNode* n = in.nodes; n != nullptr; n = n->next) f(*n);
}

// ---- selection reports (selections.cpp)
LResult get_sel_names(Instance& in, std::size_t max, char** buffers);
LResult get_sel_handles(Instance& in, std::size_t max, CVN_HMEMBER* out);
LResult get_selections(Instance& in, CvnOlbDimSelection* records);
LResult select_match(Instance& in, WParam form, LParam lp);
LResult select_name(Instance& in, const char* name);
void expand_lines(Instance& in, std::intptr_t line);

// Posts CvnOlbNotify with the code.
void notify(const Instance& in, std::uint32_t code, LParam lp);

}  // namespace cvn::olb
