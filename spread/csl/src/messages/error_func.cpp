// The layer's message callback, CSLErrorFunc: every message of an
// instance's client API, and of the adapters and neighbour libraries that
// call it directly, goes through the layer message display; a message that
// says the server connection broke also disconnects the instance's sheets
// before it is shown. Also CSLMessageBox, the message box of the layer's
// neighbours.
#include "export_guard.hpp"
#include "layer_state.hpp"
#include "messages.hpp"

using namespace cvn::sheet;

CVNSHEET_API int32_t CSLErrorFunc(uint32_t user_context, uint32_t number, uint16_t level, const char* context,
                                  const char* text) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        const GlobalState* g = global_state();
        if (g != nullptr && g->messages_suppressed != 0) return 0;
        // The user context is the instance number (0: none).
        CslInstance* inst = user_context != 0 && user_context <= 0xFFFF
                                ? find_instance(static_cast<std::uint16_t>(user_context))
                                : nullptr;
        return show_message(inst, static_cast<std::int32_t>(number), level, context, text, true);
    });
}

CVNSHEET_API int32_t CSLMessageBox(void* owner, const char* text, const char* caption, uint32_t style) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return show_box(owner, text != nullptr ? text : "", caption != nullptr ? caption : "", style);
    });
}
