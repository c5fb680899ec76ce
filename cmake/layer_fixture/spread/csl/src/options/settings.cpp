// Defines what the ground declares, and a static helper named like a ground
// function.
#include "layer_state.hpp"

namespace cvn::sheet {

namespace {
int local_time_now() {
    return 1;
}
}  // namespace

int save_settings(int instance, const char* profile, const char*, const char*, int value, bool) {
    return instance + value + (profile != nullptr ? local_time_now() : 0);
}

// Defined by a peer on this level: messages may use it.
void note_setting(int value) {
    (void)value;
}

}  // namespace cvn::sheet
