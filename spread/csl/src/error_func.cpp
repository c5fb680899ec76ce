// The layer's message callback, CSLErrorFunc: every message of an
// instance's client API, and of the adapters and neighbour libraries that
// call it directly, is offered first to the adapter's displayMessage.
#include "layer_state.hpp"
#include "messages.hpp"
#include "strings.hpp"

namespace cvn::sheet {

void show_layer_text(CslInstance* inst, std::uint16_t id, std::int16_t level) noexcept {
    GlobalState* g = global_state();
    if (g != nullptr && g->messages_suppressed != 0) return;
    if (inst == nullptr || inst->callbacks.displayMessage == nullptr) return;
    try {
        const std::string text = layer_string(id);
        (void)inst->callbacks.displayMessage(inst->messageUserData, 0, level, nullptr, text.c_str());
    } catch (...) {
        // No memory for the text: nothing to show.
    }
}

}  // namespace cvn::sheet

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
