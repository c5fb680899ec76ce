// The process's live grid instances and grids, under one lock. Handles are
// the records' addresses; a handle is used only after the registry has
// found it among the live records, so a stale, foreign or garbage handle is
// never read. The registry owns the instances; each instance owns its grids.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "grid_records.hpp"

namespace cvn::grid {

// The live instance a handle names, else null.
GridInstance* find_instance(const void* handle) noexcept;
// The live grid a handle names, else null.
Grid* find_grid(const void* handle) noexcept;
// The live grid the layer knows by that sheet name, else null.
Grid* find_grid_by_sheet(std::string_view sheet) noexcept;

// Puts the instance at the head of the process's list.
GridInstance& add_instance(std::unique_ptr<GridInstance> instance);
// Takes the instance out of the list (its grids with it); its handle and
// theirs are no longer found.
std::unique_ptr<GridInstance> take_instance(GridInstance& instance) noexcept;

// A serial never handed out before in the process: the grid's sheet name.
std::uint64_t next_serial() noexcept;
// Puts the grid (owner, serial and sheet name set) at the head of its
// owner's list.
Grid& add_grid(std::unique_ptr<Grid> grid);
// Takes the grid out of its owner's list; its handle is no longer found.
std::unique_ptr<Grid> take_grid(Grid& grid) noexcept;

// How many instances and grids are live (for tests).
std::size_t live_instances() noexcept;
std::size_t live_grids() noexcept;

}  // namespace cvn::grid
