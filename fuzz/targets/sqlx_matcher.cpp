// The SQL drill-down's rule matcher and clause templates on arbitrary
// member names, patterns and templates: "member\npattern\ntemplate".
// Checks that short inputs match as the plain recursion does, and that
// every captured value and hold text enters the clause as a plain number,
// a plain identifier or wholly inside one quoted span.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clause_text.hpp"
#include "matcher.hpp"
#include "cvn/sqlx/reference_matcher.hpp"

namespace {

using cvn::sqlx::ClauseText;
using cvn::sqlx::QuoteContext;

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

void check_inserted(std::string_view raw, QuoteContext context) {
    const std::string v = cvn::sqlx::quote_value(raw, context);
    bool ok = false;
    switch (context) {
        case QuoteContext::Single:
            ok = doubled_only(v, '\'');
            break;
        case QuoteContext::Double:
            ok = doubled_only(v, '"');
            break;
        case QuoteContext::None:
            ok = cvn::sqlx::is_plain_number(v) || cvn::sqlx::is_plain_identifier(v) ||
                 (v.size() >= 2 && v.front() == '\'' && v.back() == '\'' &&
                  doubled_only(std::string_view(v).substr(1, v.size() - 2), '\''));
            break;
    }
    if (!ok) std::abort();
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

    ClauseText text;
    text.expand(tmpl, cvn::sqlx::captured_values(captures));
    // The template's own text keeps its quote state; every value is checked
    // at its place.
    for (const ClauseText::Piece& p : text.pieces()) {
        if (p.kind == ClauseText::Piece::Value) check_inserted(p.text, p.context);
        if (p.kind == ClauseText::Piece::Hold) check_inserted(hold, p.context);
    }
    (void)text.render(hold);
    return 0;
}
