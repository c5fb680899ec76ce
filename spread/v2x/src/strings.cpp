// The string table of cvnv2compat: the refusals of template mode and the
// pivot's same-point text.
#include "strings.hpp"

#include "cvn/winui/dialog.hpp"

namespace cvn::v2x {

namespace {

constexpr struct {
    std::uint32_t id;
    const char* text;
} kStrings[] = {
    {1, "Operace Přiblížení není v režimu šablon podporována."},
    {2, "Operace Zachovat pouze není v režimu šablon podporována."},
    {3, "Operace Pivotování není v režimu šablon podporována."},
    {4, "Operace Oddálení není v režimu šablon podporována."},
    {5, "Počáteční bod je identický s koncovým bodem."},
    {6, "Operace Odstranit pouze není v režimu šablon podporována."},
};

CSL_HMODULE make_module() {
    cvn::winui::Module* m = cvn::winui::module("cvnv2compat");
    for (const auto& s : kStrings) m->add_string(s.id, s.text);
    return reinterpret_cast<CSL_HMODULE>(m);
}

// Made when the library is loaded, before any export runs.
const CSL_HMODULE g_module = make_module();

}  // namespace

CSL_HMODULE own_module() noexcept {
    return g_module;
}

void show_string(std::uint16_t id, std::uint16_t level) noexcept {
    char* text = LoadResStringAlloc(own_module(), 0, id);
    if (text == nullptr) return;
    (void)CSLErrorFunc(0, 0, level, nullptr, text);
    (void)CSLFree(text);
}

}  // namespace cvn::v2x
