// The outline queries of an application service, answered from the active
// database of the login: outline information (11601) gives the outline's
// settings and alias table names as an outline information record.
#include <string>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kOutlineInfo = 11601;

// Outline information record: kind 82, declared 316 bytes (room for ten
// alias table names); fields: case-sensitive flag (9), outline type (4),
// flag byte (9), alias table count (4), the names (10 each).
constexpr std::uint16_t kOutlineInfoKind = 82;
constexpr std::uint16_t kOutlineInfoDeclared = 316;
constexpr std::size_t kMaxAliasTables = 10;

void outline_info(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    bool found = false;
    std::vector<std::string> tables;
    {
        auto m = ex.model();
        if (const Database* d = m->find_database(login.app, login.db)) {
            found = true;
            tables = d->alias_tables;
        }
    }
    if (!found) {
        ex.fail(kMsgUnknownDatabase, kLevelError, login.app, login.db);
        return;
    }
    if (tables.size() > kMaxAliasTables) tables.resize(kMaxAliasTables);
    RecordBuilder rec(kOutlineInfoKind, kOutlineInfoDeclared);
    rec.u8(kFlag9, 0).u16(kShort4, 0).u8(kFlag9, 0).u16(kShort4, static_cast<std::uint16_t>(tables.size()));
    for (const std::string& t : tables) rec.str(t);
    ex.reply(Reply().add(rec.item()));
}

}  // namespace

void register_outline_requests(HandlerRegistry& registry) {
    registry.add(kOutlineInfo, "outline information", Service::Application, outline_info);
}

}  // namespace cvn::testserver
