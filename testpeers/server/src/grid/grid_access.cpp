// Cell access, blocks and attached objects of the grid engine.
//
// Access: a login whose user (or one of its groups) has filters on the
// database gets, per filter, the access level of the last row matching the
// cell, else the filter's own level, and the best of its filters; without
// a filter the user's access level decides. Levels: 0 none, 1 read, 2 and
// up write.
#include "cvn/testserver/grid_access.hpp"

#include <algorithm>

namespace cvn::testserver::grid {

namespace {

constexpr std::uint16_t kLinkedPartitionKind = 4;
constexpr std::uint16_t kAnnexLinkedPartition = 1000;
constexpr std::uint16_t kAnnexDrillReport = 1100;

Access access_of(std::uint16_t level) {
    return level >= 2 ? Access::Write : level == 1 ? Access::Read : Access::None;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    // Blanks go first so that the quotes are at the ends when tested; blanks inside the quotes
    // stay. The size test keeps a lone quote, which is both front and back.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

// Sorted so that the order of the names does not matter: B, A and A, B give the same key.
// CellStore::key and block_key keep the dimension order instead, so their keys must not be mixed
// with these.
std::string object_key(const std::vector<std::string>& names) {
    std::vector<std::string> folded;
    for (const std::string& n : names) folded.push_back(fold(n));
    std::sort(folded.begin(), folded.end());
    std::string k;
    for (const std::string& n : folded) {
        if (!k.empty()) k += '|';
        k += n;
    }
    return k;
}

MemberSet::MemberSet(std::string_view text, const OutlineIndex& outline) {
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string_view::npos) comma = text.size();
        const int node = outline.find(trim(text.substr(at, comma - at)));
        if (node != kNoNode) {
            const int d = outline.node(node).dimension;
            auto it =
                std::find_if(per_dim_.begin(), per_dim_.end(), [&](const auto& p) { return p.first == d; });
            if (it == per_dim_.end()) {
                per_dim_.push_back({d, {node}});
            } else {
                it->second.push_back(node);
            }
        }
        at = comma + 1;
    }
}

bool MemberSet::matches(const Combination& cell, const OutlineIndex& outline) const {
    // Members of one dimension are alternatives, while all named dimensions must agree. A
    // dimension that is not named is not checked, so an empty set matches every cell.
    for (const auto& [dim, nodes] : per_dim_) {
        const int member = cell[static_cast<std::size_t>(dim)];
        if (std::none_of(nodes.begin(), nodes.end(), [&](int n) { return outline.within(member, n); }))
            return false;
    }
    return true;
}

CellAccess::CellAccess(const Model& model, const Login& login, const Database& db,
                       const OutlineIndex& outline)
    : outline_(outline) {
    std::vector<std::string> names{login.user};
    for (const Group& g : model.groups)
        for (const std::string& m : g.members)
            if (same_name(m, login.user)) names.push_back(g.name);
    for (const User& u : model.users)
        if (same_name(u.name, login.user)) plain_ = access_of(u.access);
    for (const Filter& f : model.filters) {
        if (!same_name(f.app, login.app) || !same_name(f.db, login.db)) continue;
        const bool given = std::any_of(f.given_to.begin(), f.given_to.end(), [&](const std::string& to) {
            return std::any_of(names.begin(), names.end(),
                               [&](const std::string& n) { return same_name(n, to); });
        });
        if (!given) continue;
        FilterRules rules;
        rules.fallback = access_of(f.access);
        for (const FilterRow& row : f.rows)
            rules.rows.emplace_back(MemberSet(row.text, outline), access_of(row.access));
        filters_.push_back(std::move(rules));
    }
    for (const DataLock& lock : model.locks) {
        if (!same_name(lock.app, login.app) || !same_name(lock.db, login.db)) continue;
        for (const std::string& b : lock.block_keys) {
            // Locks are told apart by login key, not by user name: the same user under another
            // login counts as another holder. When several others list one block, emplace keeps
            // the first.
            if (lock.login_key == login.key)
                mine_.insert(b);
            else
                others_.emplace(b, lock.user);
        }
    }
    for (const AnnexedObject& a : model.annexes) {
        if (!same_name(a.app, login.app) || !same_name(a.db, login.db)) continue;
        const std::uint16_t flag = a.kind == kAnnexDrillReport       ? kObjDrillReport
                                   : a.kind == kAnnexLinkedPartition ? kObjLinkedPartition
                                                                     : kObjAnnex;
        // Objects attached to the same members share one entry, and their flags add up.
        objects_[object_key(a.members)] |= flag;
    }
    for (const Partition& p : model.partitions) {
        if (p.kind != kLinkedPartitionKind || !same_name(p.app, login.app) || !same_name(p.db, login.db))
            continue;
        for (const PartitionArea& area : p.areas) linked_areas_.emplace_back(area.text, outline);
    }
    (void)db;
}

Access CellAccess::access(const Combination& cell) const {
    // Filters replace the user's own level instead of adding to it: a user with write access whose
    // only filter yields none gets none.
    if (filters_.empty()) return plain_;
    Access best = Access::None;
    for (const FilterRules& f : filters_) {
        Access a = f.fallback;
        // Must run through all rows without stopping, because a later match replaces an earlier
        // one: matching rows of Write and then Read give Read.
        for (const auto& [set, level] : f.rows)
            if (set.matches(cell, outline_)) a = level;
        // A further filter can raise the result but not lower it: Read from one and None from
        // another give Read. std::max needs the Access values to rise from None through Read to
        // Write.
        best = std::max(best, a);
    }
    return best;
}

std::string CellAccess::block_key(const Combination& cell) const {
    std::string k;
    for (std::size_t d = 0; d < cell.size(); ++d) {
        // Cells that differ only in members of non-sparse dimensions share a key, so one lock
        // covers them all. If no dimension is sparse, the key is empty.
        if (!outline_.sparse(static_cast<int>(d))) continue;
        if (!k.empty()) k += '|';
        k += outline_.node(cell[d]).folded;
    }
    return k;
}

const std::string& CellAccess::held_by_other(const std::string& block) const {
    auto it = others_.find(block);
    // Both results are members of this object or held by one, so the returned reference does not
    // dangle as a temporary would.
    return it == others_.end() ? none_ : it->second;
}

std::uint16_t CellAccess::objects(const Combination& cell) const {
    std::uint16_t flags = 0;
    if (!objects_.empty()) {
        // An attached object is found only when its names are the cell's full set, one per
        // dimension, in whatever order. The linked areas below can cover many cells.
        std::vector<std::string> names;
        for (int n : cell) names.push_back(outline_.node(n).name);
        if (auto it = objects_.find(object_key(names)); it != objects_.end()) flags = it->second;
    }
    // An empty set would match every cell, so such an area sets no flag.
    for (const MemberSet& area : linked_areas_)
        if (!area.empty() && area.matches(cell, outline_)) flags |= kObjLinkedPartition;
    return flags;
}

}  // namespace cvn::testserver::grid
