// The sample grid, filled through the grid library's entries bound by
// ordinal and by its decorated name.
#include "sample_grid.hpp"

#include <limits>
#include <string>
#include <vector>

#include "ss32d25.h"

namespace cvn::wizard {

namespace {

// The grid library's entries as an importer by ordinal binds them.
constexpr std::int32_t kSetReadOnly = 3950;
constexpr std::int32_t kSetBoolProperty = 3511;
constexpr std::int32_t kSetStaticTextType = 3203;
constexpr std::int32_t kSetMaxRows = 3120;
constexpr std::int32_t kSetMaxCols = 3118;
constexpr std::int32_t kSetCellType = 2718;
constexpr std::int32_t kSetData = 3001;
constexpr std::int32_t kGetMaxTextColWidth = 3905;
constexpr std::int32_t kSetColWidth = 2900;
constexpr const char* kSetBackColorStyle = "_SSSetBackColorStyle@8";

// Boolean properties: 15 while filling, 3 on and 4 off at the end; the
// cells are static texts of style 12.
constexpr std::int32_t kPropertyNumbers = 15;
constexpr std::int32_t kPropertyRedraw = 3;
constexpr std::int32_t kPropertyResize = 4;
constexpr std::int32_t kCellStyle = 12;
constexpr double kWidening = 2;

template <class Fn>
Fn entry(std::int32_t ordinal) {
    return reinterpret_cast<Fn>(Ss25Ordinal(ordinal));
}

struct Grid {
    Ss25SetCountFn set_rows = entry<Ss25SetCountFn>(kSetMaxRows);
    Ss25SetCountFn set_cols = entry<Ss25SetCountFn>(kSetMaxCols);
    Ss25SetBoolPropertyFn set_bool = entry<Ss25SetBoolPropertyFn>(kSetBoolProperty);
    Ss25SetCellTypeFn set_type = entry<Ss25SetCellTypeFn>(kSetCellType);
    Ss25SetDataFn set_data = entry<Ss25SetDataFn>(kSetData);
    Ss25GetMaxTextColWidthFn text_width = entry<Ss25GetMaxTextColWidthFn>(kGetMaxTextColWidth);
    Ss25SetColWidthFn set_width = entry<Ss25SetColWidthFn>(kSetColWidth);
};

// The members a column dimension's selection stands for into `out`; the
// dimension's name alone when it stands for none (or has no options, or
// the outline lacks it). The library's list is freed at once. False when
// the list could not be had.
bool member_texts(const QueryModel& m, const std::string& dimension, std::vector<std::string>& out) {
    out.clear();
    const CDimOptions* o = m.options_for(dimension);
    if (o != nullptr && o->make_current().ok()) {
        if (mslSetSelectionFromDim(m.msl, dimension.c_str(), o->selection) != 0) return false;
        char** names = nullptr;
        std::uint32_t count = 0;
        const std::int32_t rc = mslGetListFromDim(m.msl, dimension.c_str(), &names, &count);
        bool whole = rc == 0;
        for (std::uint32_t i = 0; names != nullptr && i < count; ++i) {
            if (names[i] == nullptr) whole = false;
            if (whole) out.emplace_back(names[i]);
            m.memory.release(names[i]);
        }
        m.memory.release(names);
        if (!whole) return false;
    }
    if (out.empty()) out.push_back(dimension);
    return true;
}

}  // namespace

std::int32_t fill_sample_grid(const QueryModel& model, winui::Hwnd grid) {
    const Grid g;
    if (const auto back = reinterpret_cast<Ss25SetBackColorStyleFn>(Ss25Export(kSetBackColorStyle)))
        (void)back(grid, 1);
    (void)entry<Ss25SetReadOnlyFn>(kSetReadOnly)(grid, 1);
    (void)g.set_bool(grid, kPropertyNumbers, 1);
    Ss25CellType type{};
    (void)entry<Ss25SetStaticTextTypeFn>(kSetStaticTextType)(&type, kCellStyle);

    const auto rows = static_cast<std::int32_t>(model.column.size());
    (void)g.set_rows(grid, rows);
    std::vector<std::vector<std::string>> lists(model.column.size());
    std::int64_t n = 1;
    for (std::size_t i = 0; i < model.column.size(); ++i) {
        if (!member_texts(model, model.column.at(i)->text, lists[i])) {
            (void)g.set_rows(grid, 0);
            (void)g.set_cols(grid, 0);
            return 0;
        }
        n *= static_cast<std::int64_t>(lists[i].size());
        // The layout page holds the columns far below this; a product past
        // it cannot be shown.
        if (n > std::numeric_limits<std::int32_t>::max()) {
            (void)g.set_rows(grid, 0);
            (void)g.set_cols(grid, 0);
            return 0;
        }
    }
    const auto columns = rows == 0 ? 0 : static_cast<std::int32_t>(n);
    (void)g.set_cols(grid, columns);
    if (columns < 1) (void)g.set_rows(grid, 0);

    std::vector<std::size_t> at(lists.size(), 0);
    for (std::int32_t c = 1; c <= columns; ++c) {
        for (std::int32_t r = 1; r <= rows; ++r) {
            const std::size_t d = static_cast<std::size_t>(r - 1);
            (void)g.set_type(grid, c, r, &type);
            (void)g.set_data(grid, c, r, lists[d][at[d]].c_str());
        }
        double width = 0;
        if (g.text_width(grid, c, &width) != 0) (void)g.set_width(grid, c, width + kWidening);
        // The last column dimension turns fastest.
        for (std::size_t d = lists.size(); d-- > 0;) {
            if (++at[d] < lists[d].size()) break;
            at[d] = 0;
        }
    }
    (void)g.set_bool(grid, kPropertyRedraw, 1);
    (void)g.set_bool(grid, kPropertyResize, 0);
    return columns;
}

}  // namespace cvn::wizard
