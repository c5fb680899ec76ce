// Annexed cell objects on the active database of the login: link (15401),
// delete (15402), update (15403), get (15404), catalogue of a cell (15405),
// delete every object of a cell (15406), list by user and time (15407) and
// purge by user and time (15408). Descriptors are read as the client sends
// them (kind 88, addresses kind 89) and answered packed (kind 85), as a
// peer that exchanges the two kinds expects. File objects are the client's
// business: the server keeps descriptors only.
#include <algorithm>
#include <cstring>
#include <functional>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kLink = 15401;
constexpr std::uint16_t kDeleteLink = 15402;
constexpr std::uint16_t kUpdateLink = 15403;
constexpr std::uint16_t kGet = 15404;
constexpr std::uint16_t kCatalog = 15405;
constexpr std::uint16_t kDeleteCell = 15406;
constexpr std::uint16_t kList = 15407;
constexpr std::uint16_t kPurge = 15408;

constexpr std::uint16_t kKindPackedAnnex = 85;
constexpr std::uint16_t kKindAnnex = 88;
constexpr std::uint16_t kKindAddress = 89;
constexpr std::uint16_t kAnnexDeclared = 677;
constexpr std::size_t kMemberWidth = 81;
constexpr std::uint16_t kNote = 0;

// This server's own number for an update of an object it does not have.
constexpr std::uint32_t kMsgAnnexMissing = 1053020;      // arg 1: object number
constexpr std::uint32_t kMsgNoActiveDatabase = 1051052;  // the login has no active database

struct Address {
    std::uint32_t object_part = 0;
    double coord0 = 0;
    double coord1 = 0;
    std::int32_t number = 0;
};

bool same_address(const AnnexedObject& a, const Address& k) {
    return a.object_part == k.object_part && a.coord0 == k.coord0 && a.coord1 == k.coord1 &&
           a.number == k.number;
}

bool typed(const std::vector<Item>& f, std::initializer_list<std::uint16_t> types) {
    if (f.size() != types.size()) return false;
    std::size_t i = 0;
    for (const std::uint16_t t : types)
        if (f[i++].type != t) return false;
    return true;
}

// An address record (kind 89 from the client): part, two coordinates,
// number.
bool read_address(const Item& item, Address& out) {
    RecordItem rec;
    std::string error;
    if (!parse_record(item, rec, error) || rec.kind != kKindAddress) return false;
    if (!typed(rec.fields, {kLong6, kDouble8, kDouble8, kLong5})) return false;
    out = {rec.fields[0].u32(), rec.fields[1].f64(), rec.fields[2].f64(),
           static_cast<std::int32_t>(rec.fields[3].u32())};
    return true;
}

// A descriptor record (kind 88 from the client): twelve fields, then the
// note (kind 0) or the text and the description.
bool read_descriptor(const Item& item, AnnexedObject& out) {
    RecordItem rec;
    std::string error;
    if (!parse_record(item, rec, error) || rec.kind != kKindAnnex) return false;
    const auto& f = rec.fields;
    if (f.size() < 13) return false;
    const std::vector<Item> head(f.begin(), f.begin() + 12);
    if (!typed(head, {kLong6, kShort4, kShort4, kLong6, kDouble8, kDouble8, kLong5, kString10, kLong6,
                      kShort4, kLong6, kLong6})) {
        return false;
    }
    out.id = f[0].u32();
    out.kind = f[1].u16();
    out.storage_flags = f[2].u16();
    const std::size_t texts = out.kind == kNote ? 1 : 2;
    if (f.size() != 12 + texts) return false;
    for (std::size_t i = 12; i < f.size(); ++i)
        if (f[i].type != kString10) return false;
    out.text = f[12].str();
    out.description = texts == 2 ? f[13].str() : std::string();
    return true;
}

// The packed descriptor (kind 85) of an object, in the wire order the
// client reads kind 88 in.
Item descriptor_item(const AnnexedObject& a) {
    RecordBuilder b(kKindPackedAnnex, kAnnexDeclared);
    b.u32(kLong6, a.id).u16(kShort4, a.kind).u16(kShort4, a.storage_flags);
    b.u32(kLong6, a.object_part)
        .f64(a.coord0)
        .f64(a.coord1)
        .u32(kLong5, static_cast<std::uint32_t>(a.number));
    b.str(a.user).u32(kLong6, a.modified).u16(kShort4, a.attributes);
    b.u32(kLong6, static_cast<std::uint32_t>(a.members.size())).u32(kLong6, 0);
    b.str(a.text);
    if (a.kind != kNote) b.str(a.description);
    return b.item();
}

// The member names block of an object: 81 bytes a member.
Item members_item(const AnnexedObject& a) {
    Bytes block(a.members.size() * kMemberWidth, 0);
    for (std::size_t i = 0; i < a.members.size(); ++i)
        std::memcpy(block.data() + i * kMemberWidth, a.members[i].data(),
                    std::min(a.members[i].size(), kMemberWidth - 1));
    return make_item(kByte1, block);
}

// A member combination: count, packed length, the names each with its NUL.
bool read_members(const Exchange& ex, std::size_t first, std::vector<std::string>& out) {
    const std::uint32_t count = ex.item(first)->u32();
    const Bytes& packed = ex.item(first + 2)->data;
    if (ex.item(first + 1)->u32() != packed.size()) return false;
    out.clear();
    std::size_t at = 0;
    while (at < packed.size()) {
        const auto nul = std::find(packed.begin() + static_cast<std::ptrdiff_t>(at), packed.end(), 0);
        if (nul == packed.end()) return false;
        const auto end = static_cast<std::size_t>(nul - packed.begin());
        out.emplace_back(reinterpret_cast<const char*>(packed.data()) + at, end - at);
        at = end + 1;
    }
    return out.size() == count;
}

bool same_members(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_name(a[i], b[i])) return false;
    return true;
}

bool in_db(const AnnexedObject& a, const Login& login) {
    return same_name(a.app, login.app) && same_name(a.db, login.db);
}

// The login of a request on the active database; false after a refusal.
bool annex_login(Exchange& ex, Login& login, std::initializer_list<std::uint16_t> items) {
    if (!ex.require_login(login)) return false;
    if (!ex.expect_items(items)) return false;
    bool active = false;
    {
        auto m = ex.model();
        active = m->find_database(login.app, login.db) != nullptr;
    }
    if (!active) ex.fail(kMsgNoActiveDatabase, kLevelError);
    return active;
}

void malformed(Exchange& ex, std::uint16_t code, const char* what) {
    ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(code), what);
}

void link(Exchange& ex) {
    // member count (6), packed length (6), packed names (1), storage flags (4), descriptor (50)
    Login login;
    if (!annex_login(ex, login, {kLong6, kLong6, kByte1, kShort4, kRecord50})) return;
    AnnexedObject a;
    if (!read_members(ex, 0, a.members)) return malformed(ex, kLink, "member names");
    if (!read_descriptor(*ex.item(4), a)) return malformed(ex, kLink, "descriptor");
    a.storage_flags = ex.item(3)->u16();
    a.app = login.app;
    a.db = login.db;
    a.user = login.user;
    {
        auto m = ex.model();
        const Database* d = m->find_database(login.app, login.db);
        // A cell names one member of every dimension; anything else is
        // refused with object number -1.
        if (d == nullptr || a.members.size() != d->dimensions.size()) {
            a.number = -1;
        } else {
            const auto cell = std::find_if(m->annexes.begin(), m->annexes.end(), [&](const AnnexedObject& o) {
                return in_db(o, login) && same_members(o.members, a.members);
            });
            if (cell != m->annexes.end()) {
                a.coord0 = cell->coord0;
                a.coord1 = cell->coord1;
            } else {
                // A new cell: coordinates from the count of cells so far.
                std::vector<double> seen;
                for (const AnnexedObject& o : m->annexes)
                    if (std::find(seen.begin(), seen.end(), o.coord0) == seen.end()) seen.push_back(o.coord0);
                a.coord0 = static_cast<double>(seen.size() + 1);
                a.coord1 = a.coord0 * 2;
            }
            a.number = m->next_annex_number++;
            a.id = 1000 + static_cast<std::uint32_t>(a.number);
            a.object_part = static_cast<std::uint32_t>(a.number) % 7;
            a.modified = m->annex_clock;
            a.attributes = 0x0101;
            m->annexes.push_back(a);
        }
    }
    ex.reply(Reply().add(descriptor_item(a)));
}

// Delete (15402) and get (15404): the descriptor, or nothing.
void delete_or_get(Exchange& ex, bool remove) {
    Login login;
    if (remove) {
        if (!annex_login(ex, login, {kRecord50})) return;
    } else if (!annex_login(ex, login, {kRecord50, kString10, kShort4})) {
        return;
    }
    Address k;
    if (!read_address(*ex.item(0), k)) return malformed(ex, remove ? kDeleteLink : kGet, "cell address");
    Reply reply;
    {
        auto m = ex.model();
        const auto it = std::find_if(m->annexes.begin(), m->annexes.end(), [&](const AnnexedObject& o) {
            return in_db(o, login) && same_address(o, k);
        });
        if (it != m->annexes.end()) {
            reply.add(descriptor_item(*it));
            if (remove) m->annexes.erase(it);
        }
    }
    ex.reply(reply);
}

void update(Exchange& ex) {
    // address (50), mode (4), and for modes 2 and 3 the descriptor (50)
    Login login;
    const bool with_descriptor = ex.item_count() == 3;
    if (with_descriptor ? !annex_login(ex, login, {kRecord50, kShort4, kRecord50})
                        : !annex_login(ex, login, {kRecord50, kShort4})) {
        return;
    }
    Address k;
    if (!read_address(*ex.item(0), k)) return malformed(ex, kUpdateLink, "cell address");
    const std::uint16_t mode = ex.item(1)->u16();
    if ((mode == 1) == with_descriptor || mode < 1 || mode > 3) return malformed(ex, kUpdateLink, "mode");
    AnnexedObject changed;
    if (with_descriptor && !read_descriptor(*ex.item(2), changed))
        return malformed(ex, kUpdateLink, "descriptor");
    bool found = false;
    {
        auto m = ex.model();
        const auto it = std::find_if(m->annexes.begin(), m->annexes.end(), [&](const AnnexedObject& o) {
            return in_db(o, login) && same_address(o, k);
        });
        if (it != m->annexes.end()) {
            found = true;
            if (with_descriptor) {
                it->text = changed.text;
                it->description = it->kind == kNote ? std::string() : changed.description;
            }
            it->user = login.user;
            it->modified = m->annex_clock;
        }
    }
    if (!found) return ex.fail(kMsgAnnexMissing, kLevelError, std::to_string(k.number));
    ex.reply(Reply{});
}

// The answer of the four list requests: a u32 count, then each descriptor
// (with its member names block for the catalogue and the list). Deleting
// requests remove what they answer.
void answer_selected(Exchange& ex, const Login& login,
                     const std::function<bool(const AnnexedObject&)>& selected, bool with_members,
                     bool remove) {
    Reply reply;
    {
        auto m = ex.model();
        std::vector<AnnexedObject> chosen;
        for (const AnnexedObject& o : m->annexes)
            if (in_db(o, login) && selected(o)) chosen.push_back(o);
        reply.u32(kLong6, static_cast<std::uint32_t>(chosen.size()));
        for (const AnnexedObject& o : chosen) {
            reply.add(descriptor_item(o));
            if (with_members) reply.add(members_item(o));
        }
        if (remove) {
            std::erase_if(m->annexes, [&](const AnnexedObject& o) { return in_db(o, login) && selected(o); });
        }
    }
    ex.reply(reply);
}

void by_cell(Exchange& ex, bool remove) {
    // member count (6), packed length (6), packed names (1)
    Login login;
    if (!annex_login(ex, login, {kLong6, kLong6, kByte1})) return;
    std::vector<std::string> members;
    if (!read_members(ex, 0, members)) return malformed(ex, remove ? kDeleteCell : kCatalog, "member names");
    answer_selected(
        ex, login, [&](const AnnexedObject& o) { return same_members(o.members, members); }, !remove, remove);
}

void by_user_and_time(Exchange& ex, bool remove) {
    // user (10; empty: every user), latest modification time (6; 0: any)
    Login login;
    if (!annex_login(ex, login, {kString10, kLong6})) return;
    const std::string user = ex.item(0)->str();
    const std::uint32_t time = ex.item(1)->u32();
    answer_selected(
        ex, login,
        [&](const AnnexedObject& o) {
            return (user.empty() || same_name(o.user, user)) && (time == 0 || o.modified <= time);
        },
        !remove, remove);
}

}  // namespace

void register_annex_requests(HandlerRegistry& registry) {
    registry.add(kLink, "link annexed object", Service::Application, link);
    registry.add(kDeleteLink, "delete annexed object", Service::Application,
                 [](Exchange& ex) { delete_or_get(ex, true); });
    registry.add(kUpdateLink, "update annexed object", Service::Application, update);
    registry.add(kGet, "get annexed object", Service::Application,
                 [](Exchange& ex) { delete_or_get(ex, false); });
    registry.add(kCatalog, "annexed object catalogue", Service::Application,
                 [](Exchange& ex) { by_cell(ex, false); });
    registry.add(kDeleteCell, "delete cell objects", Service::Application,
                 [](Exchange& ex) { by_cell(ex, true); });
    registry.add(kList, "list annexed objects", Service::Application,
                 [](Exchange& ex) { by_user_and_time(ex, false); });
    registry.add(kPurge, "purge annexed objects", Service::Application,
                 [](Exchange& ex) { by_user_and_time(ex, true); });
}

}  // namespace cvn::testserver
