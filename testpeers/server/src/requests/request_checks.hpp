// The checks and the answer the request families share: the supervisor's
// right, a database that must exist, and the answer of a change whose
// refusal was decided under the model lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cvn/testserver/handler.hpp"

namespace cvn::testserver {

// The access level of a supervisor: it may change the catalogue, the
// security settings and other logins' sessions.
inline constexpr std::uint16_t kSupervisorAccess = 3;

// True when the login's user has the supervisor's access level.
bool is_supervisor(Exchange& ex, const Login& login);
// The same; else refuses the request with kMsgNotPermitted naming what was
// asked, and returns false.
bool require_supervisor(Exchange& ex, const Login& login, std::string_view what);

// True when the database exists; else refuses the request with
// kMsgUnknownDatabase naming it, and returns false.
bool require_database(Exchange& ex, const std::string& app, const std::string& db);

// Why a handler refuses a request it checked under the model lock: the
// message number and its argument; none when the request is carried out.
using Refusal = std::optional<std::pair<std::uint32_t, std::string>>;

// Refuses the request with the refusal's message (level 4), else sends the
// empty reply.
void answer(Exchange& ex, const Refusal& refusal);

}  // namespace cvn::testserver
