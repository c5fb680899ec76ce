// Test seams of the add-in: internal function pointers that a test
// replaces (testing/src/seams.cpp). Exported only in a tree with the tests
// (testing/exports.txt): the main build's add-in leaves its listed names.
#pragma once

#include <cstdint>

#include "cvnexcel.h"

namespace cvn::excel::seams {

using GcInitFn = std::int32_t (*)(const char* locale_dir, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t);
// The locale library's start, called by xlAutoOpen's first step.
extern CVNEXCEL_EXPORT GcInitFn gc_init;

}  // namespace cvn::excel::seams
