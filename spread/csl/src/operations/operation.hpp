// The skeleton every grid operation of a sheet shares (retrieve, send and
// the navigation operations): read the range, keep the RedizAroz copy,
// hand a free-form sheet to the free-form query, or build the table
// request, send it, receive the answer, decode it and write it back.
#pragma once

#include <cstdint>

#include "cvnsheet.h"
#include "operation_steps.hpp"

namespace cvn::sheet {

// What decides the preserve-formulas form of a request and its answer.
enum class PreserveRule : std::uint8_t {
    None,      // plain answer, mode 0
    Retrieve,  // 0x2000 and mode 1 when preserve formulas is on and the range holds data
    Given,     // the option bits and mode of the GridOperation
};

// One operation on the grid of a sheet.
struct GridOperation {
    std::uint16_t cancel_text = 0;        // status text of a user break
    std::uint16_t command = 0;            // record 3
    std::uint16_t command_options = 0;    // before the common attribute step
    const CslRange* selection = nullptr;  // range list record when set
    std::uint16_t free_form_code = 0;
    const char* condition = nullptr;  // the caller's text, borrowed for the call
    bool always_free_form = false;    // the conditional operations
    bool keep_copy = true;            // RedizAroz copy of the range read
    bool send = false;                // readRange without formulas, answer not decoded, message 19
    bool skip_first_break = false;    // the caller has made the first break check
    bool retrieval = false;           // flag 0x8 holds the answer to the range; others write it whole
    PreserveRule preserve = PreserveRule::None;
    std::uint16_t preserve_bits = 0;  // Given: sent with the command options
    std::int32_t preserve_mode = 0;   // Given: 1 or 3
};

// Runs the operation on a sheet whose prologue has succeeded. 0, -9, a
// layer status or the client API's message number.
[[nodiscard]] Status run_grid_operation(CslInstance& instance, CslSheetConnection& sheet,
                                        const char* sheet_name, const CslRange& range,
                                        const GridOperation& op, std::uint32_t flags);

}  // namespace cvn::sheet
