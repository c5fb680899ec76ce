// The library the client API loads for the outline engine when no engine has
// installed its table: the engine's SONAME, replaceable by tests that need
// an engine that cannot be loaded.
#pragma once

namespace cvn::api {

// Names the library the next cVNGetOutlineEngine without an installed engine
// tries to load (NULL: the engine's SONAME again) and allows one more try.
// Process-wide; reached through the library's parts only.
void set_outline_engine_library(const char* soname);

}  // namespace cvn::api
