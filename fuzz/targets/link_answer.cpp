// The link answer of a drill, as the server sends it: the header and
// dimension list, the command echo and, when it announces links, the link
// records read into cell link entries; then the member-context list of a
// drill-through report over the same bytes. Whatever the bytes, nothing is
// read past the block, a failed read leaves no entry behind and everything
// read is freed (the leak check sees any left).
// Input: byte 0 picks an allocation that fails (0 none); the rest is the
// answer block.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sheet_testing.hpp"
#include "cvnsheet.h"
#include "link_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    using namespace cvn::sheet;
    // A block of exactly the answer's size, so that any read past it shows.
    std::vector<std::uint8_t> answer(data + 1, data + size);
    answer.shrink_to_fit();
    const auto length = static_cast<std::uint32_t>(answer.size());
    const long live = testing::live_blocks();
    testing::fail_allocation_after(data[0]);

    AnswerReader reader;
    std::int16_t has_links = 0;
    cvn::Status rc = start_link_answer(answer.data(), length, reader);
    if (rc == 0) rc = read_command_echo(reader, &has_links, nullptr);
    if (rc == 0 && has_links == 1) {
        LinkAnswer links;
        rc = read_link_records(reader, links);
        if (rc != 0 && (links.entries != nullptr || links.members != nullptr)) std::abort();
        if (reader.record > length) std::abort();
        free_link_answer(links);
    }

    AnswerReader list;
    list.answer = answer.data();
    list.length = length;
    std::int32_t count = 0;
    char** strings = nullptr;
    char* connection = nullptr;
    rc = read_context_list(list, &count, &strings, &connection);
    if (rc != 0 && (list.record != 0 || strings != nullptr || connection != nullptr)) std::abort();
    free_string_array(strings, count);
    (void)CSLFree(connection);

    testing::fail_allocation_after(0);
    if (testing::live_blocks() != live) std::abort();
    return 0;
}
