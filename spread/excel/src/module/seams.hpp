// Test seams of the add-in: internal function pointers that only the
// test build of the add-in lets a test replace. Not exported.
#pragma once

#include <cstdint>

namespace cvn::excel::seams {

using GcInitFn = std::int32_t (*)(const char* locale_dir, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t);
// The locale library's start, called by xlAutoOpen's first step.
extern GcInitFn gc_init;

}  // namespace cvn::excel::seams
