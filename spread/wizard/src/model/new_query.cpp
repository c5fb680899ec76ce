/*
 * Fills an empty query model from the dimensions the database reports. Each record's tag picks its
 * area, and the same name joins the full dimension list and gets its own options. Only when all
 * are placed are empty row and column areas filled from the page, and the edited flags are sized
 * to match the full list.
 */
#include "new_query.hpp"

#include <cstring>

namespace cvn::wizard {

namespace {

constexpr std::uint16_t kColumnTag = 3;
constexpr std::uint16_t kRowTag = 1;

// Moves the page area's last dimension into an empty area.
void fill_from_page(CItemList& page, CItemList& area) {
    if (!area.is_empty() || page.is_empty()) return;
    area.add(page.text_at(static_cast<int>(page.size() - 1)));
    page.remove_last();
}

}  // namespace

Status build_new_query(QueryModel& model, CVN_HCTX context) {
    model.dirty = 1;
    std::uint32_t count = 0;
    CvnDimInfo* list = nullptr;
    const std::int32_t status = CvnGetDimensionInfo(context, nullptr, &count, &list);
    // Owned before the status is looked at, so an early return also gives the list back.
    const ApiPtr<CvnDimInfo> records = model.memory.own(list);
    if (status != 0) return Status(status);
    for (std::uint32_t i = 0; i < count; ++i) {
        const CvnDimInfo& r = records.get()[i];
        // The length is bounded by the field, so a name that fills it without a NUL is still read
        // correctly.
        const std::string name(r.name, strnlen(r.name, sizeof r.name));
        CItemList& area = r.word87 == kColumnTag ? model.column
                          : r.word87 == kRowTag  ? model.row
                                                 : model.page;
        area.add(name);
        model.all_dims.add(name);
        model.options.push_back(std::make_unique<CDimOptions>(model.msl, name));
    }
    model.and_joined = 1;
    model.destination = 0;
    model.report_script = 1;
    // The row area comes first: with A, B and C all on the page, the row takes C, the column takes
    // B and A stays.
    fill_from_page(model.page, model.row);
    fill_from_page(model.page, model.column);
    model.dim_count = static_cast<std::uint16_t>(count);
    model.edited.assign(count, 0);
    return Status();
}

}  // namespace cvn::wizard
