// Cell queries of the grid engine: cell value (128), data point (144) and
// member information (160). None of them reshapes the grid: each answers
// the header, the dimension list and a few cells, one data cell or member
// entries in one column.
#include <unordered_set>

#include "cvn/testserver/grid_engine.hpp"

namespace cvn::testserver::grid {

namespace {

constexpr std::uint16_t kCodeMissingReadOnly = 20;

// Member information codes of the command's option word beside the zoom
// levels '0' to '6'.
constexpr std::uint16_t kInfoParent = '@';
constexpr std::uint16_t kInfoDimension = 'A';

// The answer's number of rows: n, cut to the request's row limit.
std::int32_t rows_within(const TableRequest& req, std::size_t n) {
    if (req.answer_row_limit > 0) n = std::min(n, static_cast<std::size_t>(req.answer_row_limit));
    return static_cast<std::int32_t>(n);
}

// Member entries in one column from the request's first cell.
Bytes member_column(const GridContext& ctx, const std::vector<int>& nodes) {
    const TableRequest& req = ctx.request;
    const std::int32_t rows = rows_within(req, nodes.size());
    AnswerWriter w;
    w.header(req.first_column, req.first_row, 1, rows);
    w.dimensions(dimension_list(ctx.outline));
    for (std::int32_t r = 0; r < rows; ++r) write_member(w, ctx, nodes[static_cast<std::size_t>(r)]);
    return w.finish();
}

// 128: the request's texts name one member each; the answer is the data
// cell at those members, each dimension not named at its top member. The
// first member named of a dimension counts. An unknown name leaves no
// cell: the answer is a missing cell.
void cell_value(CommandScope& s, GridContext& ctx, EngineOutcome& out) {
    const OutlineIndex& outline = s.outline;
    Combination cell(outline.dimension_count(), kNoNode);
    bool unknown = false;
    std::unordered_set<std::string> warned;
    for (const RequestCell& c : s.request.cells) {
        if (c.kind != CellKind::String || c.text.empty()) continue;
        const int node = outline.find(c.text, s.alias_table);
        if (node == kNoNode) {
            unknown = true;
            if (warned.insert(fold(c.text)).second)
                out.notes.push_back({kMsgUnknownMemberName, kLevelWarning, c.text, {}});
            continue;
        }
        int& slot = cell[static_cast<std::size_t>(outline.node(node).dimension)];
        if (slot == kNoNode) slot = node;
    }
    for (std::size_t d = 0; d < cell.size(); ++d)
        if (cell[d] == kNoNode) cell[d] = outline.top(static_cast<int>(d));
    AnswerWriter w;
    w.header(s.request.first_column, s.request.first_row, 1, 1);
    w.dimensions(dimension_list(outline));
    if (unknown)
        w.counted(kCodeMissingReadOnly);
    else
        write_data_cell(w, ctx, cell);
    out.blocks.push_back(w.finish());
}

// 144: the members that define the data cell at the first cell of the
// range list: the page's, the row's, the column's, then every dimension
// shown nowhere at its top member. A selection on no data cell answers no
// members with warning 1053052.
void data_point(CommandScope& s, const GridContext& ctx, EngineOutcome& out) {
    const Layout& l = s.read.layout;
    std::vector<int> nodes;
    if (const auto at = selected_data_cell(s.request, l)) {
        std::vector<bool> shown(s.outline.dimension_count(), false);
        auto add = [&](int node) {
            nodes.push_back(node);
            shown[static_cast<std::size_t>(s.outline.node(node).dimension)] = true;
        };
        for (int p : l.page) add(p);
        for (int n : l.rows[at->first]) add(n);
        for (int n : l.columns[at->second]) add(n);
        for (std::size_t d = 0; d < shown.size(); ++d)
            if (!shown[d]) nodes.push_back(s.outline.top(static_cast<int>(d)));
    } else {
        out.notes.push_back({kMsgNothingSelected, kLevelWarning, {}, {}});
    }
    out.blocks.push_back(member_column(ctx, nodes));
}

// 160: the members in the relationship the option word's code character
// names to the member of the request's first text.
void member_info(CommandScope& s, const GridContext& ctx, EngineOutcome& out) {
    const OutlineIndex& outline = s.outline;
    const std::uint16_t code = s.request.command_options;
    const bool zoom_level = code >= '0' && code <= '6';
    if (!zoom_level && code != kInfoParent && code != kInfoDimension) {
        out.refusal = {kMsgMalformedRequest, "member information code " + std::to_string(code)};
        return;
    }
    const RequestCell* name = nullptr;
    for (const RequestCell& c : s.request.cells)
        if (c.kind == CellKind::String && !c.text.empty()) {
            name = &c;
            break;
        }
    if (name == nullptr) {
        out.refusal = {kMsgMalformedRequest, "no member name"};
        return;
    }
    const int node = outline.find(name->text, s.alias_table);
    std::vector<int> nodes;
    if (node == kNoNode) {
        out.notes.push_back({kMsgUnknownMemberName, kLevelWarning, name->text, {}});
    } else if (zoom_level) {
        nodes = zoom_members(outline, node, static_cast<std::uint16_t>(kCmdZoomIn + (code - '0')));
    } else if (code == kInfoParent) {
        // A dimension's top member (and a dimension) has no parent to give.
        const Node& n = outline.node(node);
        if (n.parent != kNoNode && node != outline.top(n.dimension)) nodes.push_back(n.parent);
    } else {
        nodes.push_back(outline.dimension_node(outline.node(node).dimension));
    }
    out.blocks.push_back(member_column(ctx, nodes));
}

}  // namespace

void run_cell_query(CommandScope& s, EngineOutcome& out) {
    CellStore store(s.outline, s.db);
    const CellAccess access(s.model, s.login, s.db, s.outline);
    GridContext ctx{s.request, s.db, s.outline, store, access, s.alias_table};
    switch (s.request.command) {
        case kCmdCellValue:
            cell_value(s, ctx, out);
            break;
        case kCmdDataPoint:
            data_point(s, ctx, out);
            break;
        default:
            member_info(s, ctx, out);
            break;
    }
}

}  // namespace cvn::testserver::grid
