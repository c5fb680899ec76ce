// The resources of a library: dialog templates, string table and menus,
// kept per module name.
#include <algorithm>
#include <memory>
#include <mutex>

#include "cvn/lasting.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/winui/dialog.hpp"

namespace cvn::winui {

// Stores and finds dialog templates, menus, accelerator tables and strings per module. The add
// methods overwrite an entry whose id is already there, so an id occurs once per kind, and the
// lookups scan for it in order. ResId equality decides a match: a named id never equals a numbered
// one, and the numbers are ignored when both have names. Modules come from one registry for the
// process, whose lock covers searching and growing the list but not a module's own contents.
bool ResId::operator==(const ResId& other) const {
    if (name.empty() != other.name.empty()) return false;
    return name.empty() ? number == other.number : w32::same_name(name, other.name);
}

Module::Module(std::string name) : name_(std::move(name)) {}

// A known id is overwritten in its slot, so a pointer from dialog() then sees the new template. A
// new id may move the vector's storage, which ends pointers handed out earlier.
void Module::add_dialog(DialogTemplate t) {
    for (DialogTemplate& d : dialogs_)
        if (d.id == t.id) {
            d = std::move(t);
            return;
        }
    dialogs_.push_back(std::move(t));
}

void Module::add_string(std::uint32_t id, std::string text) {
    for (auto& [k, v] : strings_)
        if (k == id) {
            v = std::move(text);
            return;
        }
    strings_.emplace_back(id, std::move(text));
}

void Module::add_menu(MenuTemplate m) {
    for (MenuTemplate& x : menus_)
        if (x.id == m.id) {
            x = std::move(m);
            return;
        }
    menus_.push_back(std::move(m));
}

void Module::add_accelerators(AcceleratorTable t) {
    for (AcceleratorTable& x : accelerators_)
        if (x.id == t.id) {
            x = std::move(t);
            return;
        }
    accelerators_.push_back(std::move(t));
}

const AcceleratorTable* Module::accelerators(const ResId& id) const {
    for (const AcceleratorTable& t : accelerators_)
        if (t.id == id) return &t;
    return nullptr;
}

const DialogTemplate* Module::dialog(const ResId& id) const {
    for (const DialogTemplate& d : dialogs_)
        if (d.id == id) return &d;
    return nullptr;
}

const MenuTemplate* Module::menu(const ResId& id) const {
    for (const MenuTemplate& m : menus_)
        if (m.id == id) return &m;
    return nullptr;
}

// A missing id gives the same empty string as an entry with empty text; has_string tells the two
// apart.
std::string Module::string(std::uint32_t id) const {
    for (const auto& [k, v] : strings_)
        if (k == id) return v;
    return {};
}

bool Module::has_string(std::uint32_t id) const {
    return std::any_of(strings_.begin(), strings_.end(), [&](const auto& p) { return p.first == id; });
}

namespace {

// Modules live for the process, as loaded libraries do; one lock guards
// the list (libraries may create their application objects on any thread).
struct Registry {
    std::mutex lock;
    std::vector<std::unique_ptr<Module>> modules;
};

Registry& registry() {
    return cvn::lasting<Registry>();
}

// The caller must hold r.lock, since module() on another thread may be growing the vector.
Module* find_locked(Registry& r, std::string_view name) {
    for (auto& m : r.modules)
        if (w32::same_name(m->name(), name)) return m.get();
    return nullptr;
}

}  // namespace

Module* find_module(std::string_view name) {
    Registry& r = registry();
    std::lock_guard g(r.lock);
    return find_locked(r, name);
}

Module* module(std::string_view name) {
    Registry& r = registry();
    std::lock_guard g(r.lock);
    if (Module* m = find_locked(r, name)) return m;
    // Search and insertion happen under one hold of the lock, so two threads asking for the same
    // new name get one module. The unique_ptr keeps its address stable when the vector grows.
    r.modules.push_back(std::make_unique<Module>(std::string(name)));
    return r.modules.back().get();
}

}  // namespace cvn::winui
