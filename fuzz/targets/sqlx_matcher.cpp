// The SQL drill-down's rule matcher and clause templates on arbitrary
// member names, patterns and templates: "member\npattern\ntemplate".
// Checks that short inputs match as the plain recursion does, and that,
// for the dialect of every driver the generator knows and of one it does
// not, every captured value and hold text either is refused or enters the
// clause wholly inside the span it begins in, in the form that span takes,
// and leaves the engine's reading of the template's own text as a plain
// name in its place would; and that the same holds when such a clause,
// edited by hand, is placed again for another engine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clause_text.hpp"
#include "matcher.hpp"
#include "cvn/sqlx/reference_matcher.hpp"

namespace {

using cvn::sqlx::ClauseText;
using cvn::sqlx::QuoteContext;
using cvn::sqlx::SqlReader;
using cvn::sqlx::SqlReadings;

constexpr const char* kDrivers[] = {"LIBSQLITE3ODBC.SO", "LIBMYODBC8W.SO", "PSQLODBCW.SO", "SQLSRV32.DLL",
                                    "CVOR8"};

// Quotes of kind q appear only in runs of even length (doubled).
bool doubled_only(std::string_view s, char q) {
    std::size_t run = 0;
    for (char c : s) {
        if (c == q) {
            ++run;
            continue;
        }
        if (run % 2 != 0) return false;
        run = 0;
    }
    return run % 2 == 0;
}

// What each reading makes of each character of text that lies outside the
// given spans (the template's own text): its context and whether the
// reading was lost by then.
std::vector<std::pair<QuoteContext, bool>> template_reading(
    const cvn::sqlx::SqlDialect& dialect, std::string_view text,
    const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    SqlReadings readings(dialect);
    std::vector<std::pair<QuoteContext, bool>> out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (next < spans.size() && i >= spans[next].first + spans[next].second) ++next;
        if (next == spans.size() || i < spans[next].first)
            for (const SqlReader& r : readings.readers()) out.emplace_back(r.context(), r.unsure());
        readings.feed(text[i]);
    }
    for (const SqlReader& r : readings.readers()) out.emplace_back(r.context(), r.unsure());
    return out;
}

std::size_t places_of(const ClauseText& text) {
    std::size_t places = 0;
    for (const ClauseText::Piece& p : text.pieces()) places += p.kind == ClauseText::Piece::Literal ? 0 : 1;
    return places;
}

void check_rendered(const cvn::sqlx::SqlDialect& dialect, const ClauseText::Rendered& out, std::size_t places,
                    const std::optional<std::string>& refused);

void check_dialect(const char* driver, const std::string& tmpl, const std::vector<std::string>& values,
                   const std::string& hold) {
    const cvn::sqlx::SqlDialect dialect = cvn::sqlx::SqlDialectOfDriver(driver);
    ClauseText text(dialect);
    text.expand(tmpl, values);
    std::optional<std::string> refused;
    const ClauseText::Rendered out = text.render_marked(hold, &refused);
    check_rendered(dialect, out, places_of(text), refused);
}

// A where text placed for SQLite, edited by hand (a character put in and
// one taken out where the input says), then placed again for another
// engine: the edited text stands as typed, and the values the edit left
// alone are placed as safely as on first generation.
void check_edit(const std::string& tmpl, const std::vector<std::string>& values, const std::string& hold,
                std::size_t where) {
    ClauseText text(cvn::sqlx::SqlDialectOfDriver("LIBSQLITE3ODBC.SO"));
    text.expand(tmpl, values);
    text.resolve_hold(hold);
    cvn::sqlx::PlacedClause placed;
    placed.render(text, "", nullptr);
    std::string edited = placed.text();
    edited.insert(where % (edited.size() + 1), 1, 'Z');
    edited.erase((where / 7) % edited.size(), 1);
    placed.edit(edited);
    if (placed.text() != edited) std::abort();
    std::size_t end = 0;
    for (const auto& [offset, length] : placed.rendered().values) {
        if (offset < end || offset + length > edited.size()) std::abort();
        end = offset + length;
    }
    // MySQL escapes with a backslash where SQLite does not; the unknown
    // engine follows every reading.
    for (const char* driver : {"LIBMYODBC8W.SO", "CVOR8"}) {
        const cvn::sqlx::SqlDialect dialect = cvn::sqlx::SqlDialectOfDriver(driver);
        std::optional<std::string> refused;
        placed.render_for(dialect, "", &refused);
        check_rendered(dialect, placed.rendered(), places_of(placed.clause()), refused);
    }
}

void check_rendered(const cvn::sqlx::SqlDialect& dialect, const ClauseText::Rendered& out, std::size_t places,
                    const std::optional<std::string>& refused) {
    // Every value is placed or the statement refused.
    if (refused.has_value() != (out.values.size() < places)) std::abort();

    // Each placed value lies wholly in the span it begins in.
    SqlReadings readings(dialect);
    std::size_t at = 0;
    for (const auto& [offset, length] : out.values) {
        readings.feed(std::string_view(out.text).substr(at, offset - at));
        const std::optional<QuoteContext> begin = readings.agreed();
        if (!begin) std::abort();
        const std::string_view v = std::string_view(out.text).substr(offset, length);
        readings.feed(v);
        if (readings.agreed() != begin) std::abort();
        at = offset + length;
        switch (*begin) {
            case QuoteContext::Single:
                if (!doubled_only(v, '\'')) std::abort();
                break;
            case QuoteContext::None: {
                const std::string_view token = !v.empty() && v.front() == ' ' ? v.substr(1) : v;
                if (!cvn::sqlx::is_plain_number(token) && !cvn::sqlx::is_plain_identifier(token))
                    std::abort();
                break;
            }
            case QuoteContext::Backtick:
            case QuoteContext::Bracket:
                if (!cvn::sqlx::is_plain_name(v)) std::abort();
                break;
            default:
                break;
        }
    }

    // A statement with a value refused never runs, and the values around
    // the one left out may meet in its place: its reading is not compared.
    if (refused.has_value()) return;

    // The template's own text reads as it would with a plain name in each
    // value's place (nothing in an empty one's).
    std::string plain;
    std::vector<std::pair<std::size_t, std::size_t>> plain_spans;
    at = 0;
    for (const auto& [offset, length] : out.values) {
        plain.append(out.text, at, offset - at);
        // An empty value (a hold text with nothing held) brings nothing of a
        // member: what the text around it then reads is the template's own.
        const std::size_t stand_in = length == 0 ? 0 : 1;
        plain_spans.emplace_back(plain.size(), stand_in);
        plain.append(stand_in, 'a');
        at = offset + length;
    }
    plain.append(out.text, at);
    if (template_reading(dialect, out.text, out.values) != template_reading(dialect, plain, plain_spans))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t a = in.find('\n');
    const std::size_t b = a == std::string_view::npos ? std::string_view::npos : in.find('\n', a + 1);
    const std::string member(in.substr(0, a));
    const std::string pattern(a == std::string_view::npos ? std::string_view() : in.substr(a + 1, b - a - 1));
    const std::string tmpl(b == std::string_view::npos ? std::string_view() : in.substr(b + 1));

    cvn::sqlx::Captures captures;
    std::string hold = "H";
    const int matched = cvn::sqlx::MatchRule(member, pattern, captures, hold);
    if (member.size() <= 12 && pattern.size() <= 12) {
        cvn::sqlx::Captures ref_captures;
        std::string ref_hold = "H";
        if (cvn::sqlx::reference::match_rule(member, pattern, ref_captures, ref_hold) != matched ||
            ref_captures != captures || ref_hold != hold)
            std::abort();
    }
    if (matched == 0 && hold != "H") std::abort();

    // The member itself stands for a value when the pattern captured
    // nothing, so that every template meets a hostile name.
    std::vector<std::string> values = cvn::sqlx::captured_values(captures);
    if (values.empty()) values.push_back(member);
    if (tmpl.size() <= 1024) {
        for (const char* driver : kDrivers) check_dialect(driver, tmpl, values, hold);
        check_edit(tmpl, values, hold, member.size() * 31 + pattern.size());
    }
    return 0;
}
