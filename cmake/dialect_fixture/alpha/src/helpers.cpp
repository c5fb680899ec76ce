// The dialect check's fixture: two int32 status helpers (one passing its
// status on a line of its own) among functions the rule lets pass.
#include <cstdint>

#include "cvn/status.hpp"

namespace alpha {

std::int32_t read_part(std::int32_t (*step)()) {
    if (const std::int32_t rc = step(); rc != 0) return rc;
    return step();
}

int split_part(std::int32_t (*step)(), std::int32_t (*other)()) {
    if (const std::int32_t rc = step() + other() + step() + other() + step() + other() + step() + other();
        rc != 0)
        return rc;
    return 0;
}

cvn::Status read_whole(std::int32_t (*step)()) {
    if (const std::int32_t rc = step(); rc != 0) return rc;
    return step();
}

std::int32_t allowed_part(std::int32_t (*step)()) {
    if (const std::int32_t rc = step(); rc != 0) return rc;
    return 0;
}

// A count, not a status: nothing is passed on.
std::int32_t count_parts(std::int32_t (*step)()) {
    return step() + 1;
}

}  // namespace alpha

extern "C" std::int32_t AlphaExport(std::int32_t (*step)()) {
    if (const std::int32_t rc = step(); rc != 0) return rc;
    return 0;
}
