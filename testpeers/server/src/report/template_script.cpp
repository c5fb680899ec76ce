// The reader of template-mode scripts: the setup section ("<SETUP" ...
// "<END"), the commands behind it (currency, "<ROW(", "<Zoomout"), the
// sheet text with its zoom words, and the setup words before the final
// "0". See template_report.hpp.
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "cvn/testserver/report_engine.hpp"
#include "cvn/testserver/template_report.hpp"

namespace cvn::testserver {

namespace {

// Fixed set of four characters, whatever the locale. Taking a plain char is fine here, as bytes of
// 0x80 and above simply compare unequal.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool is_line_end(char c) {
    return c == '\r' || c == '\n';
}
bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// A name starts with a letter; the bytes of multi-byte characters count as
// letters.
bool starts_name(char c) {
    // Where char is signed, bytes from 0x80 up are negative, so without the cast the comparison
    // would fail for them.
    return is_ascii_letter(c) || static_cast<unsigned char>(c) >= 0x80;
}

// Setup words: "{", "}", a double-quoted text, a "<" command or a bare word.
struct Word {
    // End is the default, so an empty Word means the text is used up. OpenQuote marks a quote with
    // no partner.
    enum class Kind : std::uint8_t { End, Open, Close, Quoted, Command, Bare, OpenQuote } kind = Kind::End;
    // A view into the text being read (for OpenQuote, a literal), so it stays usable after the
    // reader moves on, for as long as that text lives.
    std::string_view text;
};

// A forward cursor with no way to put a word back. The caller decides from the kind of each word
// what may follow it.
class WordReader {
public:
    explicit WordReader(std::string_view s) : s_(s) {}

    Word next() {
        while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
        if (pos_ >= s_.size()) return {};
        const char c = s_[pos_];
        if (c == '{' || c == '}') {
            ++pos_;
            return {c == '{' ? Word::Kind::Open : Word::Kind::Close, s_.substr(pos_ - 1, 1)};
        }
        if (c == '"') {
            const std::size_t close = s_.find('"', pos_ + 1);
            // The position stays at the quote, so another call would return OpenQuote again;
            // callers must stop on it.
            if (close == std::string_view::npos) return {Word::Kind::OpenQuote, "\""};
            // The quotes are cut off. A pair with nothing between them gives a Quoted word with
            // empty text, which its kind keeps apart from End.
            const std::string_view t = s_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            return {Word::Kind::Quoted, t};
        }
        const std::size_t from = pos_;
        // The first character is taken untested, which lets "<" start a word. The loop does not
        // stop at a later "<", so "<SYM<END" is one word, while "<SYM{" ends before the brace.
        ++pos_;
        while (pos_ < s_.size() && !is_space(s_[pos_]) && s_[pos_] != '{' && s_[pos_] != '}' &&
               s_[pos_] != '"')
            ++pos_;
        return {c == '<' ? Word::Kind::Command : Word::Kind::Bare, s_.substr(from, pos_ - from)};
    }
    // Offset just behind the last word, counted from the start of the text given to the
    // constructor and not of the whole script.
    std::size_t position() const { return pos_; }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// The whole text must be the number: "12" passes, while "3x" fails because parsing stops before
// the end. A leading "+" and a value too large for int fail too. `out` may have been written even
// on false, so callers must test the result.
bool read_int(std::string_view t, int& out) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc{} && r.ptr == t.data() + t.size();
}

// Reads setup words from `r` into `setup` up to "<END" (`until_end`) or to
// the end of the text. False with the refusal at the first word that is
// none.
bool read_setup_words(WordReader& r, TemplateSetup& setup, bool until_end, TemplateRefusal& why) {
    // Copies the word into `why` and returns false, so that each fault is a single return
    // statement. Settings read before the fault stay in `setup`; a caller that goes on after a
    // refusal must work on a copy.
    auto refuse = [&](std::string_view word, const char* fault) {
        why = {std::string(word), fault};
        return false;
    };
    for (;;) {
        const Word w = r.next();
        switch (w.kind) {
            case Word::Kind::End:
                if (until_end) return refuse("<SETUP", "the setup section does not end with <END");
                return true;
            case Word::Kind::OpenQuote:
                return refuse(w.text, "a quoted text is not closed");
            case Word::Kind::Command: {
                const std::string_view c = w.text.substr(1);
                // Without `until_end` this test fails, and "<END" falls through the chain to be
                // refused as an unknown command.
                if (same_name(c, "END") && until_end) return true;
                if (same_name(c, "QuoteMbrNames"))
                    setup.quote_names = true;
                else if (same_name(c, "NODATA"))
                    setup.no_data = true;
                else if (same_name(c, "SORTROWS"))
                    setup.sort_rows = true;
                else if (same_name(c, "ACCON"))
                    setup.accumulate = true;
                else if (same_name(c, "SYM"))
                    setup.symmetric = true;
                else
                    return refuse(w.text, "unknown setup command");
                break;
            }
            case Word::Kind::Open: {
                const Word name = r.next();
                // End carries no text, so the opening brace is named in the refusal instead. A
                // quoted option name is refused as well.
                if (name.kind != Word::Kind::Bare)
                    return refuse(name.kind == Word::Kind::End ? "{" : name.text, "unknown setup option");
                const std::string_view n = name.text;
                if (same_name(n, "IndentGen") || same_name(n, "deci")) {
                    const Word arg = r.next();
                    int v = 0;
                    // Shared by both numeric options: "{ deci 2 }" arrives as Open, Bare "deci",
                    // Bare "2" and Close, and the range is checked per option afterwards.
                    if (arg.kind != Word::Kind::Bare || !read_int(arg.text, v))
                        return refuse(n, "a whole number must follow");
                    if (same_name(n, "deci")) {
                        if (v < 0 || v > 20) return refuse(arg.text, "decimals from 0 to 20");
                        setup.decimals = v;
                    } else {
                        if (v < -50 || v > 50) return refuse(arg.text, "indentation from -50 to 50");
                        setup.indent = v;
                    }
                } else if (same_name(n, "unders")) {
                    const Word arg = r.next();
                    if (arg.kind == Word::Kind::OpenQuote)
                        return refuse(arg.text, "a quoted text is not closed");
                    // A quoted argument can hold what a bare word cannot, such as a blank: {
                    // unders " " }.
                    if (arg.kind != Word::Kind::Quoted && arg.kind != Word::Kind::Bare)
                        return refuse(n, "the character in place of underscores must follow");
                    setup.underscores = std::string(arg.text);
                } else if (same_name(n, "Tabdelimit")) {
                    // Every answer is tab-delimited.
                } else if (same_name(n, "OUTALTNAMES")) {
                    setup.alias_names = true;
                } else if (same_name(n, "SUPZERO")) {
                    setup.suppress_zero = true;
                } else if (same_name(n, "SUPMISSING")) {
                    setup.suppress_missing = true;
                } else {
                    return refuse(n, "unknown setup option");
                }
                // One check closes every option, so surplus words are refused here: in "{ SUPZERO
                // 1 }" the "1" stands where the brace must be.
                if (r.next().kind != Word::Kind::Close)
                    return refuse(n, "the option's closing brace is missing");
                break;
            }
            // Reached by a closing brace without an opening one, and by quoted or bare words
            // outside braces.
            default:
                return refuse(w.text, "unknown setup word");
        }
    }
}

// A name at `at`: a double-quoted text or a bare word. Empty when none.
std::string_view name_at(std::string_view s, std::size_t& at, bool& open_quote) {
    while (at < s.size() && s[at] == ' ') ++at;
    if (at >= s.size()) return {};
    if (s[at] == '"') {
        const std::size_t close = s.find('"', at + 1);
        // The empty result alone could also mean that no name is there, so the flag tells the
        // caller which case it is.
        if (close == std::string_view::npos) {
            open_quote = true;
            return {};
        }
        const std::string_view t = s.substr(at + 1, close - at - 1);
        at = close + 1;
        return t;
    }
    const std::size_t from = at;
    while (at < s.size() && !is_space(s[at])) ++at;
    return s.substr(from, at - from);
}

// The names of a "<ROW(" list: separated by commas outside double quotes,
// blanks around them dropped.
bool row_names(std::string_view list, std::vector<std::string>& out) {
    // Example: the list Jan, "New York, NY" ,Feb gives three names. The comma inside the quotes is
    // kept, and the blanks around the quoted name are dropped.
    std::string name;
    bool quoted = false;
    bool had_quotes = false;
    auto flush = [&] {
        std::size_t a = 0, b = name.size();
        // Blanks inside quotes belong to the name, so trimming applies to bare names alone.
        if (!had_quotes) {
            while (a < b && is_space(name[a])) ++a;
            while (b > a && is_space(name[b - 1])) --b;
        }
        // Empty entries vanish: "a,,b" gives two names and an empty list gives none.
        if (b > a) out.push_back(name.substr(a, b - a));
        name.clear();
        had_quotes = false;
    };
    for (char c : list) {
        if (c == '"') {
            quoted = !quoted;
            had_quotes = true;
            if (quoted) name.clear();  // blanks before the quote are no part of the name
        } else if (c == ',' && !quoted) {
            flush();
        } else if (quoted || !had_quotes) {
            name.push_back(c);
        }
    }
    if (quoted) return false;
    // The last name has no comma behind it to trigger the flush.
    flush();
    return true;
}

// The currency marker: the byte 0xB3 alone or as UTF-8 (C2 B3).
std::size_t currency_marker(std::string_view s, std::size_t at) {
    // The result is the marker's length in bytes, 0 for none, so callers use it both as a test and
    // as an offset.
    if (at < s.size() && static_cast<unsigned char>(s[at]) == 0xB3) return 1;
    if (at + 1 < s.size() && static_cast<unsigned char>(s[at]) == 0xC2 &&
        static_cast<unsigned char>(s[at + 1]) == 0xB3)
        return 2;
    return 0;
}

// The commands behind "<END": currency, "<ROW(" and "<Zoomout". Leaves
// `at` where the sheet text begins.
bool read_commands(std::string_view s, std::size_t& at, TemplateScript& out, TemplateRefusal& why) {
    for (;;) {
        // Commands may stand on lines of their own; the sheet text begins
        // after the blanks of its first line.
        while (at < s.size() && s[at] == ' ') ++at;
        // Looks ahead across line ends and tabs without moving `at`. If no "<" follows, those
        // characters remain in the sheet text, where they separate rows and cells.
        std::size_t next = at;
        while (next < s.size() && is_space(s[next])) ++next;
        if (next >= s.size() || s[next] != '<') return true;
        const std::size_t blanks_end = at;
        at = next;
        std::size_t word_end = at + 1;
        const std::size_t marker = currency_marker(s, word_end);
        word_end += marker;
        while (word_end < s.size() && is_ascii_letter(s[word_end])) ++word_end;
        // The word starts behind "<" and the marker: with the two-byte marker that is at + 3,
        // without a marker at + 1.
        const std::string_view word = s.substr(at + 1 + marker, word_end - at - 1 - marker);
        bool open_quote = false;
        // With the marker the colon is optional; the spelling NCurrency counts as a command only
        // when a colon follows directly.
        if ((marker != 0 && same_name(word, "Currency")) ||
            (marker == 0 && same_name(word, "NCurrency") && word_end < s.size() && s[word_end] == ':')) {
            std::size_t p = word_end;
            if (p < s.size() && s[p] == ':') ++p;
            const std::string_view name = name_at(s, p, open_quote);
            if (open_quote) {
                why = {"\"", "a quoted text is not closed"};
                return false;
            }
            // The whole command is stored, from its "<" to the end of the name. The name is read
            // just to find where the command ends.
            out.currency.push_back(std::string(s.substr(at, p - at)));
            (void)name;
            at = p;
        } else if (marker == 0 && same_name(word, "ROW") && word_end < s.size() && s[word_end] == '(') {
            // The closing parenthesis outside double quotes.
            std::size_t p = word_end + 1;
            bool quoted = false;
            // Steps over parentheses inside quotes, so a member such as "Sales (net)" does not end
            // the list early.
            while (p < s.size() && (quoted || s[p] != ')')) {
                if (s[p] == '"') quoted = !quoted;
                ++p;
            }
            if (p >= s.size()) {
                why = {"<ROW(", "the member list has no closing parenthesis"};
                return false;
            }
            std::vector<std::string> names;
            if (!row_names(s.substr(word_end + 1, p - word_end - 1), names)) {
                why = {"\"", "a quoted text is not closed"};
                return false;
            }
            // The list is created even when it gets no names, so "<ROW()" can be told from a
            // script without the command. Repeated commands append to the same list.
            if (!out.row) out.row.emplace();
            out.row->insert(out.row->end(), names.begin(), names.end());
            at = p + 1;
        } else if (marker == 0 && same_name(word, "Zoomout")) {
            std::size_t p = word_end;
            const std::string_view name = name_at(s, p, open_quote);
            if (open_quote || name.empty()) {
                why = {"<Zoomout", open_quote ? "a quoted text is not closed" : "a member must follow"};
                return false;
            }
            out.zoom_outs.emplace_back(name);
            at = p;
        } else {
            // Goes back to before the tabs and line ends that were looked across. Dropping them
            // would shift the cells and rows of the sheet.
            at = blanks_end;  // a zoom word or a data report's command: the sheet text begins
            return true;
        }
    }
}

// The word is passed with its "<". None means that it is no zoom word, which read_cell turns into
// a refusal.
ZoomWord zoom_word(std::string_view w) {
    if (same_name(w, "<ZOOMIN")) return ZoomWord::In;
    if (same_name(w, "<IZOOMIN")) return ZoomWord::InclusiveIn;
    if (same_name(w, "<ZOOMIND")) return ZoomWord::Descendants;
    if (same_name(w, "<IZOOMIND")) return ZoomWord::InclusiveDescendants;
    if (same_name(w, "<DIMBOTTOM")) return ZoomWord::Bottom;
    return ZoomWord::None;
}

// Spaces alone are trimmed; read_line has already split the line at its tabs.
std::string_view trim_blanks(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

bool read_cell(std::string_view text, TemplateCell& cell, TemplateRefusal& why) {
    std::string_view t = trim_blanks(text);
    // Zoom words before the cell's member.
    while (!t.empty() && t.front() == '<') {
        // Starting at 1 steps over the "<". A quote also ends the word, so a quoted member may
        // follow with no blank between.
        std::size_t end = 1;
        while (end < t.size() && t[end] != ' ' && t[end] != '"') ++end;
        const ZoomWord z = zoom_word(t.substr(0, end));
        if (z == ZoomWord::None) {
            why = {std::string(t.substr(0, end)), "unknown command in the sheet"};
            return false;
        }
        // Several zoom words may stand in a row; the last one read is kept.
        cell.zoom = z;
        t = trim_blanks(t.substr(end));
    }
    if (t.empty()) {
        cell.kind = TemplateCell::Kind::Empty;
    } else if (t.front() == '"') {
        const std::size_t close = t.find('"', 1);
        if (close == std::string_view::npos) {
            why = {std::string(t), "a quoted name is not closed"};
            return false;
        }
        cell.kind = TemplateCell::Kind::Name;
        cell.text = std::string(t.substr(1, close - 1));
    } else if (starts_name(t.front())) {
        cell.kind = TemplateCell::Kind::Name;
        // A cell ends at a tab, so a bare name may hold blanks: New York is one name.
        cell.text = std::string(t);
    } else {
        cell.kind = TemplateCell::Kind::Data;
        cell.text = std::string(t);
        char* end = nullptr;
        const double v = std::strtod(cell.text.c_str(), &end);
        // The value is set only if the number takes up the whole text. "12.5" gets one; "12abc"
        // and "#Missing" stay Data with their text alone.
        if (end == cell.text.c_str() + cell.text.size()) cell.value = v;
    }
    if (cell.zoom != ZoomWord::None && cell.kind != TemplateCell::Kind::Name) {
        // An empty cell has no text to name in the refusal, so a general word stands in for it.
        why = {cell.text.empty() ? std::string("<ZOOM") : cell.text,
               "a zoom command must stand before a member"};
        return false;
    }
    return true;
}

// One line of the sheet: " !" before its end dropped, cells at tabs.
bool read_line(std::string_view line, std::vector<TemplateCell>& cells, TemplateRefusal& why) {
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    // The mark must stand alone or behind a blank or tab, so a name such as "Total!" keeps its
    // last character.
    if (!line.empty() && line.back() == '!' &&
        (line.size() == 1 || line[line.size() - 2] == ' ' || line[line.size() - 2] == '\t')) {
        line.remove_suffix(1);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    }
    // An empty line still gives one Empty cell, so it keeps its row in the sheet. "A", tab, tab,
    // "B" gives three cells with an Empty one in the middle.
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        const std::string_view text =
            line.substr(at, tab == std::string_view::npos ? line.size() - at : tab - at);
        TemplateCell cell;
        if (!read_cell(text, cell, why)) return false;
        cells.push_back(std::move(cell));
        if (tab == std::string_view::npos) break;
        at = tab + 1;
    }
    // The tab that ends a line's last cell leaves no cell behind it.
    if (cells.size() > 1 && cells.back().kind == TemplateCell::Kind::Empty && !line.empty() &&
        line.back() == '\t')
        cells.pop_back();
    return true;
}

// The line of the text that begins at `from`: its end and where the next begins.
std::pair<std::size_t, std::size_t> line_end(std::string_view s, std::size_t from) {
    std::size_t end = from;
    while (end < s.size() && !is_line_end(s[end])) ++end;
    std::size_t next = end;
    // CR LF counts as one line end. For "ab\r\ncd" from 0 the result is {2, 4}. At the end of the
    // text both numbers equal its size, which ends the caller's loop.
    if (next < s.size()) next += (s[next] == '\r' && next + 1 < s.size() && s[next + 1] == '\n') ? 2 : 1;
    return {end, next};
}

// Text without words passes and changes nothing. On false, `setup` may already hold the words read
// before the refused one.
bool only_setup_words(std::string_view text, TemplateSetup& setup, TemplateRefusal& why) {
    WordReader r(text);
    return read_setup_words(r, setup, false, why);
}

}  // namespace

bool is_template_report(std::string_view script) {
    std::size_t at = 0;
    while (at < script.size() && is_space(script[at])) ++at;
    if (script.size() - at < 6 || !same_name(script.substr(at, 6), "<SETUP")) return false;
    // The word must end here, so "<SETUPX" is not taken. A brace or "<" may follow directly,
    // because the word reader starts right behind these six characters.
    return script.size() - at == 6 || is_space(script[at + 6]) || script[at + 6] == '{' ||
           script[at + 6] == '<';
}

bool read_template_script(std::string_view script, TemplateScript& out, TemplateRefusal& why) {
    // Clears what an earlier call left in `out`. After a refusal `out` may be partly filled; `why`
    // is written only when the result is false.
    out = TemplateScript{};
    if (!is_template_report(script)) {
        why = {"", "the script does not begin with <SETUP"};
        return false;
    }
    // The check above proved that a non-blank character exists, so the search cannot fail. The 6
    // is the length of "<SETUP".
    const std::size_t setup_at = script.find_first_not_of(" \t\r\n") + 6;
    WordReader setup(script.substr(setup_at));
    if (!read_setup_words(setup, out.setup, true, why)) return false;
    // The reader counted from `setup_at`, so its position is turned back into an offset in the
    // script.
    std::size_t at = setup_at + setup.position();
    if (!read_commands(script, at, out, why)) return false;

    // The final "0", a word of its own.
    std::size_t end = script.size();
    while (end > at && is_space(script[end - 1])) --end;
    // The "0" must have white space before it or be all that is left, so a sheet that ends in the
    // value 10 does not pass for a finished script.
    if (end == at || script[end - 1] != '0' || (end - 1 > at && !is_space(script[end - 2]))) {
        why = {"", "the script does not end with 0"};
        return false;
    }
    std::size_t body_end = end - 1;
    // Setup words before the "0": on its line, and on whole lines above it
    // that hold setup words alone.
    std::size_t line_start = body_end;
    while (line_start > at && !is_line_end(script[line_start - 1])) --line_start;
    // Starts from the setup section's settings, so words before the "0" add to them or replace
    // them.
    TemplateSetup trailer = out.setup;
    // What shares the line with the "0" must be setup words. Here a failure refuses the script,
    // unlike on the lines above, where it just marks the end of the sheet.
    if (!only_setup_words(script.substr(line_start, body_end - line_start), trailer, why)) return false;
    body_end = line_start;
    // Walks upward a line at a time. `body_end` is always just behind a line end here, so the
    // character before it can be stepped over.
    while (body_end > at) {
        std::size_t prev = body_end - 1;  // the line end before body_end
        if (prev > at && script[prev] == '\n' && script[prev - 1] == '\r') --prev;
        std::size_t from = prev;
        while (from > at && !is_line_end(script[from - 1])) --from;
        const std::string_view line = script.substr(from, prev - from);
        // A blank line holds no words and would pass as setup words; stopping here keeps it, and
        // everything above it, in the sheet.
        if (line.find_first_not_of(" \t") == std::string_view::npos) break;
        // Tried on a copy, because a line of sheet text can change settings before its first
        // unknown word. Its refusal is dropped, since such a line is no error.
        TemplateSetup more = trailer;
        TemplateRefusal ignored;
        if (!only_setup_words(line, more, ignored)) break;
        trailer = more;
        body_end = from;
    }
    out.setup = trailer;
    // With the tail Jan 1, { deci 2 }, 0 on three lines, the body ends behind the line end of Jan
    // 1, and the decimals are already in the setup.
    out.body = std::string(script.substr(at, body_end - at));
    out.data_report = is_data_report(out.body);
    // The body of a data report is handed on as text, and `rows` stays empty.
    if (out.data_report) return true;

    std::uint64_t widest = 0;
    for (std::size_t p = 0; p < out.body.size();) {
        // The views point into `out.body`, which must not change during the loop; the cells copy
        // their text out of it.
        const auto [e, next] = line_end(out.body, p);
        const std::string_view line = std::string_view(out.body).substr(p, e - p);
        // The grid the sheet makes is checked before its cells are read.
        widest = std::max<std::uint64_t>(widest, std::count(line.begin(), line.end(), '\t') + 1);
        // The grid is as wide as its widest line so far: lines of 1, 3 and 2 cells make 3 x 3 = 9
        // at the third. Tabs plus one is an upper bound, as a tab at the end of a line may leave
        // no cell.
        if (widest * (out.rows.size() + 1) > kMaxSheetCells) {
            why = {"", "the sheet holds more cells than a template may"};
            return false;
        }
        std::vector<TemplateCell> cells;
        if (!read_line(line, cells, why)) return false;
        out.rows.push_back(std::move(cells));
        p = next;
    }
    return true;
}

}  // namespace cvn::testserver
