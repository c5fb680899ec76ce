// The query model's dimension options, reset and lookups.
#include "query_model.hpp"

namespace cvn::wizard {

void apply_dimension_options(MSL_HANDLE msl, std::int32_t use_aliases, const char* alias_table,
                             std::int32_t suppress_shared) {
    (void)mslSetUseAliases(msl, use_aliases);
    (void)mslSetAliasTable(msl, alias_table);
    (void)mslSetSuppressShared(msl, suppress_shared);
}

std::int32_t CDimOptions::make_current() const {
    if (const std::int32_t st = mslSetDefaultDim(msl_, name.c_str()); st != 0) return st;
    apply_dimension_options(msl_, use_aliases, alias_table.c_str(), suppress_shared);
    return 0;
}

CDimOptions::~CDimOptions() {
    set_selection(nullptr);
}

void CDimOptions::set_selection(msl_data5_t* chain) {
    if (selection != nullptr && selection != chain) (void)mslFreeSelection(msl_, selection);
    selection = chain;
}

CDimOptions* QueryModel::options_for(std::string_view dimension) const {
    for (const auto& o : options) {
        if (o->name == dimension) return o.get();
    }
    return nullptr;
}

std::int32_t QueryModel::edited_flag(std::string_view dimension) const {
    const int at = all_dims.index_of(dimension);
    if (at < 0 || static_cast<std::size_t>(at) >= edited.size()) return 0;
    return edited[static_cast<std::size_t>(at)];
}

void QueryModel::reset() {
    all_dims.empty();
    options.clear();
    page.empty();
    row.empty();
    column.empty();
    restrictions.empty();
    sorts.empty();
    edited.clear();
    edited.shrink_to_fit();
    dim_count = 0;
    top_enabled = bottom_enabled = 0;
    top_count = bottom_count = 0;
    data_column = 0;
    filter_dim.clear();
}

}  // namespace cvn::wizard
