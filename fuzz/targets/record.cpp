// Record receiving for every record kind of the catalogue: the data of a
// fuzzed record item decoded as the kind the input names; the record
// decoded must encode, and its encoding must decode to a record that
// encodes to the same bytes (bytes behind a string's NUL do not travel, so
// the first record itself may differ there).
// Strings and chain nodes of kinds with pointer fields come from a block
// allocator that can be told to fail; a failed decode must release what it
// took, a good one hands everything to the record (the leak check sees both).
// Input: byte 0 names the expected kind (a kind of the catalogue as it is,
// any other byte picks one of the catalogue's kinds); byte 1 is the caller's
// API version (4.0, 5.0 or 5.0.1: byte % 3) and the block allocation that
// fails (byte / 3; 0: none); the rest is the item's data.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <vector>

#include "cvnnet_records.h"
#include "cvnsys_base.h"
#include "cvn/net/record_codec.hpp"
#include "cvn/net/record_layout.hpp"

namespace {

using namespace cvn::net::records;

// The record kinds, 51 to 90, that the catalogue holds.
const std::vector<std::uint16_t>& catalogue_kinds() {
    static const std::vector<std::uint16_t> kinds = [] {
        std::vector<std::uint16_t> out;
        for (std::uint16_t k = 51; k <= 90; ++k) {
            if (find_kind(k) != nullptr) out.push_back(k);
        }
        return out;
    }();
    return kinds;
}

constexpr std::uint32_t kApiVersions[] = {CVN_API_40, CVN_API_50, CVN_API_501};

// Zero-filled blocks from calloc; allocation number fail_at (from 1) fails.
class Blocks final : public BlockAllocator {
public:
    explicit Blocks(unsigned fail_at) : fail_at_(fail_at) {}
    cvn::Status allocate(std::size_t size, void** block) override {
        if (++count_ == fail_at_) return cvn::Status(CVNSD_NO_MEMORY);
        void* p = std::calloc(1, size == 0 ? 1 : size);
        if (p == nullptr) throw std::bad_alloc();
        *block = p;
        return cvn::Status();
    }
    void release(void* block) noexcept override { std::free(block); }

private:
    unsigned fail_at_;
    unsigned count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto& kinds = catalogue_kinds();
    if (kinds.empty()) std::abort();
    std::uint16_t kind = data[0];
    if (find_kind(kind) == nullptr) kind = kinds[data[0] % kinds.size()];
    const std::uint32_t api = kApiVersions[data[1] % std::size(kApiVersions)];
    const std::span<const std::uint8_t> item(data + 2, size - 2);
    const KindLayout& layout = *find_kind(kind);

    Blocks blocks(data[1] / std::size(kApiVersions));
    DecodedRecord first;
    if (!decode_record(item, kind, api, first, &blocks).ok()) return 0;

    // What was received can be sent back, and reads the same again.
    Blocks more(0);
    std::vector<std::uint8_t> encoded;
    if (!encode_record(layout, first.bytes.data(), api, encoded).ok()) std::abort();
    DecodedRecord second;
    if (!decode_record(encoded, kind, api, second, &more).ok()) std::abort();
    std::vector<std::uint8_t> again;
    if (!encode_record(layout, second.bytes.data(), api, again).ok()) std::abort();
    if (again != encoded) std::abort();

    release_blocks(layout, first.bytes.data(), first.bytes.size(), blocks);
    release_blocks(layout, second.bytes.data(), second.bytes.size(), more);
    return 0;
}
