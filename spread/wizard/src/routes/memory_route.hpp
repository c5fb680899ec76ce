// The query through the caller's memory file: written into a temporary
// file whose bytes become the memory file's buffer, and read back from a
// temporary copy of the buffer.
#pragma once

#include "cvn/status.hpp"
#include "cvn/winui/memory_file.hpp"
#include "query_model.hpp"

namespace cvn::wizard {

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
