// Test seams of the add-in: internal function pointers a test replaces
// (the tests build these sources into their own program). Not exported.
#pragma once

#include <cstdint>

namespace cvn::lotus32::seams {

// The locale library's start, the start's second step.
using GcInitFn = std::int32_t (*)(const char* locale_dir, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t);
extern GcInitFn gc_init;

// The library's module handle (its string table); null when missing.
using ModuleFn = const void* (*)();
extern ModuleFn module_handle;

// newSheet's last file name counter (File9998): the attempt with it is
// the last one. Tests lower it.
extern std::int32_t new_sheet_last_counter;

}  // namespace cvn::lotus32::seams
