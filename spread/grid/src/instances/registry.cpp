// The registry of live grid instances and grids: the instance list (newest
// first), an index of live grids by address and by serial, and the serial
// counter, all under one mutex. The lock is held only for the look-up or
// the change itself, never across a layer call.
#include "registry.hpp"

#include "cvn/status.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace cvn::grid {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<GridInstance>> instances;  // newest first
    std::set<const void*> grids;
    std::map<std::uint64_t, Grid*> by_serial;
    std::uint64_t last_serial = 0;
};

Registry& registry() {
    // Never destroyed: grid handles may be checked from static destructors.
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

GridInstance* find_instance(const void* handle) noexcept {
    if (handle == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& i : r.instances)
        if (i.get() == handle) return i.get();
    return nullptr;
}

Grid* find_grid(const void* handle) noexcept {
    if (handle == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Only a member of the set is ever cast back to a grid.
    return r.grids.contains(handle) ? static_cast<Grid*>(const_cast<void*>(handle)) : nullptr;
}

Grid* find_grid_by_sheet(std::string_view sheet) noexcept {
    std::uint64_t serial = 0;
    const char* end = sheet.data() + sheet.size();
    const auto [ptr, ec] = std::from_chars(sheet.data(), end, serial);
    if (ec != std::errc{} || ptr != end || sheet.empty()) return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.by_serial.find(serial);
    return it == r.by_serial.end() ? nullptr : it->second;
}

GridInstance& add_instance(std::unique_ptr<GridInstance> instance) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.instances.insert(r.instances.begin(), std::move(instance));
    return *r.instances.front();
}

std::unique_ptr<GridInstance> take_instance(GridInstance& instance) noexcept {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = std::find_if(r.instances.begin(), r.instances.end(),
                                 [&](const auto& p) { return p.get() == &instance; });
    if (CVN_NEVER(it == r.instances.end())) return nullptr;
    for (const auto& g : instance.grids) {
        r.grids.erase(g.get());
        r.by_serial.erase(g->serial);
    }
    std::unique_ptr<GridInstance> out = std::move(*it);
    r.instances.erase(it);
    return out;
}

std::uint64_t next_serial() noexcept {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return ++r.last_serial;
}

Grid& add_grid(std::unique_ptr<Grid> grid) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    CVN_ASSERT(grid->owner != nullptr && grid->serial != 0);
    std::vector<std::unique_ptr<Grid>>& list = grid->owner->grids;
    // Make room first, so that nothing below can fail half-way.
    list.reserve(list.size() + 1);
    r.grids.insert(grid.get());
    try {
        r.by_serial.emplace(grid->serial, grid.get());
    } catch (...) {
        r.grids.erase(grid.get());
        throw;
    }
    list.insert(list.begin(), std::move(grid));
    return *list.front();
}

std::unique_ptr<Grid> take_grid(Grid& grid) noexcept {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::unique_ptr<Grid>>& list = grid.owner->grids;
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &grid; });
    if (CVN_NEVER(it == list.end())) return nullptr;
    r.grids.erase(&grid);
    r.by_serial.erase(grid.serial);
    std::unique_ptr<Grid> out = std::move(*it);
    list.erase(it);
    return out;
}

std::size_t live_instances() noexcept {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.instances.size();
}

std::size_t live_grids() noexcept {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.grids.size();
}

}  // namespace cvn::grid
