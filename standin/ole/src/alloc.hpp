// Allocation of BSTRs and arrays: counted, and made to fail on demand.
#pragma once

#include <cstddef>

namespace cvn::ole {

// A block, or null when the allocation is made to fail or memory runs out.
void* take(std::size_t bytes);
void give_back(void* p);

}  // namespace cvn::ole
