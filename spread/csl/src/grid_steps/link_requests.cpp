// Shared steps of the link requests.
#include "link_requests.hpp"

#include "operation_steps.hpp"

namespace cvn::sheet {

// Carries a table request from the grid to the server's answer. read_grid gets the cells from the
// adapter, begin_link_request starts the request in the instance, and finish_link_request appends
// the cells and exchanges it. Records may be added between the last two, their status passed on as
// rc.
Status read_grid(CslInstance& inst, CslSheetConnection& s, const char* sheet_name, const CslRange& grid,
                 bool formulas, CslCellTable& table) {
    table = nullptr;
    if (inst.callbacks.readRange == nullptr) return CSL_DIALOG_FAILED;
    ReadLabels labels(s.options);
    // Labels and range go to readRange as local copies, so the caller's grid stays unchanged.
    CslRange read = grid;
    const Status rc = inst.callbacks.readRange(sheet_name, &read, &table, labels.list, formulas ? 1 : 0, 1);
    if (rc != 0) table = nullptr;
    return rc;
}

Status begin_link_request(CslInstance& inst, const CslSheetConnection& s, const CslRange& grid,
                          const CslRange& cell, std::uint16_t command, std::uint16_t options,
                          bool link_flag) {
    const CslRange cell_list[2] = {cell, {}};
    Status rc = begin_request(inst, grid, inst.maxRows, inst.maxColumns);
    if (rc == 0) rc = add_command(inst, command, options);
    if (rc == 0) rc = add_ranges(inst, cell_list);
    if (rc == 0) rc = add_sheet_settings(inst, s.options);
    if (rc == 0 && link_flag) rc = add_link_flag(inst, 1);
    if (rc != 0) discard_request(inst);
    return rc;
}

Status finish_link_request(CslInstance& inst, CslSheetConnection& s, Status rc, const CslRange& grid,
                           CslCellTable cells, AnswerBlock& answer) {
    answer = AnswerBlock{};
    // An earlier failure skips the encoding but still reaches the discard, so no half-built
    // request stays in the instance.
    if (rc == 0) rc = encode_cells(inst, grid, cells);
    if (rc != 0) {
        discard_request(inst);
        return rc;
    }
    return exchange_table(inst, s, AnswerRoad::Table, answer);
}

}  // namespace cvn::sheet
