// The texts the spreadsheet layer's member information and data point
// services collect from a table answer: whatever the bytes, the collector
// reads nothing past the block, hands back at most 65535 counted strings
// (each of its length byte plus two bytes) and, when an allocation fails,
// leaves exactly the counted texts behind for the caller to free (the leak
// check sees any other block left).
// Input: byte 0 picks the mode (bit 0: no user interface) and whether an
// allocation fails (byte / 2: that allocation, 0 none); the rest is the
// answer block.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cell_services.hpp"
#include "sheet_testing.hpp"
#include "cvnsheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    using namespace cvn::sheet;
    // A block of exactly the answer's size, so that any read past it shows.
    std::vector<std::uint8_t> answer(data + 1, data + size);
    answer.shrink_to_fit();
    CslInstance instance{};
    instance.adapterMode = (data[0] & 1) != 0 ? CSL_MODE_NO_UI : CSL_MODE_INTERACTIVE;
    auto sheet = std::make_unique<CslSheetConnection>();
    const long live = testing::live_blocks();
    testing::fail_allocation_after(data[0] / 2);

    std::uint32_t count = 0;
    unsigned char** texts = nullptr;
    const cvn::Status rc =
        collect_answer_texts(instance, *sheet, answer.data(), static_cast<std::uint32_t>(answer.size()), 4096,
                             256, &count, &texts);
    testing::fail_allocation_after(0);
    if (count > kMaxCollectedTexts || (rc != 0 && rc != CSL_NO_MEMORY && texts != nullptr)) std::abort();
    if (count != 0 && texts == nullptr) std::abort();
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* t = texts[i];
        if (t == nullptr || t[t[0] + 1] != '\0') std::abort();
        (void)CSLFree(texts[i]);
    }
    (void)CSLFree(texts);
    if (testing::live_blocks() != live) std::abort();
    return 0;
}
