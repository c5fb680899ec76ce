// Query files: the writer and reader of the query model on an open file
// of the system layer, and the legacy selection records of older files.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "query_model.hpp"

namespace cvn::wizard {

// Result of a damaged query file.
inline constexpr std::int32_t kDamagedQuery = 1;

// A file of the system layer read and written at its current position,
// exactly as many bytes as asked: nothing is read ahead, so a selection
// block function finds the file just behind the last record.
class QueryStream {
public:
    explicit QueryStream(std::int32_t fd) : fd_(fd) {}
    std::int32_t fd() const { return fd_; }
    // Exactly n bytes; false when the file fails or ends first.
    bool read(void* out, std::size_t n);
    // All the bytes; false when a write fails.
    bool write(const void* data, std::size_t n);

private:
    std::int32_t fd_;
};

// Writes the query: the version record (4), the header, a dimension and
// its options record for each dimension of the page, column and row areas,
// top and bottom, restrictions, sorts, and a selection data block of the
// member selection library for each dimension in the same order. Answers 0
// or the first failure (1 for a failed write, or the block writer's
// status); nothing is written after it.
Status write_query(const QueryModel& model, std::int32_t fd);

// Reads a query into the model (reset by the caller), against the model's
// login: the version (0 without a version record), the header, the
// dimensions with their options (older files: legacy selection records;
// no options records below version 3), top and bottom, restrictions,
// sorts, and from version 4 the selection blocks. The options go to the
// member selection library as they are read. The all-dimensions list takes
// the order the dimension records' places give (the file's order when they
// do not number the dimensions once each). A record of an unknown or
// unexpected type, a file that ends inside a record or before the records
// its header announces, or a name, alias table or member text that a
// report script could not quote, is damaged: the message "Tento objekt
// průvodce je porušen..." is shown and the answer is 1, with what was read
// kept in the model. 4 (or the allocator's status) when a block cannot be
// had; a selection block reader's other failure as it is.
Status read_query(QueryModel& model, std::int32_t fd);

// Legacy selection records of one dimension (files below version 4):
// `count` records (members, conditions and their items together) turned
// into a chain of the member selection library, linked into *chain as
// they come (null for none; the caller frees it with mslFreeSelection,
// also after a failure). 1 for a damaged run of records, 4 when a node
// cannot be had.
Status read_legacy_selection(QueryStream& in, const ApiMemory& memory, MSL_HANDLE msl, std::uint16_t count,
                             msl_data5_t** chain);

}  // namespace cvn::wizard
