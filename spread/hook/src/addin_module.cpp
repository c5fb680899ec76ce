// The library's own file and resource module, both settled when the
// library is loaded.
#include "addin_module.hpp"

#include <dlfcn.h>

#include "cvn/winui/dialog.hpp"

namespace cvn::addin {

namespace {

std::string find_own_file() {
    Dl_info info{};
    static const int anchor = 0;
    if (::dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

CSL_HMODULE make_module() {
    return reinterpret_cast<CSL_HMODULE>(cvn::winui::module("cvnaddin"));
}

// Taken at load, before any export runs.
const std::string g_own_file = find_own_file();
const CSL_HMODULE g_own_module = make_module();

}  // namespace

const std::string& own_file() noexcept {
    return g_own_file;
}

CSL_HMODULE own_module() noexcept {
    return g_own_module;
}

}  // namespace cvn::addin
