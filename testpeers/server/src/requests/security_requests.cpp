// Security administration on the agent: user and group lists (15000,
// 15025), logged-in users (15017), user records (15001, 15002), creation
// (15003, 15026), deletion (15004), renaming (15005), passwords (15006),
// reset (15023), group membership (15009 to 15012), application and
// database access (12010, 12011, 11019, 11020) and the global state record
// (15007, 15008). Changes need a login of access level 3 or more; a user
// may set their own password.
#include <algorithm>
#include <cstring>
#include <optional>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "request_checks.hpp"

namespace cvn::testserver {

namespace {

// Reads and changes the model's users, groups, access grants and global state record for the
// agent's clients. A handler settles the login, the items and, for a change, the right to make it;
// then it takes the model in a block of its own, notes the outcome in a local and sends the reply
// or refusal after the block. Users and groups share one set of names, so several requests accept
// either. Record fields are stored as the client sent them and are filled up or cut to the wanted
// layout when read back.
constexpr std::uint16_t kListUsers = 15000;
constexpr std::uint16_t kGetUser = 15001;
constexpr std::uint16_t kSetUser = 15002;
constexpr std::uint16_t kCreate = 15003;
constexpr std::uint16_t kDelete = 15004;
constexpr std::uint16_t kRename = 15005;
constexpr std::uint16_t kSetPassword = 15006;
constexpr std::uint16_t kGetGlobalState = 15007;
constexpr std::uint16_t kSetGlobalState = 15008;
constexpr std::uint16_t kGetGroupList = 15009;
constexpr std::uint16_t kSetGroupList = 15010;
constexpr std::uint16_t kAddToGroup = 15011;
constexpr std::uint16_t kDeleteFromGroup = 15012;
constexpr std::uint16_t kListConnections = 15017;
constexpr std::uint16_t kResetUser = 15023;
constexpr std::uint16_t kListExtUsers = 15025;
constexpr std::uint16_t kCreateExtUser = 15026;
constexpr std::uint16_t kGetDbAccess = 11019;
constexpr std::uint16_t kSetDbAccess = 11020;
constexpr std::uint16_t kGetAppAccess = 12010;
constexpr std::uint16_t kSetAppAccess = 12011;

// The kind tells which fields a record holds; the handlers that take records refuse one of another
// kind.
constexpr std::uint16_t kKindUserInfo = 51;
constexpr std::uint16_t kKindGlobalState = 53;
constexpr std::uint16_t kKindAppAccess = 60;
constexpr std::uint16_t kKindDbAccess = 61;

constexpr std::uint16_t kEntryUsers = 1;  // any other entry type (2) names groups
// Bytes per name in the block of a group list. get_group_list fills at most 30 of them and leaves
// a closing zero.
constexpr std::size_t kNameEntry = 31;
// The two versions are compared differently: the user record is cut for exactly kApi40, the global
// state record for every version below kApi50.
constexpr std::uint32_t kApi40 = 0x40000;
constexpr std::uint32_t kApi50 = 0x50000;

// Field types of the user info record after its name: two names, a flag,
// four words, two long words, a word, a long word (the 72-byte layout of
// API 4.0), then two texts and two flags.
constexpr std::uint16_t kUserInfoTypes[] = {kString10, kString10, kFlag9,    kShort4, kShort4,
                                            kShort4,   kShort4,   kLong6,    kLong6,  kShort4,
                                            kLong6,    kString10, kString10, kFlag9,  kFlag9};
// Two strings, a flag, four words, two long words, a word and a long word: 2 + 1 + 4 + 2 + 1 + 1 =
// 11. The table has 15 types, so the short form drops the last four.
constexpr std::size_t kUserInfoFields40 = 11;  // after the name
// Field types of the global state record; the last four from API 5.0 on.
constexpr std::uint16_t kGlobalStateTypes[] = {kFlag9, kFlag9, kShort4, kShort4, kFlag9,  kShort4,
                                               kLong6, kLong6, kShort4, kShort4, kShort4, kShort4};
constexpr std::size_t kGlobalStateFields40 = 8;

// Fills the place of a field that was never stored, so that a record keeps its full sequence of
// items. The default case serves kLong6, the one other type the two tables use.
Item zero_field(std::uint16_t type) {
    switch (type) {
        case kString10:
            return make_string("");
        case kFlag9:
            return make_u8(kFlag9, 0);
        case kShort4:
            return make_u16s(kShort4, {0});
        default:
            return make_u32(type, 0);
    }
}

// A record of `kind` from stored fields (zero fields where none are
// stored), cut to the first `fields` of `types`.
Item build_record(std::uint16_t kind, std::uint16_t declared, std::optional<std::string> name,
                  const std::vector<Item>& stored, std::span<const std::uint16_t> types, std::size_t fields) {
    RecordItem rec{kind, declared, {}};
    // A user record leads with the name, which is not among the stored fields; the global state
    // record passes nullopt and starts with its first field.
    if (name) rec.fields.push_back(make_string(*name));
    // `fields` must not exceed the size of `types`, which is read wherever nothing is stored. With
    // 3 fields stored and 11 asked for, fields 0 to 2 are the stored items and 3 to 10 are zero
    // fields; stored items beyond `fields` are left out. A stored item keeps the type it came
    // with.
    for (std::size_t i = 0; i < fields; ++i)
        rec.fields.push_back(i < stored.size() ? stored[i] : zero_field(types[i]));
    return make_record(rec);
}

// Only version 4.0 itself gets the short form of the name and 11 fields. Any other value,
// including the 0 some callers pass, gets the name and all 15. The name is passed apart from the
// stored fields, so a record read after a rename shows the new name.
Item user_info(const std::string& name, const std::vector<Item>& stored, std::uint32_t api_version) {
    const bool short_form = api_version == kApi40;
    return build_record(kKindUserInfo, short_form ? 74 : 234, name, stored, kUserInfoTypes,
                        short_form ? kUserInfoFields40 : std::size(kUserInfoTypes));
}

// Create and rename refuse a name that either a user or a group holds. This lets the other
// handlers look a name up in one table and then in the other without asking which kind was meant.
bool name_taken(Model& m, std::string_view name) {
    return m.find_user(name) || m.find_group(name);
}

// Removes every entry that same_name holds equal and does nothing when there is none, so callers
// can clear a name before adding it without testing for it first.
void erase_member(std::vector<std::string>& v, std::string_view name) {
    std::erase_if(v, [&](const std::string& x) { return same_name(x, name); });
}

// Whether a grant gives `name` access within the filter: to the
// application (app given, db empty: the application or any of its
// databases) or to the database (its own grant or its application's).
bool granted(const Model& m, std::string_view name, std::string_view app, std::string_view db) {
    // The database is compared for database grants only, since an application grant reaches all
    // databases of its application. With app "Sales" and db "Q1", a grant on Sales/Q2 does not
    // count but one on the application Sales does; with db empty, the grant on Sales/Q2 counts
    // too.
    auto gives = [&](const AccessGrant& g, bool database_grant) {
        if (!same_name(g.user, name) || !same_name(g.app, app)) return false;
        if (database_grant && !db.empty() && !same_name(g.db, db)) return false;
        // An entry with both access words 0 and no filter gives nothing, although it is in the
        // table; a filter alone is enough.
        return g.access[0] != 0 || g.access[1] != 0 || !g.filter.empty();
    };
    return std::any_of(m.app_access.begin(), m.app_access.end(),
                       [&](const AccessGrant& g) { return gives(g, false); }) ||
           std::any_of(m.db_access.begin(), m.db_access.end(),
                       [&](const AccessGrant& g) { return gives(g, true); });
}

// A user is in an application's or database's list when its own access
// level or a grant gives it access there; a group when a grant names it or
// one of its members is in the list. Without an application every user and
// group is listed.
bool user_listed(const Model& m, const User& u, std::string_view app, std::string_view db) {
    // A level above 0 is enough for every application, so the grants decide only for users of
    // level 0.
    return app.empty() || u.access > 0 || granted(m, u.name, app, db);
}

bool group_listed(Model& m, const Group& g, std::string_view app, std::string_view db) {
    if (app.empty() || granted(m, g.name, app, db)) return true;
    return std::any_of(g.members.begin(), g.members.end(), [&](const std::string& member) {
        // A member counts by its own level as well as by its grants, so a group that no grant
        // names is listed once a level 1 user is in it. A member name without a user entry is
        // passed over.
        const User* u = m.find_user(member);
        return u != nullptr && user_listed(m, *u, app, db);
    });
}

// Users or groups (entry kind 1 or 2), of the application and database
// given (both optional; a database needs its application).
void list_users(Exchange& ex, bool extended) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kShort4, kString10, kString10})) return;
    const std::uint16_t entry = ex.item(0)->u16();
    const std::string app = ex.item(1)->str();
    const std::string db = ex.item(2)->str();
    // The extended request carries the same three items but answers with users alone, so entry
    // kind 2 is refused here instead of being answered with groups.
    if (extended && entry != kEntryUsers) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code), "entry kind");
        return;
    }
    Reply r;
    // Set while the model is held and turned into a refusal after the block, so that nothing is
    // sent with the model still taken.
    std::optional<std::uint32_t> unknown;
    {
        auto m = ex.model();
        // The application is checked first: when it is unknown, that is what the client hears,
        // whatever database was named. A database given without an application is refused without
        // a lookup.
        if (!app.empty() && m->find_application(app) == nullptr) {
            unknown = kMsgUnknownApplication;
        } else if (!db.empty() && (app.empty() || m->find_database(app, db) == nullptr)) {
            unknown = kMsgUnknownDatabase;
        } else if (entry == kEntryUsers) {
            // The count goes out ahead of the records, so the matches are gathered first. The
            // pointers lead into the model's own entries and must not be used after this block.
            std::vector<const User*> listed;
            for (const User& u : m->users)
                if (user_listed(*m, u, app, db)) listed.push_back(&u);
            r.u16s(kShort4, {static_cast<std::uint16_t>(listed.size())});
            for (const User* u : listed) r.add(user_info(u->name, u->info_fields, login.api_version));
        } else {
            std::vector<const Group*> listed;
            for (const Group& g : m->groups)
                if (group_listed(*m, g, app, db)) listed.push_back(&g);
            r.u16s(kShort4, {static_cast<std::uint16_t>(listed.size())});
            // A group has no stored record fields, so every field after its name is a zero field;
            // version 0 selects the long form.
            for (const Group* g : listed) r.add(user_info(g->name, {}, 0));
        }
    }
    if (unknown) {
        ex.fail(*unknown, kLevelError, app, db);
        return;
    }
    ex.reply(r);
}

void list_connections(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    Reply r;
    {
        auto m = ex.model();
        std::vector<std::string> names;
        // A user with several logins is listed once, in the spelling of the first login met:
        // logins of user1, user2 and user1 give a count of 2. Names are compared with same_name,
        // so spellings it holds equal fall together.
        for (const auto& entry : m->logins()) {
            const std::string& user = entry.second.user;
            if (std::none_of(names.begin(), names.end(),
                             [&](const std::string& n) { return same_name(n, user); }))
                names.push_back(user);
        }
        r.u16s(kShort4, {static_cast<std::uint16_t>(names.size())});
        for (const std::string& n : names) {
            const User* u = m->find_user(n);
            // A login whose user has left the model is still listed, with zero fields after its
            // name.
            r.add(user_info(n, u ? u->info_fields : std::vector<Item>{}, 0));
        }
    }
    ex.reply(r);
}

void get_user(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    const std::string name = ex.item(0)->str();
    // Filled while the model is held, so that no pointer into it is needed afterwards; still empty
    // after the block, it means that neither a user nor a group has the name.
    std::optional<Item> rec;
    {
        auto m = ex.model();
        if (const User* u = m->find_user(name))
            rec = user_info(u->name, u->info_fields, login.api_version);
        else if (const Group* g = m->find_group(name))
            rec = user_info(g->name, {}, login.api_version);
    }
    if (!rec) {
        ex.fail(kMsgUnknownUser, kLevelError, name);
        return;
    }
    ex.reply(Reply().add(*rec));
}

void set_user(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kRecord50})) return;
    RecordItem rec;
    std::string error;
    // A failed parse gives its reason in `error`; a record that parses but has the wrong kind or
    // no fields gets the fixed text. The test for no fields also guards fields[0] and begin() + 1
    // below.
    if (!parse_record(*ex.item(0), rec, error) || rec.kind != kKindUserInfo || rec.fields.empty()) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kSetUser),
                error.empty() ? "not a user record" : error);
        return;
    }
    // Asked before the block below takes the model, because the check takes the model itself.
    if (!require_supervisor(ex, login, "set user")) return;
    const std::string name = rec.fields[0].str();
    bool found = false;
    {
        auto m = ex.model();
        if (User* u = m->find_user(name)) {
            // Field 0 names the user and is not stored. The rest replaces the old fields as a
            // whole: after a record with 11 fields behind the name, the last four of the long form
            // read back as zero fields.
            u->info_fields.assign(rec.fields.begin() + 1, rec.fields.end());
            found = true;
        } else {
            // A group's name is acknowledged, but no fields are stored for it.
            found = m->find_group(name) != nullptr;
        }
    }
    if (!found) {
        ex.fail(kMsgUnknownUser, kLevelError, name);
        return;
    }
    ex.reply(Reply{});
}

// Entry kind 1 makes a user whose password is the third item; any other kind makes a group and has
// no third item. The extended request has three items in either case and makes a user.
void create(Exchange& ex, bool extended) {
    Login login;
    if (!ex.require_login(login)) return;
    const auto& items = ex.request().items;
    // The entry kind decides which items to expect, so it is read ahead of expect_items. A request
    // without items skips the read and is refused by the check that follows.
    const bool user = !items.empty() && items[0].u16() == kEntryUsers;
    if (user || extended) {
        if (!ex.expect_items({kShort4, kString10, kString10})) return;
    } else if (!ex.expect_items({kShort4, kString10})) {
        return;
    }
    if (!require_supervisor(ex, login, "create")) return;
    const std::string name = items[1].str();
    bool taken = false;
    {
        auto m = ex.model();
        // The name is tested and added under one hold of the model; with the model let go in
        // between, two requests could both find the same name free.
        taken = name_taken(*m, name);
        if (!taken && (user || extended)) {
            User u;
            u.name = name;
            // The extended creation's text is the external identity; such a
            // user has no password here.
            if (!extended) u.password = items[2].str();
            m->users.push_back(std::move(u));
        } else if (!taken) {
            m->groups.push_back(Group{name, {}});
        }
    }
    if (taken) {
        ex.fail(kMsgNameExists, kLevelError, name);
        return;
    }
    ex.reply(Reply{});
}

void delete_user(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    if (!require_supervisor(ex, login, "delete")) return;
    const std::string name = ex.item(0)->str();
    bool found = false;
    {
        auto m = ex.model();
        // The groups are searched only when no user was erased, as || stops at the first success.
        // One erase is enough because create and rename keep a name from being both.
        found = std::erase_if(m->users, [&](const User& u) { return same_name(u.name, name); }) > 0 ||
                std::erase_if(m->groups, [&](const Group& g) { return same_name(g.name, name); }) > 0;
        // Groups hold their members by name. A name left behind here would make a user created
        // later under it a member at once.
        for (Group& g : m->groups) erase_member(g.members, name);
    }
    if (!found) {
        ex.fail(kMsgUnknownUser, kLevelError, name);
        return;
    }
    ex.reply(Reply{});
}

void rename_user(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    if (!require_supervisor(ex, login, "rename")) return;
    const std::string from = ex.item(0)->str();
    const std::string to = ex.item(1)->str();
    // Stays empty when the rename is carried out; answer() sends the refusal or the empty reply
    // once the model is released.
    Refusal refusal;
    {
        auto m = ex.model();
        User* u = m->find_user(from);
        // A group is looked up only when no user has the name, so in the last branch exactly one
        // of the two pointers is set.
        Group* g = u ? nullptr : m->find_group(from);
        if (!u && !g) {
            refusal = {kMsgUnknownUser, from};
        } else if (name_taken(*m, to)) {
            refusal = {kMsgNameExists, to};
        } else {
            (u ? u->name : g->name) = to;
            // Membership hangs on the name alone, so each list that holds the old one has to
            // follow. `from` is the request's own copy and still holds the old name after the
            // entry above has changed.
            for (Group& gr : m->groups)
                for (std::string& member : gr.members)
                    if (same_name(member, from)) member = to;
        }
    }
    answer(ex, refusal);
}

void set_password(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const std::string name = ex.item(0)->str();
    // The login's own name is compared first, which lets users past the supervisor check for their
    // own password; for anyone else's name the check runs and sends the refusal.
    if (!same_name(name, login.user) && !require_supervisor(ex, login, "set password")) return;
    bool found = false;
    {
        auto m = ex.model();
        // Only users are searched, so a group's name is refused as unknown.
        if (User* u = m->find_user(name)) {
            u->password = ex.item(1)->str();
            found = true;
        }
    }
    if (!found) {
        ex.fail(kMsgUnknownUser, kLevelError, name);
        return;
    }
    ex.reply(Reply{});
}

// Reset: the user's record fields go back to their defaults and the next
// login must change the password.
void reset_user(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    if (!require_supervisor(ex, login, "reset")) return;
    const std::string name = ex.item(0)->str();
    bool found = false;
    {
        auto m = ex.model();
        if (User* u = m->find_user(name)) {
            // With nothing stored, build_record puts a zero field in every place, and these are
            // the defaults. The password stays as it is.
            u->info_fields.clear();
            u->must_change_password = true;
            found = true;
        }
    }
    if (!found) {
        ex.fail(kMsgUnknownUser, kLevelError, name);
        return;
    }
    ex.reply(Reply{});
}

// The groups of a user, or the members of a group, as a name block.
void get_group_list(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    const std::string name = ex.item(0)->str();
    // No value means an unknown name and is refused; an empty list means a user without groups or
    // a group without members, and is answered with a count of 0 and no block.
    std::optional<std::vector<std::string>> names;
    {
        auto m = ex.model();
        if (const Group* g = m->find_group(name)) {
            names = g->members;
        } else if (m->find_user(name)) {
            names.emplace();
            // Membership is stored with the groups only, so a user's groups are found by searching
            // every member list.
            for (const Group& gr : m->groups)
                if (std::any_of(gr.members.begin(), gr.members.end(),
                                [&](const std::string& x) { return same_name(x, name); }))
                    names->push_back(gr.name);
        }
    }
    if (!names) {
        ex.fail(kMsgUnknownUser, kLevelError, name);
        return;
    }
    Reply r;
    r.u16s(kShort4, {static_cast<std::uint16_t>(names->size())});
    if (!names->empty()) {
        // The block starts as zeros and at most 30 bytes of a name are copied in, so every entry
        // ends in a zero and a longer name is cut. Three names make 93 bytes, the third one
        // starting at byte 62.
        Bytes block(names->size() * kNameEntry, 0);
        for (std::size_t i = 0; i < names->size(); ++i)
            std::copy_n((*names)[i].begin(), std::min((*names)[i].size(), kNameEntry - 1),
                        block.begin() + i * kNameEntry);
        r.add(make_item(kString10, block));
    }
    ex.reply(r);
}

// Replaces the groups of a user or the members of a group with the names of
// the block; every name must be a user (for a group) or a group (for a user).
void set_group_list(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    const auto& items = ex.request().items;
    // The block's length must fit the count, or the loop below would read past its end: a count of
    // 2 needs 62 bytes. A count of 0 still needs the third item, with no bytes in it.
    if (items.size() != 3 || items[0].type != kString10 || items[1].type != kShort4 ||
        items[2].type != kString10 || items[2].data.size() != items[1].u16() * kNameEntry) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kSetGroupList),
                "name, count, block of count x 31");
        return;
    }
    if (!require_supervisor(ex, login, "set group list")) return;
    const std::string name = items[0].str();
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < items[1].u16(); ++i) {
        const auto* p = reinterpret_cast<const char*>(items[2].data.data() + i * kNameEntry);
        // The length is bounded by the entry, so a name that fills all 31 bytes without a closing
        // zero does not run on into the next one.
        listed.emplace_back(p, ::strnlen(p, kNameEntry));
    }
    std::optional<std::string> unknown;
    {
        auto m = ex.model();
        if (Group* g = m->find_group(name)) {
            // Every name is checked before anything changes, so one unknown name leaves the list
            // as it was. If several are unknown, the refusal names the last.
            for (const std::string& n : listed)
                if (!m->find_user(n)) unknown = n;
            if (!unknown) g->members = listed;
        } else if (m->find_user(name)) {
            for (const std::string& n : listed)
                if (!m->find_group(n)) unknown = n;
            if (!unknown) {
                // The user is taken out of every group and put back into the listed ones, which
                // drops old memberships and leaves no double entries. For a user in groups A and B
                // and a block naming B and C, A loses the user, B ends with one entry and C gains
                // one.
                for (Group& gr : m->groups) {
                    erase_member(gr.members, name);
                    if (std::any_of(listed.begin(), listed.end(),
                                    [&](const std::string& n) { return same_name(n, gr.name); }))
                        gr.members.push_back(name);
                }
            }
        } else {
            unknown = name;
        }
    }
    if (unknown) {
        ex.fail(kMsgUnknownUser, kLevelError, *unknown);
        return;
    }
    ex.reply(Reply{});
}

// Adds or removes a member; whichever of the two names is a group is the group.
void change_membership(Exchange& ex, bool add) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    if (!require_supervisor(ex, login, add ? "add to group" : "delete from group")) return;
    const std::string a = ex.item(0)->str();
    const std::string b = ex.item(1)->str();
    std::optional<std::string> unknown;
    {
        auto m = ex.model();
        Group* g = m->find_group(a);
        std::string member = b;
        // The names may come in either order: "sales", "user1" finds the group at the first try,
        // while "user1", "sales" finds it here. The member has to change together with the group.
        if (!g) {
            g = m->find_group(b);
            member = a;
        }
        // With no group under either name, the refusal names the second one.
        if (!g) {
            unknown = b;
        } else if (!m->find_user(member)) {
            unknown = member;
        } else {
            // Clearing first serves both requests. Adding a member that is already there moves it
            // to the end instead of doubling it, and removing one that is not there is
            // acknowledged all the same.
            erase_member(g->members, member);
            if (add) g->members.push_back(member);
        }
    }
    if (unknown) {
        ex.fail(kMsgUnknownUser, kLevelError, *unknown);
        return;
    }
    ex.reply(Reply{});
}

// An empty filter lets every value through. get_access relies on this for application grants,
// where it leaves the database filter empty.
bool matches(std::string_view filter, std::string_view value) {
    return filter.empty() || same_name(filter, value);
}

void get_access(Exchange& ex, bool database) {
    Login login;
    if (!ex.require_login(login)) return;
    if (database ? !ex.expect_items({kString10, kString10, kString10})
                 : !ex.expect_items({kString10, kString10}))
        return;
    const std::string user = ex.item(0)->str();
    const std::string app = ex.item(1)->str();
    const std::string db = database ? ex.item(2)->str() : std::string();
    Reply r;
    // Gathered apart from the reply because the count item, known only after the filtering, goes
    // in front of the records.
    std::vector<Item> records;
    {
        auto m = ex.model();
        for (const AccessGrant& a : database ? m->db_access : m->app_access) {
            if (!matches(user, a.user) || !matches(app, a.app) || !matches(db, a.db)) continue;
            // The field order is the one set_access reads back, so the two must change together.
            // An application record has neither the database nor the filter.
            if (database) {
                records.push_back(RecordBuilder(kKindDbAccess, 84)
                                      .str(a.user)
                                      .str(a.app)
                                      .str(a.db)
                                      .u16(kShort4, a.access[0])
                                      .u16(kShort4, a.access[1])
                                      .str(a.filter)
                                      .item());
            } else {
                records.push_back(RecordBuilder(kKindAppAccess, 44)
                                      .str(a.user)
                                      .str(a.app)
                                      .u16(kShort4, a.access[0])
                                      .u16(kShort4, a.access[1])
                                      .item());
            }
        }
    }
    r.u16s(kShort4, {static_cast<std::uint16_t>(records.size())});
    for (Item& it : records) r.add(std::move(it));
    ex.reply(r);
}

// The count, then that many access records; each replaces the grant of the
// same user and application (and database).
void set_access(Exchange& ex, bool database) {
    Login login;
    if (!ex.require_login(login)) return;
    const auto& items = ex.request().items;
    const std::uint16_t kind = database ? kKindDbAccess : kKindAppAccess;
    // The test for an empty request comes first because size() - 1 would wrap around for it. A
    // count of 2 needs three items, the count itself included.
    if (items.empty() || items[0].type != kShort4 || items.size() - 1 != items[0].u16()) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                "count item does not match the records");
        return;
    }
    // All records are read before any is stored, so a bad one late in the request leaves the table
    // untouched.
    std::vector<AccessGrant> grants;
    // User, application, database, two access words and the filter make 6; without the database
    // and the filter it is 4.
    const std::size_t want_fields = database ? 6 : 4;
    for (std::size_t i = 1; i < items.size(); ++i) {
        RecordItem rec;
        std::string error;
        if (!parse_record(items[i], rec, error) || rec.kind != kind || rec.fields.size() != want_fields) {
            ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                    error.empty() ? "not an access record" : error);
            return;
        }
        AccessGrant g;
        // Steps through the fields in record order, since the database shifts what follows it: the
        // access words are fields 3 and 4 of a database record, but 2 and 3 of an application
        // record.
        std::size_t f = 0;
        g.user = rec.fields[f++].str();
        g.app = rec.fields[f++].str();
        if (database) g.db = rec.fields[f++].str();
        g.access[0] = rec.fields[f++].u16();
        g.access[1] = rec.fields[f++].u16();
        if (database) g.filter = rec.fields[f++].str();
        grants.push_back(std::move(g));
    }
    if (!require_supervisor(ex, login, "set access")) return;
    {
        auto m = ex.model();
        auto& table = database ? m->db_access : m->app_access;
        for (AccessGrant& g : grants) {
            // An application grant is built above with an empty database, so the same comparison
            // serves both tables. Records are applied in the order sent: of two for the same user
            // and target, the later one stays.
            std::erase_if(table, [&](const AccessGrant& a) {
                return same_name(a.user, g.user) && same_name(a.app, g.app) && same_name(a.db, g.db);
            });
            // A record with zero access words and no filter is stored like the others; granted()
            // passes it over.
            table.push_back(std::move(g));
        }
    }
    ex.reply(Reply{});
}

void get_global_state(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    // Logins below API 5.0 get 8 fields and the others all 12. Only the answer is cut, not the
    // stored state.
    const std::size_t fields =
        login.api_version < kApi50 ? kGlobalStateFields40 : std::size(kGlobalStateTypes);
    Item rec;
    {
        auto m = ex.model();
        rec = build_record(kKindGlobalState, 25, std::nullopt, m->global_state, kGlobalStateTypes, fields);
    }
    ex.reply(Reply().add(rec));
}

void set_global_state(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kRecord50})) return;
    RecordItem rec;
    std::string error;
    // There is no leading name here, so a record without fields is not refused by this test as it
    // is in set_user.
    if (!parse_record(*ex.item(0), rec, error) || rec.kind != kKindGlobalState) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kSetGlobalState),
                error.empty() ? "not a global state record" : error);
        return;
    }
    if (!require_supervisor(ex, login, "set global state")) return;
    {
        auto m = ex.model();
        // The new fields replace the old ones as a whole. After a record of 8 fields, a login of
        // API 5.0 or later reads the last four as zeros.
        m->global_state = rec.fields;
    }
    ex.reply(Reply{});
}

}  // namespace

// Where two codes share a handler, a lambda supplies the flag that tells them apart; the others
// are registered directly.
void register_security_requests(HandlerRegistry& registry) {
    registry.add(kListUsers, "list users or groups", Service::Agent,
                 [](Exchange& ex) { list_users(ex, false); });
    registry.add(kListExtUsers, "list users (extended)", Service::Agent,
                 [](Exchange& ex) { list_users(ex, true); });
    registry.add(kListConnections, "list connections", Service::Agent, list_connections);
    registry.add(kGetUser, "get user", Service::Agent, get_user);
    registry.add(kSetUser, "set user", Service::Agent, set_user);
    registry.add(kCreate, "create user or group", Service::Agent, [](Exchange& ex) { create(ex, false); });
    registry.add(kCreateExtUser, "create user (extended)", Service::Agent,
                 [](Exchange& ex) { create(ex, true); });
    registry.add(kDelete, "delete user or group", Service::Agent, delete_user);
    registry.add(kRename, "rename user or group", Service::Agent, rename_user);
    registry.add(kSetPassword, "set password", Service::Agent, set_password);
    // The numbers are item positions counted from 0: the password follows the name here, and the
    // entry kind and the name in create. They have to move along if the items these handlers
    // expect change.
    registry.mark_secret(kSetPassword, {1});
    registry.mark_secret(kCreate, {2});  // a user's first password
    registry.add(kResetUser, "reset user", Service::Agent, reset_user);
    registry.add(kGetGroupList, "get group list", Service::Agent, get_group_list);
    registry.add(kSetGroupList, "set group list", Service::Agent, set_group_list);
    registry.add(kAddToGroup, "add to group", Service::Agent,
                 [](Exchange& ex) { change_membership(ex, true); });
    registry.add(kDeleteFromGroup, "delete from group", Service::Agent,
                 [](Exchange& ex) { change_membership(ex, false); });
    registry.add(kGetAppAccess, "get application access", Service::Agent,
                 [](Exchange& ex) { get_access(ex, false); });
    registry.add(kSetAppAccess, "set application access", Service::Agent,
                 [](Exchange& ex) { set_access(ex, false); });
    registry.add(kGetDbAccess, "get database access", Service::Agent,
                 [](Exchange& ex) { get_access(ex, true); });
    registry.add(kSetDbAccess, "set database access", Service::Agent,
                 [](Exchange& ex) { set_access(ex, true); });
    registry.add(kGetGlobalState, "get global state", Service::Agent, get_global_state);
    registry.add(kSetGlobalState, "set global state", Service::Agent, set_global_state);
}

}  // namespace cvn::testserver
