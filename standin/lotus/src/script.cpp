// The engine's line script: one verb a line over the driving interface, for
// tests that read better as a script's session than as calls.
#include <charconv>
#include <sstream>
#include <stdexcept>

#include "cvn/winui/script_words.hpp"
#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

// The whole word must be a number: "12x", an empty word and a value beyond 64 bits all throw. The
// exception type matters, since run_script adds the line number to invalid_argument only.
std::int64_t integer(std::string_view w) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size())
        throw std::invalid_argument("bad number " + std::string(w));
    return v;
}

// Commas and colons separate alike, so "1:2,3:4" gives 1, 2, 3, 4. An empty piece, as in "1,,2" or
// after a trailing comma, reaches integer and throws, so the result has at least one entry.
std::vector<std::int64_t> integers(std::string_view list) {
    std::vector<std::int64_t> out;
    std::size_t pos = 0;
    for (;;) {
        const auto sep = list.find_first_of(",:", pos);
        out.push_back(integer(list.substr(pos, sep == std::string_view::npos ? list.npos : sep - pos)));
        if (sep == std::string_view::npos) break;
        pos = sep + 1;
    }
    return out;
}

// The order of the tests decides the meaning. Fixed words and quoted text come first, so "null" in
// quotes stays text and a quoted word with a dot or an ending L is not taken for a number. What
// matches nothing else must be a plain integer.
Arg script_arg(const std::string& w) {
    if (w == "-") return Arg::missing();
    if (w == "null") return Arg::null();
    if (w == "outint") return Arg::out_int();
    if (w.size() >= 2 && w.front() == '"') return Arg::str(w.substr(1, w.size() - 2));
    if (w.rfind("out:", 0) == 0) return Arg::out_text(static_cast<std::size_t>(integer(w.substr(4))));
    if (w.rfind("range:", 0) == 0) {
        const auto v = integers(w.substr(6));
        // The count is checked before the indexing below: "range:1,2,3,4" passes its four numbers
        // on in the order written, while three or five of them throw.
        if (v.size() != 4) throw std::invalid_argument("bad range " + w);
        return Arg::range_of(static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
                             static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3]));
    }
    if (w.rfind("ref:", 0) == 0) {
        const auto v = integers(w.substr(4));
        if (v.size() != 2) throw std::invalid_argument("bad reference " + w);
        return Arg::object({static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1])});
    }
    // The suffix is cut off before parsing, so 12L becomes a long of 12. An unquoted word that
    // merely ends in L fails in integer.
    if (!w.empty() && w.back() == 'L')
        return Arg::long_of(static_cast<std::int32_t>(integer(w.substr(0, w.size() - 1))));
    if (w.find('.') != std::string::npos) {
        const auto d = parse_decimal(w);
        if (!d) throw std::invalid_argument("bad number " + w);
        return Arg::number(*d);
    }
    return Arg::integer(integer(w));
}

// Starting at from skips the verb and its fixed words. When the line has no further words the list
// is simply empty.
std::vector<Arg> script_args(const std::vector<std::string>& w, std::size_t from) {
    std::vector<Arg> out;
    for (std::size_t i = from; i < w.size(); ++i) out.push_back(script_arg(w[i]));
    return out;
}

// A member call that was not sent shows its error text; one that was sent shows its status and
// result, even when the status reports a failure.
std::string member_text(const MemberResult& r) {
    if (!r.sent) return "failed: " + r.error;
    return "status " + std::to_string(r.status) + " result " + r.result.show();
}

}  // namespace

// Results are gathered as text and returned at the end. A bad line throws and loses the text
// gathered so far, though whatever earlier lines did to the host remains done.
std::string Host::run_script(std::string_view script) {
    std::ostringstream out;
    std::size_t pos = 0;
    int line_no = 0;
    // Scripts name instances by their place in this list, counted from 1 and valid for this run
    // only. Ending an instance does not remove its entry, so the later numbers do not shift.
    std::vector<LsxInstance> instances;
    while (pos < script.size()) {
        const auto nl = script.find('\n', pos);
        const std::string_view line =
            script.substr(pos, nl == std::string_view::npos ? script.npos : nl - pos);
        // The position moves on before the line is run, so a continue below cannot repeat the
        // line. A last line without a newline is still run.
        pos = nl == std::string_view::npos ? script.size() : nl + 1;
        // Blank and comment lines count too, so the number in an error matches the script as
        // written.
        ++line_no;
        try {
            const std::vector<std::string> w = cvn::winui::script_words(line);
            if (w.empty() || w[0].front() == '#') continue;
            const std::string& verb = w[0];
            // The count includes the verb, hence the minus one in the message: need(3) asks for
            // two words after it. Each branch calls it before indexing w, which does no bounds
            // check of its own.
            const auto need = [&](std::size_t n) {
                if (w.size() < n)
                    throw std::invalid_argument(verb + " needs " + std::to_string(n - 1) + " words");
            };
            const auto instance_at = [&](std::size_t i) {
                const auto n = integer(w[i]);
                if (n < 1 || static_cast<std::size_t>(n) > instances.size()) {
                    throw std::invalid_argument("no instance " + w[i]);
                }
                return instances[static_cast<std::size_t>(n - 1)];
            };
            const auto object_at = [&](std::size_t i) { return static_cast<std::uint32_t>(integer(w[i])); };
            if (verb == "load") {
                need(2);
                // The optional third word is expected in quotes, and its first and last characters
                // are dropped.
                const std::string text = w.size() > 2 ? w[2].substr(1, w[2].size() - 2) : "cvnlotus";
                out << "extension " << load(w[1], text) << "\n";
            } else if (verb == "instance") {
                instances.push_back(new_instance());
                out << "instance " << instances.size() << "\n";
            } else if (verb == "end") {
                need(2);
                end_instance(instance_at(1));
            } else if (verb == "create") {
                need(3);
                // Without a fourth word the object is created from extension 1.
                const int ext = w.size() > 3 ? static_cast<int>(integer(w[3])) : 1;
                std::int32_t status = 0;
                const std::uint32_t o = create_object(instance_at(1), ext, w[2], &status);
                out << "object " << o << " status " << status << "\n";
            } else if (verb == "method") {
                need(3);
                out << member_text(call_method(object_at(1), w[2], script_args(w, 3))) << "\n";
            } else if (verb == "get") {
                need(3);
                out << member_text(get(object_at(1), w[2])) << "\n";
            } else if (verb == "put") {
                need(4);
                out << member_text(put(object_at(1), w[2], script_arg(w[3]))) << "\n";
            } else if (verb == "release") {
                need(2);
                out << member_text(drop_use(object_at(1))) << "\n";
            } else if (verb == "delete") {
                need(2);
                out << member_text(delete_object(object_at(1))) << "\n";
            } else if (verb == "call") {
                need(2);
                const FunctionResult r = call(1, w[1], script_args(w, 2));
                if (!r.ok) {
                    out << "failed: " << r.error << "\n";
                    // A failed call is a result to print, not a script error, so the run goes on
                    // with the next line.
                    continue;
                }
                out << "result " << r.value;
                for (const OutValue& v : r.outs) out << " out \"" << v.text << "\" " << v.number;
                out << "\n";
            } else if (verb == "log") {
                for (const auto& l : log()) out << l << "\n";
            } else if (verb == "errors") {
                for (const auto& l : errors()) out << l << "\n";
            } else if (verb == "posted") {
                for (const auto& p : posted_errors()) out << p.code << " " << p.text << "\n";
            } else if (verb == "strings") {
                for (const auto& l : leftover_strings()) out << l << "\n";
            } else {
                throw std::invalid_argument("unknown verb " + verb);
            }
        } catch (const std::invalid_argument& e) {
            // Only invalid_argument gains the line number here; exceptions of other types leave
            // run_script unchanged.
            throw std::invalid_argument("line " + std::to_string(line_no) + ": " + e.what());
        }
    }
    return out.str();
}

}  // namespace cvn::lotus
