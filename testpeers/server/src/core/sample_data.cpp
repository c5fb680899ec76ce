// Reader of the server's data file: tokenises each line (bare words and
// double-quoted texts with \" \\ \n escapes), builds a new model and moves
// it into place only when the whole file is sound.
#include "cvn/testserver/sample_data.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef CVNTS_SAMPLE_DATA
// Turns a line-based text into a Model. load_sample_file reads the file and passes its content to
// load_sample_text, which splits each line into words and chooses a branch by the first one, or,
// for an indented line, adds a member to the dimension being read. Entries build on earlier ones:
// a database needs its application, and dimensions, cells, dts, annex and partition lines need
// their database. Helpers return false with an error text, to which the loader adds the line
// number unless the helper has already done so.
#define CVNTS_SAMPLE_DATA "data/sample.txt"
#endif

namespace cvn::testserver {

namespace {

// Appends the quoted text that starts at line[i] (the opening quote) to tok.
bool read_quoted(std::string_view line, std::size_t& i, std::string& tok, std::string& error) {
    // Skips the opening quote. On success i ends just past the closing quote, so tokenize can go
    // on with the same word.
    ++i;
    while (i < line.size()) {
        char c = line[i++];
        if (c == '"') return true;
        // After a backslash, n becomes a newline and any other character stands for itself, so \"
        // does not close the text. A lone backslash at the end of the line is kept, but the text
        // then fails as unterminated.
        if (c == '\\' && i < line.size()) {
            const char e = line[i++];
            c = e == 'n' ? '\n' : e;
        }
        tok.push_back(c);
    }
    error = "unterminated quoted text";
    return false;
}

// Words of a line: runs of characters between blanks, where a quoted part
// (also inside a word, as in key="two words") keeps its blanks; '#' outside
// quotes starts a comment.
bool tokenize(std::string_view line, std::vector<std::string>& out, std::string& error) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        // The test is made only where a word starts: in a#b the '#' is an ordinary character of
        // the word.
        if (line[i] == '#') break;
        std::string tok;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            if (line[i] == '"') {
                if (!read_quoted(line, i, tok, error)) return false;
            } else {
                tok.push_back(line[i++]);
            }
        }
        // The word is stored even when empty, so "" on a line counts as a word and can fill a
        // position such as a name or content.
        out.push_back(std::move(tok));
    }
    return true;
}

// Splits "key=value" words; other words are returned as they are.
std::map<std::string, std::string> key_values(const std::vector<std::string>& t, std::size_t from,
                                              std::vector<std::string>* plain = nullptr) {
    std::map<std::string, std::string> kv;
    for (std::size_t i = from; i < t.size(); ++i) {
        // Only the first '=' splits, so a=b=c gives key a and value b=c. The quotes are already
        // gone here, so a quoted word that contains '=' is split too. A repeated key keeps its
        // last value.
        const auto eq = t[i].find('=');
        if (eq == std::string::npos) {
            if (plain) plain->push_back(t[i]);
            continue;
        }
        kv[t[i].substr(0, eq)] = t[i].substr(eq + 1);
    }
    return kv;
}

bool parse_u32(const std::string& s, std::uint32_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: 16 and 0x10 are both sixteen, while 010 is eight.
    // The end pointer rejects trailing characters, as in 12x, and the upper bound matters where
    // unsigned long has 64 bits.
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

std::string resolve_password(const std::string& user, const std::map<std::string, std::string>& kv,
                             const PasswordSettings& settings) {
    // The first source that yields a value wins: the settings' entry for this user, then the
    // environment variable named by password-env, then password-default, then an empty password. A
    // variable that is not set falls through to the default, but one that is set to an empty text
    // is used.
    for (const auto& [name, pw] : settings.passwords)
        if (same_name(name, user)) return pw;
    if (auto it = kv.find("password-env"); it != kv.end()) {
        if (const char* v = std::getenv(it->second.c_str())) return v;
    }
    if (auto it = kv.find("password-default"); it != kv.end()) return it->second;
    return {};
}

// Outline words of a member or dimension line (the rest are its property
// words): alias.TABLE=TEXT, combo.TABLE=ALIAS=MEMBERS, formula=TEXT,
// last-formula=TEXT, note=TEXT, uda=TEXT, on member lines share=N and, on
// dimension lines, gen.N=NAME and lev.N=NAME.
enum class OutlineWord { Plain, Taken, Bad };

OutlineWord take_outline_word(const std::string& word, bool dimension, OutlineTexts& texts,
                              std::string& error) {
    // Splits at the first '=' only, so formula=A=B stores the formula A=B. A word without '=' or
    // starting with it is a property word.
    const auto eq = word.find('=');
    if (eq == std::string::npos || eq == 0) return OutlineWord::Plain;
    const std::string key = word.substr(0, eq);
    const std::string value = word.substr(eq + 1);
    const auto dot = key.find('.');
    // The key is cut at its first dot: alias.Long=Text gives head alias, tail Long and value Text.
    // Words that take no table are compared by the whole key, so formula.x=1 is left as a property
    // word.
    const std::string head = key.substr(0, dot);
    const std::string tail = dot == std::string::npos ? std::string() : key.substr(dot + 1);
    auto bad = [&](const std::string& what) {
        error = what + " in '" + word + "'";
        return OutlineWord::Bad;
    };
    if (head == "alias") {
        if (tail.empty()) return bad("alias without a table");
        texts.aliases.emplace_back(tail, value);
    } else if (head == "combo") {
        // The value is cut once more at its first '=': combo.T=A=X gives table T, alias A and
        // members X.
        const auto sep = value.find('=');
        if (tail.empty() || sep == std::string::npos) return bad("combo takes TABLE=ALIAS=MEMBERS");
        texts.combinations.push_back(AliasCombination{tail, value.substr(0, sep), value.substr(sep + 1)});
    } else if (key == "formula") {
        // formula, last-formula, note and share hold one value, so a repeated word overwrites the
        // earlier one; alias, combo, uda, gen and lev words add to a list.
        texts.formula = value;
    } else if (key == "last-formula") {
        texts.last_formula = value;
    } else if (key == "note") {
        texts.note = value;
    } else if (key == "uda") {
        texts.user_attributes.push_back(value);
    } else if (key == "share") {
        std::uint32_t n = 0;
        if (dimension) return bad("a share option belongs to members");
        // The limit keeps the cast below from cutting off high bits: 65535 passes and 65536 is
        // refused.
        if (!parse_u32(value, n) || n > 0xFFFF) return bad("bad share option");
        texts.share = static_cast<std::uint16_t>(n);
    } else if (head == "gen" || head == "lev") {
        std::uint32_t n = 0;
        if (!dimension) return bad("generation and level names belong to dimensions");
        if (!parse_u32(tail, n) || n > 0xFFFF) return bad("bad generation or level number");
        texts.level_names.push_back(LevelName{value, head == "gen", static_cast<std::uint16_t>(n)});
    } else {
        return OutlineWord::Plain;
    }
    return OutlineWord::Taken;
}

// Splits the words after a name into property words and outline words.
bool split_outline_words(const std::vector<std::string>& words, std::size_t from, bool dimension,
                         std::vector<std::string>& plain, OutlineTexts& texts, std::string& error) {
    // Stops at the first bad word. By then plain and texts may hold earlier words, so the caller
    // must discard them on false, as load_sample_text does by giving up its local model.
    for (std::size_t i = from; i < words.size(); ++i) {
        switch (take_outline_word(words[i], dimension, texts, error)) {
            case OutlineWord::Plain:
                plain.push_back(words[i]);
                break;
            case OutlineWord::Taken:
                break;
            case OutlineWord::Bad:
                return false;
        }
    }
    return true;
}

// Shared members met in the dimension being read: each must name a
// regular member of the same dimension, which may come before or after it.
struct PendingShared {
    // The line is kept because the check runs after the whole dimension has been read, when the
    // loader's own counter has moved on.
    std::size_t line = 0;
    std::string name;
};

// Searches the tree depth first. A shared member with the same name doesn't count as a match, so
// two shared members can't vouch for each other.
bool has_regular_member(const std::vector<Member>& members, std::string_view name, bool case_sensitive) {
    for (const Member& m : members) {
        if (m.texts.share != kShareSharedMember && same_member_name(m.name, name, case_sensitive))
            return true;
        if (has_regular_member(m.children, name, case_sensitive)) return true;
    }
    return false;
}

// Checks the shared members of a finished dimension; false with `error`
// set ("line N: ...") for the first without a regular member.
bool check_shared(const Dimension& dim, bool case_sensitive, std::vector<PendingShared>& pending,
                  std::string& error) {
    for (const PendingShared& p : pending) {
        if (!has_regular_member(dim.members, p.name, case_sensitive)) {
            // This error already carries the shared member's line number, so the caller returns it
            // as it is and does not pass it through fail().
            error = "line " + std::to_string(p.line) + ": shared member " + p.name + " names no member of " +
                    dim.name;
            return false;
        }
    }
    // Emptied so that the next dimension starts with no names left over from this one.
    pending.clear();
    return true;
}

// A dts line: APP DB NAME GEN [alias.TABLE=TEXT...] after the database's
// time dimension, at most ten a database.
constexpr std::size_t kMaxDtsMembers = 10;

bool read_dts(const std::vector<std::string>& t, Model& m, std::string& error) {
    if (t.size() < 5) {
        error = "dts takes an application, a database, a name and a generation";
        return false;
    }
    Database* d = m.find_database(t[1], t[2]);
    if (!d) {
        error = "dts of unknown database " + t[1] + ":" + t[2];
        return false;
    }
    // Looks for the property word time, which split_outline_words left among the attributes of a
    // dimension line. That line must therefore come before the dts line.
    const bool has_time = std::any_of(d->dimensions.begin(), d->dimensions.end(), [](const Dimension& x) {
        return std::find(x.attributes.begin(), x.attributes.end(), "time") != x.attributes.end();
    });
    if (!has_time) {
        error = "dts before the time dimension of " + t[1] + ":" + t[2];
        return false;
    }
    // Tested before adding: with nine stored the tenth is accepted, and with ten the next is
    // refused.
    if (d->dts.size() >= kMaxDtsMembers) {
        error = "more than ten dts members";
        return false;
    }
    DtsMember dts;
    dts.name = t[3];
    std::uint32_t gen = 0;
    if (!parse_u32(t[4], gen) || gen > 0xFFFF) {
        error = "bad dts generation";
        return false;
    }
    dts.generation = static_cast<std::uint16_t>(gen);
    for (std::size_t i = 5; i < t.size(); ++i) {
        const auto eq = t[i].find('=');
        // "alias." has six characters, so the '=' must stand at index 7 or later for the table
        // name to be non-empty. In alias.T=x it is at 7 and the table is T; alias.=x has it at 6
        // and is refused.
        if (t[i].rfind("alias.", 0) != 0 || eq == std::string::npos || eq <= 6) {
            error = "dts takes only alias.TABLE=TEXT words, not '" + t[i] + "'";
            return false;
        }
        dts.aliases.emplace_back(t[i].substr(6, eq - 6), t[i].substr(eq + 1));
    }
    // Added only after every word has passed, so a bad line leaves the database's list unchanged.
    d->dts.push_back(std::move(dts));
    return true;
}

}  // namespace

bool load_sample_text(std::string_view text, const PasswordSettings& settings, Model& out,
                      std::string& error) {
    Model m;
    // Points into the database's dimension vector, where a further push could move the elements.
    // It is reset at every unindented line, so it is never used after another dimension has been
    // added.
    Dimension* dim = nullptr;  // the dimension whose member lines follow
    bool dim_case_sensitive = false;
    // levels[0] is the dimension's own member list, and each later entry is the child list of the
    // member last added one level up. shared_at runs parallel to it and must be resized and pushed
    // together with it.
    std::vector<std::vector<Member>*> levels;  // member lists by depth
    std::vector<bool> shared_at;               // whether the list's owner is a shared member
    std::vector<PendingShared> pending_shared;
    std::size_t line_no = 0;
    std::istringstream in{std::string(text)};
    std::string line;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(line_no) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++line_no;
        // getline removes only the newline, so a file with CRLF line ends would otherwise leave
        // '\r' in the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> t;
        std::string terr;
        if (!tokenize(line, t, terr)) return fail(terr);
        // Blank and comment lines are skipped before the indentation is looked at, so they neither
        // end a dimension nor need to line up. It also means that a non-blank character exists for
        // the search below.
        if (t.empty()) continue;
        // Only spaces count as indentation; a line that starts with a tab has indent 0 and is read
        // as a keyword line.
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent > 0) {
            // A member line: two spaces per level below its dimension.
            if (!dim) return fail("indented line outside a dimension");
            if (indent % 2 != 0) return fail("member indentation is not a multiple of two");
            const std::size_t depth = indent / 2;  // 1: child of the dimension
            // Two spaces give depth 1, four give depth 2. Right after a dimension line levels has
            // one entry, so only depth 1 is possible; after a first member, depths 1 and 2 are,
            // and six spaces are refused.
            if (depth > levels.size()) return fail("member indented past its parent");
            // Cutting the deeper entries must come before the push below. Growing the list may
            // move its members, which would leave pointers to their child lists dangling.
            levels.resize(depth);
            shared_at.resize(depth);
            // Tests the owner of the list that this member would join, so the child is refused on
            // its own line.
            if (shared_at.back()) return fail("a shared member has no children of its own");
            std::vector<Member>* list = levels.back();
            Member mem;
            mem.name = t[0];
            std::string werr;
            if (!split_outline_words(t, 1, false, mem.attributes, mem.texts, werr)) return fail(werr);
            const bool shared = mem.texts.share == kShareSharedMember;
            // The name is copied here because mem is moved from just below.
            if (shared) pending_shared.push_back(PendingShared{line_no, mem.name});
            list->push_back(std::move(mem));
            // The address is taken from the stored member, after the push, since mem itself ends
            // with this iteration.
            levels.push_back(&list->back().children);
            shared_at.push_back(shared);
            continue;
        }
        // An unindented line ends the dimension, so its shared members are checked now, while the
        // tree is complete and dim still points to it.
        if (dim && !check_shared(*dim, dim_case_sensitive, pending_shared, error)) return false;
        dim = nullptr;
        levels.clear();
        shared_at.clear();
        const std::string& kw = t[0];
        if (kw == "version") {
            if (t.size() != 4) return fail("version takes three numbers");
            for (int i = 0; i < 3; ++i) {
                std::uint32_t v = 0;
                if (!parse_u32(t[static_cast<std::size_t>(i) + 1], v) || v > 0xFFFF)
                    return fail("bad version number");
                m.version[i] = static_cast<std::uint16_t>(v);
            }
        } else if (kw == "client-settings") {
            if (t.size() != 2 || !parse_u32(t[1], m.client_settings))
                return fail("client-settings takes a number");
        } else if (kw == "user") {
            if (t.size() < 2) return fail("user without a name");
            if (m.find_user(t[1])) return fail("user " + t[1] + " given twice");
            const auto kv = key_values(t, 2);
            User u;
            u.name = t[1];
            std::uint32_t access = 0;
            if (auto it = kv.find("access"); it != kv.end()) {
                if (!parse_u32(it->second, access) || access > 0xFFFF) return fail("bad access level");
            }
            u.access = static_cast<std::uint16_t>(access);
            // Only the exact value yes sets the flag; any other value, or no such word, leaves it
            // false.
            u.must_change_password =
                kv.count("must-change-password") && kv.at("must-change-password") == "yes";
            u.password = resolve_password(u.name, kv, settings);
            m.users.push_back(std::move(u));
        } else if (kw == "group") {
            if (t.size() < 2) return fail("group without a name");
            // The words after the name are stored without looking up users, so a group line may
            // come before the user lines it names.
            Group g{t[1], {t.begin() + 2, t.end()}};
            m.groups.push_back(std::move(g));
        } else if (kw == "application") {
            if (t.size() != 2) return fail("application takes one name");
            if (m.find_application(t[1])) return fail("application " + t[1] + " given twice");
            m.applications.push_back(Application{t[1], {}});
        } else if (kw == "database") {
            // Words: case-sensitive; currency (a currency database);
            // currency-db=NAME (the linked currency database).
            if (t.size() < 3) return fail("database takes an application, a name and case-sensitive");
            Application* a = m.find_application(t[1]);
            if (!a) return fail("database of unknown application " + t[1]);
            if (m.find_database(t[1], t[2])) return fail("database " + t[2] + " given twice");
            Database nd{t[2], {}, {}};
            for (std::size_t i = 3; i < t.size(); ++i) {
                if (t[i] == "case-sensitive")
                    nd.case_sensitive = true;
                else if (t[i] == "currency")
                    nd.currency = true;
                else if (t[i].starts_with("currency-db=") && t[i].size() > 12 && t[i].size() <= 20)
                    nd.linked_currency = t[i].substr(12);
                else
                    return fail("database takes case-sensitive, currency and currency-db=NAME");
            }
            a->databases.push_back(std::move(nd));
        } else if (kw == "dimension") {
            if (t.size() < 4) return fail("dimension takes an application, a database and a name");
            Database* d = m.find_database(t[1], t[2]);
            if (!d) return fail("dimension of unknown database " + t[1] + ":" + t[2]);
            Dimension nd{t[3], {}, {}, {}};
            std::string werr;
            if (!split_outline_words(t, 4, true, nd.attributes, nd.texts, werr)) return fail(werr);
            d->dimensions.push_back(std::move(nd));
            // Taken after the push, so that it points to the stored dimension and not to the local
            // nd, which has been moved from.
            dim = &d->dimensions.back();
            dim_case_sensitive = d->case_sensitive;
            levels.push_back(&dim->members);
            // The first list belongs to the dimension, which is not a shared member, so depth 1
            // always accepts members.
            shared_at.push_back(false);
        } else if (kw == "aliastable") {
            if (t.size() != 4) return fail("aliastable takes an application, a database and a name");
            Database* d = m.find_database(t[1], t[2]);
            if (!d) return fail("alias table of unknown database " + t[1] + ":" + t[2]);
            d->alias_tables.push_back(t[3]);
        } else if (kw == "cell") {
            if (t.size() < 5) return fail("cell takes an application, a database, a value and members");
            Database* d = m.find_database(t[1], t[2]);
            if (!d) return fail("cell of unknown database " + t[1] + ":" + t[2]);
            CellInput in;
            // The word missing leaves value as CellInput initialises it; any other text must be a
            // number as a whole, such as 1e3.
            if (t[3] != "missing") {
                char* end = nullptr;
                in.value = std::strtod(t[3].c_str(), &end);
                // The empty text needs its own test, because strtod stops at its terminator and
                // the end check alone would accept it.
                if (t[3].empty() || *end != '\0') return fail("bad cell value '" + t[3] + "'");
            }
            in.members.assign(t.begin() + 4, t.end());
            d->cell_inputs.push_back(std::move(in));
        } else if (kw == "dts") {
            std::string derr;
            if (!read_dts(t, m, derr)) return fail(derr);
        } else if (kw == "variable") {
            if (t.size() != 5) return fail("variable takes application, database, name and value");
            // The application and database names are stored as given, without a lookup, so this
            // line doesn't depend on earlier ones.
            m.variables.push_back(SubstitutionVariable{t[1], t[2], t[3], t[4]});
        } else if (kw == "object") {
            if (t.size() != 6) return fail("object takes type, application, database, name and content");
            StoredObject o;
            if (!parse_u32(t[1], o.type) || o.type == 0) return fail("bad object type");
            o.app = t[2];
            o.db = t[3];
            o.name = t[4];
            // The content is the word after tokenizing, so a quoted \n is stored as a real newline
            // byte.
            o.content.assign(t[5].begin(), t[5].end());
            m.objects.push_back(std::move(o));
        } else if (kw == "annex") {
            // annex APP DB KIND TEXT MEMBER... [description=TEXT]: one
            // member per dimension, in the outline's order.
            if (t.size() < 6)
                return fail("annex takes an application, a database, a kind, a text and members");
            const Database* d = m.find_database(t[1], t[2]);
            if (!d) return fail("annex of unknown database " + t[1] + ":" + t[2]);
            std::vector<std::string> members;
            // Words without '=' are collected as members, and the others become options. A member
            // name containing '=' would be taken for an option and missed in the count.
            const auto kv = key_values(t, 5, &members);
            // Compares with the dimensions read so far, so all dimension lines of the database
            // must come before its annex lines.
            if (members.size() != d->dimensions.size())
                return fail("annex names " + std::to_string(members.size()) + " members for " +
                            std::to_string(d->dimensions.size()) + " dimensions");
            std::uint32_t kind = 0;
            if (!parse_u32(t[3], kind) || kind > 0xFFFF) return fail("bad annex kind");
            AnnexedObject a;
            a.app = t[1];
            a.db = t[2];
            a.members = std::move(members);
            a.kind = static_cast<std::uint16_t>(kind);
            a.storage_flags = 1;
            // Numbers follow the order of the lines, starting at 1 because the list is still empty
            // for the first annex. The next free number set at the end relies on this.
            a.number = static_cast<std::int32_t>(m.annexes.size()) + 1;
            a.object_part = static_cast<std::uint32_t>(a.number);
            a.modified = m.annex_clock;
            a.text = t[4];
            if (auto it = kv.find("description"); it != kv.end()) a.description = it->second;
            m.annexes.push_back(std::move(a));
        } else if (kw == "partition") {
            if (t.size() < 7)
                return fail(
                    "partition takes an application, a database, a server, a target "
                    "application and database, and an area");
            if (!m.find_database(t[1], t[2]))
                return fail("partition of unknown database " + t[1] + ":" + t[2]);
            const auto kv = key_values(t, 7);
            m.partitions.push_back(
                Partition{t[1], t[2], 4, 1, 1, t[3], t[4], t[5], {PartitionArea{t[6], 0}}});
            // Without a user word the login has an empty user name, and password-env or
            // password-default can still supply its password.
            const std::string user = kv.count("user") ? kv.at("user") : std::string();
            // Each partition line adds one login along with its partition, so both lists have the
            // same length and order.
            m.partition_logins.push_back(
                PartitionLogin{t[1], t[2], t[3], t[4], t[5], user, resolve_password(user, kv, settings)});
        } else {
            return fail("unknown entry '" + kw + "'");
        }
    }
    // The last dimension may have no unindented line after it, so its shared members are checked
    // here as well.
    if (dim && !check_shared(*dim, dim_case_sensitive, pending_shared, error)) return false;
    // The version line may come anywhere; logins stay with the running model.
    out.users = std::move(m.users);
    out.groups = std::move(m.groups);
    out.applications = std::move(m.applications);
    out.objects = std::move(m.objects);
    out.variables = std::move(m.variables);
    // Annexes and partitions replace those in out only when the text has some. A reload without
    // them keeps the existing ones, whereas users, groups, applications, objects and variables are
    // replaced even by empty lists.
    if (!m.annexes.empty()) {
        // With three annexes numbered 1 to 3 the next number is 4.
        out.next_annex_number = static_cast<std::int32_t>(m.annexes.size()) + 1;
        out.annexes = std::move(m.annexes);
    }
    if (!m.partitions.empty()) {
        out.partitions = std::move(m.partitions);
        out.partition_logins = std::move(m.partition_logins);
    }
    // Copied in every case: without a version line, out receives the version a new Model starts
    // with.
    std::copy(std::begin(m.version), std::end(m.version), std::begin(out.version));
    return true;
}

bool load_sample_file(const std::string& path, const PasswordSettings& settings, Model& out,
                      std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream ss;
    // An empty file gives an empty string, which loads successfully as a text with no entries.
    ss << f.rdbuf();
    return load_sample_text(ss.str(), settings, out, error);
}

std::string sample_data_path() {
#ifdef CVNTS_INSTALLED_SAMPLE_DATA
    // An installed server keeps its sample database in the data folder,
    // found from the program's own folder.
    std::error_code ec;
    // On Linux this link leads to the running program, so the result doesn't depend on the working
    // directory. The error_code overload reports failure without throwing.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed =
            (program.parent_path() / CVNTS_INSTALLED_SAMPLE_DATA).lexically_normal();
        // If the installed file is not there, control falls through to the path fixed at build
        // time, which is resolved against the working directory when it is relative.
        if (std::filesystem::is_regular_file(installed, ec)) return installed.string();
    }
#endif
    return CVNTS_SAMPLE_DATA;
}

}  // namespace cvn::testserver
