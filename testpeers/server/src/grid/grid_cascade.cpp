// Cascade (105) of the grid engine. Each entry of record 25 names a grid
// cell holding a member and a level (the zoom levels' wire codes: 0 next
// level, 1 all, 2 bottom, 3 formulas, 4 siblings, 5 same level, 6 same
// generation); the results are every combination of the entries' member
// lists, the first entry outermost. Each result is one block: the grid
// retrieved with every entry's cell holding its member, with record 13
// naming those members after the dimension list. An empty block ends the
// sequence.
#include <algorithm>

#include "cvn/testserver/grid_engine.hpp"

namespace cvn::testserver::grid {

namespace {

// More results than this are refused rather than built.
constexpr std::size_t kMaxResults = 4096;

struct Entry {
    std::size_t cell = 0;  // position of the entry's cell among the request's cells
    std::vector<int> members;
};

Bytes names_payload(const std::vector<std::string>& names) {
    cvn::ByteWriter p;
    p.u16(static_cast<std::uint16_t>(names.size()));
    for (const std::string& n : names) {
        const std::string_view t = std::string_view(n).substr(0, 254);
        p.u8(static_cast<std::uint8_t>(t.size() + 1));
        p.raw({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
    }
    return p.take_bytes();
}

}  // namespace

void run_cascade(CommandScope& s, EngineOutcome& out) {
    const TableRequest& req = s.request;
    // The entries whose cell holds a member; others (a blank, a label, a
    // cell outside the grid) give no results.
    std::vector<Entry> entries;
    std::size_t results = 1;
    for (const CascadeEntry& e : req.cascade) {
        if (e.kind > 6) {
            out.refusal = {kMsgMalformedRequest, "cascade level " + std::to_string(e.kind)};
            return;
        }
        const std::int64_t row = static_cast<std::int64_t>(e.first) - req.first_row;
        const std::int64_t column = static_cast<std::int64_t>(e.second) - req.first_column;
        if (row < 0 || column < 0 || row >= req.rows || column >= req.columns) continue;
        const auto index = static_cast<std::uint32_t>(row * req.columns + column);
        const auto cell = std::find_if(req.cells.begin(), req.cells.end(),
                                       [&](const RequestCell& c) { return c.index == index; });
        if (cell == req.cells.end() || cell->kind != CellKind::String) continue;
        const int node = s.outline.find(cell->text, s.alias_table);
        if (node == kNoNode) continue;
        Entry entry{static_cast<std::size_t>(cell - req.cells.begin()),
                    zoom_members(s.outline, node, static_cast<std::uint16_t>(kCmdZoomIn + e.kind))};
        if (entry.members.empty()) entry.members.push_back(node);  // a member without such members stays
        results *= entry.members.size();
        if (results > kMaxResults) {
            out.refusal = {kMsgMalformedRequest,
                           "cascade of more than " + std::to_string(kMaxResults) + " results"};
            return;
        }
        entries.push_back(std::move(entry));
    }
    if (!entries.empty()) {
        CellStore store(s.outline, s.db);
        const CellAccess access(s.model, s.login, s.db, s.outline);
        std::vector<std::size_t> at(entries.size(), 0);
        for (std::size_t n = 0; n < results; ++n) {
            TableRequest result = req;
            std::vector<std::string> names;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const std::string& name = s.outline.node(entries[k].members[at[k]]).name;
                result.cells[entries[k].cell].text = name;
                names.push_back(name);
            }
            const ReadOutcome read = read_layout(result, s.outline, s.alias_table);
            GridContext ctx{result, s.db, s.outline, store, access, s.alias_table};
            RenderOptions options;
            options.lead.emplace_back(kRecMembers, names_payload(names));
            out.blocks.push_back(render_answer(ctx, read.layout, options));
            // The next combination: the last entry turns fastest.
            for (std::size_t k = entries.size(); k-- > 0;) {
                if (++at[k] < entries[k].members.size()) break;
                at[k] = 0;
            }
        }
    }
    out.blocks.emplace_back();  // the end of the sequence
}

}  // namespace cvn::testserver::grid
