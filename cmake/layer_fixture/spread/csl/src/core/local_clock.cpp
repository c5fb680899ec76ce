// Defines the ground's own declaration.
#include "layer_state.hpp"

namespace cvn::sheet {

int local_time_now() {
    return 0;
}

}  // namespace cvn::sheet
