// The grid API's records: the grid instance (one layer instance, its limits
// and message callback, its grids newest first) and the grid (a sheet of
// that layer instance, its connection state and its operation). They are
// internal objects; callers hold only their addresses as opaque handles,
// checked against the registry (registry.hpp) before any use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cvngrid.h"
#include "grid_options.hpp"
#include "operation.hpp"

namespace cvn::grid {

struct Grid;

// Where an instance's reports go: the init record's callback (may be null)
// and the user data it gets back first.
struct Reporter {
    CvnGMessageFn callback = nullptr;
    std::uint32_t user_data = 0;
};

struct GridInstance {
    std::uint16_t layer_instance = 0;  // from cslInit; 0 before it succeeded
    std::uint32_t version = 0;
    std::uint32_t max_rows = 0;
    std::uint32_t max_columns = 0;
    Reporter reporter;
    // Owned, newest first.
    std::vector<std::unique_ptr<Grid>> grids;
};

struct Grid {
    GridInstance* owner = nullptr;
    // The name the layer knows the grid by: a decimal serial, never reused
    // in the process, so that a new grid never meets an old sheet record.
    std::string sheet;
    std::uint64_t serial = 0;
    bool connected = false;
    Operation op;
    GridOptions options;
    // Whether a drill or link asks for the rows too: the flags of its
    // perform, which are always 0.
    std::uint32_t rows_too = 0;
    // The links of the last drill or link (empty: no link table).
    LinkTable links;
    // The result arrays handed out and not yet freed, with their counts.
    struct HandedOut {
        CvnGCellLinkResult* entries;
        std::uint32_t count;
    };
    std::vector<HandedOut> handed_out;
};

}  // namespace cvn::grid
