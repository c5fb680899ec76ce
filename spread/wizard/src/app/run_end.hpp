// The end of a wizard run: the open lock given back, then, for a run that
// was not cancelled, the script, the destination flags and the query in
// the caller's memory file.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvn/winui/memory_file.hpp"
#include "cvnsheet_records.h"
#include "query_model.hpp"

namespace cvn::wizard {

// Destination flags of the output record by the model's destination.
inline constexpr std::int32_t kCurrentSheet = 16;
inline constexpr std::int32_t kNewSheet = 32;
inline constexpr std::int32_t kNewWorkbook = 48;

// Gives back the lock the open took (give_back_open_lock). Unless the run
// was cancelled: generates the script into the output record (and beside
// a saved query), sets the flags (destination 0, 1, 2 give 16, 32, 48;
// any other leaves them) and serialises the query into the memory file
// when there is one. Answers 0 for a finished run, 1 for a cancelled one
// and for a script that did not fit the output buffer, whose flags stay
// untouched.
std::int32_t end_run(QueryModel& model, bool cancelled, CslWizardOutput* output,
                     winui::MemoryFile* memory_file);

}  // namespace cvn::wizard
