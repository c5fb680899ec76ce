// Table transfer on an application service: a table (10105) or a cell table
// (10106) arrives as one binary block; until the grid engine answers
// retrievals, the answer is the block itself, echoed byte for byte, so that
// tests see both directions of the large-item path.
#include "cvn/testserver/handler.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kSendTable = 10105;
constexpr std::uint16_t kSendCellTable = 10106;

void echo_table(Exchange& ex) {
    // table block (12)
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kBinary12})) return;
    ex.reply(Reply().binary(ex.item(0)->data));
}

}  // namespace

void register_table_requests(HandlerRegistry& registry) {
    registry.add(kSendTable, "send table", Service::Application, echo_table);
    registry.add(kSendCellTable, "send cell table", Service::Application, echo_table);
}

}  // namespace cvn::testserver
