// Retrieve, retrieve and lock, lock only, send and unlock: the basic data
// exchange between a sheet and its database.
#include "export_guard.hpp"
#include "cvnapi.h"
#include "cvnapi_stream.h"
#include "free_form.hpp"
#include "messages.hpp"
#include "operation.hpp"
#include "sheets.hpp"

namespace cvn::sheet {

namespace {

// Turns the exported retrieve, send and unlock calls into operations on one sheet. Retrieve and
// send fill a GridOperation inside the callback of with_grid_sheet, which supplies the instance,
// the connection and the grid range, and run_grid_operation then does the reading, the exchange
// and the writing. Unlock moves no cells, so it passes by that skeleton and calls the client API
// itself after the prologue.
constexpr std::uint16_t kStrRetrieveCancelled = 91;
constexpr std::uint16_t kStrSendCancelled = 97;
constexpr std::uint16_t kStrUnlocked = 24;

// The retrieval's command and free-form code by the operation flags.
void retrieval_kind(std::uint32_t flags, std::uint16_t& command, std::uint16_t& code) {
    // A plain retrieve wins over both lock flags, and retrieve and lock wins over lock only.
    // CSL_OP_RETRIEVE_LOCK with CSL_OP_LOCK_ONLY gives CSL_CMD_RETRIEVE_LOCK; no flag at all gives
    // CSL_CMD_RETRIEVE.
    if ((flags & CSL_OP_RETRIEVE) == 0 && (flags & CSL_OP_RETRIEVE_LOCK) != 0) {
        command = CSL_CMD_RETRIEVE_LOCK;
        code = kFreeRetrieveLock;
    } else if ((flags & (CSL_OP_RETRIEVE | CSL_OP_RETRIEVE_LOCK)) == 0 && (flags & CSL_OP_LOCK_ONLY) != 0) {
        command = CSL_CMD_LOCK;
        code = kFreeLockOnly;
    } else {
        command = CSL_CMD_RETRIEVE;
        code = kFreeRetrieve;
    }
}

cvn::Status retrieve(std::uint16_t number, const char* sheet, const CslRange* range, bool conditional,
                     const char* condition, std::uint32_t flags) {
    return with_grid_sheet(
        number, sheet, range, flags,
        [&](CslInstance& inst, CslSheetConnection& s, const CslRange& grid) -> cvn::Status {
            GridOperation op;
            op.cancel_text = kStrRetrieveCancelled;
            retrieval_kind(flags, op.command, op.free_form_code);
            // Retrieve and lock and lock only start their options at 1.
            op.command_options = op.command == CSL_CMD_RETRIEVE ? 0 : 1;
            // Takes effect only when the sheet's preserve option is on and the range isn't blank;
            // otherwise the run asks for a plain answer.
            op.preserve = PreserveRule::Retrieve;
            op.retrieval = true;
            // A condition can only travel with the free-form query, so a conditional retrieval
            // takes that road whatever the sheet's own free-form option says.
            op.always_free_form = conditional;
            op.condition = condition;
            return run_grid_operation(inst, s, sheet, grid, op, flags);
        });
}

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t cslRetrieve(uint16_t number, const char* sheet, const CslRange* range, uint32_t flags) {
    return cvn::sheet::guarded(
        [&]() -> cvn::Status { return retrieve(number, sheet, range, false, nullptr, flags); });
}

CVNSHEET_API int32_t cslConditionalRetrieve(uint16_t number, const char* sheet, const CslRange* range,
                                            const char* condition, uint32_t flags) {
    return cvn::sheet::guarded(
        [&]() -> cvn::Status { return retrieve(number, sheet, range, true, condition, flags); });
}

CVNSHEET_API int32_t cslUpdate(uint16_t number, const char* sheet, const CslRange* range, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return with_grid_sheet(
            number, sheet, range, flags,
            [&](CslInstance& inst, CslSheetConnection& s, const CslRange& grid) -> cvn::Status {
                GridOperation op;
                op.cancel_text = kStrSendCancelled;
                op.command = CSL_CMD_UPDATE;
                op.free_form_code = kFreeSend;
                // The default is true, so it has to be cleared here: a send doesn't replace the
                // sheet's data and offers no table to keep_redizaroz_copy.
                op.keep_copy = false;
                op.send = true;
                return run_grid_operation(inst, s, sheet, grid, op, flags);
            });
    });
}

CVNSHEET_API int32_t cslUnlock(uint16_t number, const char* sheet, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        // Opened before the prologue so that it outlives every use of the sheet record below.
        OperationScope operation;
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        cvn::Status rc = prologue(number, sheet, true, false, &inst, &s, flags);
        if (rc != 0) return rc;
        // A failure returns here, so the unlocked message appears only after the call has
        // succeeded.
        rc = CvnUpdate(s->context, 0, 1, nullptr);
        if (rc != 0) return rc;
        show_layer_text(inst, kStrUnlocked, kLevelInfo);
        return 0;
    });
}
