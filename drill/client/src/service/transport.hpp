// The transport of one report context: its own session block, started on
// the message database with the service name and port entered, and ended
// with the context. cvnnet keeps its state on the block given to nxNetInit,
// so every context's requests run beside any other transport in the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::dtapi {

class Transport {
public:
    // The block is prepared with the callbacks and the user context (the
    // service session's number).
    explicit Transport(std::uint32_t user_context) noexcept;
    // Ends the transport when it was started.
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // nxNetInit on the message database, then the service name with the
    // port in the name table; when that fails, nxNetTerm. Nothing stays
    // started on failure.
    Status start(const std::string& message_db, std::string_view service, std::int32_t port);
    bool started() const noexcept { return started_; }
    // The session block, null while the transport is not started.
    CvnSessionBlock* block() noexcept { return started_ ? &block_ : nullptr; }

private:
    CvnSessionBlock block_;
    std::uint32_t user_context_;
    bool started_ = false;
};

}  // namespace cvn::dtapi
