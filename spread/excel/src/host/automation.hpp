// The host's automation object as the add-in reaches it on versions 8 and
// 9: the running Application found through its program id (or the running
// object table), Application.Run of the add-in's gesture commands, and one
// cell's formula read and set through Application.Range(address).Formula.
// Every routine opens its own OLE session and closes it before it returns.
#pragma once

#include <cstdint>

namespace cvn::excel {

// The commands the gesture hook and the pivot timer run.
enum RunKind : int { kRunZoomIn = 1, kRunZoomOut = 2, kRunPivot = 3, kRunSetDataNav = 4 };

// Runs one command procedure with Application.Run: the active object's
// Application first, then each running object's until one Run succeeds.
void run_command(int kind);

// Sets a cell's formula: 0, or 1 on any failure (also a null address).
int set_cell_formula(const char* address, const char* formula);

// The formula of a cell in a new block of the layer's allocator (free with
// CSLFree): 0, or 1 on any failure (also a null address).
int get_cell_formula(const char* address, char** formula);
// The same, telling a failed allocation (-13) apart from the host's
// failures (1).
int get_cell_formula_status(const char* address, char** formula);

}  // namespace cvn::excel
