// Records of a data file for a load preview: see record_reading.hpp.
#include "record_reading.hpp"

#include <cstring>

namespace cvn::api {

namespace {

constexpr char kCtrlZ = 0x1A;

bool is_line_end(char c) noexcept {
    return c == '\n' || c == '\r';
}

}  // namespace

std::size_t MemoryBytes::read_at(std::uint64_t pos, char* buf, std::size_t n) {
    if (pos >= data_.size()) return 0;
    const std::size_t got = std::min<std::size_t>(n, data_.size() - static_cast<std::size_t>(pos));
    std::memcpy(buf, data_.data() + pos, got);
    return got;
}

Status read_text_records(RecordBytes& src, std::uint16_t first, std::uint16_t max, const TakeRecord& take) {
    const std::uint32_t first_number = first == 0 ? 1 : first;
    std::uint32_t number = 0;
    std::uint16_t taken = 0;
    std::uint64_t pos = 0;
    // One byte more than a record, to see the line end after a full one.
    char buf[kTextRecordMax + 1];
    while (taken < max) {
        const std::size_t got = src.read_at(pos, buf, sizeof buf);
        if (got == 0) return Status();
        const std::size_t window = std::min(got, kTextRecordMax);
        std::size_t len = 0;
        while (len < window && !is_line_end(buf[len]) && buf[len] != '\0' && buf[len] != kCtrlZ) ++len;
        const bool ends_data = len < got && buf[len] == kCtrlZ;
        if (ends_data && len == 0) return Status();
        ++number;
        if (number >= first_number) {
            if (Status s = take(std::string_view(buf, len)); !s.ok()) return s;
            ++taken;
        }
        if (ends_data) return Status();
        std::size_t used = len;
        // A NUL that ends a record is passed over, or the next record would
        // begin, and end, at it for ever.
        if (used < got && buf[used] == '\0') ++used;
        while (used < got && is_line_end(buf[used])) ++used;
        // A run of line ends may go on past the window.
        if (used == got) {
            char c = 0;
            while (src.read_at(pos + used, &c, 1) == 1 && is_line_end(c)) ++used;
        }
        pos += used;
    }
    return Status();
}

std::string_view sheet_record(const char* row) noexcept {
    std::size_t len = 0;
    while (len < kSheetRecordMax && row[len] != '\0' && !is_line_end(row[len])) ++len;
    return std::string_view(row, len);
}

}  // namespace cvn::api
