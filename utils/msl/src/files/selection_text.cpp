// Selection texts: the member text of a report script and the
// member set of a calculation script, built condition by condition from a
// dimension's rules.
#include "selection_text.hpp"

#include "condition_item.hpp"
#include "condition_list.hpp"
#include "dim_info.hpp"
#include "msl_app.hpp"

namespace cvn::msl {

namespace {

// Builds report and calculation texts from a dimension's conditions. MakeReportSpec and
// MakeCalcScript walk the heads, write each head in the form its rule type calls for, and let
// sub_items append the chain behind it through ReportText or CalcText. Three strings travel along:
// d, the dimension name, h, the head's text, and n, the anchor that narrows sub-items and is empty
// when there is none. The words come from one TextWords, and the result is collected locally and
// appended to the caller's string only on success.
constexpr std::string_view kCrlf = "\r\n";
constexpr char kQuote = '"';

// quote text quote
void quoted(std::string& out, std::string_view text) {
    out += kQuote;
    out += text;
    out += kQuote;
}

// "(" quote a quote "," quote b quote ")"
void two_args(std::string& out, std::string_view a, std::string_view b) {
    // Nothing is escaped here; the arguments go in as they come, so any doubling has to be done
    // before the call.
    out += '(';
    quoted(out, a);
    out += ',';
    quoted(out, b);
    out += ')';
}

void repeat(std::string& out, char c, std::uint32_t times) {
    // A count from a file or a caller is not trusted to be small.
    constexpr std::uint32_t kMostRepeats = 1000;
    // 5000 parentheses become 1000. Opening and closing counts are capped alike, so an item with
    // equal counts stays balanced.
    out.append(times < kMostRepeats ? times : kMostRepeats, c);
}

const char* report_relation(std::uint32_t value) {
    switch (value) {
        case MSL_REL_CHILDREN:
            return "CHILD";
        case MSL_REL_MEMBER_AND_CHILDREN:
            return "ICHILD";
        case MSL_REL_DESCENDANTS:
            return "DESC";
        case MSL_REL_MEMBER_AND_DESCENDANTS:
            return "IDESC";
        default:
            // An unlisted value gives an empty string and not a null pointer, because the callers
            // append the result directly.
            return "";
    }
}

const char* calc_relation(std::uint32_t value) {
    switch (value) {
        case MSL_REL_CHILDREN:
            return "CHILDREN";
        case MSL_REL_MEMBER_AND_CHILDREN:
            return "ICHILDREN";
        case MSL_REL_DESCENDANTS:
            return "DESCENDANTS";
        case MSL_REL_MEMBER_AND_DESCENDANTS:
            return "IDESCENDANTS";
        default:
            return "";
    }
}

// The generation, level and attribute forms: the set, narrowed to the
// anchor and its descendants when there is one.
void set_text(std::string& out, std::string_view not_word, std::string_view function, std::string_view d,
              std::string_view p, std::string_view n, std::string_view descendants) {
    // With d "Year", p "2" and no anchor the report form is <GEN("Year","2") after a space. With
    // anchor "Qtr1" it is (<GEN("Year","2") AND <IDESC("Qtr1")), where the outer pair keeps the
    // AND together when a connector follows.
    out += n.empty() ? " " : " (";
    out += not_word;
    out += function;
    two_args(out, d, p);
    if (!n.empty()) {
        out += " AND ";
        out += descendants;
        out += '(';
        quoted(out, n);
        out += "))";
    }
}

// The chain of sub-items after the head: connectors, parentheses and each
// sub-item's text in the form `text_of` gives.
template <class TextOf>
void sub_items(std::string& out, const CConditionItem& head, const TextWords& words, TextOf text_of) {
    // Starts behind the head, whose own link and parentheses are not written. Each connector
    // belongs to the item after it; a link code other than AND or OR writes none.
    for (const CConditionItem* item = head.next(); item != nullptr; item = item->next()) {
        if (item->link == MSL_LINK_AND)
            out += words.and_word;
        else if (item->link == MSL_LINK_OR)
            out += words.or_word;
        repeat(out, '(', item->open_parens);
        out += text_of(*item);
        repeat(out, ')', item->close_parens);
    }
}

}  // namespace

TextWords TextWords::load() {
    TextWords w;
    // The flags record whether the table has the word at all, so that the spec builders can refuse
    // to work without their connectors.
    w.has_or = has_string(kStrOr);
    w.has_and = has_string(kStrAnd);
    w.has_not = has_string(kStrNot);
    w.or_word = load_string(kStrOr);
    w.and_word = load_string(kStrAnd);
    w.not_word = load_string(kStrNot);
    w.escaped = load_string(kStrEscaped);
    return w;
}

std::string EscapeBackslashes(std::string_view text, std::string_view set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Escaping is not repeatable: with a backslash in the set, a\b becomes a\\b, and a second
        // pass would make four of them. Each name must pass through here once.
        out += c;
        if (set.find(c) != std::string_view::npos) out += c;
    }
    return out;
}

// Reads the string table on each call; code that already holds a TextWords can pass its `escaped`
// to the other overload.
std::string EscapeBackslashes(std::string_view text) {
    return EscapeBackslashes(text, load_string(kStrEscaped));
}

// Expects d, h and n already escaped, as MakeReportSpec passes them; only the item's own text is
// escaped here.
std::string CConditionItem::ReportText(const TextWords& words, std::string_view d, std::string_view h,
                                       std::string_view n) const {
    if (!words.has_not) return {};
    const std::string_view not_word = not_flag != 0 ? std::string_view(words.not_word) : std::string_view();
    const std::string p = EscapeBackslashes(text, words.escaped);
    std::string out;
    switch (rule_type) {
        case MSL_RULE_GENERATION:
            set_text(out, not_word, "<GEN", d, p, n, "<IDESC");
            break;
        case MSL_RULE_LEVEL:
            set_text(out, not_word, "<LEV", d, p, n, "<IDESC");
            break;
        case MSL_RULE_ATTRIBUTE:
            set_text(out, not_word, "<UDA", d, p, n, "<IDESC");
            break;
        // Names the anchor n and not the item's own text. For a relationship head MakeReportSpec
        // passes the head's text as n, so children of "East" come out as <CHILD("East").
        case MSL_RULE_RELATIONSHIP:
            out += not_word;
            out += " <";
            out += report_relation(value ? value->value : 0);
            out += '(';
            quoted(out, n);
            out += ')';
            break;
        case MSL_RULE_PATTERN: {
            // A negated pattern inside an anchor stays inside the anchor.
            const bool narrowed = !n.empty() && not_flag != 0;
            // The opening parenthesis depends on the same flag as the closing one below; both have
            // to change together.
            out += narrowed ? " (" : " ";
            out += not_word;
            out += " <MATCH";
            two_args(out, h, p);
            if (narrowed) {
                out += " AND <IDESC(";
                quoted(out, n);
                out += "))";
            }
            break;
        }
        default:
            break;
    }
    return out;
}

std::string CConditionItem::CalcText(const TextWords&, std::string_view d, std::string_view h,
                                     std::string_view n) const {
    std::string out;
    switch (rule_type) {
        case MSL_RULE_GENERATION:
            // The NOT slot is left empty, so set_text gives (@GENMBRS("Year","2") AND
            // @IDESCENDANTS("Qtr1")) for an anchor "Qtr1".
            set_text(out, {}, "@GENMBRS", d, text, n, "@IDESCENDANTS");
            break;
        case MSL_RULE_LEVEL:
            set_text(out, {}, "@LEVMBRS", d, text, n, "@IDESCENDANTS");
            break;
        case MSL_RULE_ATTRIBUTE:
            set_text(out, {}, "@UDA", d, text, n, "@IDESCENDANTS");
            break;
        // Unlike the report form, this names the item's own text, so it does not depend on an
        // anchor; MakeCalcScript gives relationship heads none.
        case MSL_RULE_RELATIONSHIP:
            out += " @";
            out += calc_relation(value ? value->value : 0);
            out += '(';
            quoted(out, text);
            out += ')';
            break;
        case MSL_RULE_PATTERN:
            out += " @MATCH";
            two_args(out, h, text);
            break;
        default:
            break;
    }
    return out;
}

// Repeats the head's text for each sub-item: "Q-T-D" with "Jan" and "Feb" gives "Q-T-D"("Jan")
// and, on the next line, "Q-T-D"("Feb"). Without sub-items it is the quoted head alone.
std::string CConditionItem::DtsReportText() const {
    std::string out;
    quoted(out, text);
    for (const CConditionItem* item = next(); item != nullptr; item = item->next()) {
        out += '(';
        quoted(out, item->text);
        out += ')';
        // The last sub-item gets no line break, since MakeReportSpec ends every condition with
        // one.
        if (item->next() != nullptr) {
            out += kCrlf;
            quoted(out, text);
        }
    }
    return out;
}

Status CConditionList::MakeReportSpec(const CDimInfo& dim, std::string& out) const {
    return MakeReportSpec(dim, out, TextWords::load());
}

Status CConditionList::MakeReportSpec(const CDimInfo& dim, std::string& out, const TextWords& words) const {
    // Checked before anything is built, and even if no condition has sub-items; on failure `out`
    // is left as it was.
    if (!words.has_and || !words.has_or) return Status(MSL_FAILURE);
    const std::string d = EscapeBackslashes(dim.name, words.escaped);
    std::string text;
    // Switched off again after the conditions under the same test, so the setting does not reach
    // text that follows this spec.
    if (dim.suppress_shared != 0) {
        text += "<SUPSHARE";
        text += kCrlf;
    }
    if (dim.use_aliases != 0) {
        text += "{OUTALTNAMES}";
        text += kCrlf;
        text += "<OUTALT";
        text += kCrlf;
        text += "<outaltselect ";
        quoted(text, dim.alias_table);
    } else {
        text += "{OUTMBRNAMES}";
    }
    text += kCrlf;

    for (const auto& entry : heads_) {
        if (!entry) continue;
        const CConditionItem& head = *entry;
        const std::string h = EscapeBackslashes(head.text, words.escaped);
        // Has to be tested first: a head of this type with sub-items would otherwise end up in the
        // <Link( form.
        if (head.rule_type == MSL_RULE_DTS) {
            text += head.DtsReportText();
        } else if (head.next() == nullptr && head.rule_type == MSL_RULE_RELATIONSHIP) {
            text += "<Link(";
            text += head.ReportText(words, d, h, h);
            text += ')';
        } else if (head.next() == nullptr) {
            quoted(text, h);
        } else {
            text += "<Link(";
            std::string n;
            // A member head is not written itself: it becomes the anchor, and sub-items bring it
            // in. "Qtr1" with a level "0" sub-item gives (<LEV("Year","0") AND <IDESC("Qtr1"))
            // inside <Link( ).
            if (head.rule_type == MSL_RULE_MEMBER) {
                n = h;
            } else if (head.rule_type == MSL_RULE_RELATIONSHIP) {
                n = h;
                text += head.ReportText(words, d, h, n);
                text += words.and_word;
            } else {
                text += head.ReportText(words, d, h, n);
                text += words.and_word;
            }
            // Without an anchor the head stands before an AND, so the sub-items are bracketed to
            // make the AND apply to the whole group: <GEN("Year","2") AND ( <LEV("Year","0") OR
            // <LEV("Year","1")).
            const bool owed = n.empty();
            text += owed ? " (" : " ";
            sub_items(text, head, words,
                      [&](const CConditionItem& item) { return item.ReportText(words, d, h, n); });
            if (owed) text += ')';
            text += ')';
        }
        text += kCrlf;
    }

    if (dim.suppress_shared != 0) {
        text += "<SUPSHAREOFF";
        text += kCrlf;
    }
    if (dim.use_aliases != 0) {
        text += "<outaltreset";
        text += kCrlf;
    }
    // Appends, so specs of several dimensions can be gathered in one string.
    out += text;
    return Status();
}

Status CConditionList::MakeCalcScript(const CDimInfo& dim, std::string& out) const {
    return MakeCalcScript(dim, out, TextWords::load());
}

Status CConditionList::MakeCalcScript(const CDimInfo& dim, std::string& out, const TextWords& words) const {
    if (!words.has_and || !words.has_or) return Status(MSL_FAILURE);
    const std::string d = EscapeBackslashes(dim.name, words.escaped);
    std::string text;
    bool first = true;
    bool wrap = false;
    bool written = false;
    for (std::size_t i = 0; i < heads_.size(); ++i) {
        // Skipped entries also leave `first` and `written` alone, so they cause neither a bracket
        // nor a comma.
        if (!heads_[i] || heads_[i]->rule_type == MSL_RULE_DTS) continue;
        const CConditionItem& head = *heads_[i];
        // Opens one bracket around the whole set, at the first condition kept, if any entry
        // follows it. Members A and B give ("A", "B"); a single entry stays bare. The entry that
        // follows may itself be skipped, which still leaves a balanced ("A").
        if (i + 1 < heads_.size() && first) {
            text += '(';
            wrap = true;
            first = false;
        }
        // Two conditions are kept apart by a comma.
        if (written) text += ", ";
        written = true;
        if (head.next() == nullptr) {
            if (head.rule_type == MSL_RULE_MEMBER)
                quoted(text, head.text);
            else
                text += head.CalcText(words, d, {}, {});
            continue;
        }
        const std::string_view h = head.text;
        text += " (";
        // Stays empty unless the head is a member, relationship heads included, so their sub-items
        // are not narrowed but bracketed as a group after the AND.
        std::string_view n;
        if (head.rule_type == MSL_RULE_MEMBER) {
            n = h;
        } else {
            text += head.CalcText(words, d, h, n);
            text += words.and_word;
        }
        const bool owed = n.empty();
        text += owed ? " (" : " ";
        sub_items(text, head, words,
                  [&](const CConditionItem& item) { return item.CalcText(words, d, h, n); });
        if (owed) text += ')';
        text += ')';
    }
    if (wrap) text += ')';
    // When every entry was skipped this appends nothing, and the call still succeeds.
    out += text;
    return Status();
}

}  // namespace cvn::msl
