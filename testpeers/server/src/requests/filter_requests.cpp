// Filters, data locks and calculation lists on the agent: filter names
// (15100), reading a filter with its rows (15101), writing one from an
// open-ended request of rows (15102), the users and groups of a filter
// (15103, 15104), deleting, renaming and copying (15105 to 15107), verifying
// rows (15109), the data locks of a database (11200, 11201) and calculation
// lists (15013, 15014). Reads need a login; changes need a login of access
// level 3 or more (a login may also remove its own locks). Rows are lists
// of outline names separated by commas, each a member or dimension of the
// database; a row naming anything else is refused when written or verified.
#include <algorithm>
#include <cstring>
#include <optional>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "request_checks.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kListFilters = 15100;
constexpr std::uint16_t kGetFilter = 15101;
constexpr std::uint16_t kSetFilter = 15102;
constexpr std::uint16_t kGetFilterList = 15103;
constexpr std::uint16_t kSetFilterList = 15104;
constexpr std::uint16_t kDeleteFilter = 15105;
constexpr std::uint16_t kRenameFilter = 15106;
constexpr std::uint16_t kCopyFilter = 15107;
constexpr std::uint16_t kVerifyFilter = 15109;
constexpr std::uint16_t kListLocks = 11200;
constexpr std::uint16_t kRemoveLocks = 11201;
constexpr std::uint16_t kGetCalcList = 15013;
constexpr std::uint16_t kSetCalcList = 15014;

// This server's own numbers for the family's refusals.
constexpr std::uint32_t kMsgFilterExists = 1053030;   // arg 1: filter
constexpr std::uint32_t kMsgUnknownMember = 1053031;  // arg 1: the name, arg 2: the row

constexpr std::uint16_t kKindLockInfo = 62;
constexpr std::uint16_t kLockInfoBytes = 41;
constexpr std::uint32_t kCalcScriptType = 2;  // object type bit of a calculation script
constexpr std::size_t kNameEntry = 31;
constexpr std::size_t kScriptEntry = 9;

// The names of a block of count fields of `width` bytes; false when the
// block is not exactly that long or a field is empty or has no NUL.
bool split_block(const Item& block, std::size_t count, std::size_t width, std::vector<std::string>& out) {
    if (block.type != kString10 || block.data.size() != count * width) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const char*>(block.data.data() + i * width);
        const std::size_t n = ::strnlen(p, width);
        if (n == 0 || n == width) return false;
        out.emplace_back(p, n);
    }
    return true;
}

Item name_block(const std::vector<std::string>& names, std::size_t width) {
    Bytes block(names.size() * width, 0);
    for (std::size_t i = 0; i < names.size(); ++i)
        std::copy_n(names[i].begin(), std::min(names[i].size(), width - 1), block.begin() + i * width);
    return make_item(kString10, block);
}

// A count, then the name block when there are names.
Reply names_reply(const std::vector<std::string>& names, std::size_t width) {
    Reply r;
    r.u16s(kShort4, {static_cast<std::uint16_t>(names.size())});
    if (!names.empty()) r.add(name_block(names, width));
    return r;
}

bool outline_has(const std::vector<Member>& members, std::string_view name) {
    return std::any_of(members.begin(), members.end(), [&](const Member& m) {
        return same_name(m.name, name) || outline_has(m.children, name);
    });
}

// The first name of a row that is not in the database's outline; empty
// when every name is. Names are separated by commas, blanks around them
// and one pair of double quotes dropped.
std::string unknown_name(const Database& db, std::string_view row) {
    std::size_t at = 0;
    while (at <= row.size()) {
        std::size_t comma = row.find(',', at);
        if (comma == std::string_view::npos) comma = row.size();
        std::string_view name = row.substr(at, comma - at);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        const bool known =
            !name.empty() && std::any_of(db.dimensions.begin(), db.dimensions.end(), [&](const Dimension& d) {
                return same_name(d.name, name) || outline_has(d.members, name);
            });
        if (!known) return name.empty() ? std::string("(empty)") : std::string(name);
        at = comma + 1;
    }
    return {};
}

// Checks rows against the database's outline; refuses the request with the
// first unknown name. False after refusing.
bool check_rows(Exchange& ex, const std::string& app, const std::string& db,
                const std::vector<FilterRow>& rows) {
    std::optional<std::pair<std::string, std::string>> bad;
    {
        auto m = ex.model();
        const Database* d = m->find_database(app, db);
        if (d == nullptr) {
            bad.emplace();
        } else {
            for (const FilterRow& row : rows) {
                if (std::string name = unknown_name(*d, row.text); !name.empty()) {
                    bad.emplace(std::move(name), row.text);
                    break;
                }
            }
        }
    }
    if (!bad) return true;
    if (bad->first.empty()) {
        ex.fail(kMsgUnknownDatabase, kLevelError, app, db);
    } else {
        ex.fail(kMsgUnknownMember, kLevelError, bad->first, bad->second);
    }
    return false;
}

void list_filters(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    if (!require_database(ex, app, db)) return;
    std::vector<std::string> names;
    {
        auto m = ex.model();
        for (const Filter& f : m->filters)
            if (same_name(f.app, app) && same_name(f.db, db)) names.push_back(f.name);
    }
    ex.reply(names_reply(names, kNameEntry));
}

// The flag, the access level, then each row as its text and access level;
// the reply's end is the end of the rows.
void get_filter(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10})) return;
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    const std::string name = ex.item(2)->str();
    if (!require_database(ex, app, db)) return;
    std::optional<Filter> filter;
    {
        auto m = ex.model();
        if (const Filter* f = m->find_filter(app, db, name)) filter = *f;
    }
    if (!filter) {
        ex.fail(kMsgObjectMissing, kLevelError, name);
        return;
    }
    Reply r;
    r.u8(kFlag9, filter->flag).u16s(kShort4, {filter->access});
    for (const FilterRow& row : filter->rows) r.str(row.text).u16s(kShort4, {row.access});
    ex.reply(r);
}

// Application, database, filter, flag and access level, then rows of a
// text and an access level, in one open-ended message. The filter is made
// or its rows replaced only when the whole message is sound.
void set_filter(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    const auto& items = ex.request().items;
    bool ok = items.size() >= 5 && (items.size() - 5) % 2 == 0 && items[0].type == kString10 &&
              items[1].type == kString10 && items[2].type == kString10 && items[3].type == kFlag9 &&
              items[3].data.size() == 1 && items[4].type == kShort4;
    std::vector<FilterRow> rows;
    for (std::size_t i = 5; ok && i + 1 < items.size(); i += 2) {
        ok = items[i].type == kString10 && items[i + 1].type == kShort4 && !items[i].str().empty();
        if (ok) rows.push_back(FilterRow{items[i].str(), items[i + 1].u16()});
    }
    if (!ok) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kSetFilter),
                "application, database, filter, flag, access, then rows of a text and an access level");
        return;
    }
    if (!require_supervisor(ex, login, "set filter")) return;
    const std::string app = items[0].str();
    const std::string db = items[1].str();
    const std::string name = items[2].str();
    if (name.empty()) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kSetFilter), "empty filter name");
        return;
    }
    if (!check_rows(ex, app, db, rows)) return;
    {
        auto m = ex.model();
        Filter* f = m->find_filter(app, db, name);
        if (f == nullptr) {
            m->filters.push_back(Filter{app, db, name, 0, 0, {}, {}});
            f = &m->filters.back();
        }
        f->flag = items[3].u8();
        f->access = items[4].u16();
        f->rows = std::move(rows);
    }
    ex.reply(Reply{});
}

// Application and database, then rows as texts, in one open-ended message.
void verify_filter(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    const auto& items = ex.request().items;
    bool ok = items.size() >= 2 && items[0].type == kString10 && items[1].type == kString10;
    std::vector<FilterRow> rows;
    for (std::size_t i = 2; ok && i < items.size(); ++i) {
        ok = items[i].type == kString10;
        if (ok) rows.push_back(FilterRow{items[i].str(), 0});
    }
    if (!ok) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kVerifyFilter),
                "application, database, then rows as strings");
        return;
    }
    if (!check_rows(ex, items[0].str(), items[1].str(), rows)) return;
    ex.reply(Reply{});
}

void get_filter_list(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10})) return;
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    const std::string name = ex.item(2)->str();
    std::optional<std::vector<std::string>> names;
    {
        auto m = ex.model();
        if (const Filter* f = m->find_filter(app, db, name)) names = f->given_to;
    }
    if (!names) {
        ex.fail(kMsgObjectMissing, kLevelError, name);
        return;
    }
    ex.reply(names_reply(*names, kNameEntry));
}

// Gives the filter to the users and groups of the block, replacing those it
// had; every name must be a user or a group.
void set_filter_list(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    const auto& items = ex.request().items;
    std::vector<std::string> names;
    if (items.size() != 5 || items[0].type != kString10 || items[1].type != kString10 ||
        items[2].type != kString10 || items[3].type != kShort4 ||
        !split_block(items[4], items[3].u16(), kNameEntry, names)) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kSetFilterList),
                "application, database, filter, count, block of count x 31");
        return;
    }
    if (!require_supervisor(ex, login, "set filter list")) return;
    const std::string app = items[0].str();
    const std::string db = items[1].str();
    const std::string name = items[2].str();
    Refusal refusal;
    {
        auto m = ex.model();
        Filter* f = m->find_filter(app, db, name);
        for (const std::string& n : names)
            if (!m->find_user(n) && !m->find_group(n)) refusal = {kMsgUnknownUser, n};
        if (f == nullptr) refusal = {kMsgObjectMissing, name};
        if (!refusal) f->given_to = names;
    }
    answer(ex, refusal);
}

void delete_filter(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10})) return;
    if (!require_supervisor(ex, login, "delete filter")) return;
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    const std::string name = ex.item(2)->str();
    bool found = false;
    {
        auto m = ex.model();
        found = std::erase_if(m->filters, [&](const Filter& f) {
                    return same_name(f.app, app) && same_name(f.db, db) && same_name(f.name, name);
                }) > 0;
    }
    if (!found) {
        ex.fail(kMsgObjectMissing, kLevelError, name);
        return;
    }
    ex.reply(Reply{});
}

void rename_filter(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10, kString10})) return;
    if (!require_supervisor(ex, login, "rename filter")) return;
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    const std::string from = ex.item(2)->str();
    const std::string to = ex.item(3)->str();
    Refusal refusal;
    {
        auto m = ex.model();
        Filter* f = m->find_filter(app, db, from);
        if (f == nullptr) {
            refusal = {kMsgObjectMissing, from};
        } else if (to.empty() || (!same_name(from, to) && m->find_filter(app, db, to) != nullptr)) {
            refusal = {kMsgFilterExists, to};
        } else {
            f->name = to;
        }
    }
    answer(ex, refusal);
}

// Source application and database, target application and database, source
// and target filter. The copy has the source's rows, flag and access level
// and is given to nobody.
void copy_filter(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10, kString10, kString10, kString10})) return;
    if (!require_supervisor(ex, login, "copy filter")) return;
    std::string n[6];
    for (std::size_t i = 0; i < 6; ++i) n[i] = ex.item(i)->str();
    std::optional<std::pair<std::uint32_t, std::pair<std::string, std::string>>> refusal;
    {
        auto m = ex.model();
        const Filter* source = m->find_filter(n[0], n[1], n[4]);
        if (source == nullptr) {
            refusal = {kMsgObjectMissing, {n[4], ""}};
        } else if (m->find_database(n[2], n[3]) == nullptr) {
            refusal = {kMsgUnknownDatabase, {n[2], n[3]}};
        } else if (n[5].empty() || m->find_filter(n[2], n[3], n[5]) != nullptr) {
            refusal = {kMsgFilterExists, {n[5], ""}};
        } else {
            Filter copy = *source;
            copy.app = n[2];
            copy.db = n[3];
            copy.name = n[5];
            copy.given_to.clear();
            m->filters.push_back(std::move(copy));
        }
    }
    if (refusal) {
        ex.fail(refusal->first, kLevelError, refusal->second.first, refusal->second.second);
        return;
    }
    ex.reply(Reply{});
}

void list_locks(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    if (!require_database(ex, app, db)) return;
    std::vector<Item> records;
    {
        auto m = ex.model();
        for (const DataLock& l : m->locks) {
            if (!same_name(l.app, app) || !same_name(l.db, db)) continue;
            records.push_back(RecordBuilder(kKindLockInfo, kLockInfoBytes)
                                  .str(l.user)
                                  .u16(kShort4, l.blocks)
                                  .u32(kLong6, l.login_key)
                                  .u32(kLong6, l.seconds)
                                  .item());
        }
    }
    Reply r;
    r.u16s(kShort4, {static_cast<std::uint16_t>(records.size())});
    for (Item& it : records) r.add(std::move(it));
    ex.reply(r);
}

// The value names the login whose locks go; 0 removes every lock of the
// database. A login may remove its own locks; others need a supervisor.
void remove_locks(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kLong6})) return;
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    const std::uint32_t key = ex.item(2)->u32();
    if (key != login.key && !require_supervisor(ex, login, "remove locks")) return;
    if (!require_database(ex, app, db)) return;
    {
        auto m = ex.model();
        std::erase_if(m->locks, [&](const DataLock& l) {
            return same_name(l.app, app) && same_name(l.db, db) && (key == 0 || l.login_key == key);
        });
    }
    ex.reply(Reply{});
}

// The flag; when it is 0, the count and the list of 9-byte script names.
void get_calc_list(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10})) return;
    const std::string user = ex.item(0)->str();
    const std::string app = ex.item(1)->str();
    const std::string db = ex.item(2)->str();
    Refusal refusal;
    CalcList list;
    {
        auto m = ex.model();
        if (!m->find_user(user) && !m->find_group(user)) {
            refusal = {kMsgUnknownUser, user};
        } else if (!m->find_database(app, db)) {
            refusal = {kMsgUnknownDatabase, app};
        } else if (const CalcList* c = m->find_calc_list(user, app, db)) {
            list = *c;
        }
    }
    if (refusal) {
        ex.fail(refusal->first, kLevelError, refusal->second);
        return;
    }
    if (list.flag != 0) {
        ex.reply(Reply().u8(kFlag9, list.flag));
        return;
    }
    Reply r = names_reply(list.scripts, kScriptEntry);
    r.items().insert(r.items().begin(), make_u8(kFlag9, 0));
    ex.reply(r);
}

// Name, application, database, flag, count and the block of count x 9
// bytes (sent whatever the flag). Every script the list names must be a
// calculation script of the database.
void set_calc_list(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    const auto& items = ex.request().items;
    std::vector<std::string> scripts;
    if (items.size() != 6 || items[0].type != kString10 || items[1].type != kString10 ||
        items[2].type != kString10 || items[3].type != kFlag9 || items[3].data.size() != 1 ||
        items[4].type != kShort4 || !split_block(items[5], items[4].u16(), kScriptEntry, scripts)) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kSetCalcList),
                "name, application, database, flag, count, block of count x 9");
        return;
    }
    if (!require_supervisor(ex, login, "set calculation list")) return;
    const std::string user = items[0].str();
    const std::string app = items[1].str();
    const std::string db = items[2].str();
    const std::uint8_t flag = items[3].u8();
    Refusal refusal;
    {
        auto m = ex.model();
        if (!m->find_user(user) && !m->find_group(user)) {
            refusal = {kMsgUnknownUser, user};
        } else if (!m->find_database(app, db)) {
            refusal = {kMsgUnknownDatabase, app};
        } else {
            for (const std::string& s : scripts) {
                if (!m->find_object(kCalcScriptType, app, db, s)) {
                    refusal = {kMsgObjectMissing, s};
                    break;
                }
            }
        }
        if (!refusal) {
            CalcList* c = m->find_calc_list(user, app, db);
            if (c == nullptr) {
                m->calc_lists.push_back(CalcList{user, app, db, 0, {}});
                c = &m->calc_lists.back();
            }
            c->flag = flag;
            c->scripts = std::move(scripts);
        }
    }
    answer(ex, refusal);
}

}  // namespace

void register_filter_requests(HandlerRegistry& registry) {
    registry.add(kListFilters, "list filters", Service::Agent, list_filters);
    registry.add(kGetFilter, "get filter", Service::Agent, get_filter);
    registry.add(kSetFilter, "set filter", Service::Agent, set_filter);
    registry.add(kGetFilterList, "get filter list", Service::Agent, get_filter_list);
    registry.add(kSetFilterList, "set filter list", Service::Agent, set_filter_list);
    registry.add(kDeleteFilter, "delete filter", Service::Agent, delete_filter);
    registry.add(kRenameFilter, "rename filter", Service::Agent, rename_filter);
    registry.add(kCopyFilter, "copy filter", Service::Agent, copy_filter);
    registry.add(kVerifyFilter, "verify filter", Service::Agent, verify_filter);
    registry.add(kListLocks, "list locks", Service::Agent, list_locks);
    registry.add(kRemoveLocks, "remove locks", Service::Agent, remove_locks);
    registry.add(kGetCalcList, "get calculation list", Service::Agent, get_calc_list);
    registry.add(kSetCalcList, "set calculation list", Service::Agent, set_calc_list);
}

}  // namespace cvn::testserver
