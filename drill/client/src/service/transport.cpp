// The transport of one report context: see transport.hpp.
#include "transport.hpp"

#include "cvnnet_transport.h"
#include "session_callbacks.hpp"

namespace cvn::dtapi {

// Starts and ends the network on a session block it owns. start runs nxNetInit before nxNetSetName
// and sets started_ only after both succeed, so the destructor ends only a completed start, and a
// failed one can be tried again.
Transport::Transport(std::uint32_t user_context) noexcept : block_{}, user_context_(user_context) {
    prepare_session_block(block_, user_context_);
}

Transport::~Transport() {
    if (started_) (void)nxNetTerm(&block_);
}

Status Transport::start(const std::string& message_db, std::string_view service, std::int32_t port) {
    // A repeated start succeeds without applying its arguments.
    if (started_) return Status();
    prepare_session_block(block_, user_context_);
    if (Status s(nxNetInit(&block_, message_db.c_str())); !s.ok()) {
        prepare_session_block(block_, user_context_);
        return s;
    }
    const std::string name(service);
    // Only the low 16 bits are kept: 70000 becomes 4464.
    const auto port16 = static_cast<std::uint16_t>(static_cast<std::uint32_t>(port) & 0xFFFFu);
    if (Status s(nxNetSetName(&block_, nullptr, name.c_str(), &port16, 0)); !s.ok()) {
        (void)nxNetTerm(&block_);
        prepare_session_block(block_, user_context_);
        return s;
    }
    started_ = true;
    return Status();
}

}  // namespace cvn::dtapi
