// The outline engine's table of calls as the client API holds it:
// cVNRegisterOutlineEngine installs a table (the engine does so when it is
// loaded), cVNGetOutlineEngine hands out a copy. The engine links the client
// API, so the client API cannot link it back; when no engine has installed a
// table yet, the first cVNGetOutlineEngine loads the engine library by its
// SONAME (found beside this library) and keeps it loaded, so a program that
// links the client API alone reaches the engine. Every slot is callable:
// what no engine filled answers CVNAPI_NOT_SUPPORTED, which then means the
// engine library could not be loaded. The table and the load attempt are the
// process-wide state of this file; one mutex guards each, never both held.
// The data-load library, which cannot reach the client API, gets each table
// installed here for its dimension build.
#include <dlfcn.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "cvn/api/engine_library.hpp"
#include "cvnapi_otl_engine.h"
#include "cvnshare_build.h"

namespace {

// Every slot of CvnOtlEngine, in declaration order.
#define CVN_OTL_ENGINE_SLOTS(X)          \
    X(open_outline)                      \
    X(write_outline)                     \
    X(close_outline)                     \
    X(new_outline)                       \
    X(get_outline_info)                  \
    X(set_outline_info)                  \
    X(count_dims)                        \
    X(get_first_member)                  \
    X(get_child)                         \
    X(get_parent)                        \
    X(get_next_sibling)                  \
    X(get_prev_sibling)                  \
    X(get_last_child)                    \
    X(find_dim)                          \
    X(find_member)                       \
    X(find_member_parent_combo)          \
    X(find_alias)                        \
    X(get_next_shared_member_using_hash) \
    X(find_parent_low_mbr)               \
    X(get_member_info)                   \
    X(set_member_info)                   \
    X(add_member)                        \
    X(move_member)                       \
    X(get_member_alias)                  \
    X(set_member_alias)                  \
    X(set_member_formula)                \
    X(set_user_attribute)                \
    X(set_gen_name)                      \
    X(set_level_name)                    \
    X(delete_gen_name)                   \
    X(delete_level_name)                 \
    X(sort_children)                     \
    X(mark_dim)                          \
    X(mark_mbr)                          \
    X(mark_mbr_by_handle)                \
    X(delete_marked)                     \
    X(set_match_dim)                     \
    X(find_match)                        \
    X(clean_match)

#define CVN_COUNT_SLOT(name) +1
constexpr std::size_t kSlotCount = 0 CVN_OTL_ENGINE_SLOTS(CVN_COUNT_SLOT);
static_assert(sizeof(CvnOtlEngine) == offsetof(CvnOtlEngine, open_outline) + kSlotCount * sizeof(void*),
              "every slot of the engine table is in the slot list");

// The default of a slot: whatever it is given, "not supported".
template <class F>
struct NotSupported;
template <class... Args>
struct NotSupported<std::int32_t (*)(Args...)> {
    static std::int32_t call(Args...) { return CVNAPI_NOT_SUPPORTED; }
};

constexpr CvnOtlEngine make_table(const CvnOtlEngine* from) {
    CvnOtlEngine t{};
    t.size = sizeof t;
    const std::size_t given = from != nullptr ? from->size : 0;
#define CVN_TAKE_SLOT(name)                        \
    t.name = NotSupported<decltype(t.name)>::call; \
    if (offsetof(CvnOtlEngine, name) + sizeof t.name <= given && from->name != nullptr) t.name = from->name;
    CVN_OTL_ENGINE_SLOTS(CVN_TAKE_SLOT)
#undef CVN_TAKE_SLOT
    return t;
}

std::mutex g_lock;
// Constant-initialised, so it is ready before any library's load-time code runs.
constinit CvnOtlEngine g_engine = make_table(nullptr);
// An engine has installed its table (and not taken it back).
bool g_registered = false;

// The load attempt: tried once per library name. The engine's load-time code
// registers its table, which takes g_lock, so g_lock is never held here.
std::mutex g_load_lock;
std::string g_library = CVNAPI_OUTLINE_ENGINE_SONAME;
bool g_load_tried = false;

bool engine_registered() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_registered;
}

void load_engine_once() {
    if (engine_registered()) return;
    std::lock_guard<std::mutex> hold(g_load_lock);
    if (g_load_tried) return;
    g_load_tried = true;
    // The engine stays loaded for the life of the process: the table holds
    // its addresses. A library that cannot be loaded leaves the defaults.
    // First the file beside this library (a sanitizer's dlopen would not
    // search this library's RUNPATH), then the name as the loader finds it.
    constexpr int kFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
    Dl_info self{};
    if (g_library.find('/') == std::string::npos &&
        dladdr(reinterpret_cast<void*>(&cVNGetOutlineEngine), &self) != 0 && self.dli_fname != nullptr) {
        const std::string here(self.dli_fname);
        const std::size_t cut = here.rfind('/');
        if (cut != std::string::npos &&
            dlopen((here.substr(0, cut + 1) + g_library).c_str(), kFlags) != nullptr)
            return;
    }
    (void)dlopen(g_library.c_str(), kFlags);
}

}  // namespace

namespace cvn::api {

void set_outline_engine_library(const char* soname) {
    std::lock_guard<std::mutex> hold(g_load_lock);
    g_library = soname != nullptr ? soname : CVNAPI_OUTLINE_ENGINE_SONAME;
    g_load_tried = false;
}

}  // namespace cvn::api

CVNAPI_API void cVNRegisterOutlineEngine(const CvnOtlEngine* engine) {
    const CvnOtlEngine t = make_table(engine);
    std::lock_guard<std::mutex> hold(g_lock);
    g_engine = t;
    g_registered = engine != nullptr;
    nxShrSetOutlineEngine(&t);
}

CVNAPI_API void cVNGetOutlineEngine(CvnOtlEngine* engine) {
    if (engine == nullptr) return;
    load_engine_once();
    std::lock_guard<std::mutex> hold(g_lock);
    *engine = g_engine;
}
