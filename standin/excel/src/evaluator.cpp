// Recalculation: a small evaluator for cell formulas (numbers, texts,
// TRUE/FALSE, A1 references, + - * /, parentheses and calls of registered
// functions with constant or reference arguments). Any other formula keeps
// its text and shows #NAME?. Formula cells are calculated on demand, so a
// cell another one needs is done first; a cell met again while it is being
// calculated is a cycle and gives #REF!.
#include <cctype>
#include <cmath>

#include "host_impl.hpp"

namespace cvn::excel {

namespace {

struct NotEvaluable {};

struct Item {
    Value value;
    std::optional<Ref> ref;
};

class Parser {
public:
    Parser(Host::Impl& h, Sheet& s, std::string_view text) : h_(h), s_(s), t_(text) {}

    Item parse() {
        Item it = expr();
        skip();
        if (p_ != t_.size()) throw NotEvaluable{};
        return it;
    }
    bool is_volatile = false;

private:
    void skip() {
        while (p_ < t_.size() && t_[p_] == ' ') ++p_;
    }
    bool eat(char c) {
        skip();
        if (p_ < t_.size() && t_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }

    Value scalar(const Item& it) {
        if (!it.ref) return it.value;
        if (it.ref->areas.size() != 1) return Value::err(XLE_VALUE);
        const Area& a = it.ref->areas[0];
        if (a.first_row != a.last_row || a.first_col != a.last_col) return Value::err(XLE_VALUE);
        Sheet* s = h_.sheet_by_id(it.ref->sheet_id);
        if (s == nullptr) return Value::err(XLE_REF);
        const CellData* c = s->find(a.first_row, a.first_col);
        if (c != nullptr && c->state == CalcState::Busy) {
            h_.cycle = true;
            return Value::err(XLE_REF);
        }
        h_.calc_cell(*s, a.first_row, a.first_col);
        c = s->find(a.first_row, a.first_col);
        if (c != nullptr && c->state == CalcState::Busy) return Value::err(XLE_REF);
        return h_.cell_value(*s, a.first_row, a.first_col);
    }

    static std::optional<double> as_num(const Value& v) {
        switch (v.kind) {
            case Value::Kind::Number:
                return v.num;
            case Value::Kind::Empty:
                return 0.0;
            case Value::Kind::Bool:
                return v.boolean ? 1.0 : 0.0;
            case Value::Kind::Text:
                return parse_number(v.text);
            default:
                return std::nullopt;
        }
    }

    Item arith(const Item& a, const Item& b, char op) {
        const Value x = scalar(a), y = scalar(b);
        if (x.kind == Value::Kind::Error) return Item{x, {}};
        if (y.kind == Value::Kind::Error) return Item{y, {}};
        const auto l = as_num(x), r = as_num(y);
        if (!l || !r) return Item{Value::err(XLE_VALUE), {}};
        double out = 0;
        switch (op) {
            case '+':
                out = *l + *r;
                break;
            case '-':
                out = *l - *r;
                break;
            case '*':
                out = *l * *r;
                break;
            default:
                if (*r == 0) return Item{Value::err(XLE_DIV0), {}};
                out = *l / *r;
        }
        return Item{Value::number(out), {}};
    }

    Item expr() {
        Item it = term();
        for (;;) {
            if (eat('+'))
                it = arith(it, term(), '+');
            else if (eat('-'))
                it = arith(it, term(), '-');
            else
                return it;
        }
    }
    Item term() {
        Item it = unary();
        for (;;) {
            if (eat('*'))
                it = arith(it, unary(), '*');
            else if (eat('/'))
                it = arith(it, unary(), '/');
            else
                return it;
        }
    }
    Item unary() {
        if (eat('-')) return arith(Item{Value::number(0), {}}, unary(), '-');
        if (eat('+')) return unary();
        return primary();
    }

    Item primary() {
        skip();
        if (p_ >= t_.size()) throw NotEvaluable{};
        const char c = t_[p_];
        if (c == '(') {
            ++p_;
            Item it = expr();
            if (!eat(')')) throw NotEvaluable{};
            return it;
        }
        if (c == '"') {
            std::string s;
            ++p_;
            for (;;) {
                if (p_ >= t_.size()) throw NotEvaluable{};
                if (t_[p_] == '"') {
                    if (p_ + 1 < t_.size() && t_[p_ + 1] == '"') {
                        s.push_back('"');
                        p_ += 2;
                        continue;
                    }
                    ++p_;
                    break;
                }
                s.push_back(t_[p_++]);
            }
            return Item{Value::str(s), {}};
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            const std::size_t b = p_;
            while (p_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[p_])) || t_[p_] == '.'))
                ++p_;
            const auto d = parse_number(t_.substr(b, p_ - b));
            if (!d) throw NotEvaluable{};
            return Item{Value::number(*d), {}};
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '$' || c == '_') {
            const std::size_t b = p_;
            while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '$' ||
                                      t_[p_] == '_' || t_[p_] == '.')) {
                ++p_;
            }
            const std::string_view word = t_.substr(b, p_ - b);
            skip();
            if (p_ < t_.size() && t_[p_] == '(') {
                ++p_;
                return call(word);
            }
            if (iequal(word, "TRUE")) return Item{Value::boolean_of(true), {}};
            if (iequal(word, "FALSE")) return Item{Value::boolean_of(false), {}};
            std::string cells(word);
            if (p_ < t_.size() && t_[p_] == ':') {
                const std::size_t b2 = ++p_;
                while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '$'))
                    ++p_;
                cells += ":" + std::string(t_.substr(b2, p_ - b2));
            }
            std::string plain;
            for (char ch : cells) {
                if (ch != '$') plain.push_back(ch);
            }
            const auto a = parse_area(plain);
            if (!a || !h_.area_ok(*a)) throw NotEvaluable{};
            return Item{Value::empty(), Ref{s_.id, {*a}}};
        }
        throw NotEvaluable{};
    }

    Item call(std::string_view name) {
        std::vector<Operand> args;
        if (!eat(')')) {
            for (;;) {
                skip();
                if (p_ < t_.size() && (t_[p_] == ',' || t_[p_] == ')')) {
                    args.emplace_back();  // left out
                } else {
                    Item it = expr();
                    if (it.ref)
                        args.push_back(Operand::of_ref(*it.ref));
                    else
                        args.push_back(Operand::of(it.value));
                }
                if (eat(',')) continue;
                if (eat(')')) break;
                throw NotEvaluable{};
            }
        }
        Registration* r = h_.registration_by_name(name);
        if (r == nullptr || r->address == nullptr) throw NotEvaluable{};
        if (r->is_volatile) is_volatile = true;
        const Context ctx = r->macro_type == 1 ? Context::Worksheet : Context::Macro;
        // A function that found a cell not yet calculated is called again
        // once the host has calculated it; the bound keeps a function that
        // never settles from looping.
        for (int round = 0; round < 64; ++round) {
            auto saved_pending = std::move(h_.pending);
            const bool saved_cycle = h_.cycle;
            h_.pending.clear();
            h_.cycle = false;
            CallResult res = h_.call_registration(*r, args, ctx);
            auto need = std::move(h_.pending);
            const bool cyc = h_.cycle;
            h_.pending = std::move(saved_pending);
            h_.cycle = saved_cycle;
            if (cyc) return Item{Value::err(XLE_REF), {}};
            if (!res.ok) return Item{Value::err(XLE_VALUE), {}};
            if (need.empty()) {
                if (res.not_calculated) return Item{Value::err(XLE_VALUE), {}};
                return Item{res.value, {}};
            }
            for (const auto& [sid, row, col] : need) {
                Sheet* s = h_.sheet_by_id(sid);
                if (s == nullptr) continue;
                const CellData* c = s->find(row, col);
                if (c != nullptr && c->state == CalcState::Busy) return Item{Value::err(XLE_REF), {}};
                h_.calc_cell(*s, row, col);
            }
        }
        return Item{Value::err(XLE_REF), {}};
    }

    Host::Impl& h_;
    Sheet& s_;
    std::string_view t_;
    std::size_t p_ = 0;
};

}  // namespace

Value Host::Impl::evaluate(Sheet& s, int, int, std::string_view formula, bool& is_volatile) {
    if (formula.empty() || formula.front() != '=') return Value::err(XLE_NAME);
    Parser p(*this, s, formula.substr(1));
    try {
        Item it = p.parse();
        is_volatile = p.is_volatile;
        if (it.ref) {
            if (it.ref->areas.size() == 1 && it.ref->areas[0].first_row == it.ref->areas[0].last_row &&
                it.ref->areas[0].first_col == it.ref->areas[0].last_col) {
                const Area& a = it.ref->areas[0];
                const CellData* c = s.find(a.first_row, a.first_col);
                if (c != nullptr && c->state == CalcState::Busy) return Value::err(XLE_REF);
                calc_cell(s, a.first_row, a.first_col);
                Value v = cell_value(s, a.first_row, a.first_col);
                return v.kind == Value::Kind::Empty ? Value::number(0) : v;
            }
            return Value::err(XLE_VALUE);
        }
        return it.value;
    } catch (const NotEvaluable&) {
        is_volatile = p.is_volatile;
        return Value::err(XLE_NAME);
    }
}

void Host::Impl::calc_cell(Sheet& s, int row, int col) {
    const auto it = s.cells.find({row, col});
    if (it == s.cells.end() || it->second.cell.formula.empty()) return;
    if (it->second.state != CalcState::Dirty) return;
    it->second.state = CalcState::Busy;
    const std::string formula = it->second.cell.formula;
    bool vol = false;
    ++recalc_depth;
    Value v = evaluate(s, row, col, formula, vol);
    --recalc_depth;
    // The cell may have moved or gone while a function ran: look it up again.
    const auto again = s.cells.find({row, col});
    if (again == s.cells.end()) return;
    again->second.cell.value = std::move(v);
    again->second.is_volatile = vol;
    again->second.state = CalcState::Done;
}

void Host::Impl::recalc() {
    ++recalc_depth;
    std::vector<std::tuple<std::int32_t, int, int>> todo;
    for (auto& b : books) {
        for (auto& s : b->sheets) {
            for (auto& [key, c] : s->cells) {
                if (c.cell.formula.empty()) continue;
                if (c.is_volatile) c.state = CalcState::Dirty;
                if (c.state == CalcState::Dirty) todo.emplace_back(s->id, key.first, key.second);
            }
        }
    }
    for (const auto& [sid, row, col] : todo) {
        if (Sheet* s = sheet_by_id(sid)) calc_cell(*s, row, col);
    }
    --recalc_depth;
}

}  // namespace cvn::excel
