// The outline builder from indented text and the outline dump.
#include "cvn/outline/outline_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "blocks.hpp"
#include "name_hash.hpp"
#include "tree.hpp"

namespace cvn::outline::test {
namespace {

// ---- words ----

struct Line {
    // Count of leading blanks, not yet divided by two; a tab is not counted.
    std::size_t indent = 0;
    std::vector<std::string> words;
};

// Splits one line into its indentation and words. Quotes may open and close inside a word and are
// dropped: two blanks, then a note="x y" # z, gives indent 2 and the words a and note=x y. On
// false, out may already hold the words before the open quote.
bool split_line(std::string_view line, Line& out, std::string& error) {
    out = Line{};
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    out.indent = i;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Backslash n becomes a line break and any other escaped character stands for itself.
            // A backslash at the very end of the line has nothing to escape and is kept, but the
            // quote is then still open and the line fails.
            if (c == '\\' && i + 1 < line.size()) {
                const char e = line[++i];
                word += e == 'n' ? '\n' : e;
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
            continue;
        }
        // Outside quotes this ends the line even in the middle of a word, so a#b gives the word a.
        if (c == '#') break;
        if (c == ' ' || c == '\t') {
            if (in_word) out.words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        // Set before the quote is looked at, so that "" counts as a word although it adds no
        // characters.
        in_word = true;
        if (c == '"') {
            quoted = true;
        } else {
            word += c;
        }
    }
    if (quoted) {
        error = "unterminated quote";
        return false;
    }
    if (in_word) out.words.push_back(word);
    return true;
}

// True only when the whole text is a decimal number that fits 32 bits: an empty text, -1 and 12x
// all fail. The last one still leaves 12 in out, so callers must test the result before using the
// number.
bool number(std::string_view text, std::uint32_t& out) {
    const auto* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && !text.empty();
}

// A word and the number it stands for. The builder looks up by word and the dump by number in the
// same tables, which keeps the two texts in step.
struct Code {
    const char* word;
    std::uint16_t value;
};
constexpr Code kOperators[] = {{"+", 0}, {"-", 1}, {"*", 2}, {"/", 3}, {"%", 4}, {"~", 5}};
constexpr Code kDimTypes[] = {
    {"accounts", 1}, {"time", 2}, {"country", 3}, {"currency-type", 4}, {"currency-partition", 5}};
constexpr Code kStorage[] = {
    {"never-share", 1}, {"label-only", 2}, {"shared", 3}, {"dynamic-store", 4}, {"dynamic-calc", 5}};
constexpr Code kTimeBalance[] = {{"tb-first", 1}, {"tb-last", 2}, {"tb-average", 3}};
constexpr Code kSkip[] = {{"skip-missing", 1}, {"skip-zero", 2}, {"skip-both", 3}};

// Looks a word up exactly, capitals included; out is untouched when nothing matches, so the caller
// can go on to try the next table.
template <std::size_t N>
bool code_of(const Code (&codes)[N], std::string_view word, std::uint16_t& out) {
    for (const Code& c : codes) {
        if (word == c.word) {
            out = c.value;
            return true;
        }
    }
    return false;
}

// The opposite lookup. NULL means the number has no word, and callers then write it as key=N.
template <std::size_t N>
const char* word_of(const Code (&codes)[N], std::uint16_t value) {
    for (const Code& c : codes) {
        if (c.value == value) return c.word;
    }
    return nullptr;
}

// Clears the whole field first, so no old bytes stay behind a shorter text, and copies at most
// width - 1 bytes, so the field ends in a zero byte. A longer text is cut without an error.
void set_field(char* field, std::size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// ---- the builder ----

class Builder {
public:
    Builder(CvnSessionBlock& session, CvnOtlData& outline) : session_(session), outline_(outline) {}

    // Finds a table by its exact name, capitals included. Only tables already counted are seen, so
    // an aliastable line must stand above the first member line that uses its table.
    Status table_index(const std::string& name, std::uint16_t& index) {
        for (std::uint16_t t = 0; t < outline_.alias_table_count; ++t) {
            if (outline_.alias_tables[t] != nullptr && name == outline_.alias_tables[t]) {
                index = t;
                return Status();
            }
        }
        return fail("unknown alias table " + name);
    }

    // Keeps the reason for run, which puts the line number in front. Statuses from allocations or
    // engine calls do not pass through here and leave the reason empty.
    Status fail(const std::string& why) {
        error = why;
        return Status(CVNOTL_NULL_ARG);
    }

    // Replaces a text field, so a word given twice on a line keeps the last value. The field is
    // set to NULL between the free and the copy, so that a failing copy does not leave it pointing
    // at freed memory.
    Status text(const std::string& value, char** field) {
        free_block(session_, *field);
        *field = nullptr;
        return copy_text(session_, value.c_str(), field);
    }

    // One word of a member or dimension line.
    Status apply(CvnOtlItem& item, const std::string& word) {
        CvnMemberInfoShort& i = item.info;
        std::uint16_t v = 0;
        // Plain words are tried before the key=value forms. Words are applied from left to right,
        // so a later one overrides an earlier one for the same field: "- op=4" ends as 4.
        if (code_of(kOperators, word, v)) return (i.consolidation = v, Status());
        // The comparison itself is the value: dense stores 0 and sparse stores 1.
        if (word == "dense" || word == "sparse") return (i.dense_sparse = word == "sparse", Status());
        if (code_of(kDimTypes, word, v)) return (i.dimension_type = v, Status());
        if (code_of(kStorage, word, v)) return (i.storage = v, Status());
        if (code_of(kTimeBalance, word, v)) return (i.time_balance = v, Status());
        if (code_of(kSkip, word, v)) return (i.skip = v, Status());
        if (word == "flag-t") return (i.flag_t = 1, Status());
        if (word == "flag-e") return (i.flag_e = 1, Status());
        // Only the first '=' splits the word, so the value may hold more of them, as combinations
        // and formulas need.
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) return fail("unknown word '" + word + "'");
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        // Worked out for every key=value word, including those with text values. n stays 0 or is
        // partly read when the value is no number, so each branch below checks numeric or small
        // before it uses n or v16.
        std::uint32_t n = 0;
        const bool numeric = number(value, n);
        const bool small = numeric && n <= 0xFFFF;
        const auto v16 = static_cast<std::uint16_t>(n);
        const char* const number_keys[] = {"op",   "ds", "type",     "storage", "tb",
                                           "skip", "cc", "category", "mark"};
        // These keys share the 16-bit range check: op=65535 is taken, op=65536 is refused. The
        // number need not have a word, so a test can store codes outside the tables.
        for (const char* k : number_keys) {
            if (key != k) continue;
            if (!small) return fail("bad number in '" + word + "'");
            if (key == "op") i.consolidation = v16;
            if (key == "ds") i.dense_sparse = v16;
            if (key == "type") i.dimension_type = v16;
            if (key == "storage") i.storage = v16;
            if (key == "tb") i.time_balance = v16;
            if (key == "skip") i.skip = v16;
            if (key == "cc") i.currency_conversion = v16;
            if (key == "category") i.dimension_category = v16;
            if (key == "mark") item.mark = v16;
            return Status();
        }
        // The flags are single bytes, so their limit is 255 rather than 65535.
        if (key == "flag-t" || key == "flag-e") {
            if (!numeric || n > 0xFF) return fail("bad number in '" + word + "'");
            if (key == "flag-t") i.flag_t = static_cast<std::uint8_t>(n);
            if (key == "flag-e") i.flag_e = static_cast<std::uint8_t>(n);
            return Status();
        }
        // Takes the full 32-bit range and writes the count straight into the item, before the item
        // is linked and before it can have children.
        if (key == "children") {
            if (!numeric) return fail("bad number in '" + word + "'");
            item.child_count = n;
            return Status();
        }
        if (key == "currency") return (set_field(i.currency, sizeof i.currency, value), Status());
        if (key == "formula") return text(value, &item.formula);
        if (key == "last-formula") return text(value, &item.last_formula);
        if (key == "note") return text(value, &item.note);
        if (key == "comment") return text(value, &item.comment);
        if (key == "uda") return Status(otlAddUserAttribute(&session_, &item, value.c_str()));
        // The six characters of "alias." are cut off and the rest is the table name.
        if (key.rfind("alias.", 0) == 0) {
            std::uint16_t t = 0;
            if (Status s = table_index(key.substr(6), t); !s.ok()) return s;
            return text(value, &item.aliases[t].alias);
        }
        if (key.rfind("combo.", 0) == 0) {
            std::uint16_t t = 0;
            if (Status s = table_index(key.substr(6), t); !s.ok()) return s;
            // The value is split again at its first '=': combo.Default=E1=a,d puts alias E1 with
            // members a,d into table Default. The members' text is stored as written and not
            // looked up, so it may name members further down.
            const std::size_t eq2 = value.find('=');
            if (eq2 == std::string::npos) return fail("combination without members in '" + word + "'");
            return add_combination(item.aliases[t], value.substr(0, eq2), value.substr(eq2 + 1));
        }
        if (key.rfind("gen.", 0) == 0 || key.rfind("lev.", 0) == 0) {
            std::uint32_t g = 0;
            if (!number(key.substr(4), g) || g > 0xFFFF) return fail("bad number in '" + word + "'");
            // The key is known to start with gen. or lev., so its first letter is enough to choose
            // the kind.
            const std::uint8_t kind = key[0] == 'g' ? CVN_OTL_GEN_NAME : CVN_OTL_LEVEL_NAME;
            return Status(otlAddName(&session_, &item, value.c_str(), static_cast<std::uint16_t>(g), kind));
        }
        return fail("unknown word '" + word + "'");
    }

    // Appends a combination to the slot's list. Both texts are copied before the pair is linked,
    // so a failure at any step leaves the list as it was.
    Status add_combination(CvnSrvAliasSlot& slot, const std::string& alias, const std::string& members) {
        Owned<CvnMemberPair> pair;
        if (Status s = alloc_record(session_, pair); !s.ok()) return s;
        if (Status s = copy_text(session_, alias.c_str(), &pair->first); !s.ok()) return free_pair(pair, s);
        if (Status s = copy_text(session_, members.c_str(), &pair->second); !s.ok())
            return free_pair(pair, s);
        // Added at the end, not the front, so the list keeps the order of the text and the dump
        // shows it in that order.
        if (slot.combinations == nullptr) {
            slot.combinations = pair.release();
        } else {
            CvnMemberPair* last = slot.combinations;
            while (last->next != nullptr) last = last->next;
            last->next = pair.release();
        }
        return Status();
    }

    // Frees the pair's two texts after a failed copy and passes the status through, so the caller
    // can return it in one line. The record itself stays with its Owned holder.
    Status free_pair(Owned<CvnMemberPair>& pair, Status s) {
        free_block(session_, pair->first);
        free_block(session_, pair->second);
        return s;
    }

    // Word 0 is "outline" itself, so reading starts at 1. Read-only is only noted here; run puts
    // it on the outline at the end.
    Status settings(const Line& line) {
        for (std::size_t w = 1; w < line.words.size(); ++w) {
            const std::string& word = line.words[w];
            if (word == "case-sensitive") {
                outline_.case_sensitive = 1;
            } else if (word == "currency") {
                outline_.outline_type = 1;
            } else if (word == "auto-dense-sparse") {
                outline_.auto_dense_sparse = 1;
            } else if (word == "read-only") {
                read_only_ = true;
            } else if (word == "tracking") {
                outline_.track_changes = 1;
            } else {
                return fail("unknown outline setting '" + word + "'");
            }
        }
        return Status();
    }

    Status alias_table(const Line& line) {
        if (line.words.size() != 2) return fail("aliastable takes one name");
        // The count is also the index of the next free slot: with only "Default" there it is 1,
        // and the new table goes to slot 1. It must be below the limit before the slot's address
        // is taken.
        if (outline_.alias_table_count >= CVN_OTL_MAX_ALIAS_TABLES) return fail("too many alias tables");
        char** slot = &outline_.alias_tables[outline_.alias_table_count];
        if (Status s = copy_text(session_, line.words[1].c_str(), slot); !s.ok()) return s;
        // Raised only after the name is copied, so a counted table has its name.
        ++outline_.alias_table_count;
        return Status();
    }

    // A member or dimension line: a new item filled from its words, then
    // linked as the last child of the item one level up.
    Status member(const Line& line) {
        if (line.indent % 2 != 0) return fail("indentation is not a multiple of two");
        // With D, a under D and b under a already read, the path is D, a, b. A line c with two
        // blanks has depth 1: the path is cut to D, and c becomes D's next child after a.
        const std::size_t depth = line.indent / 2;
        // A depth equal to the path's length is the normal step to a child of the last item;
        // anything deeper has no item to hang on.
        if (depth > path_.size()) return fail("'" + line.words[0] + "' is indented past its parent");
        // The size includes the closing zero byte, so a name must be shorter than it. Checked here
        // because set_field would cut the name silently.
        if (line.words[0].size() >= CVN_OTL_NAME_SIZE) return fail("name longer than 80 bytes");
        path_.resize(depth);
        CvnOtlItem* item = nullptr;
        if (Status s = Status(otlNewItem(&session_, &item)); !s.ok()) return s;
        set_field(item->info.name, sizeof item->info.name, line.words[0]);
        for (std::size_t w = 1; w < line.words.size(); ++w) {
            // The item is neither linked nor in the hash yet, so freeing it is all the cleanup
            // there is.
            if (Status s = apply(*item, line.words[w]); !s.ok()) {
                (void)otlFreeItem(&session_, item, outline_.alias_table_count);
                return s;
            }
        }
        // Dimensions hang under the outline's own root, which has no line in the text.
        CvnOtlItem* parent = depth == 0 ? outline_.root : path_.back();
        CvnOtlItem* last = nullptr;
        // An error from the lookup is treated like a parent without children, so the item is then
        // linked as a first child.
        if (nxShrOtlGetLastChild(&outline_, parent, &last) != 0) last = nullptr;
        if (last == nullptr) {
            (void)otlAddChildItem(parent, item, 1);
        } else {
            (void)otlAddSiblingItem(last, item, 1);
        }
        // The item is already linked, so a failure is undone in steps: its hash entries go first,
        // then its links, and only then its memory. Freed earlier, it would leave the hash or its
        // neighbours pointing at it.
        if (Status s = enter_in_hash(item); !s.ok()) {
            hash_remove_item(outline_, item);
            unlink_item(item, true);
            (void)otlFreeItem(&session_, item, outline_.alias_table_count);
            return s;
        }
        // Only a fully linked and hashed item joins the path, so later lines cannot choose a
        // failed one as parent.
        path_.push_back(item);
        return Status();
    }

    // The name, the aliases and the combinations' aliases.
    Status enter_in_hash(CvnOtlItem* item) {
        // A failure here or below may leave some of the entries in place; the caller removes them.
        if (Status s = Status(otlHashAddItem(&session_, &outline_, item)); !s.ok()) return s;
        for (std::uint16_t t = 0; t < outline_.alias_table_count; ++t) {
            for (const CvnMemberPair* p = item->aliases[t].combinations; p != nullptr; p = p->next) {
                if (p->first == nullptr) continue;
                // Index 0 belongs to member names, so table t is entered as t + 1, the same
                // numbering check_hash expects.
                const auto index = static_cast<std::uint16_t>(t + 1);
                if (Status s = hash_insert(session_, outline_, item, index, p->first); !s.ok()) return s;
            }
        }
        return Status();
    }

    // Reads the text line by line and stops at the first bad one. What was built so far stays in
    // the outline, and build_outline closes it.
    Status run(std::string_view text) {
        std::size_t number_of_line = 0;
        while (!text.empty()) {
            const std::size_t nl = text.find('\n');
            // Without a line break nl is npos and substr takes the rest, so the last line need not
            // end in one.
            const std::string_view raw = text.substr(0, nl);
            text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
            ++number_of_line;
            Line line;
            std::string why;
            if (!split_line(raw, line, why))
                return fail("line " + std::to_string(number_of_line) + ": " + why);
            // Blank and comment lines are skipped after they are counted, so the numbers in
            // messages match the text.
            if (line.words.empty()) continue;
            Status s;
            // The two keywords count only without indentation; indented, the same words are
            // ordinary member names. Quotes are gone by now, so a quoted "outline" at the margin
            // is the keyword too.
            if (line.indent == 0 && line.words[0] == "outline") {
                s = settings(line);
            } else if (line.indent == 0 && line.words[0] == "aliastable") {
                s = alias_table(line);
            } else {
                s = member(line);
            }
            if (!s.ok()) {
                // An empty reason means an allocation or engine call failed; the status then says
                // all there is, and no bare line number is reported.
                if (!error.empty()) error = "line " + std::to_string(number_of_line) + ": " + error;
                return s;
            }
        }
        // Set after the last item is in, so the flag is not up while the outline is being filled,
        // wherever the outline line stands in the text.
        outline_.read_only = read_only_ ? 1 : 0;
        return Status();
    }

    // Why the text was refused; read by build_outline after run fails.
    std::string error;

private:
    CvnSessionBlock& session_;
    CvnOtlData& outline_;
    // The open branch: element k is the latest item at depth k, and the next line's parent is
    // taken from here. The items belong to the outline, not to this list.
    std::vector<CvnOtlItem*> path_;
    bool read_only_ = false;
};

// ---- the dump ----

std::string quote_word(std::string_view text) {
    // The reverse of split_line: a word is quoted when it is empty or holds a character the
    // builder would split at or treat specially. A line break is written as backslash n, so each
    // item stays on one line of the dump.
    const bool plain = !text.empty() && text.find_first_of(" \t\"\\\n#") == std::string_view::npos;
    if (plain) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Gives #N when the slot lies past the table count or has no name, so that text in a slot without
// a table still shows: slot 3 of an outline with two tables prints as #3.
std::string table_name(const CvnOtlData* outline, std::uint16_t t) {
    if (outline != nullptr && t < outline->alias_table_count && outline->alias_tables != nullptr &&
        outline->alias_tables[t] != nullptr) {
        return outline->alias_tables[t];
    }
    return "#" + std::to_string(t);
}

// Zero is left out, a known number gives its word, and others give key=N: a skip of 2 prints
// skip-zero, a skip of 7 prints skip=7.
template <std::size_t N>
void coded(std::string& out, const Code (&codes)[N], std::uint16_t value, const char* key) {
    if (value == 0) return;
    if (const char* w = word_of(codes, value)) {
        out += ' ';
        out += w;
    } else {
        out += ' ' + std::string(key) + '=' + std::to_string(value);
    }
}

// Only NULL is left out. An empty text prints as key="", so the dump tells an empty field from an
// absent one.
void field(std::string& out, const char* key, const char* text) {
    if (text != nullptr) out += ' ' + std::string(key) + '=' + quote_word(text);
}

// Reads no further than the field's width, so a field filled without a closing zero byte is still
// read within its bounds.
std::string name_of(const char* field, std::size_t width) {
    return std::string(field, strnlen(field, width));
}

}  // namespace

std::string dump_item(const CvnOtlData* outline, const CvnOtlItem* item) {
    const CvnMemberInfoShort& i = item->info;
    std::string out = quote_word(name_of(i.name, sizeof i.name));
    out += " gen=" + std::to_string(i.generation) + " lev=" + std::to_string(i.level);
    // Operator 0 is left out like other zeros, so an item without an operator in the dump has +.
    if (i.consolidation != 0) {
        const char* w = word_of(kOperators, i.consolidation);
        out += w != nullptr ? ' ' + std::string(w) : " op=" + std::to_string(i.consolidation);
    }
    // A dimension is an item whose parent has no parent, that is, a child of the root. The queried
    // test must come first: such an item's parent field is printed as a name below and must not be
    // followed as a link.
    const bool dimension =
        item->queried == 0 && parent_of(item) != nullptr && parent_of(parent_of(item)) == nullptr;
    // Dimensions show the field even when it is 0, because dense is a choice there. On other items
    // only a value other than 0 is shown, as ds=N.
    if (dimension && i.dense_sparse <= 1) {
        out += i.dense_sparse == 0 ? " dense" : " sparse";
    } else if (i.dense_sparse != 0) {
        out += " ds=" + std::to_string(i.dense_sparse);
    }
    coded(out, kDimTypes, i.dimension_type, "type");
    coded(out, kStorage, i.storage, "storage");
    coded(out, kTimeBalance, i.time_balance, "tb");
    coded(out, kSkip, i.skip, "skip");
    if (i.flag_t != 0) out += i.flag_t == 1 ? " flag-t" : " flag-t=" + std::to_string(i.flag_t);
    if (i.flag_e != 0) out += i.flag_e == 1 ? " flag-e" : " flag-e=" + std::to_string(i.flag_e);
    if (i.currency_conversion != 0) out += " cc=" + std::to_string(i.currency_conversion);
    if (i.dimension_category != 0) out += " category=" + std::to_string(i.dimension_category);
    if (i.currency[0] != '\0') out += " currency=" + quote_word(name_of(i.currency, sizeof i.currency));
    if (item->child_count != 0) out += " children=" + std::to_string(item->child_count);
    if (item->mark != 0) out += " mark=" + std::to_string(item->mark);
    field(out, "note", item->note);
    field(out, "formula", item->formula);
    field(out, "last-formula", item->last_formula);
    field(out, "comment", item->comment);
    // Goes through every slot, not just the counted tables, so text left in a slot without a table
    // shows up in a failing test.
    for (std::uint16_t t = 0; t < CVN_OTL_MAX_ALIAS_TABLES; ++t) {
        const CvnSrvAliasSlot& slot = item->aliases[t];
        field(out, ("alias." + table_name(outline, t)).c_str(), slot.alias);
        for (const CvnMemberPair* p = slot.combinations; p != nullptr; p = p->next) {
            out += " combo." + table_name(outline, t) + '=' +
                   quote_word(std::string(p->first ? p->first : "") + '=' + (p->second ? p->second : ""));
        }
    }
    for (const CvnNameNode* n = item->attributes; n != nullptr; n = n->next)
        field(out, "uda", n->name ? n->name : "");
    for (const CvnLevelNameNode* n = item->names; n != nullptr; n = n->next) {
        // A kind that is neither of the two known ones is printed with its number, as in kind7.2
        // for kind 7, number 2.
        const std::string key = (n->kind == CVN_OTL_GEN_NAME     ? "gen."
                                 : n->kind == CVN_OTL_LEVEL_NAME ? "lev."
                                                                 : "kind" + std::to_string(n->kind) + ".") +
                                std::to_string(n->number);
        field(out, key.c_str(), n->name ? n->name : "");
    }
    if (item->verify_flags != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", item->verify_flags);
        out += std::string(" verify=") + hex;
    }
    if (item->file_position != 0) out += " filepos=" + std::to_string(item->file_position);
    if (item->dim_number != 0 || item->member_index != 0) {
        out += " num=" + std::to_string(item->dim_number) + ',' + std::to_string(item->member_index);
    }
    // The link fields of a queried item are printed as names, and the query fields are shown only
    // for such an item.
    if (item->queried != 0) {
        out += " queried=" + std::to_string(item->queried);
        field(out, "next-name", item->next.name);
        field(out, "prev-name", item->prev.name);
        field(out, "parent-name", item->parent.name);
        field(out, "child-name", item->child.name);
        if (item->query_text[0] != '\0')
            out += " text=" + quote_word(name_of(item->query_text, sizeof item->query_text));
        if (item->field_mask1 != 0 || item->field_mask2 != 0) {
            out += " masks=" + std::to_string(item->field_mask1) + ',' + std::to_string(item->field_mask2);
        }
        if (item->query_number != 0) out += " number=" + std::to_string(item->query_number);
        if (item->query_byte != 0) out += " byte=" + std::to_string(item->query_byte);
    }
    return out;
}

std::string dump(const CvnOtlData* outline) {
    if (outline == nullptr) return "(no outline)\n";
    std::string out = "outline type=" + std::to_string(outline->outline_type) +
                      " case=" + std::to_string(outline->case_sensitive) +
                      " auto-dense-sparse=" + std::to_string(outline->auto_dense_sparse) +
                      " flag2=" + std::to_string(outline->file_flag2) +
                      " read-only=" + std::to_string(outline->read_only) +
                      " verified=" + std::to_string(outline->verified) +
                      " tracking=" + std::to_string(outline->track_changes) +
                      " sort=" + std::to_string(outline->sort_direction) +
                      " dts-enabled=" + std::to_string(outline->dts_enabled_count) +
                      " match-tables=" + std::to_string(outline->match_table_count) +
                      " edits=" + (outline->first_edit != nullptr ? "yes" : "no") + "\n";
    out += "tables";
    for (std::uint16_t t = 0; t < outline->alias_table_count; ++t)
        out += ' ' + quote_word(table_name(outline, t));
    out += '\n';
    // A slot prints only if it is enabled, has a generation or holds an alias, which keeps an
    // untouched outline's dump short. A missing slot gets its own line.
    for (const CvnDtsSlot* slot : outline->dts) {
        if (slot == nullptr) {
            out += "dts (missing)\n";
            continue;
        }
        std::string line;
        if (slot->enabled != 0) line += " enabled=" + std::to_string(slot->enabled);
        if (slot->generation != 0) line += " gen=" + std::to_string(slot->generation);
        for (std::uint16_t t = 0; t < CVN_OTL_MAX_ALIAS_TABLES; ++t) {
            if (slot->aliases[t][0] != '\0') {
                line += " alias." + table_name(outline, t) + '=' +
                        quote_word(name_of(slot->aliases[t], CVN_OTL_TABLE_NAME_SIZE));
            }
        }
        if (!line.empty()) {
            out += "dts " + name_of(slot->member_name, sizeof slot->member_name) +
                   " genname=" + quote_word(name_of(slot->generation_name, sizeof slot->generation_name)) +
                   line + '\n';
        }
    }
    // Pre-order with a depth count, without recursion.
    const CvnOtlItem* item = outline->root;
    // The root has depth 0 and dimensions depth 1, and both print without indentation: depth 2
    // gives two blanks. Dimensions and members thus line up as in the builder's text.
    std::size_t depth = 0;
    while (item != nullptr) {
        out += std::string(depth == 0 ? 0 : 2 * (depth - 1), ' ') + dump_item(outline, item) + '\n';
        // All children are checked right after their parent's line and before the walk goes down,
        // so a wrong link is reported next to the item it was found under.
        for (const CvnOtlItem* c = first_child(item); c != nullptr; c = next_sibling(c)) {
            if (parent_of(c) != item)
                out += "!! " + name_of(c->info.name, 81) + " does not point back to its parent\n";
            if (next_sibling(c) != nullptr && prev_sibling(next_sibling(c)) != c) {
                out += "!! " + name_of(c->info.name, 81) + " is not the previous sibling of its next\n";
            }
        }
        if (const CvnOtlItem* c = first_child(item)) {
            item = c;
            ++depth;
            continue;
        }
        // No children: climb until an item has a next sibling, taking one off the depth for each
        // step up. The root is tested before its siblings are asked for, so the walk ends there.
        while (item != nullptr) {
            if (item == outline->root) {
                item = nullptr;
                break;
            }
            if (const CvnOtlItem* n = next_sibling(item)) {
                item = n;
                break;
            }
            item = parent_of(item);
            --depth;
        }
    }
    return out;
}

// Compares exactly, capitals included. When several items have the name, the first in pre-order is
// returned, so a later shared copy must be reached another way.
CvnOtlItem* find(const CvnOtlData* outline, std::string_view name) {
    if (outline == nullptr) return nullptr;
    for (CvnOtlItem* i = outline->root; i != nullptr; i = preorder_next(i, outline->root, false)) {
        if (name_of(i->info.name, sizeof i->info.name) == name) return i;
    }
    return nullptr;
}

// The outline is handed out only after the whole text has been read; before that a failure closes
// it and *out stays NULL. The reason is written only when the builder fails, so error keeps its
// old content if the outline cannot be created.
Status build_outline(CvnSessionBlock& session, std::string_view text, CvnOtlData** out, std::string* error) {
    *out = nullptr;
    CvnOutlineInfo info{};
    CvnOtlData* outline = nullptr;
    if (Status s = Status(nxShrOtlNewOutline(&session, &info, &outline)); !s.ok()) return s;
    Builder b(session, *outline);
    if (Status s = b.run(text); !s.ok()) {
        if (error != nullptr) *error = b.error;
        (void)nxShrOtlCloseOutline(outline);
        return s;
    }
    *out = outline;
    return Status();
}

OutlinePtr build(CvnSessionBlock& session, std::string_view text) {
    CvnOtlData* outline = nullptr;
    std::string error;
    const Status s = build_outline(session, text, &outline, &error);
    // A failure is recorded but does not stop the test, so the caller goes on with a NULL pointer.
    // OutlinePtr does not call its deleter for NULL.
    EXPECT_EQ(s.code(), 0) << error;
    return OutlinePtr(outline);
}

// Filters the full dump line by line by its first word instead of walking the tree again, so both
// texts print items alike. The "!!" lines about wrong links are kept.
std::string dump_members(const CvnOtlData* outline) {
    const std::string all = dump(outline);
    std::string out;
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        const std::string_view line(all.data() + at, end - at);
        if (!line.starts_with("outline") && !line.starts_with("tables") && !line.starts_with("dts")) {
            out.append(line);
            out += '\n';
        }
        at = end + 1;
    }
    return out;
}

}  // namespace cvn::outline::test
