// Look-ups and logins of the server's state model.
#include "cvn/testserver/model.hpp"

#include <algorithm>

namespace cvn::testserver {

namespace {
// Folds ASCII letters only and ignores the locale; other bytes, such as those of UTF-8 letters,
// must match exactly.
char fold(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

template <class T>
T* find_named(std::vector<T>& v, std::string_view name) {
    // The first match wins. The pointer refers into the vector and is lost once elements are added
    // or removed.
    auto it = std::find_if(v.begin(), v.end(), [&](const T& x) { return same_name(x.name, name); });
    return it == v.end() ? nullptr : &*it;
}
}  // namespace

// The sizes are compared first because std::equal gets no end for b and would read past a shorter
// one.
bool same_name(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

bool same_member_name(std::string_view a, std::string_view b, bool case_sensitive) noexcept {
    return case_sensitive ? a == b : same_name(a, b);
}

User* Model::find_user(std::string_view name) {
    return find_named(users, name);
}
Group* Model::find_group(std::string_view name) {
    return find_named(groups, name);
}
Application* Model::find_application(std::string_view name) {
    return find_named(applications, name);
}

// Null stands for an unknown application as well as for an unknown database.
Database* Model::find_database(std::string_view app, std::string_view db) {
    Application* a = find_application(app);
    return a ? find_named(a->databases, db) : nullptr;
}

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

// An application without databases contributes no pair.
std::vector<std::pair<std::string, std::string>> Model::app_db_pairs() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Application& a : applications)
        for (const Database& d : a.databases) out.emplace_back(a.name, d.name);
    return out;
}

namespace {

// Calls f(app_field, db_field) for every record that names an application
// and database: objects, variables, access grants.
template <class F>
void for_each_named(Model& m, F&& f) {
    for (StoredObject& o : m.objects) f(o.app, o.db);
    for (SubstitutionVariable& v : m.variables) f(v.app, v.db);
    for (AccessGrant& g : m.app_access) f(g.app, g.db);
    for (AccessGrant& g : m.db_access) f(g.app, g.db);
}

template <class T, class Pred>
void erase_where(std::vector<T>& v, Pred&& pred) {
    v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
}

template <class T>
void erase_app_db(std::vector<T>& v, std::string_view app, std::optional<std::string_view> db) {
    // Without a db the whole application matches, whatever database its records name.
    erase_where(v, [&](const T& x) { return same_name(x.app, app) && (!db || same_name(x.db, *db)); });
}

}  // namespace

bool Model::remove_application(std::string_view app) {
    auto it = std::find_if(applications.begin(), applications.end(),
                           [&](const Application& a) { return same_name(a.name, app); });
    if (it == applications.end()) return false;
    // Copied before the erase destroys it. The stored spelling is also what logs is searched by,
    // while the caller may have written the name in another case.
    const std::string name = it->name;
    applications.erase(it);
    erase_app_db(objects, name, std::nullopt);
    erase_app_db(variables, name, std::nullopt);
    erase_app_db(app_access, name, std::nullopt);
    erase_app_db(db_access, name, std::nullopt);
    logs.erase(name);
    // Logins survive the removal but lose their choice of application and database.
    for (auto& [key, login] : logins_) {
        if (same_name(login.app, name)) {
            login.app.clear();
            login.db.clear();
        }
    }
    return true;
}

bool Model::rename_application(std::string_view from, std::string_view to) {
    Application* a = find_application(from);
    // A taken name is refused unless it is the same name in other case, so "sample" can become
    // "Sample".
    if (a == nullptr || (find_application(to) != nullptr && !same_name(from, to))) return false;
    // The old name is needed after the next line overwrites it, to find the records that still
    // carry it.
    const std::string old_name = a->name;
    a->name = std::string(to);
    for_each_named(*this, [&](std::string& app, std::string&) {
        if (same_name(app, old_name)) app = std::string(to);
    });
    // Extracting the node changes the key without copying the log itself. An application without a
    // log yields an empty node and is skipped.
    if (auto node = logs.extract(old_name)) {
        node.key() = std::string(to);
        logs.insert(std::move(node));
    }
    for (auto& [key, login] : logins_) {
        if (same_name(login.app, old_name)) login.app = std::string(to);
    }
    return true;
}

bool Model::copy_application(std::string_view from, std::string_view to) {
    const Application* a = find_application(from);
    if (a == nullptr || find_application(to) != nullptr) return false;
    Application copy = *a;
    copy.name = std::string(to);
    copy.loaded = false;
    // Read before push_back, which may move the applications and leave a dangling.
    const std::string old_name = a->name;
    applications.push_back(std::move(copy));
    // Gathered apart, because adding to objects while looping over it would invalidate the loop's
    // iterators.
    std::vector<StoredObject> copied;
    for (const StoredObject& o : objects) {
        if (!same_name(o.app, old_name)) continue;
        copied.push_back(o);
        copied.back().app = std::string(to);
        // The copy starts unlocked; a lock belongs to the original object only.
        copied.back().locked_by.clear();
    }
    objects.insert(objects.end(), copied.begin(), copied.end());
    return true;
}

bool Model::remove_database(std::string_view app, std::string_view db) {
    Application* a = find_application(app);
    if (a == nullptr) return false;
    auto it = std::find_if(a->databases.begin(), a->databases.end(),
                           [&](const Database& d) { return same_name(d.name, db); });
    if (it == a->databases.end()) return false;
    // Copied before the erase, because the records and logins below are matched against it. a
    // itself stays valid, as only its databases change.
    const std::string name = it->name;
    a->databases.erase(it);
    erase_app_db(objects, a->name, std::string_view(name));
    erase_app_db(variables, a->name, std::string_view(name));
    erase_app_db(db_access, a->name, std::string_view(name));
    for (auto& [key, login] : logins_) {
        // The login keeps its application and loses only the database.
        if (same_name(login.app, a->name) && same_name(login.db, name)) login.db.clear();
    }
    return true;
}

bool Model::rename_database(std::string_view app, std::string_view from, std::string_view to) {
    Database* d = find_database(app, from);
    if (d == nullptr || (find_database(app, to) != nullptr && !same_name(from, to))) return false;
    // Cannot be null here, since find_database above already found the application.
    const std::string app_name = find_application(app)->name;
    const std::string old_name = d->name;
    d->name = std::string(to);
    for_each_named(*this, [&](std::string& a, std::string& b) {
        // Both names must match, because another application may have a database of the same name.
        if (same_name(a, app_name) && same_name(b, old_name)) b = std::string(to);
    });
    for (auto& [key, login] : logins_) {
        if (same_name(login.app, app_name) && same_name(login.db, old_name)) login.db = std::string(to);
    }
    return true;
}

bool Model::copy_database(std::string_view from_app, std::string_view from_db, std::string_view to_app,
                          std::string_view to_db) {
    const Database* d = find_database(from_app, from_db);
    Application* target = find_application(to_app);
    if (d == nullptr || target == nullptr || find_database(to_app, to_db) != nullptr) return false;
    Database copy = *d;
    copy.name = std::string(to_db);
    copy.loaded = false;
    // Both source names are taken before push_back: when source and target application are the
    // same, it may move the databases and leave d dangling. target stays valid, since the list of
    // applications does not change.
    const std::string src_app = find_application(from_app)->name;
    const std::string src_db = d->name;
    target->databases.push_back(std::move(copy));
    std::vector<StoredObject> copied;
    for (const StoredObject& o : objects) {
        // Only objects of the source database are copied; those stored under the application with
        // another db value stay behind.
        if (!same_name(o.app, src_app) || !same_name(o.db, src_db)) continue;
        copied.push_back(o);
        copied.back().app = target->name;
        copied.back().db = std::string(to_db);
        copied.back().locked_by.clear();
    }
    objects.insert(objects.end(), copied.begin(), copied.end());
    return true;
}

Login& Model::add_login(std::string_view user, std::uint32_t api_version) {
    while (next_key_ == 0 || logins_.count(next_key_)) ++next_key_;
    // The loop above passes over 0 and keys still in use, which matters once the counter has
    // wrapped round. After key 7 is given out, the search for the next one starts at 8.
    const std::uint32_t key = next_key_++;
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

// False means that no login had this key, for instance on a second logout.
bool Model::remove_login(std::uint32_t key) {
    return logins_.erase(key) > 0;
}

}  // namespace cvn::testserver
