// Partitions, on an application service, over the model's partitions of
// the login's active database: replication put (15601) and get (15602),
// which start a server process that the first poll finds ended; the list
// by masks (15607); definition validation (15609) of partition objects
// (type 0x100000); area cell counts (15611); replacing the definitions
// (15612) and validating the local ones (15618).
#include <algorithm>
#include <optional>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kPutRepl = 15601;
constexpr std::uint16_t kGetRepl = 15602;
constexpr std::uint16_t kList = 15607;
constexpr std::uint16_t kValidate = 15609;
constexpr std::uint16_t kAreaCells = 15611;
constexpr std::uint16_t kReplace = 15612;
constexpr std::uint16_t kValidateLocal = 15618;
constexpr std::uint16_t kKindPartitionInfo = 84;
constexpr std::uint16_t kPartitionInfoBytes = 69;
constexpr std::uint32_t kPartitionObject = 0x100000;
constexpr std::int32_t kNoEntries = -1;

// This server's own numbers for its partition refusals.
constexpr std::uint32_t kMsgNoPartitions = 1053040;   // arg 1: application, arg 2: database
constexpr std::uint32_t kMsgNotDefinition = 1053041;  // arg 1: object name
constexpr std::uint32_t kMsgUnknownArea = 1053042;    // arg 1: area

// The login with an active database; refuses the request and answers
// false when there is none.
bool active_login(Exchange& ex, Login& login) {
    if (!ex.require_login(login)) return false;
    if (login.app.empty() || login.db.empty()) {
        ex.fail(kMsgNotPermitted, kLevelError, "no active database");
        return false;
    }
    return true;
}

bool in_active(const Partition& p, const Login& login) {
    return same_name(p.app, login.app) && same_name(p.db, login.db);
}

// flag (9), count (5), then three strings per entry unless the count is -1.
void replicate(Exchange& ex) {
    Login login;
    if (!active_login(ex, login)) return;
    const auto& items = ex.request().items;
    bool ok = items.size() >= 2 && items[0].type == kFlag9 && items[1].type == kLong5;
    const auto count = ok ? static_cast<std::int32_t>(items[1].u32()) : 0;
    if (ok && count == kNoEntries) {
        ok = items.size() == 2;
    } else if (ok) {
        ok = count > 0 && items.size() == 2 + 3 * static_cast<std::size_t>(count);
        for (std::size_t i = 2; ok && i < items.size(); ++i) ok = items[i].type == kString10;
    }
    if (!ok) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                "flag, count and three strings per entry");
        return;
    }
    bool any = false;
    {
        auto m = ex.model();
        for (const Partition& p : m->partitions) any = any || in_active(p, login);
    }
    if (!any) return ex.fail(kMsgNoPartitions, kLevelError, login.app, login.db);
    ex.reply(Reply{});
}

// kind, second and third mask (4 each); a count (4) and the partitions of
// the active database that have a bit in every mask.
void list(Exchange& ex) {
    Login login;
    if (!active_login(ex, login)) return;
    if (!ex.expect_items({kShort4, kShort4, kShort4})) return;
    const std::uint16_t kind = ex.item(0)->u16();
    const std::uint16_t second = ex.item(1)->u16();
    const std::uint16_t third = ex.item(2)->u16();
    std::vector<Item> records;
    {
        auto m = ex.model();
        for (const Partition& p : m->partitions) {
            if (!in_active(p, login) || (p.kind & kind) == 0 || (p.second & second) == 0 ||
                (p.third & third) == 0)
                continue;
            RecordBuilder b(kKindPartitionInfo, kPartitionInfoBytes);
            b.u16(kShort4, p.kind).u16(kShort4, p.second).u16(kShort4, p.third);
            b.str(p.partner_server).str(p.partner_app).str(p.partner_db);
            b.u32(kLong6, static_cast<std::uint32_t>(p.areas.size())).u32(kLong6, 0);
            b.u8(kFlag9, 0).u8(kFlag9, 0).u32(kLong6, 0);
            records.push_back(b.item());
        }
    }
    Reply r;
    r.u16s(kShort4, {static_cast<std::uint16_t>(records.size())});
    for (Item& i : records) r.add(std::move(i));
    ex.reply(r);
}

// area (10); the area's cell count as one 8-byte item.
void area_cells(Exchange& ex) {
    Login login;
    if (!active_login(ex, login)) return;
    if (!ex.expect_items({kString10})) return;
    const std::string area = ex.item(0)->str();
    std::optional<std::uint64_t> cells;
    {
        auto m = ex.model();
        for (const Partition& p : m->partitions) {
            if (!in_active(p, login)) continue;
            for (const PartitionArea& a : p.areas)
                if (a.text == area) cells = a.cells;
        }
    }
    if (!cells) return ex.fail(kMsgUnknownArea, kLevelError, area);
    cvn::ByteWriter w;
    w.u64(*cells);
    ex.reply(Reply().add(make_item(kDouble8, w.view())));
}

// The site count of a partition definition file, or nothing when the
// bytes are not one:
//   off size field
//     0    6 "QZTM1" and a NUL      6 2 format bytes 1, 1
//     8    8 header head {100, version, L}   16 2 file type 1900
//  16+L    8 head of record 4500    24+L 8 head of record 4510
//  32+L    2 site count
std::optional<std::uint16_t> site_count_of(const Bytes& content) {
    static constexpr std::uint8_t kStart[8] = {'Q', 'Z', 'T', 'M', '1', 0, 1, 1};
    cvn::ByteReader r(content);
    const auto start = r.take(sizeof kStart);
    if (!r.ok() || !std::equal(start.begin(), start.end(), kStart)) return std::nullopt;
    r.take(4);
    const std::uint32_t header = r.u32();
    const std::uint16_t type = r.u16();
    if (!r.ok() || type != 1900 || header < 2) return std::nullopt;
    r.take(header - 2);
    r.take(8);
    const std::uint16_t opcode = r.u16();
    r.take(6);
    const std::uint16_t sites = r.u16();
    if (!r.ok() || opcode != 4510) return std::nullopt;
    return sites;
}

// definition object, three strings, kind mask and second mask (4 each),
// second definition object; an entry count (6) and per definition one
// entry: 0 (4), its site count (6), its size (6), its name and a text.
void validate(Exchange& ex) {
    Login login;
    if (!active_login(ex, login)) return;
    if (!ex.expect_items({kString10, kString10, kString10, kString10, kShort4, kShort4, kString10})) return;
    const std::string names[2] = {ex.item(0)->str(), ex.item(6)->str()};
    Reply r;
    r.u32(kLong6, 2);
    for (const std::string& name : names) {
        Bytes content;
        bool found = false;
        {
            auto m = ex.model();
            if (const StoredObject* o = m->find_object(kPartitionObject, login.app, login.db, name)) {
                found = true;
                content = o->content;
            }
        }
        if (!found) return ex.fail(kMsgObjectMissing, kLevelError, name);
        const std::optional<std::uint16_t> sites = site_count_of(content);
        if (!sites) return ex.fail(kMsgNotDefinition, kLevelError, name);
        r.u16s(kShort4, {0}).u32(kLong6, *sites).u32(kLong6, static_cast<std::uint32_t>(content.size()));
        r.str(name).str("Partition definition is valid");
    }
    ex.reply(r);
}

void replace(Exchange& ex) {
    Login login;
    if (!active_login(ex, login)) return;
    if (!ex.expect_items({})) return;
    {
        auto m = ex.model();
        ++m->partition_replacements[login.app + "/" + login.db];
    }
    ex.reply(Reply{});
}

// No items; the count of the active database's partitions (4).
void validate_local(Exchange& ex) {
    Login login;
    if (!active_login(ex, login)) return;
    if (!ex.expect_items({})) return;
    std::uint16_t count = 0;
    {
        auto m = ex.model();
        for (const Partition& p : m->partitions)
            if (in_active(p, login)) ++count;
    }
    ex.reply(Reply().u16s(kShort4, {count}));
}

}  // namespace

void register_partition_requests(HandlerRegistry& registry) {
    registry.add(kPutRepl, "replicate partition cells to the partner", Service::Application, replicate);
    registry.add(kGetRepl, "replicate partition cells from the partner", Service::Application, replicate);
    registry.add(kList, "partition list", Service::Application, list);
    registry.add(kValidate, "validate partition definition", Service::Application, validate);
    registry.add(kAreaCells, "partition area cell count", Service::Application, area_cells);
    registry.add(kReplace, "replace partition definitions", Service::Application, replace);
    registry.add(kValidateLocal, "validate local partition definitions", Service::Application,
                 validate_local);
}

}  // namespace cvn::testserver
