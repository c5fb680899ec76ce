// The macro runner behind OleRunCvn123Macro: code 0 binds the active
// workbook to the frame the user works in, codes 1 to 5 run one of the
// host script's five macro subs through the workbook automation object,
// 6 to 13 do nothing, and any other code names a frame to forget.
#pragma once

#include <cstdint>
#include <string_view>

#include "window_map.hpp"

namespace cvn::lotusole {

// The macro command text of codes 1 to 5; empty for any other code.
std::string_view command_text(std::int32_t code);

class MacroRunner {
public:
    // 0 on success or when there is nothing to do; -1 when codes 1 to 5
    // reach no workbook object or an automation call fails.
    std::int32_t run(std::int32_t code);

    const WindowMap& map() const { return map_; }

private:
    std::int32_t bind();
    std::int32_t run_command(std::string_view command);
    std::int32_t forget(std::uint32_t handle);

    WindowMap map_;
};

}  // namespace cvn::lotusole
