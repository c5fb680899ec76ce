// The SQL drill-down's rule matcher and clause templates on arbitrary
// member names, patterns and templates: "member\npattern\ntemplate".
// Checks that short inputs match as the plain recursion does, and that,
// for each reading of backslashes a data source may have, every captured
// value and hold text enters the clause as a plain number, a plain
// identifier or wholly inside one quoted span, or is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "clause_text.hpp"
#include "matcher.hpp"
#include "cvn/sqlx/reference_matcher.hpp"

namespace {

using cvn::sqlx::ClauseText;
using cvn::sqlx::LiteralEscape;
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

// The backslashes of s stand only in pairs.
bool backslashes_doubled(std::string_view s) {
    return doubled_only(s, '\\');
}

void check_inserted(std::string_view raw, QuoteContext context, LiteralEscape escape) {
    const std::optional<std::string> quoted = cvn::sqlx::quote_value(raw, context, escape);
    const bool backslash = raw.find('\\') != std::string_view::npos;
    if (!quoted) {
        // Only a backslash bound for a literal of an unknown source is refused.
        if (escape != LiteralEscape::Unknown || !backslash) std::abort();
        return;
    }
    const std::string& v = *quoted;
    // Inside a literal: the quote doubled, and the backslashes too where
    // they escape; none at all where their reading is not known.
    const auto literal_ok = [&](std::string_view body, char quote) {
        if (!doubled_only(body, quote)) return false;
        if (escape == LiteralEscape::Backslash) return backslashes_doubled(body);
        if (escape == LiteralEscape::Unknown) return body.find('\\') == std::string_view::npos;
        return true;
    };
    bool ok = false;
    switch (context) {
        case QuoteContext::Single:
            ok = literal_ok(v, '\'');
            break;
        case QuoteContext::Double:
            ok = literal_ok(v, '"');
            break;
        case QuoteContext::Backtick:
            ok = doubled_only(v, '`');
            break;
        case QuoteContext::Bracket:
            ok = doubled_only(v, ']');
            break;
        case QuoteContext::None:
            ok = cvn::sqlx::is_plain_number(v) || cvn::sqlx::is_plain_identifier(v) ||
                 (v.size() >= 2 && v.front() == '\'' && v.back() == '\'' &&
                  literal_ok(std::string_view(v).substr(1, v.size() - 2), '\''));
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

    for (const LiteralEscape escape :
         {LiteralEscape::Unknown, LiteralEscape::Standard, LiteralEscape::Backslash}) {
        ClauseText text(escape);
        text.expand(tmpl, cvn::sqlx::captured_values(captures));
        // The template's own text keeps its quote state; every value is
        // checked at its place.
        bool refusal = false;
        for (const ClauseText::Piece& p : text.pieces()) {
            if (p.kind == ClauseText::Piece::Literal) continue;
            const std::string_view value =
                p.kind == ClauseText::Piece::Value ? std::string_view(p.text) : hold;
            check_inserted(value, p.context, escape);
            refusal = refusal || p.after_escape ||
                      (escape == LiteralEscape::Unknown && p.after_backslash_literal) ||
                      !cvn::sqlx::quote_value(value, p.context, escape).has_value();
            // A template backslash escapes only where the source escapes.
            if (p.after_escape && escape != LiteralEscape::Backslash) std::abort();
        }
        std::optional<std::string> refused;
        (void)text.render(hold, &refused);
        if (refused.has_value() != refusal) std::abort();
    }
    return 0;
}
