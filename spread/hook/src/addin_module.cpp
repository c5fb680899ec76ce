// The library's own file and resource module, both settled when the
// library is loaded.
#include "addin_module.hpp"

#include <dlfcn.h>

#include "cvn/loaded_file.hpp"
#include "cvn/winui/dialog.hpp"

namespace cvn::addin {

namespace {

std::string find_own_file() {
    static const int anchor = 0;
    return cvn::loaded_file(&anchor);
}

// The string table: the Remove question (a format taking the name), the
// Remove failure, the caption of every message, and the texts of the
// install results.
constexpr struct {
    std::uint32_t id;
    const char* text;
} kStrings[] = {
    {1, "您确认要除去 \"%s\" 吗？"}, {2, "除去 Add-in 时出错。"},  {3, "Talvorin Corvane Add-In 管理器"},
    {4, "未指定 add-in 名。"},       {5, "无更多内存。"},          {6, "已安装了最大数目的挂钩。"},
    {7, "未能装入 Dll 。"},          {8, "未指定菜单。"},          {9, "未能装入定制函数。"},
    {10, "未能装入启动函数。"},      {11, "未能装入终止函数。"},   {12, "add-in 函数重复。"},
    {13, "定制函数重复。"},          {14, "不支持目标电子表格。"}, {15, "安装挂钩时发生未知的错误。"},
};

CSL_HMODULE make_module() {
    cvn::winui::Module* m = cvn::winui::module("cvnaddin");
    for (const auto& s : kStrings) m->add_string(s.id, s.text);
    return reinterpret_cast<CSL_HMODULE>(m);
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
