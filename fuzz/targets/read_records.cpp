// The text record reading of a load preview over fuzzed file bytes: the
// first two bytes are the first record number, the next two the maximum
// (little-endian), the rest is the file. Every record must fit its bound,
// hold no line end, NUL or Ctrl-Z, and the records must come no more often
// than the maximum allows.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "record_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto first = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    // A small maximum keeps each run short; the reading's bound is what counts.
    const auto max = static_cast<std::uint16_t>((data[2] | (data[3] << 8)) % 512);
    const std::string_view file(reinterpret_cast<const char*>(data + 4), size - 4);
    cvn::api::MemoryBytes bytes(file);
    std::size_t taken = 0;
    const cvn::Status s = cvn::api::read_text_records(bytes, first, max, [&](std::string_view record) {
        if (record.size() > cvn::api::kTextRecordMax) std::abort();
        if (record.find_first_of(std::string_view("\n\r\0\x1a", 4)) != std::string_view::npos) std::abort();
        ++taken;
        return cvn::Status();
    });
    if (!s.ok() || taken > max) std::abort();
    return 0;
}
