// The layer's message callback, CSLErrorFunc: every message of an
// instance's client API, and of the adapters and neighbour libraries that
// call it directly, is offered first to the adapter's displayMessage.
#include "layer_state.hpp"

using namespace cvn::sheet;

CVNSHEET_API int32_t CSLErrorFunc(uint32_t user_context, uint32_t number, uint16_t level, const char* context,
                                  const char* text) {
    GlobalState* g = global_state();
    if (g != nullptr && g->messages_suppressed != 0) return 0;
    // The user context is the instance number (0: none).
    CslInstance* inst = user_context != 0 && user_context <= 0xFFFF
                            ? find_instance(static_cast<std::uint16_t>(user_context))
                            : nullptr;
    if (inst != nullptr && inst->callbacks.displayMessage != nullptr) {
        if (inst->callbacks.displayMessage(inst->messageUserData, static_cast<std::int32_t>(number), level,
                                           context, text) == 0)
            return 0;
    }
    // Logging, the threshold, the unknown-members question and the message
    // box follow the adapter's refusal once the message display exists.
    return 0;
}
