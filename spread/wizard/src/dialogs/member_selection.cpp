#include "member_selection.hpp"

#include <cstring>

#include "cvn/winui/window.hpp"
#include "query_model.hpp"

namespace cvn::wizard {

namespace {

// The dialog's opening view for a single member by the kind of the
// selection's first record.
std::uint32_t start_mode(const msl_data5_t& first) {
    switch (first.type) {
        case 2:
            return 1;
        case 3:
            return 2;
        case 7:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

Status run_member_selection(MemberRequest& r) {
    const char* dim = r.dimension;
    if (const Status st = mslSetDefaultDim(r.msl, dim); !st.ok()) return st;
    apply_dimension_options(r.msl, r.use_aliases, r.alias_table, r.suppress_shared);
    if (const Status st = mslSetMultipleSelect(r.msl, r.single_member != 0 ? 0 : 1); !st.ok()) return st;
    if (const Status st = mslSetChangeDims(r.msl, 0); !st.ok()) return st;
    if (const Status st = mslSetSelectionFromDim(r.msl, dim, r.selection); !st.ok()) return st;
    if (r.single_member != 0 && r.selection != nullptr)
        (void)mslSetStartMode(r.msl, start_mode(*r.selection));
    (void)mslSetSavePrompt(r.msl, 0);
    (void)mslSetVersion(r.msl, 5);
    std::int32_t dialog = 0;
    if (mslDisplayDialog(r.msl, winui::get_active_window(), 5, &dialog) != 0) dialog = 0;
    r.result = dialog == 1 ? kMembersChosen : kMembersNotChosen;
    if (dialog != 1) return 0;
    msl_data5_t* chosen = nullptr;
    if (mslGetSelectionFromDim(r.msl, dim, &chosen) != 0) chosen = nullptr;
    char table[81] = {};
    const bool has_table = mslGetAliasTable(r.msl, table) == 0;
    table[sizeof table - 1] = '\0';
    // A member name, pattern or alias table that a report script's quotes
    // cannot hold could be neither run nor saved: the choice is refused and
    // the dimension keeps what it had.
    r.refused = unquotable_char(chosen);
    if (r.refused == '\0' && has_table) r.refused = unquotable_char(std::string_view(table));
    if (r.refused != '\0') {
        (void)mslFreeSelection(r.msl, chosen);
        r.result = kMembersNotChosen;
        return 0;
    }
    (void)mslFreeSelection(r.msl, r.selection);
    r.selection = chosen;
    if (mslGetReportSpecFromDim(r.msl, dim, &r.report_text) != 0) r.report_text = nullptr;
    std::uint8_t flag = 0;
    if (mslGetUseAliases(r.msl, &flag) == 0) r.use_aliases = flag;
    if (has_table) std::memcpy(r.alias_table, table, sizeof table);
    if (mslGetSuppressShared(r.msl, &flag) == 0) r.suppress_shared = flag;
    return 0;
}

}  // namespace cvn::wizard
