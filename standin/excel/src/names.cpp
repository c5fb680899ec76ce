// Defined names: DEFINE.NAME, GET.NAME and SET.NAME. A name of the form
// "'Sheet1'!Name" belongs to that sheet of the active workbook, a bare
// name to the workbook. Definitions are kept as text with their "=": a
// plain text is stored as ="text" with its quotes doubled.
#include "host_impl.hpp"

namespace cvn::excel {

namespace {

struct Scope {
    Workbook* book = nullptr;
    Sheet* sheet = nullptr;  // null: a workbook name
    std::string name;
};

bool valid_name(std::string_view n) {
    if (n.empty() || n.size() > 255) return false;
    for (char ch : n) {
        if (ch == ' ' || ch == '!' || ch == '\'' || ch == '"' || ch == '=') return false;
    }
    return true;
}

// Splits "sheet part!name"; book_level keeps the old form where a sheet
// part only says which workbook (the host's version 4).
std::optional<Scope> scope_of(Host::Impl& h, std::string_view text, bool book_level) {
    Scope sc;
    const auto bang = text.rfind('!');
    if (bang == std::string_view::npos) {
        if (h.active_book >= h.books.size()) return std::nullopt;
        sc.book = h.books[h.active_book].get();
        sc.name = std::string(text);
    } else {
        Sheet* s = h.sheet_by_name(text.substr(0, bang));
        if (s == nullptr) return std::nullopt;
        sc.book = h.book_of(s);
        sc.sheet = book_level ? nullptr : s;
        sc.name = std::string(text.substr(bang + 1));
    }
    if (!valid_name(sc.name)) return std::nullopt;
    return sc;
}

std::string quoted(std::string_view s) {
    std::string out = "=\"";
    for (char ch : s) {
        out.push_back(ch);
        if (ch == '"') out.push_back('"');
    }
    return out + "\"";
}

std::string ref_text(Host::Impl& h, const Ref& r) {
    const Sheet* s = h.sheet_by_id(r.sheet_id);
    std::string out = "=";
    if (s != nullptr) out += s->name + "!";
    for (std::size_t i = 0; i < r.areas.size(); ++i) {
        const Area& a = r.areas[i];
        if (i > 0) out += ",";
        out += "$" + column_letters(a.first_col) + "$" + std::to_string(a.first_row + 1);
        if (a.first_row != a.last_row || a.first_col != a.last_col) {
            out += ":$" + column_letters(a.last_col) + "$" + std::to_string(a.last_row + 1);
        }
    }
    return out;
}

std::optional<std::string> definition(Call& c, std::size_t i) {
    const Operand& o = c.arg(i);
    switch (o.kind) {
        case Operand::Kind::Missing:
            return std::nullopt;
        case Operand::Kind::Ref:
            return ref_text(c.host, o.ref);
        case Operand::Kind::Array:
            return std::nullopt;
        case Operand::Kind::Value:
            break;
    }
    const Value& v = o.value;
    if (v.kind == Value::Kind::Text) {
        if (!v.text.empty() && v.text.front() == '=') return v.text;
        return quoted(v.text);
    }
    return "=" + v.show();
}

}  // namespace

int handle_names(Call& c) {
    Host::Impl& h = c.host;
    switch (c.fn) {
        case XLC_DEFINE_NAME: {
            const auto name = c.text(0);
            if (!name) return XLR_FAILED;
            auto sc = scope_of(h, *name, false);
            if (!sc) return XLR_FAILED;
            auto def = definition(c, 1);
            if (!def) {
                const Sheet* s = h.active_sheet();
                if (s == nullptr) return XLR_FAILED;
                def = ref_text(h, Ref{s->id, s->selection});
            }
            auto& table = sc->sheet != nullptr ? sc->sheet->names : sc->book->names;
            table[sc->name] = *def;
            return c.ok_bool(true);
        }
        case XLF_GET_NAME: {
            const auto name = c.text(0);
            if (!name) return c.ok_err(XLE_VALUE);
            const auto sc = scope_of(h, *name, h.major_version() == 4);
            if (!sc) return c.ok_err(XLE_NAME);
            const auto& table = sc->sheet != nullptr ? sc->sheet->names : sc->book->names;
            const auto it = table.find(sc->name);
            if (it == table.end()) return c.ok_err(XLE_NAME);
            return c.ok_text(it->second);
        }
        case XLF_SET_NAME: {
            const auto name = c.text(0);
            if (!name || name->empty()) return c.ok_err(XLE_VALUE);
            if (c.given(1)) {
                auto sc = scope_of(h, *name, false);
                const auto def = definition(c, 1);
                if (!sc || !def) return c.ok_err(XLE_VALUE);
                (sc->sheet != nullptr ? sc->sheet->names : sc->book->names)[sc->name] = *def;
                return c.ok_bool(true);
            }
            // The name alone removes it: a defined name of the active
            // workbook and the Excel name of a registered procedure.
            if (h.active_book < h.books.size()) h.books[h.active_book]->names.erase(*name);
            while (Registration* r = h.registration_by_name(*name)) r->excel_name.clear();
            return c.ok_bool(true);
        }
        default:
            return -1;
    }
}

}  // namespace cvn::excel
