// Planted: the ground concern folder declares a function the options folder
// above it defines; the includes all point down, the call binds up.
#pragma once

namespace cvn::sheet {

// Over two lines, as long declarations are.
[[nodiscard]] int save_settings(int instance, const char* profile, const char* section, const char* key,
                                int value, bool flush);

// Declared and defined on the ground: a helper of the same name higher up
// is a different function.
int local_time_now();

}  // namespace cvn::sheet
