// The layer's message callback, CSLErrorFunc: every message of an
// instance's client API, and of the adapters and neighbour libraries that
// call it directly, goes through the layer message display; a message that
// says the server connection broke also disconnects the instance's sheets
// before it is shown. Also CSLMessageBox, the message box of the layer's
// neighbours.
#include "export_guard.hpp"
#include "connection.hpp"
#include "layer_state.hpp"
#include "mbtext32.h"
#include "messages.hpp"
#include "sheets.hpp"

namespace cvn::sheet {

namespace {

bool same_name(const char* a, const char* b) {
    return GCStrcmp(0, a, -1, b, -1, GC_CMP_IGNORE_CASE) == 0;
}

// 1013095 names the login, not the connection: only when every connected
// sheet logs in as the last connected sheet's user on its server can the
// message be about all of them.
bool one_login(const CslInstance& inst) {
    const CslSheetConnection* last = inst.last_sheet;
    for (const CslSheetConnection* s = inst.first_sheet; s != nullptr; s = s->next) {
        if (s->context == nullptr && s->connected == 0) continue;
        if (!same_name(s->user, last->user) || !same_name(s->server, last->server)) return false;
    }
    return true;
}

// A message that says the server connection is gone: every sheet of the
// instance is disconnected without a logout (the server is gone). The
// records stay readable for the operation that is running and are freed
// when it ends. Stops when another disconnect is running (3001).
void drop_connections(CslInstance& inst, ConnectionLoss loss) {
    if (loss == ConnectionLoss::None) return;
    if (inst.last_sheet == nullptr || inst.first_sheet == nullptr) return;
    if (loss == ConnectionLoss::LoginGone && !one_login(inst)) return;
    while (CslSheetConnection* s = inst.first_sheet) {
        if (disconnect_sheet(inst, *s, false, true) != 0) break;
        keep_detached(*s);
    }
}

}  // namespace

}  // namespace cvn::sheet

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
        const PendingMessage message =
            begin_message(inst, static_cast<std::int32_t>(number), level, context, text);
        // The sheets go before the message is shown.
        if (inst != nullptr) drop_connections(*inst, message.loss);
        return finish_message(inst, message);
    });
}

CVNSHEET_API int32_t CSLMessageBox(void* owner, const char* text, const char* caption, uint32_t style) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return show_box(owner, text != nullptr ? text : "", caption != nullptr ? caption : "", style);
    });
}
