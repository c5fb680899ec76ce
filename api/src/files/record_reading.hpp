// Reading the records of a data file for a load preview: text records cut
// at their line end (or after 6144 bytes) with runs of line ends passed
// over and a Ctrl-Z ending the data, and spreadsheet rows cut at their
// first line end (or after 4000 bytes). The reading works on any source of
// bytes by position, so that it runs over a client file and, in the fuzz
// target, over memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "cvn/status.hpp"

namespace cvn::api {

inline constexpr std::size_t kTextRecordMax = 6144;
inline constexpr std::size_t kSheetRecordMax = 4000;

// Bytes by position.
class RecordBytes {
public:
    virtual ~RecordBytes() = default;
    // Up to n bytes at pos into buf; the number read, 0 at the end (a
    // failing read is the end).
    virtual std::size_t read_at(std::uint64_t pos, char* buf, std::size_t n) = 0;
};

// Memory as a source of bytes.
class MemoryBytes final : public RecordBytes {
public:
    explicit MemoryBytes(std::string_view data) noexcept : data_(data) {}
    std::size_t read_at(std::uint64_t pos, char* buf, std::size_t n) override;

private:
    std::string_view data_;
};

// Called with each record to keep; a failure ends the reading with it.
using TakeRecord = std::function<Status(std::string_view record)>;

// Reads the text records of src: record numbers start at 1; those below
// `first` (0 counts as 1) are read and skipped; up to `max` are handed to
// take. A record ends at the first line feed, carriage return, NUL or
// Ctrl-Z, or after 6144 bytes; a NUL that ends one is passed over, and so
// is the run of line feeds and carriage returns after it. A Ctrl-Z ends the
// data: the text before it is the last record (none when it is empty).
Status read_text_records(RecordBytes& src, std::uint16_t first, std::uint16_t max, const TakeRecord& take);

// A spreadsheet row as a record: up to its first line feed or carriage
// return, at most 4000 bytes.
std::string_view sheet_record(const char* row) noexcept;

}  // namespace cvn::api
