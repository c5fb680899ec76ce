// Table transfer on an application service: a table (10105) or a cell table
// (10106) arrives as one binary block and is answered by the grid engine
// on the login's active database. With the server option table_echo the
// answer is the block itself, echoed byte for byte, for tests and
// benchmarks of the transfer path alone.
#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/grid_engine.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kSendTable = 10105;
constexpr std::uint16_t kSendCellTable = 10106;

void echo_table(Exchange& ex) {
    // table block (12)
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kBinary12})) return;
    // The block goes back as it came, without a copy of its own.
    Item block = ex.take_item(0);
    block.large = false;  // as a reply's own item: cut to fragments by its size alone
    Reply r;
    r.add(std::move(block));
    ex.reply(std::move(r));
}

void grid_table(Exchange& ex) {
    // table block (12)
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kBinary12})) return;
    grid::EngineOutcome out;
    {
        auto m = ex.model();
        out = grid::run_table_request(*m, login, ex.item(0)->data);
    }
    if (out.refusal) {
        ex.fail(out.refusal->first, kLevelError, std::to_string(ex.request().request_code),
                out.refusal->second);
        return;
    }
    Reply r;
    for (const grid::EngineNote& n : out.notes) r.note(n.number, n.level, n.arg1, n.arg2);
    for (const Bytes& b : out.blocks) r.binary(b);
    ex.reply(r);
}

// A table request holds a login key and a block of cells, no password.
void mark_tables_plain(HandlerRegistry& registry) {
    registry.mark_plain(kSendTable);
    registry.mark_plain(kSendCellTable);
}

}  // namespace

void register_table_requests(HandlerRegistry& registry) {
    registry.add(kSendTable, "send table", Service::Application, grid_table);
    registry.add(kSendCellTable, "send cell table", Service::Application, grid_table);
    mark_tables_plain(registry);
}

void register_table_echo(HandlerRegistry& registry) {
    registry.add(kSendTable, "send table (echo)", Service::Application, echo_table);
    registry.add(kSendCellTable, "send cell table (echo)", Service::Application, echo_table);
    mark_tables_plain(registry);
}

}  // namespace cvn::testserver
