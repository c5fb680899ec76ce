// The member names of a cascade result (answer record 13), as the server
// sends them: whatever the bytes, nothing is read past the block, the
// reader moves only past a whole record 13, and every name and the array
// are freed (the leak check sees any left).
// Input: byte 0 picks an allocation that fails (0 none); the rest is the
// bytes at the reader's position.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cascade_names.hpp"
#include "sheet_testing.hpp"
#include "cvnsheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    using namespace cvn::sheet;
    // A block of exactly the input's size, so that any read past it shows.
    std::vector<std::uint8_t> block(data + 1, data + size);
    block.shrink_to_fit();
    AnswerReader reader;
    reader.answer = block.data();
    reader.length = static_cast<std::uint32_t>(block.size());
    const long live = testing::live_blocks();
    testing::fail_allocation_after(data[0]);
    char** names = nullptr;
    std::uint16_t count = 0;
    const cvn::Status rc = read_cascade_names(reader, &names, &count);
    testing::fail_allocation_after(0);
    if (rc != 0 && (reader.record != 0 || names != nullptr || count != 0)) std::abort();
    if (rc == 0 && reader.record > block.size()) std::abort();
    for (std::uint16_t i = 0; i < count; ++i)
        if (names[i] == nullptr) std::abort();
    free_cascade_names(names, count);
    if (testing::live_blocks() != live) std::abort();
    return 0;
}
