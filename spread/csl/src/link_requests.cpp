// Shared steps of the link requests.
#include "link_requests.hpp"

#include "operation.hpp"

namespace cvn::sheet {

// Reads a sheet's grid through the adapter's callback and runs one request and answer with the
// server. A failed read leaves the caller's table null, and a failed send skips the receive and
// leaves the answer block empty, so there is nothing to free.
std::int32_t read_grid(CslInstance& inst, CslSheetConnection& s, const char* sheet_name, const CslRange& grid,
                       bool formulas, CslCellTable& table) noexcept {
    table = nullptr;
    if (inst.callbacks.readRange == nullptr) return CSL_DIALOG_FAILED;
    ReadLabels labels(s.options);
    CslRange read = grid;
    const std::int32_t rc =
        inst.callbacks.readRange(sheet_name, &read, &table, labels.list, formulas ? 1 : 0, 1);
    if (rc != 0) table = nullptr;
    return rc;
}

std::int32_t exchange(CslInstance& inst, CslSheetConnection& s, AnswerBlock& answer) noexcept {
    answer = AnswerBlock{};
    std::int32_t rc = send_request(inst, s);
    if (rc == 0) rc = receive_answer(s, AnswerRoad::Table, answer);
    return rc;
}

}  // namespace cvn::sheet
