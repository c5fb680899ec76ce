// The shell's answer to a request to open a document. A request made
// through shell_execute_result is recorded as shell_execute records it and
// answers what a test set for it: above 32 is success; 32 or less is the
// failure (2 file or location not found, 31 no program associated with the
// type). Without a set result the answer is kShellSuccess.
#pragma once

#include <cstdint>
#include <string_view>

#include "cvn/w32/base.hpp"

namespace cvn::w32 {

inline constexpr std::intptr_t kShellSuccess = 42;
inline constexpr std::intptr_t kShellNotFound = 2;
inline constexpr std::intptr_t kShellNoAssociation = 31;

// The answer of the next shell request (once); the ones after it answer
// kShellSuccess again.
CVNW32_EXPORT void set_next_shell_result(std::intptr_t result);

// Records the request (see shell_execute) and answers the shell's result.
CVNW32_EXPORT std::intptr_t shell_execute_result(std::uintptr_t window, std::string_view verb,
                                                 std::string_view file, std::string_view parameters,
                                                 std::string_view directory, int show);

}  // namespace cvn::w32
