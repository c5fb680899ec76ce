// The grid engine: answers a table request (10105, 10106) on the login's
// active database. The commands retrieve (16), retrieve and lock (17), lock
// only (18) and send (32) are its own; every command's answer is laid out
// by render_answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cvn/testserver/cell_store.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/grid_access.hpp"
#include "cvn/testserver/grid_codec.hpp"
#include "cvn/testserver/grid_layout.hpp"

namespace cvn::testserver::grid {

// Table commands (record 3).
enum Command : std::uint16_t {
    kCmdRetrieve = 16,
    kCmdRetrieveLock = 17,
    kCmdLock = 18,
    kCmdSend = 32,
    kCmdZoomIn = 48,  // next level; 49 all, 50 bottom, 51 formulas, 52 siblings, 53 same level
    kCmdZoomSameGeneration = 54,
    kCmdZoomOut = 64,
    kCmdPivot = 80,
    kCmdCascade = 105,
    kCmdKeepOnly = 112,
    kCmdRemoveOnly = 113,
    kCmdCellValue = 128,
    kCmdDataPoint = 144,
    kCmdMemberInfo = 160,
    kCmdDrill = 176,
    kCmdDrillLinked = 177,
    kCmdAttach = 178,
    kCmdDeleteObjects = 180,
};

// Retrieval option bits (record 5).
enum RetrievalOption : std::uint16_t {
    kOptSuppressMissing = 0x1,
    kOptSuppressZero = 0x2,
    kOptAliases = 0x200,
    kOptRepeatLabels = 0x800,
    kOptDataless = 0x2000,
};

// Command option bits (record 3).
enum CommandOption : std::uint16_t {
    kCoDrillStyle = 0x8,
    kCoFamilies = 0x4 | 0x40 | 0x80 | 0x400,
    kCoPreserveRetrieve = 0x2000,
    kCoPreserveKeepRemove = 0x4000,
    kCoPreserveZoom = 0x8000,
};

// Server messages of the engine.
inline constexpr std::uint32_t kMsgBlocksHeld = 1053050;       // arg 1: blocks, arg 2: the user holding them
inline constexpr std::uint32_t kMsgCellsNotStored = 1053051;   // arg 1: cells
inline constexpr std::uint32_t kMsgNothingSelected = 1053052;  // the selection names no member of the grid

struct EngineNote {
    std::uint32_t number = 0;
    std::uint16_t level = 0;
    std::string arg1;
    std::string arg2;
};

struct EngineOutcome {
    // A refusal: message number and what was wrong (the request's code
    // goes in front as the first argument).
    std::optional<std::pair<std::uint32_t, std::string>> refusal;
    std::vector<EngineNote> notes;  // level-3 warnings, in order
    std::vector<Bytes> blocks;      // the answer blocks
};

// Runs one request block for the login (its active database) on the model.
EngineOutcome run_table_request(Model& model, const Login& login, std::span<const std::uint8_t> block);

// Navigation: the reshaped layout and the layout instructions of a
// preserve-formulas answer, in sheet order.
struct NavigationOutcome {
    Layout layout;
    std::vector<Instruction> instructions;
    bool nothing_selected = false;
};

bool is_navigation(std::uint16_t command);
// The members a zoom in (48 to 54) gives for a member, in outline order:
// children, all descendants, level-0 descendants, descendants with a
// formula, siblings (itself among them), the dimension's members on its
// level, on its generation.
std::vector<int> zoom_members(const OutlineIndex& outline, int node, std::uint16_t command);
NavigationOutcome navigate(const TableRequest& request, const OutlineIndex& outline, Layout layout);

// Everything a command needs to lay out its answer.
struct GridContext {
    const TableRequest& request;
    const Database& db;
    const OutlineIndex& outline;
    CellStore& store;
    const CellAccess& access;
    std::string alias_table;
};

struct RenderOptions {
    bool dataless = false;                                                   // data cells answered missing
    std::optional<std::pair<std::uint16_t, std::vector<Instruction>>> echo;  // records 3, 33 and instructions
    bool empty_dimensions = false;                                           // record 17 without entries
    // Records written whole after record 17 (and the echo), before the cells.
    std::vector<std::pair<std::uint16_t, Bytes>> lead;
};

Bytes render_answer(GridContext& ctx, const Layout& layout, const RenderOptions& options);

// One data cell at `cell` as a retrieve answers it: its value, access code
// and, with the request's command options, its object family.
void write_data_cell(AnswerWriter& w, GridContext& ctx, const Combination& cell, bool dataless = false);
// A member entry, by its alias when the request asks for aliases.
void write_member(AnswerWriter& w, const GridContext& ctx, int node);

// The layout row and column of the data cell at the first cell of the
// request's range list; none when no data cell lies there.
std::optional<std::pair<std::size_t, std::size_t>> selected_data_cell(const TableRequest& request,
                                                                      const Layout& layout);

// What the commands beside retrieve, send and navigation share: the request,
// the login's database, its outline and alias table, and the grid read.
struct CommandScope {
    Model& model;
    const Login& login;
    Database& db;
    const TableRequest& request;
    const OutlineIndex& outline;
    const std::string& alias_table;
    ReadOutcome& read;
};

// The answer of a navigation command (48 to 54, 64, 80, 112, 113) on the
// scope's grid; `req` is the scope's request or one that stands for it.
Bytes navigation_answer(CommandScope& scope, const TableRequest& req, std::vector<EngineNote>& notes);

// Cell value (128), data point (144) and member information (160).
void run_cell_query(CommandScope& scope, EngineOutcome& out);
// Drill (176), drill to a linked region (177), attach (178) and delete the
// objects of a cell (180).
void run_link_command(CommandScope& scope, EngineOutcome& out);
// Cascade (105): one block per result, then the empty block that ends them.
void run_cascade(CommandScope& scope, EngineOutcome& out);

// The login's active alias table, else the database's first (none: empty).
std::string active_alias_table(const Login& login, const Database& db);

// Adds the blocks of the layout's data cells to the login's data lock in
// its active database (retrieve and lock, lock only); blocks another login
// holds stay theirs and are counted in warning 1053050.
void lock_blocks(Model& model, const Login& login, const GridContext& ctx, const Layout& layout,
                 std::vector<EngineNote>& notes);
// Stores the request's data cells that the login may write (send); level-0
// cells it may not, or whose block another login holds, keep their value
// and are counted in warning 1053051.
void store_cells(Database& db, const GridContext& ctx, const Layout& layout, std::vector<EngineNote>& notes);

// The dimension list of record 17 (every dimension: outline index, name).
std::vector<std::pair<std::uint8_t, std::string>> dimension_list(const OutlineIndex& outline);

// Attribute byte of a member entry.
std::uint8_t member_attribute(const OutlineIndex& outline, int node);

}  // namespace cvn::testserver::grid
