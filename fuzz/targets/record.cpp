// Record receiving for every record kind of the catalogue: the data of a
// fuzzed record item decoded as the kind the input names; the record
// decoded must encode, and its encoding must decode to a record that
// encodes to the same bytes (bytes behind a string's NUL do not travel, so
// the first record itself may differ there).
// Input: byte 0 names the expected kind (a kind of the catalogue as it is,
// any other byte picks one of the catalogue's kinds), byte 1 the caller's
// API version (4.0, 5.0 or 5.0.1), the rest is the item's data.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "cvnnet_records.h"
#include "record_codec.hpp"
#include "record_layout.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto& kinds = catalogue_kinds();
    if (kinds.empty()) std::abort();
    std::uint16_t kind = data[0];
    if (find_kind(kind) == nullptr) kind = kinds[data[0] % kinds.size()];
    const std::uint32_t api = kApiVersions[data[1] % std::size(kApiVersions)];
    const std::span<const std::uint8_t> item(data + 2, size - 2);

    DecodedRecord first;
    if (!decode_record(item, kind, api, first).ok()) return 0;

    // What was received can be sent back, and reads the same again.
    std::vector<std::uint8_t> encoded;
    if (!encode_record(*find_kind(kind), first.bytes.data(), api, encoded).ok()) std::abort();
    DecodedRecord second;
    if (!decode_record(encoded, kind, api, second).ok()) std::abort();
    std::vector<std::uint8_t> again;
    if (!encode_record(*find_kind(kind), second.bytes.data(), api, again).ok()) std::abort();
    if (again != encoded) std::abort();
    return 0;
}
