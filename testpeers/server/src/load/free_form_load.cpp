// The test server's free-form data loader: see free_form_load.hpp.
#include "cvn/testserver/free_form_load.hpp"

#include <cstdlib>
#include <optional>

#include "cvn/testserver/cell_store.hpp"
#include "cvn/testserver/grid_outline.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kNotFound = 3303;
constexpr std::uint16_t kNotInputCell = 3304;
constexpr std::uint16_t kBadNumber = 3333;
constexpr std::uint16_t kTwoMembers = 3335;

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The half-open range [a, b) shrinks from both ends; a text of blanks alone ends with a equal to b
// and gives an empty string.
std::string trimmed(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// The field's number, when the whole field is one.
std::optional<double> number_of(const std::string& field) {
    // For an empty field strtod stops where it starts, which is also the field's end, so without
    // this test an empty field would pass as 0.
    if (field.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(field.c_str(), &end);
    // The parse must reach the end of the field: "12" is a number, while "12x" stops at the x and
    // is left to be reported as an unknown name.
    if (end != field.c_str() + field.size()) return std::nullopt;
    return v;
}

}  // namespace

std::vector<std::string> text_records(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        // Either character ends a line, so CR LF yields an empty line between the two, which the
        // blank test below drops.
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // The line is kept untrimmed, because leading blanks count as columns when the record is
        // cut by width.
        if (!trimmed(line).empty()) out.push_back(std::move(line));
        at = end + 1;
    }
    return out;
}

std::vector<std::string> cut_record(const std::string& record, const RecordCut& cut) {
    std::vector<std::string> fields;
    // A width wins over any delimiter, and quotes have no meaning here. With width 5, "East 12" is
    // cut into "East " and "12"; the last slice may be short, and a blank slice gives no field.
    if (cut.width != 0) {
        for (std::size_t at = 0; at < record.size(); at += cut.width) {
            std::string f = trimmed(record.substr(at, cut.width));
            if (!f.empty()) fields.push_back(std::move(f));
        }
        return fields;
    }
    // Delimiter 0 stands for spaces and tabs, 255 for spaces alone. For these two a run of blanks
    // separates once; any other delimiter separates at each occurrence.
    const bool at_blanks = cut.delimiter == 0 || cut.delimiter == 255;
    auto ends_field = [&](char c) {
        if (cut.delimiter == 0) return blank(c);
        if (cut.delimiter == 255) return c == ' ';
        return c == static_cast<char>(cut.delimiter);
    };
    std::string field;
    bool quoted = false;
    bool had_quotes = false;
    auto emit = [&] {
        // Quoted text keeps its blanks, and "" counts as a field although it is empty. With a
        // comma, "a,,b" gives three fields, the middle one empty.
        std::string f = had_quotes ? field : trimmed(field);
        if (!f.empty() || had_quotes || !at_blanks) fields.push_back(std::move(f));
        field.clear();
        had_quotes = false;
    };
    for (char c : record) {
        // The quote itself is not copied; it only switches whether a delimiter is data, so "New
        // York" in quotes stays one field.
        if (c == '"') {
            quoted = !quoted;
            had_quotes = true;
        } else if (!quoted && ends_field(c)) {
            // No field has been started, so this blank belongs to a run or to the record's start.
            if (at_blanks && field.empty() && !had_quotes) continue;
            emit();
        } else {
            field += c;
        }
    }
    // The last field has no delimiter behind it. A trailing delimiter adds nothing: "a,b," gives
    // two fields.
    if (!field.empty() || had_quotes) emit();
    return fields;
}

std::vector<LoadReject> load_free_form(Database& db, const Login& login, const std::string& text,
                                       const RecordCut& cut) {
    // Names are looked up in the login's alias table, else in the database's first one, else with
    // an empty table name.
    const std::string alias_table = !login.alias_table.empty() ? login.alias_table
                                    : db.alias_tables.empty()  ? std::string()
                                                               : db.alias_tables.front();
    std::vector<LoadReject> rejects;
    // The index and the store are built once for the whole load; the loop changes stored_cells and
    // leaves the outline alone.
    const grid::OutlineIndex outline(db);
    const grid::CellStore store(outline, db);
    const std::size_t dims = outline.dimension_count();
    for (const std::string& record : text_records(text)) {
        grid::Combination cell(dims, grid::kNoNode);
        std::optional<double> value;
        std::optional<LoadReject> reject;
        for (const std::string& field : cut_record(record, cut)) {
            if (field.empty()) continue;
            // The name look-up comes before the number test, so a member named 100 is taken as
            // that member and not as the value.
            const int node = outline.find(field, alias_table);
            if (node != grid::kNoNode) {
                const auto dim = static_cast<std::size_t>(outline.node(node).dimension);
                // A cell has one member per dimension, so a second one from the same dimension
                // refuses the record.
                if (cell[dim] != grid::kNoNode) {
                    reject = LoadReject{kTwoMembers, field, record};
                    break;
                }
                cell[dim] = node;
            } else if (const auto v = number_of(field)) {
                // A record carries exactly one number: a second is refused here, and a record with
                // none after the loop, under the same message number.
                if (value) {
                    reject = LoadReject{kBadNumber, field, record};
                    break;
                }
                value = v;
            } else {
                reject = LoadReject{kNotFound, field, record};
                break;
            }
        }
        if (!reject && !value) reject = LoadReject{kBadNumber, "", record};
        if (!reject) {
            // A dimension the record does not name is filled with its top node, so the cell is
            // complete before it is tested and keyed.
            for (std::size_t d = 0; d < dims; ++d)
                if (cell[d] == grid::kNoNode) cell[d] = outline.top(static_cast<int>(d));
            if (!store.input_cell(cell)) {
                std::string member;
                // For the message, the nodes are tested one at a time and the first that is no
                // input cell by itself is named; the name stays empty when each passes alone.
                for (int node : cell) {
                    if (store.input_cell({node}) || !member.empty()) continue;
                    member = outline.node(node).name;
                }
                reject = LoadReject{kNotInputCell, member, record};
            }
        }
        if (reject) {
            // A refused record does not stop the load; the records before and after it still
            // count.
            rejects.push_back(std::move(*reject));
            continue;
        }
        // A later record for the same cell replaces the earlier value.
        db.stored_cells[store.key(cell)] = value;
    }
    return rejects;
}

}  // namespace cvn::testserver
