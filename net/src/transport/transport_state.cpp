// Making and ending the transport state with its message database.
#include "cvn/transport_state.hpp"

#include <memory>
#include <new>
#include <string>

#include "cvn/message_db.hpp"
#include "cvn/session.hpp"
#include "cvnnet_msg.h"

namespace cvn::net {

// The database is opened before any session memory is taken, so a failed open or allocation
// returns with session.transport untouched and the unique_ptr closing the database.
Status start_transport(CvnSessionBlock& session, std::string_view file_name, int cache_group) {
    std::unique_ptr<MessageDb> db;
    if (Status s = MessageDb::open(file_name, cache_group, db); !s.ok()) {
        if (s.code() == CVNNET_MSGDB_OPEN) {
            // A string_view need not end in NUL, and the message arguments are C strings.
            const std::string name(file_name);
            return Status(nxNetLocalMessage(&session, CVNNET_MSGDB_OPEN, CVN_MSG_ERROR, name.c_str(),
                                            CVN_ARG_STRING, name.c_str(), CVN_ARG_STRING));
        }
        return s;
    }
    void* block = nullptr;
    if (Status s = session_alloc(session, sizeof(CvnNetTransport), &block); !s.ok()) return s;
    // The empty braces zero the lists and function pointers; a null sleep_fn or resolve_fn selects
    // the real one.
    auto* state = new (block) CvnNetTransport{};
    state->owner = &session;
    state->message_db = db.release();
    state->debug_report = 0;
    session.transport = state;
    return Status();
}

void end_transport(CvnSessionBlock& session) noexcept {
    CvnNetTransport* state = session.transport;
    if (state == nullptr) return;
    delete state->message_db;
    // Placement new in session memory needs an explicit destructor call before session_free, which
    // only returns the block.
    state->~CvnNetTransport();
    (void)session_free(session, state);
    session.transport = nullptr;
}

}  // namespace cvn::net
