// The process state poll (10500) shared by the families whose requests run
// as server processes: each family puts its own answer in front of the
// handler registered before it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "cvn/testserver/handler.hpp"

namespace cvn::testserver {

// Answers whether a process of the family runs for the poll's login (1 or
// 0; the family forgets it once it has answered 0), or nullopt when the
// login has none of the family's.
using ProcessRunning = std::function<std::optional<std::uint16_t>(Exchange& ex)>;

// Registers a poll that answers the process state record (kind 59) from
// `running` and hands every other poll to the earlier handler.
void wrap_process_poll(HandlerRegistry& registry, ProcessRunning running);

// The calculation and database processes are kept in tables of the whole
// process, by login key; a new login forgets what a login of the same key
// left there, which can only be one of an earlier server of the process.
void forget_calculation_processes(std::uint32_t login_key);
void forget_database_processes(std::uint32_t login_key);

}  // namespace cvn::testserver
