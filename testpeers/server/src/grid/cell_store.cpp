// Cell values of the grid engine: inputs, the generated rule, formulas and
// consolidation, with the values of one request remembered.
#include "cvn/testserver/cell_store.hpp"

#include <cctype>
#include <cstdint>
#include <functional>
#include <cstdlib>

namespace cvn::testserver::grid {

namespace {

constexpr int kMaxDepth = 64;  // formula and consolidation nesting; deeper is missing

}  // namespace

std::size_t CellStore::CombinationHash::operator()(const Combination& c) const noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (int v : c) {
        h ^= static_cast<std::uint32_t>(v);
        h *= 0x100000001b3ULL;
        h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
}

CellStore::CellStore(const OutlineIndex& outline, const Database& db)
    : outline_(outline), stored_(db.stored_cells) {
    const std::size_t n = outline.dimension_count();
    double w = 1;
    weights_.assign(n, 0);
    // Runs from the last dimension back, each weight ten times the one after it: three dimensions
    // get 100, 10 and 1. input() uses them to generate a value for cells that no line covers.
    for (std::size_t d = n; d-- > 0;) {
        weights_[d] = w;
        w *= 10;
    }
    std::size_t line = 0;
    for (const CellInput& text : db.cell_inputs) {
        Input in;
        in.members.resize(n);
        in.value = text.value;
        in.line = line++;
        bool known = true;
        for (const std::string& name : text.members) {
            const int node = outline.find(name);
            if (node == kNoNode) {
                known = false;  // a line naming no member of the outline is ignored
                break;
            }
            // A dimension the line does not name keeps an empty list, which input() takes as no
            // restriction; several names in one dimension are alternatives.
            in.members[static_cast<std::size_t>(outline.node(node).dimension)].push_back(node);
        }
        if (!known) continue;
        // A line naming exactly one level-0 member of every dimension
        // covers one cell only: it is found by that cell, not by a scan.
        Combination exact;
        for (const std::vector<int>& named : in.members) {
            if (named.size() != 1 || !outline.node(named.front()).children.empty()) break;
            exact.push_back(named.front());
        }
        // A second line for the same single cell replaces the first together with its line number,
        // so the later one wins here as well.
        if (exact.size() == n && n > 0)
            exact_inputs_.insert_or_assign(std::move(exact), std::move(in));
        else
            inputs_.push_back(std::move(in));
    }
}

bool CellStore::input_cell(const Combination& cell) const {
    for (int node : cell) {
        const Node& n = outline_.node(node);
        if (n.level != 0 || !n.formula.empty() || n.parent == kNoNode) return false;
    }
    return true;
}

void CellStore::write_key(const Combination& cell, std::string& out) const {
    out.clear();
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (i) out += '|';
        out += outline_.node(cell[i]).folded;
    }
}

std::string CellStore::key(const Combination& cell) const {
    std::string k;
    write_key(cell, k);
    return k;
}

// The reference is to the shared buffer key_, which the next call overwrites; this saves a new
// string per lookup. Use key() for a text that must last.
const std::string& CellStore::lookup_key(const Combination& cell) {
    write_key(cell, key_);
    return key_;
}

std::optional<double> CellStore::value(const Combination& cell) {
    return compute(cell, 0);
}

std::optional<double> CellStore::compute(const Combination& cell, int depth) {
    // Formulas that refer to one another in a circle end here. The outermost call has depth 0, so
    // depth 64 is still computed and depth 65 is missing.
    if (depth > kMaxDepth) return std::nullopt;
    int formula_dim = -1;
    int parent_dim = -1;
    for (std::size_t d = 0; d < cell.size(); ++d) {
        const Node& n = outline_.node(cell[d]);
        if (!n.formula.empty() && formula_dim < 0) formula_dim = static_cast<int>(d);
        if (!n.children.empty() && parent_dim < 0) parent_dim = static_cast<int>(d);
    }
    // The first dimension with a formula decides the cell, ahead of any consolidation; failing
    // that, the first dimension whose member has children does. Further parents are resolved as
    // the recursion reaches the child cells. Cells with neither are read directly and are not put
    // in memo_.
    if (formula_dim < 0 && parent_dim < 0) return input(cell);
    if (auto it = memo_.find(cell); it != memo_.end()) return it->second;
    const std::optional<double> v =
        formula_dim >= 0 ? formula(cell, formula_dim, depth) : consolidate(cell, parent_dim, depth);
    memo_.emplace(cell, v);
    return v;
}

std::optional<double> CellStore::input(const Combination& cell) {
    if (!stored_.empty())
        if (auto it = stored_.find(lookup_key(cell)); it != stored_.end()) return it->second;
    // The last line that covers the cell: its own exact line, unless a later
    // line naming more than one cell covers it too.
    const Input* exact = nullptr;
    if (!exact_inputs_.empty())
        if (auto it = exact_inputs_.find(cell); it != exact_inputs_.end()) exact = &it->second;
    for (auto in = inputs_.rbegin(); in != inputs_.rend(); ++in) {
        if (exact != nullptr && in->line < exact->line) break;
        bool match = true;
        for (std::size_t d = 0; match && d < cell.size(); ++d) {
            if (in->members[d].empty()) continue;
            match = false;
            for (int m : in->members[d]) match = match || outline_.within(cell[d], m);
        }
        if (match) return in->value;
    }
    if (exact != nullptr) return exact->value;
    // The generated value: leaf positions 2, 3 and 4 with weights 100, 10 and 1 give 234.
    double v = 0;
    for (std::size_t d = 0; d < cell.size(); ++d) v += outline_.node(cell[d]).leaf_position * weights_[d];
    return v;
}

std::optional<double> CellStore::consolidate(const Combination& cell, int dim, int depth) {
    std::optional<double> acc;
    Combination child_cell = cell;
    // Children are applied in outline order, and the order counts: 10 with '+', 5 with '+', then
    // 20 with '%' give 15 * 20 / 100 = 3. Missing children are skipped, and the total is missing
    // only if no child gave a value.
    for (int child : outline_.node(cell[static_cast<std::size_t>(dim)]).children) {
        const char op = outline_.node(child).op;
        if (op == '~') continue;
        child_cell[static_cast<std::size_t>(dim)] = child;
        const std::optional<double> v = compute(child_cell, depth + 1);
        if (!v) continue;
        if (!acc) {
            // The first value present starts the total, since there is nothing yet to multiply or
            // divide; only '-' changes it, so a leading 4 becomes -4.
            acc = op == '-' ? -*v : *v;
            continue;
        }
        switch (op) {
            case '+':
                *acc += *v;
                break;
            case '-':
                *acc -= *v;
                break;
            case '*':
                *acc *= *v;
                break;
            case '/':
                // A zero divisor leaves the total as it is, unlike in a formula, where it makes
                // the quotient missing.
                if (*v != 0) *acc /= *v;
                break;
            case '%':
                *acc = *acc * *v / 100;
                break;
            default:
                break;
        }
    }
    return acc;
}

namespace {

// Formula text: member references (bare names or "quoted"), numbers,
// + - * /, parentheses, a closing ';'. A missing operand counts as 0 in a
// sum or difference whose other side is present; a product or quotient
// with a missing operand, or a division by zero, is missing.
class FormulaParser {
public:
    // Keeps a reference to ref and a view of text, not copies, so both must outlive the parser. A
    // lambda passed directly would become a temporary std::function that is gone before run().
    FormulaParser(std::string_view text, const std::function<std::optional<double>(int)>& ref,
                  const OutlineIndex& outline)
        : s_(text), ref_(ref), outline_(outline) {}

    std::optional<double> run(bool& ok) {
        const auto v = sum();
        blanks();
        if (i_ < s_.size() && s_[i_] == ';') ++i_;
        blanks();
        ok = ok_ && i_ == s_.size();
        return v;
    }

private:
    void blanks() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    bool take(char c) {
        blanks();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    std::optional<double> sum() {
        auto acc = product();
        for (;;) {
            const bool plus = take('+');
            if (!plus && !take('-')) return acc;
            const auto rhs = product();
            if (!acc && !rhs) continue;
            const double a = acc.value_or(0);
            const double b = rhs.value_or(0);
            acc = plus ? a + b : a - b;
        }
    }
    std::optional<double> product() {
        auto acc = factor();
        for (;;) {
            const bool times = take('*');
            if (!times && !take('/')) return acc;
            const auto rhs = factor();
            if (!acc || !rhs || (!times && *rhs == 0)) {
                // Goes on after a missing result so that the remaining factors are still consumed;
                // returning here would leave text over and make run() report a bad formula. With
                // acc empty, the result stays missing to the end.
                acc.reset();
                continue;
            }
            acc = times ? *acc * *rhs : *acc / *rhs;
        }
    }
    std::optional<double> factor() {
        blanks();
        if (take('(')) {
            auto v = sum();
            if (!take(')')) ok_ = false;
            return v;
        }
        if (take('-')) {
            // Recursing into factor() lets a sign follow an operator or another sign: 4 - -1 is 5.
            auto v = factor();
            if (v) *v = -*v;
            return v;
        }
        if (i_ >= s_.size()) {
            ok_ = false;
            return std::nullopt;
        }
        if (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.') {
            // strtod needs a terminated string, which a view into the formula is not. A lone '.'
            // converts nothing and leaves i_ in place, so the leftover text makes the parse fail.
            const std::string rest(s_.substr(i_));
            char* end = nullptr;
            const double v = std::strtod(rest.c_str(), &end);
            i_ += static_cast<std::size_t>(end - rest.c_str());
            return v;
        }
        std::string name;
        if (s_[i_] == '"') {
            const std::size_t close = s_.find('"', i_ + 1);
            if (close == std::string_view::npos) {
                ok_ = false;
                return std::nullopt;
            }
            name = std::string(s_.substr(i_ + 1, close - i_ - 1));
            i_ = close + 1;
        } else {
            // A bare name ends at a blank or an operator, and text starting with a digit was
            // already taken as a number, so names such as New York or 100-10 need quotes.
            const std::size_t from = i_;
            while (i_ < s_.size() && std::string_view("+-*/();").find(s_[i_]) == std::string_view::npos &&
                   !std::isspace(static_cast<unsigned char>(s_[i_])))
                ++i_;
            name = std::string(s_.substr(from, i_ - from));
        }
        const int node = outline_.find(name);
        if (node == kNoNode) {
            ok_ = false;
            return std::nullopt;
        }
        return ref_(node);
    }

    std::string_view s_;
    std::size_t i_ = 0;
    bool ok_ = true;
    const std::function<std::optional<double>(int)>& ref_;
    const OutlineIndex& outline_;
};

}  // namespace

std::optional<double> CellStore::formula(const Combination& cell, int dim, int depth) {
    const std::function<std::optional<double>(int)> ref = [&](int node) -> std::optional<double> {
        Combination other = cell;
        // Replaces one coordinate and keeps the rest: from the cell (Profit, Jan), a reference to
        // Sales reads (Sales, Jan). A reference into another dimension leaves the formula member
        // in place, so the formula may run again for the new cell.
        other[static_cast<std::size_t>(outline_.node(node).dimension)] = node;
        if (other == cell) return std::nullopt;  // a member that names itself
        return compute(other, depth + 1);
    };
    FormulaParser parser(outline_.node(cell[static_cast<std::size_t>(dim)]).formula, ref, outline_);
    bool ok = false;
    const auto v = parser.run(ok);
    // A formula that does not parse to its end is missing as a whole, even when a value was
    // reached.
    return ok ? v : std::nullopt;
}

}  // namespace cvn::testserver::grid
