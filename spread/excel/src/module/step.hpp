// Step: the outcome of one step of a command or macro function that reads
// from the host, either "go on" or the result the command ends with.
#pragma once

#include <cstdint>

namespace cvn::excel {

// A reading step either lets its caller go on to the next step or ends the
// command with a result: 0 ends it silently, an adapter code (-23, -21,
// -20, -19, -13, 15 ...) or the host's return code ends it with that code.
class [[nodiscard]] Step {
public:
    static constexpr Step go_on() noexcept { return Step(kGoOn); }
    // The result the command ends with; never the "go on" marker.
    static constexpr Step end(std::int32_t result) noexcept { return Step(result); }

    constexpr bool goes_on() const noexcept { return result_ == kGoOn; }
    // The result when the step ends the command (-1 while it goes on).
    constexpr std::int32_t result() const noexcept { return result_; }

private:
    // The callers' own codes never use -1; it marks "go on".
    static constexpr std::int32_t kGoOn = -1;
    constexpr explicit Step(std::int32_t code) noexcept : result_(code) {}
    std::int32_t result_;
};

}  // namespace cvn::excel
