// Hooks of the spreadsheet layer for its tests: the failing allocator, the
// instance counter, the detach step, the client-API init record builder and
// a look at the global state. Not for production callers.
#pragma once

#include <cstdint>
#include <string>

#include "cvnsheet.h"

namespace cvn::sheet::testing {

// Makes the n-th allocation of the memory services from now fail (0: no
// failure); live_blocks() counts the blocks allocated and not yet freed.
CVNSHEET_EXPORT void fail_allocation_after(long n) noexcept;
CVNSHEET_EXPORT long live_blocks() noexcept;
// While on, every reallocation of the memory services moves the block (a
// new block, the contents copied, the old one freed).
CVNSHEET_EXPORT void move_on_realloc(bool on) noexcept;

// Sets the process-wide instance counter (0: wrapped).
CVNSHEET_EXPORT void seed_instance_counter(std::uint16_t value) noexcept;

// Runs the unload step now: ends every instance and leaves message level 4
// and threshold 9 behind.
CVNSHEET_EXPORT void detach() noexcept;

// The instance context of a live number, null when none.
CVNSHEET_EXPORT CslInstance* instance(std::uint16_t number) noexcept;

// The open cell session of the instance of that number (its context, null
// when none) and the identifier of its timer (0 when none).
CVNSHEET_EXPORT CVN_HCTX cell_session(std::uint16_t number) noexcept;
CVNSHEET_EXPORT std::uint32_t cell_session_timer(std::uint16_t number) noexcept;

// The record cslInit hands to CvnInit for this instance.
CVNSHEET_EXPORT CvnInitRec api_init_record(const CslInstance& instance) noexcept;

// The global options record, null before CSLLibMain.
CVNSHEET_EXPORT CslGlobalOptions* global_options() noexcept;
// The layer's own module (its string table).
CVNSHEET_EXPORT CSL_HMODULE own_module_handle() noexcept;

// Paths and values of the global state ("" before CSLLibMain).
CVNSHEET_EXPORT std::string profile_path();
CVNSHEET_EXPORT std::string log_path();
CVNSHEET_EXPORT std::string message_db_path();
CVNSHEET_EXPORT std::int32_t fast_cvn_cell() noexcept;
CVNSHEET_EXPORT std::int16_t instance_count() noexcept;
// Makes a global state as CSLLibMain does, apart from the process's, and
// frees it again; false when it could not be made. Thrown allocations
// pass through.
CVNSHEET_EXPORT bool make_spare_state();

}  // namespace cvn::sheet::testing
