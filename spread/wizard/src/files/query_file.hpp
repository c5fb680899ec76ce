// Query files: the writer and reader of the query model on an open file
// of the system layer, the legacy selection records of older files, and
// the route through the caller's memory file.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvn/winui/memory_file.hpp"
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
// member selection library as they are read. A record of an unknown or
// unexpected type, or a file that ends inside a record or before the
// records its header announces, is damaged: the message "Tento objekt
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

// Writes the query into a new temporary query file and closes it against
// the location (null: stored nowhere): stored as the location's object or
// copied over its file only when the whole query was written. 0, or the
// failure of creating, writing or storing.
Status save_query(const QueryModel& model, const QueryLocation* loc);
// Reads the query from the model's location, with the lock when the
// model's lock-on-open is 1 (the location is then copied into the locked
// location). A lock an earlier open took is given back first: the model
// holds one query, and at most the lock of that one. 0, 1 damaged, or the
// failure of opening, reading or closing.
Status open_query(QueryModel& model);
// Gives back the lock an open with the lock option took (the locked
// location names an object), once: the locked location then names
// nothing. Its context stays, for the run to end it.
void give_back_open_lock(QueryModel& model);
// The query saved at the model's location (save_query). A save back to
// the locked object gave its lock back with the put: nothing is left to
// give back at the end of the run.
Status save_at_location(QueryModel& model);
// The finish page's save, once the open/save dialog chose the model's
// location: the query written there (save_query); the saved flag is set
// only when the write succeeded, so that a failed save still asks the
// finish question, stores no script and gives back the open lock.
Status save_chosen_query(QueryModel& model);

// The query written into the memory file: a new temporary file is
// written, the memory file's buffer is freed and the file's bytes become
// its new buffer. 3 when no temporary file can be made, 2 when it cannot
// be written or read, 4 when the buffer cannot be had; the writer's
// failure. On any failure the memory file is left as it was.
Status save_to_memory_file(const QueryModel& model, winui::MemoryFile& file);
// The query serialised in the memory file read into the model (through a
// temporary file, removed again); the memory file keeps its bytes. As
// read_query, and 3 or 2 as above.
Status load_from_memory_file(QueryModel& model, winui::MemoryFile& file);

}  // namespace cvn::wizard
