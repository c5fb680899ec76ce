// Look-ups and logins of the server's state model.
#include "cvn/testserver/model.hpp"

#include <algorithm>

namespace cvn::testserver {

namespace {
// Folds ASCII letters alone, whatever the locale; other bytes must match exactly.
char fold(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Gives the first match or null. The pointer is into the vector itself, so it goes stale when the
// vector grows or loses elements.
template <class T>
T* find_named(std::vector<T>& v, std::string_view name) {
    auto it = std::find_if(v.begin(), v.end(), [&](const T& x) { return same_name(x.name, name); });
    return it == v.end() ? nullptr : &*it;
}
}  // namespace

// The size test must come first: std::equal gets no end for b and would read past a shorter one.
bool same_name(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

User* Model::find_user(std::string_view name) { return find_named(users, name); }
Group* Model::find_group(std::string_view name) { return find_named(groups, name); }
Application* Model::find_application(std::string_view name) { return find_named(applications, name); }

// An unknown application and an unknown database both give null; the caller cannot tell them
// apart.
Database* Model::find_database(std::string_view app, std::string_view db) {
    Application* a = find_application(app);
    return a ? find_named(a->databases, db) : nullptr;
}

// The type must match exactly, while the three names match in any case; the same name may
// therefore exist once per type.
StoredObject* Model::find_object(std::uint32_t type, std::string_view app, std::string_view db,
                                 std::string_view name) {
    auto it = std::find_if(objects.begin(), objects.end(), [&](const StoredObject& o) {
        return o.type == type && same_name(o.app, app) && same_name(o.db, db) && same_name(o.name, name);
    });
    return it == objects.end() ? nullptr : &*it;
}

Filter* Model::find_filter(std::string_view app, std::string_view db, std::string_view name) {
    auto it = std::find_if(filters.begin(), filters.end(), [&](const Filter& f) {
        return same_name(f.app, app) && same_name(f.db, db) && same_name(f.name, name);
    });
    return it == filters.end() ? nullptr : &*it;
}

CalcList* Model::find_calc_list(std::string_view user, std::string_view app, std::string_view db) {
    auto it = std::find_if(calc_lists.begin(), calc_lists.end(), [&](const CalcList& c) {
        return same_name(c.user, user) && same_name(c.app, app) && same_name(c.db, db);
    });
    return it == calc_lists.end() ? nullptr : &*it;
}

// The pairs follow the stored order of applications and their databases; an application without
// databases gives none.
std::vector<std::pair<std::string, std::string>> Model::app_db_pairs() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Application& a : applications)
        for (const Database& d : a.databases) out.emplace_back(a.name, d.name);
    return out;
}

// Key 0 is never handed out, and the loop also steps over keys still in use, which matters once
// the counter has wrapped around.
Login& Model::add_login(std::string_view user, std::uint32_t api_version) {
    while (next_key_ == 0 || logins_.count(next_key_)) ++next_key_;
    // The counter moves on at once, so the key of a removed login does not come back before the
    // counter wraps.
    const std::uint32_t key = next_key_++;
    // Indexing creates the entry. The reference returned is to the stored login, so it must not be
    // used after remove_login for its key.
    Login& l = logins_[key];
    l.key = key;
    l.user = std::string(user);
    l.api_version = api_version;
    return l;
}

Login* Model::find_login(std::uint32_t key) {
    auto it = logins_.find(key);
    return it == logins_.end() ? nullptr : &it->second;
}

// False means there was no such login, so removing the same key twice is harmless.
bool Model::remove_login(std::uint32_t key) { return logins_.erase(key) > 0; }

}  // namespace cvn::testserver
