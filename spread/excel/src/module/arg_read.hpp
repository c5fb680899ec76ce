// ArgRead: what an argument reader did with one argument: took a value,
// applied the default to a missing or empty one, or failed with an answer.
#pragma once

#include <cstdint>

#include "step.hpp"

namespace cvn::excel {

// A failure's answer is the host's error code, 15 (wrong kind), 36 (out of
// range) or 0 (a cell not yet calculated, which ends the command silently).
class [[nodiscard]] ArgRead {
public:
    // The answer a command gives when an argument it needs was left out.
    static constexpr std::int32_t kLeftOutAnswer = -2;

    static constexpr ArgRead taken() noexcept { return ArgRead(kTaken); }
    static constexpr ArgRead defaulted() noexcept { return ArgRead(kDefaulted); }
    // Never called with -1 or -2: the readers' own answers do not use them.
    static constexpr ArgRead failed(std::int32_t answer) noexcept { return ArgRead(answer); }

    constexpr bool was_taken() const noexcept { return code_ == kTaken; }
    constexpr bool was_defaulted() const noexcept { return code_ == kDefaulted; }
    // Taken or defaulted: the destination holds a value.
    constexpr bool has_value() const noexcept { return was_taken() || was_defaulted(); }
    constexpr bool has_failed() const noexcept { return !has_value(); }
    // The failure's answer; kLeftOutAnswer when defaulted; -1 when taken.
    constexpr std::int32_t answer() const noexcept { return code_; }
    // A cell not yet calculated: the command ends without a result.
    constexpr bool uncalculated() const noexcept { return code_ == 0; }

    // Go on with a value, taken or defaulted; else end with the answer.
    constexpr Step step() const noexcept { return has_value() ? Step::go_on() : Step::end(code_); }
    // Go on only with a taken value; a default ends with kLeftOutAnswer.
    constexpr Step step_if_taken() const noexcept { return was_taken() ? Step::go_on() : Step::end(code_); }

private:
    static constexpr std::int32_t kTaken = -1;
    static constexpr std::int32_t kDefaulted = kLeftOutAnswer;
    constexpr explicit ArgRead(std::int32_t code) noexcept : code_(code) {}
    std::int32_t code_;
};

}  // namespace cvn::excel
