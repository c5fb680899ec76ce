// The add-in's state, its module and the library entry point: a load-time
// constructor that records the add-in's file and registers its string
// table under the file's name in the window system's module registry.
#include "addin_state.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include "cvn/loaded_file.hpp"
#include "cvn/winui/dialog.hpp"
#include "gesture_hook.hpp"
#include "strings.hpp"

namespace cvn::excel {

namespace {

// Function-local: the load-time constructor may run before the
// namespace-scope objects of this file are constructed.
std::string& file_storage() {
    static std::string file;
    return file;
}
cvn::winui::Module*& module_storage() {
    static cvn::winui::Module* module = nullptr;
    return module;
}

void record_module() {
    std::string& g_file = file_storage();
    cvn::winui::Module*& g_module = module_storage();
    g_file = cvn::loaded_file(reinterpret_cast<const void*>(&record_module));
    const std::size_t slash = g_file.find_last_of('/');
    const std::string name = g_file.empty() ? std::string("libcvnexcel.so") : g_file.substr(slash + 1);
    g_module = cvn::winui::module(name);
    add_string_table(*g_module);
}

// The library entry point: process attach records the module.
__attribute__((constructor)) void library_entry() {
    record_module();
}

}  // namespace

GestureState& gestures() {
    static GestureState g;
    return g;
}

const std::string& own_file() {
    return file_storage();
}

CSL_HMODULE own_module() {
    if (module_storage() == nullptr) record_module();
    return reinterpret_cast<CSL_HMODULE>(module_storage());
}

AddinState& state() {
    static AddinState s;
    return s;
}

bool lookup_instance() {
    AddinState& s = state();
    if (!s.entry || s.entry->process != getpid()) return false;
    s.instance = s.entry->number;
    s.main_window = s.entry->main_window;
    return true;
}

}  // namespace cvn::excel
