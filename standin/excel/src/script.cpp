// The host's line script: one verb a line over the driving interface, for
// tests that read better as a user's session than as calls.
#include <sstream>
#include <stdexcept>

#include "cvn/winui/script_words.hpp"
#include "host_impl.hpp"

namespace cvn::excel {

namespace {

// Counts words by the spaces in the raw line instead of rejoining split words, so spacing inside
// the remainder survives. For "type A1 a  b" and n_words 2 the result is "a  b", with both inner
// spaces.
std::string rest_after(std::string_view line, std::size_t n_words) {
    std::size_t p = 0;
    for (std::size_t i = 0; i < n_words; ++i) {
        while (p < line.size() && line[p] == ' ') ++p;
        while (p < line.size() && line[p] != ' ') ++p;
    }
    // One separating space is dropped, so further leading spaces belong to the text. When the line
    // ends early, p equals its size and substr gives an empty string.
    if (p < line.size() && line[p] == ' ') ++p;
    return std::string(line.substr(p));
}

// The order of the tests matters: a quoted "TRUE" or "12" is caught before the boolean and number
// tests and so stays text. A word that fits no form throws, and run_script adds the line number to
// the message.
Arg script_arg(const std::string& w) {
    if (w == "-") return Arg::missing();
    if (w.size() >= 2 && w.front() == '"') return Arg::of(Value::str(w.substr(1, w.size() - 2)));
    if (w == "TRUE" || w == "FALSE") return Arg::of(Value::boolean_of(w == "TRUE"));
    if (!w.empty() && w.front() == '@') {
        std::string ref = w.substr(1);
        std::string sheet;
        // The last '!' divides sheet from cells: "@[Book1]Data!B2" gives sheet "[Book1]Data" and
        // the area at row 1, column 1, both counted from 0. Without a '!' the sheet name passed on
        // is empty.
        if (const auto bang = ref.rfind('!'); bang != std::string::npos) {
            sheet = ref.substr(0, bang);
            ref = ref.substr(bang + 1);
        }
        const auto a = parse_area(ref);
        if (!a) throw std::invalid_argument("bad reference " + w);
        return Arg::ref(sheet, {*a});
    }
    if (const auto d = parse_number(w)) return Arg::of(Value::number(*d));
    throw std::invalid_argument("bad argument " + w);
}

}  // namespace

// Executes the lines in order and gathers their output. A bad line throws, which loses the output
// gathered so far, while the changes that earlier lines made to the host remain.
std::string Host::run_script(std::string_view script) {
    std::ostringstream out;
    std::size_t pos = 0;
    int line_no = 0;
    while (pos < script.size()) {
        const auto nl = script.find('\n', pos);
        const std::string_view line =
            script.substr(pos, nl == std::string_view::npos ? script.npos : nl - pos);
        // The position moves on before the line is handled, so the continue for blank and '#'
        // lines cannot read the same line again.
        pos = nl == std::string_view::npos ? script.size() : nl + 1;
        ++line_no;
        const auto bad = [&](const std::string& why) {
            return std::invalid_argument("line " + std::to_string(line_no) + ": " + why);
        };
        std::vector<std::string> w;
        try {
            w = cvn::winui::script_words(line);
        } catch (const std::invalid_argument& e) {
            throw bad(e.what());
        }
        // A '#' line is skipped after it has been split, so its words must still be ones that
        // script_words accepts.
        if (w.empty() || w[0].front() == '#') continue;
        const std::string& verb = w[0];
        // The count includes the verb itself, hence the n - 1 in the message: need(4) for "pick"
        // reports three arguments.
        const auto need = [&](std::size_t n) {
            if (w.size() < n) throw bad(verb + " needs " + std::to_string(n - 1) + " arguments");
        };
        if (verb == "version") {
            need(2);
            set_version(w[1]);
        } else if (verb == "sheet") {
            need(2);
            if (add_sheet(w[1], w.size() > 2 ? w[2] : "").empty()) throw bad("cannot add sheet");
        } else if (verb == "activate") {
            need(2);
            if (!activate(rest_after(line, 1))) throw bad("no sheet " + rest_after(line, 1));
        } else if (verb == "type") {
            need(2);
            if (!type(w[1], rest_after(line, 2))) throw bad("bad address " + w[1]);
        } else if (verb == "select") {
            need(2);
            if (!select(w[1], w.size() > 2 ? w[2] : "")) throw bad("bad selection " + w[1]);
        } else if (verb == "recalc") {
            recalc();
        } else if (verb == "esc") {
            press_esc();
        } else if (verb == "load") {
            need(2);
            out << "load " << load_addin(w[1]) << "\n";
        } else if (verb == "close") {
            need(2);
            out << "close " << close_addin(w[1]) << "\n";
        } else if (verb == "pick") {
            need(4);
            out << "pick " << (pick_menu(std::stoi(w[1]), w[2], rest_after(line, 3)) ? "ok" : "failed")
                << "\n";
        } else if (verb == "call") {
            need(2);
            std::vector<Arg> args;
            try {
                for (std::size_t i = 2; i < w.size(); ++i) args.push_back(script_arg(w[i]));
            } catch (const std::invalid_argument& e) {
                throw bad(e.what());
            }
            // A call that fails is printed as its result and the script goes on, whereas an
            // argument word that cannot be read stops the script above.
            const CallResult r = call(w[1], args);
            out << w[1] << " = ";
            if (!r.ok)
                out << "failed: " << r.error;
            else if (r.not_calculated)
                out << "(not calculated)";
            else if (r.ref)
                out << "@" << area_text(*r.ref);
            else
                out << r.value.show();
            out << "\n";
        } else if (verb == "value") {
            need(2);
            out << w[1] << " = " << value(w[1]).show() << "\n";
        } else if (verb == "dump") {
            out << dump(w.size() > 1 ? rest_after(line, 1) : "");
        } else if (verb == "menus") {
            need(2);
            for (const MenuInfo& m : menus(std::stoi(w[1]))) {
                out << m.text << "\n";
                for (const MenuItemInfo& it : m.items) {
                    out << "  " << it.text << (it.checked ? " [x]" : "")
                        << (it.macro.empty() ? "" : " -> " + it.macro) << "\n";
                }
            }
        } else if (verb == "errors") {
            for (const std::string& e : errors()) out << "error: " << e << "\n";
        } else {
            throw bad("unknown verb " + verb);
        }
    }
    return out.str();
}

}  // namespace cvn::excel
