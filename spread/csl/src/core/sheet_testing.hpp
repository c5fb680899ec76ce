// Hooks of the spreadsheet layer for its tests: the failing allocator, the
// instance counter, the detach step, the client-API init record builder and
// a look at the global state. Not for production callers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// Sets the global state's message suppression (what member selection sets
// while it holds the instance-list lock): every message is dropped.
CVNSHEET_EXPORT void suppress_messages(bool on) noexcept;

// The next start-up banner counts as the first of the process (3500 ms).
CVNSHEET_EXPORT void forget_banner_shown() noexcept;

// One message box the layer asks for: owner window (null: none), text,
// caption and style (MB_* bits of the window system).
struct BoxRequest {
    void* owner;
    std::string_view text;
    std::string_view caption;
    std::uint32_t style;
};
// Every message box of the layer goes through this seam; it answers the
// button pressed, 0 when the box could not be made. An empty seam puts
// back the window system's message box. Returns the seam replaced.
using MessageBoxSeam = std::function<std::int32_t(const BoxRequest&)>;
CVNSHEET_EXPORT MessageBoxSeam set_message_box_seam(MessageBoxSeam seam);
// The window system's message box, for a seam that records and shows.
CVNSHEET_EXPORT std::int32_t system_message_box(const BoxRequest& box);

}  // namespace cvn::sheet::testing
