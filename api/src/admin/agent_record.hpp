// The agent's records about the whole server or one of its applications
// (the application config record, the request activity record): one
// request on an application name, an empty name standing for the whole
// server, whose record carries neither name; the client fills both in.
#pragma once

#include <cstdint>
#include <cstring>

#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "dbinfo_call.hpp"

namespace cvn::api {

// Request `code` with the application name (NULL: the empty name) and its
// one record of `kind` into *out, its server field the session's server and
// its application field the name given (left as the server sent it for the
// whole server). *out is set only on success.
template <class Record>
Status agent_record(CvnContextRec& ctx, std::uint16_t code, std::uint16_t kind, const char* app,
                    Record** out) {
    CvnSessionBlock& sb = *ctx.session;
    Call call(ctx);
    call.connect(Endpoint::Agent).request(code, 1).text(app).response();
    void* block = nullptr;
    if (Status s = take_record(call, kind, &block); !s.ok()) return s;
    auto* rec = static_cast<Record*>(block);
    static_assert(sizeof rec->server <= sizeof sb.server, "the server name fits the session's field");
    std::memcpy(rec->server, sb.server, sizeof rec->server);
    rec->server[sizeof rec->server - 1] = '\0';
    if (app != nullptr && app[0] != '\0') {
        std::memset(rec->application, 0, sizeof rec->application);
        std::strncpy(rec->application, app, sizeof rec->application - 1);
    }
    *out = rec;
    return Status();
}

}  // namespace cvn::api
