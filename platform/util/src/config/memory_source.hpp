// Where the utility layer's memory reports read the machine's physical
// memory: the system layer's full-width figures, or a stand-in that tests
// set to describe a machine of their choosing.
#pragma once

#include <cstdint>

namespace cvn::util {

// Total and free physical memory in bytes; gives 0 or an error number.
using MemorySource = int (*)(std::uint64_t& total_bytes, std::uint64_t& free_bytes);

// The source in use; null restores the system layer's.
void set_memory_source(MemorySource source);
int read_physical_memory(std::uint64_t& total_bytes, std::uint64_t& free_bytes);

}  // namespace cvn::util
