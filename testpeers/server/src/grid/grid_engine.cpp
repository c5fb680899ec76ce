// Grid engine dispatcher, the retrieve, lock and send commands, and the
// answer layout every command shares.
#include "cvn/testserver/grid_engine.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "cvn/testserver/messages.hpp"

namespace cvn::testserver::grid {

namespace {

// Cell kinds of the data-cell codes (low hex digit).
enum : std::uint16_t { kKindZero = 0, kKindMissing = 2, kKindNumber = 4 };

constexpr std::uint16_t kCodeNoAccess = 22;
// The low hex digit of each family base is 0, leaving room for the cell kind plus 1 for read-only.
// A read-only number with an annex is 0x40 + 4 + 1 = 0x45.
constexpr std::uint16_t kFamilyAnnex = 0x40;
constexpr std::uint16_t kFamilyPartition = 0x80;
constexpr std::uint16_t kFamilyDrill = 0x110;
constexpr std::uint16_t kFamilyObjects = 0x120;

// Expects a single flag, as first_flag returns it, not the whole flag word.
std::uint16_t family_of(std::uint16_t flag) {
    return flag == kObjAnnex ? kFamilyAnnex : flag == kObjLinkedPartition ? kFamilyPartition : kFamilyDrill;
}

// The order of this list is the precedence: a cell with both an annex and a drill report counts as
// an annex cell.
std::uint16_t first_flag(std::uint16_t flags) {
    for (std::uint16_t f : {kObjAnnex, kObjLinkedPartition, kObjDrillReport})
        if (flags & f) return f;
    return 0;
}

// The plain family's codes by kind, read/write and read-only.
std::uint16_t plain_code(std::uint16_t kind, bool writable) {
    // The plain codes do not follow the base plus kind plus read-only sum of the families, so they
    // are looked up one by one.
    switch (kind) {
        case kKindZero:
            return writable ? 10 : 19;
        case kKindMissing:
            return writable ? 11 : 20;
        default:
            return writable ? 16 : 21;
    }
}

// An empty value means missing. When access is None the other fields keep their defaults and
// write_value does not look at them.
struct DataValue {
    Access access = Access::None;
    std::optional<double> value;
    bool writable = false;
    std::uint16_t objects = 0;
};

// Turns one cell into its code and writes it. The code comes from the kind, from whether the cell
// is writable, and, if families are asked for, from the objects attached to it.
void write_value(AnswerWriter& w, const DataValue& v, bool families, bool drill) {
    if (v.access == Access::None) {
        w.counted(kCodeNoAccess);
        return;
    }
    const std::uint16_t kind = !v.value ? kKindMissing : *v.value == 0 ? kKindZero : kKindNumber;
    std::uint16_t flags = families ? v.objects : 0;
    // Cleared before the family is chosen, so that a cell whose one object is a drill report falls
    // back to its plain code.
    if (!drill) flags &= static_cast<std::uint16_t>(~kObjDrillReport);
    const std::uint16_t ro = v.writable ? 0 : 1;
    std::uint16_t code = plain_code(kind, v.writable);
    std::optional<std::uint16_t> flag_word;
    if (flags != 0) {
        // Subtracting 1 and masking removes the lowest set bit; anything left means more than one
        // flag. For 6, 6 & 5 is 4, so several; for 4, 4 & 3 is 0, so one.
        const bool several = (flags & (flags - 1)) != 0;
        // Codes 291 and 293 are read/write cells: a read-only missing or
        // number cell with several objects takes the family of its first.
        if (several && (v.writable || kind == kKindZero)) {
            // A writable number gives 0x120 + 4 = 292 and a read-only zero 0x120 + 0 + 1 = 289. A
            // read-only missing cell would come to 291 and a read-only number to 293, which is why
            // those two are kept out of this branch.
            code = static_cast<std::uint16_t>(kFamilyObjects + kind + ro);
            if (kind != kKindMissing) flag_word = flags;
        } else {
            code = static_cast<std::uint16_t>(family_of(first_flag(flags)) + kind + ro);
        }
    }
    if (kind == kKindNumber)
        w.number(code, *v.value, flag_word);
    else
        w.counted(code, flag_word);
}

// A member without an alias in the active table shows its name, so the text is not left blank for
// want of an alias.
std::string display(const GridContext& ctx, int node, bool aliases) {
    if (aliases && !ctx.alias_table.empty()) {
        std::string a = ctx.outline.alias(node, ctx.alias_table);
        if (!a.empty()) return a;
    }
    return ctx.outline.node(node).name;
}

// Compares positions 0 to upto, both included, so the outer members count as well as the one at
// upto. Both lists must be longer than upto.
bool same_prefix(const std::vector<int>& a, const std::vector<int>& b, std::size_t upto) {
    for (std::size_t k = 0; k <= upto; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// Access is settled first: without it the function returns before the store is asked, and the
// value does not reach the answer. A dataless request leaves the value empty, so the cell is
// written as missing while its writability and objects are still worked out.
DataValue data_value(GridContext& ctx, const Combination& cell, bool dataless) {
    DataValue v;
    v.access = ctx.access.access(cell);
    if (v.access == Access::None) return v;
    if (!dataless) v.value = ctx.store.value(cell);
    // Write access alone is not enough: the cell must also be an input cell, and no other login
    // may hold it. Any one of these failing makes the cell read-only.
    v.writable = v.access == Access::Write && ctx.store.input_cell(cell) && !ctx.access.held_by_other(cell);
    v.objects = ctx.access.objects(cell);
    return v;
}

}  // namespace

// The login's own choice wins, then the database's first table. An empty result means there is
// none, and display then uses member names.
std::string active_alias_table(const Login& login, const Database& db) {
    if (!login.alias_table.empty()) return login.alias_table;
    return db.alias_tables.empty() ? std::string() : db.alias_tables.front();
}

// Adds the blocks of the layout's data cells to the login's locks; blocks
// held by another login are counted in a warning.
void lock_blocks(Model& model, const Login& login, const GridContext& ctx, const Layout& layout,
                 std::vector<EngineNote>& notes) {
    // A lock belongs to one login key in one application and database, so all three have to match
    // before it is extended.
    DataLock* mine = nullptr;
    for (DataLock& l : model.locks)
        if (l.login_key == login.key && same_name(l.app, login.app) && same_name(l.db, login.db)) mine = &l;
    // Holds the blocks locked earlier and those met in this call, so many cells of one block add
    // its key once.
    std::set<std::string> have;
    if (mine) have.insert(mine->block_keys.begin(), mine->block_keys.end());
    std::set<std::string> refused;
    std::string holder;
    std::vector<std::string> added;
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        for (std::size_t j = 0; j < layout.columns.size(); ++j) {
            const std::string block = ctx.access.block_key(cell_members(ctx.outline, layout, i, j));
            // An empty string means no other login holds the block; otherwise it is text about the
            // holder that goes into the warning.
            const std::string& other = ctx.access.held_by_other(block);
            if (!other.empty()) {
                refused.insert(block);
                // Keeps the last holder met, so the warning gives the number of refused blocks but
                // a single holder.
                holder = other;
            } else if (have.insert(block).second) {
                added.push_back(block);
            }
        }
    }
    // With nothing to add, no lock entry is created, so a request whose blocks are held elsewhere
    // leaves the model as it was.
    if (!added.empty()) {
        if (!mine) {
            model.locks.push_back(DataLock{login.app, login.db, login.user, 0, login.key, 0, {}});
            mine = &model.locks.back();
        }
        mine->block_keys.insert(mine->block_keys.end(), added.begin(), added.end());
        // The u16 count stops at 65,535, while block_keys goes on holding the full list.
        mine->blocks = static_cast<std::uint16_t>(std::min<std::size_t>(mine->block_keys.size(), 0xFFFF));
    }
    if (!refused.empty())
        notes.push_back({kMsgBlocksHeld, kLevelWarning, std::to_string(refused.size()), holder});
}

// Stores the request's data cells that the login may write; counts the
// level-0 cells it may not.
void store_cells(Database& db, const GridContext& ctx, const Layout& layout, std::vector<EngineNote>& notes) {
    // The request's cells are sparse, so they are looked up by index. A position the request
    // skipped is not found and leaves the stored value alone.
    std::unordered_map<std::uint32_t, const RequestCell*> cells;
    for (const RequestCell& c : ctx.request.cells) cells.emplace(c.index, &c);
    std::size_t refused = 0;
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        // A negative position marks a layout row that has no place in the request's grid, so there
        // is no typed cell to store for it. Columns are treated alike.
        if (layout.row_at[i] < 0) continue;
        for (std::size_t j = 0; j < layout.columns.size(); ++j) {
            if (layout.column_at[j] < 0) continue;
            // The same row-by-row numbering the request reader gives its cells: row 3, column 2 of
            // 10 columns is 32.
            const auto index = static_cast<std::uint32_t>(layout.row_at[i]) *
                                   static_cast<std::uint32_t>(ctx.request.columns) +
                               static_cast<std::uint32_t>(layout.column_at[j]);
            auto it = cells.find(index);
            if (it == cells.end()) continue;
            const RequestCell& c = *it->second;
            // Numbers and zeros are stored as values, and a missing cell is stored as an empty
            // value, which clears what was there. Texts, no-access cells and other kinds leave the
            // database unchanged.
            std::optional<double> value;
            if (c.kind == CellKind::Number)
                value = c.value;
            else if (c.kind == CellKind::Zero)
                value = 0.0;
            else if (c.kind != CellKind::Missing)
                continue;
            const Combination cell = cell_members(ctx.outline, layout, i, j);
            // Tested before access so that cells which take no input are passed over silently and
            // do not add to the count of refused cells.
            if (!ctx.store.input_cell(cell)) continue;
            if (ctx.access.access(cell) != Access::Write || ctx.access.held_by_other(cell)) {
                ++refused;
                continue;
            }
            db.stored_cells[ctx.store.key(cell)] = value;
        }
    }
    if (refused) notes.push_back({kMsgCellsNotStored, kLevelWarning, std::to_string(refused), {}});
}

// The tag is the dimension's position, the same number member_attribute puts in its low five bits,
// so a reader can match members to names.
std::vector<std::pair<std::uint8_t, std::string>> dimension_list(const OutlineIndex& outline) {
    std::vector<std::pair<std::uint8_t, std::string>> dims;
    for (std::size_t d = 0; d < outline.dimension_count(); ++d)
        dims.emplace_back(static_cast<std::uint8_t>(d),
                          outline.node(outline.dimension_node(static_cast<int>(d))).name);
    return dims;
}

// The low five bits hold the dimension and the upper three say whether the member has children,
// has no parent, or has a formula. A member of dimension 3 with a parent, children and a formula
// is 3 + 0x20 + 0x80 = 0xA3.
std::uint8_t member_attribute(const OutlineIndex& outline, int node) {
    const Node& n = outline.node(node);
    std::uint8_t a = static_cast<std::uint8_t>(n.dimension & 0x1F);
    if (!n.children.empty()) a |= 0x20;
    if (n.parent == kNoNode) a |= 0x40;
    if (!n.formula.empty()) a |= 0x80;
    return a;
}

// Works in three steps: choose the rows to keep, settle the size, then write one cell per
// position. The size has to be final before the writer starts, because the header carries it.
Bytes render_answer(GridContext& ctx, const Layout& layout, const RenderOptions& options) {
    const TableRequest& req = ctx.request;
    const bool aliases = (req.retrieval_options & kOptAliases) != 0;
    const bool repeat = (req.retrieval_options & kOptRepeatLabels) != 0;
    const bool families = (req.command_options & kCoFamilies) != 0;
    const bool drill = (req.command_options & kCoDrillStyle) != 0;

    // The rows kept: suppression looks at a row's values first. Values are
    // worked out again as the answer is written rather than kept for the
    // whole grid (upper-level cells are remembered by the store).
    const std::size_t ncols = layout.columns.size();
    // Holds positions in layout.rows, in their order, so a kept row still finds its members after
    // others are dropped.
    std::vector<std::size_t> kept;
    kept.reserve(layout.rows.size());
    Combination cell;
    const bool suppress_missing = (req.retrieval_options & kOptSuppressMissing) != 0;
    const bool suppress_zero = (req.retrieval_options & kOptSuppressZero) != 0;
    // Dataless requests are left out because their values are all empty, and suppressing missing
    // rows would drop every row the login can see.
    const bool suppress =
        !layout.row_dims.empty() && !options.dataless && (suppress_missing || suppress_zero);
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        if (!suppress) {
            kept.push_back(i);
            continue;
        }
        bool all_missing = true;
        bool all_zero = true;
        for (std::size_t j = 0; j < ncols && (all_missing || all_zero); ++j) {
            cell_members(ctx.outline, layout, i, j, cell);
            const DataValue v = data_value(ctx, cell, options.dataless);
            // A cell without access is neither missing nor zero, so one such cell keeps its row in
            // the answer.
            const bool missing = v.access != Access::None && !v.value;
            const bool zero = v.access != Access::None && v.value && *v.value == 0;
            all_missing = all_missing && missing;
            // A row of 0, missing, 0 is dropped when both suppressions are on. With zero
            // suppression alone the missing cell keeps it.
            all_zero = all_zero && (zero || (missing && suppress_missing));
        }
        if ((suppress_missing && all_missing) || (suppress_zero && all_zero)) continue;
        kept.push_back(i);
    }

    // P is 1 if there is a page row, H the number of column heading rows and K the number of row
    // label columns. With a page, one column dimension and two row dimensions, the first data cell
    // is at row 2, column 2.
    const std::size_t P = layout.page.empty() ? 0 : 1;
    const std::size_t H = layout.column_dims.size();
    const std::size_t K = layout.row_dims.size();
    // Page members start at column K like the data columns, so the width has to cover whichever of
    // the two is longer.
    std::size_t total_cols = std::max(K + ncols, K + layout.page.size());
    std::size_t total_rows = P + H + kept.size();
    // Loose texts keep the position they had in the request, and the grid grows to take them in if
    // they lie outside the shaped part.
    for (const LooseText& t : layout.texts) {
        total_rows = std::max(total_rows, static_cast<std::size_t>(t.row) + 1);
        total_cols = std::max(total_cols, static_cast<std::size_t>(t.column) + 1);
    }
    // Applied last, so the limits also cut room made for texts. A limit of 0 or less means no
    // limit.
    if (req.answer_row_limit > 0)
        total_rows = std::min(total_rows, static_cast<std::size_t>(req.answer_row_limit));
    if (req.answer_column_limit > 0)
        total_cols = std::min(total_cols, static_cast<std::size_t>(req.answer_column_limit));
    std::unordered_map<std::size_t, const std::string*> texts;
    for (const LooseText& t : layout.texts)
        texts.emplace(static_cast<std::size_t>(t.row) * total_cols + static_cast<std::size_t>(t.column),
                      &t.text);

    AnswerWriter w;
    w.header(req.first_column, req.first_row, static_cast<std::int32_t>(total_cols),
             static_cast<std::int32_t>(total_rows));
    w.dimensions(options.empty_dimensions ? std::vector<std::pair<std::uint8_t, std::string>>{}
                                          : dimension_list(ctx.outline));
    // The echo and the lead records have to come before the first cell.
    if (options.echo) w.command_echo(options.echo->first, options.echo->second);
    for (const auto& [type, payload] : options.lead) w.record(type, payload);

    auto member = [&](int node) {
        w.member(member_attribute(ctx.outline, node), ctx.outline.node(node).kind,
                 display(ctx, node, aliases));
    };
    // Each position writes exactly one cell, because the reader places cells by counting them. A
    // branch that writes continues; one that has nothing to show falls through to the loose text
    // or the empty cell at the end.
    for (std::size_t r = 0; r < total_rows; ++r) {
        for (std::size_t c = 0; c < total_cols; ++c) {
            if (r < P) {
                if (c >= K && c - K < layout.page.size()) {
                    member(layout.page[c - K]);
                    continue;
                }
            } else if (r < P + H) {
                const std::size_t h = r - P;
                if (c >= K && c - K < ncols && !layout.columns[c - K].empty()) {
                    const std::size_t j = c - K;
                    // The innermost heading is written for every column, an outer one just where
                    // it or something outside it changes. For (Q1, Jan), (Q1, Feb), (Q2, Apr) the
                    // outer row reads Q1, empty, Q2.
                    const bool show = repeat || h + 1 == H || j == 0 ||
                                      !same_prefix(layout.columns[j], layout.columns[j - 1], h);
                    if (show) {
                        member(layout.columns[j][h]);
                        continue;
                    }
                }
            } else if (r - P - H < kept.size()) {
                const std::size_t k = r - P - H;
                const std::size_t i = kept[k];
                if (c < K) {
                    // Compares with the previous kept row, not the previous row of the layout. If
                    // the first row of a group was suppressed, its outer label would otherwise not
                    // appear at all.
                    const bool show = repeat || c + 1 == K || k == 0 ||
                                      !same_prefix(layout.rows[i], layout.rows[kept[k - 1]], c);
                    if (show) {
                        member(layout.rows[i][c]);
                        continue;
                    }
                } else if (c - K < ncols) {
                    cell_members(ctx.outline, layout, i, c - K, cell);
                    write_value(w, data_value(ctx, cell, options.dataless), families, drill);
                    continue;
                }
            }
            // Reached just where nothing else was written, so a loose text cannot replace a member
            // or a data value.
            if (auto t = texts.find(r * total_cols + c); t != texts.end()) {
                w.string(*t->second);
                continue;
            }
            w.empty();
        }
    }
    return w.finish();
}

// Takes the families and drill settings from the request as render_answer does, so a single cell
// gets the same code here as in a full grid.
void write_data_cell(AnswerWriter& w, GridContext& ctx, const Combination& cell, bool dataless) {
    const TableRequest& req = ctx.request;
    write_value(w, data_value(ctx, cell, dataless), (req.command_options & kCoFamilies) != 0,
                (req.command_options & kCoDrillStyle) != 0);
}

void write_member(AnswerWriter& w, const GridContext& ctx, int node) {
    const bool aliases = (ctx.request.retrieval_options & kOptAliases) != 0;
    w.member(member_attribute(ctx.outline, node), ctx.outline.node(node).kind, display(ctx, node, aliases));
}

// Looks at the top left cell of the first range and gives its positions in layout.rows and
// layout.columns. With the grid starting at row 10 and a range at row 12, the offset is 2; if
// row_at is 1, 2, 3 the row found is 1.
std::optional<std::pair<std::size_t, std::size_t>> selected_data_cell(const TableRequest& req,
                                                                      const Layout& layout) {
    if (req.ranges.empty()) return std::nullopt;
    // Sheet positions are any i32: their difference is taken wide.
    const std::int64_t row = std::int64_t{req.ranges.front().first_row} - req.first_row;
    const std::int64_t column = std::int64_t{req.ranges.front().first_column} - req.first_column;
    // Needed beyond the bounds: row_at and column_at use negative numbers for rows and columns
    // with no place in the grid, and a selection above or left of the grid could match one of
    // those.
    if (row < 0 || column < 0) return std::nullopt;
    const auto i = std::find(layout.row_at.begin(), layout.row_at.end(), row);
    const auto j = std::find(layout.column_at.begin(), layout.column_at.end(), column);
    if (i == layout.row_at.end() || j == layout.column_at.end()) return std::nullopt;
    return std::pair{static_cast<std::size_t>(i - layout.row_at.begin()),
                     static_cast<std::size_t>(j - layout.column_at.begin())};
}

Bytes navigation_answer(CommandScope& scope, const TableRequest& req, std::vector<EngineNote>& notes) {
    const std::uint16_t cmd = req.command;
    // The answer is drawn from the layout navigate returns, not from the one read from the
    // request, which serves as its starting point.
    NavigationOutcome nav = navigate(req, scope.outline, scope.read.layout);
    if (nav.nothing_selected) notes.push_back({kMsgNothingSelected, kLevelWarning, {}, {}});
    CellStore store(scope.outline, scope.db);
    const CellAccess access(scope.model, scope.login, scope.db, scope.outline);
    GridContext ctx{req, scope.db, scope.outline, store, access, scope.alias_table};
    RenderOptions options;
    options.dataless = (req.retrieval_options & kOptDataless) != 0;
    const bool zoom = (cmd >= kCmdZoomIn && cmd <= kCmdZoomSameGeneration) || cmd == kCmdZoomOut;
    const bool keep_remove = cmd == kCmdKeepOnly || cmd == kCmdRemoveOnly;
    // Zooming and keep or remove have an option bit of their own, and the instructions are echoed
    // just when the bit for the command's group is set. The list is moved out of nav, whose layout
    // is still used below.
    if ((zoom && (req.command_options & kCoPreserveZoom)) ||
        (keep_remove && (req.command_options & kCoPreserveKeepRemove)))
        options.echo.emplace(cmd, std::move(nav.instructions));
    return render_answer(ctx, nav.layout, options);
}

// Refusals for a bad request, no database or an unknown command come before the outline is built
// and before anything in the model changes. After that the command goes to its own handler, or
// falls through to the shared path of retrieve, lock and send.
EngineOutcome run_table_request(Model& model, const Login& login, std::span<const std::uint8_t> block) {
    EngineOutcome out;
    TableRequest req;
    std::string error;
    if (!read_table_request(block, req, error)) {
        out.refusal = {kMsgMalformedRequest, error};
        return out;
    }
    Database* db = model.find_database(login.app, login.db);
    if (db == nullptr) {
        out.refusal = {kMsgNoActiveDatabase, "no active database"};
        return out;
    }
    const std::uint16_t cmd = req.command;
    const bool navigation = is_navigation(cmd);
    const bool cell_query = cmd == kCmdCellValue || cmd == kCmdDataPoint || cmd == kCmdMemberInfo;
    const bool link =
        cmd == kCmdDrill || cmd == kCmdDrillLinked || cmd == kCmdAttach || cmd == kCmdDeleteObjects;
    if (cmd != kCmdRetrieve && cmd != kCmdRetrieveLock && cmd != kCmdLock && cmd != kCmdSend && !navigation &&
        !cell_query && !link && cmd != kCmdCascade) {
        out.refusal = {kMsgMalformedRequest, "unknown command " + std::to_string(cmd)};
        return out;
    }
    const OutlineIndex outline(*db);
    const std::string alias_table = active_alias_table(login, *db);
    // Cell value and member information name members in a row or a cell of
    // their own: their texts are not read as a grid.
    ReadOutcome read;
    // For the commands left out, read stays as constructed, so their handlers must not rely on a
    // layout.
    if (cmd != kCmdCellValue && cmd != kCmdMemberInfo && cmd != kCmdDrillLinked) {
        read = read_layout(req, outline, alias_table);
        for (const std::string& name : read.unknown_names)
            out.notes.push_back({kMsgUnknownMemberName, kLevelWarning, name, {}});
    }
    if (cell_query || link || cmd == kCmdCascade) {
        CommandScope scope{model, login, *db, req, outline, alias_table, read};
        if (cell_query)
            run_cell_query(scope, out);
        else if (link)
            run_link_command(scope, out);
        else
            run_cascade(scope, out);
        return out;
    }

    if (navigation) {
        CommandScope scope{model, login, *db, req, outline, alias_table, read};
        out.blocks.push_back(navigation_answer(scope, req, out.notes));
        return out;
    }
    if (cmd == kCmdSend) {
        // Serves store_cells for keys and input tests and is dropped with this block.
        CellStore before(outline, *db);
        const CellAccess access(model, login, *db, outline);
        GridContext ctx{req, *db, outline, before, access, alias_table};
        store_cells(*db, ctx, read.layout, out.notes);
    }
    // Made after the send has stored its cells: a store remembers upper-level values, so one
    // filled earlier could answer with totals from before the change.
    CellStore store(outline, *db);
    if (cmd == kCmdRetrieveLock || cmd == kCmdLock) {
        const CellAccess access(model, login, *db, outline);
        GridContext ctx{req, *db, outline, store, access, alias_table};
        lock_blocks(model, login, ctx, read.layout, out.notes);
    }
    // Made anew once lock_blocks has changed the model's locks, so the answer does not depend on
    // an object built from the earlier list.
    const CellAccess access(model, login, *db, outline);
    GridContext ctx{req, *db, outline, store, access, alias_table};
    RenderOptions options;
    // These commands have no instructions to report, so the echo is the command followed by a
    // count of 0.
    if (req.command_options & kCoPreserveRetrieve) options.echo.emplace(cmd, std::vector<Instruction>{});
    out.blocks.push_back(render_answer(ctx, read.layout, options));
    return out;
}

}  // namespace cvn::testserver::grid
