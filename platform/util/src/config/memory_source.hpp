// Where the utility layer's memory reports read the machine's physical
// memory: the system layer's full-width figures, or a stand-in that tests
// set to describe a machine of their choosing.
#pragma once

#include <cstdint>

namespace cvn::util {

// Total and free physical memory in bytes; false when they cannot be had.
using MemorySource = bool (*)(std::uint64_t& total_bytes, std::uint64_t& free_bytes);

// The source in use; null restores the system layer's.
void set_memory_source(MemorySource source);
bool read_physical_memory(std::uint64_t& total_bytes, std::uint64_t& free_bytes);

}  // namespace cvn::util
