// The test server's outline file writer and reader: the opcode container
// (magic "QZTM1", object header of file type 300, records {u16 opcode, u16
// version, u32 length, data}) holding the outline sections, little-endian,
// through the suite's byte codec (cvn::ByteWriter and cvn::ByteReader).
#include "cvn/testserver/outline_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "opcode_container.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kOutlineFileType = 300;
constexpr std::uint16_t kStart = 1500;
constexpr std::uint16_t kTree = 1505;
constexpr std::uint16_t kEdits = 1510;
constexpr std::uint16_t kDts = 1515;
constexpr std::uint16_t kNotes = 1520;
constexpr std::uint16_t kComments = 1525;
constexpr std::uint16_t kEnd = 1950;

constexpr std::size_t kMaxTables = 10;
constexpr std::size_t kDtsSlots = 8;
// The order is the file's: the DTS section has one slot per name, found by its position and not by
// any stored name.
constexpr std::array<std::string_view, kDtsSlots> kDtsNames = {"H-T-D", "Y-T-D", "S-T-D", "P-T-D",
                                                               "Q-T-D", "M-T-D", "W-T-D", "D-T-D"};
// Deeper trees are refused rather than read by ever deeper recursion.
constexpr int kMaxDepth = 256;
// Bytes of a member record before its name's text.
constexpr std::size_t kRecordHead = 22;

// An operator's position is also its bit number in the member record, so the order must not
// change. Position 0, the plus, is the default.
constexpr std::array<std::string_view, 6> kOperators = {"+", "-", "*", "/", "%", "~"};
// A type's position is its code. Codes 1 (accounts) and 3 (country) are also tested by number
// further down.
constexpr std::array<std::string_view, 6> kDimTypes = {"",        "accounts",      "time",
                                                       "country", "currency-type", "currency-partition"};
constexpr std::array<std::string_view, 4> kTimeBalance = {"", "tb-first", "tb-last", "tb-average"};
constexpr std::array<std::string_view, 4> kSkip = {"", "skip-missing", "skip-zero", "skip-both"};

// The property fields of one dimension or member.
struct Properties {
    // The codes here are positions in the word tables above, with 0 for the default. The storage
    // code has no word; it travels in OutlineTexts::share.
    std::uint16_t dim_type = 0;
    std::uint16_t sparse = 0;
    std::uint16_t category = 0;
    std::uint16_t op = 0;
    std::uint16_t storage = 0;
    std::uint16_t time_balance = 0;
    std::uint16_t skip = 0;
    std::uint16_t cc = 0;
    bool flag_t = false;
    bool flag_e = false;
    std::string currency;
};

template <std::size_t N>
std::uint16_t index_of(const std::array<std::string_view, N>& words, std::string_view w) {
    // The search starts at 1, so 0 means both "not in the table" and the table's default entry.
    for (std::size_t i = 1; i < N; ++i)
        if (words[i] == w) return static_cast<std::uint16_t>(i);
    return 0;
}

// The rest of the word must be a whole number that fits 16 bits: "cc=2" gives 2, while "cc=",
// "cc=2x" and "cc=70000" give nothing and the word is ignored.
std::optional<std::uint16_t> number_after(std::string_view word, std::string_view key) {
    if (!word.starts_with(key)) return std::nullopt;
    std::uint16_t n = 0;
    const auto digits = word.substr(key.size());
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

Properties properties_of(const std::vector<std::string>& words, const OutlineTexts& texts) {
    Properties p;
    // Limiting the code to 5 keeps it a valid index into kStorageBits when the record is written.
    p.storage = texts.share <= 5 ? texts.share : 0;
    // When two words set the same field the later one wins, as with "sparse" followed by "dense".
    // Unknown words are passed over.
    for (const std::string& w : words) {
        if (w == "sparse") p.sparse = 1;
        if (w == "dense") p.sparse = 0;
        if (auto t = index_of(kDimTypes, w)) p.dim_type = t;
        if (w != "+" && index_of(kOperators, w) != 0) p.op = index_of(kOperators, w);
        if (auto t = index_of(kTimeBalance, w)) p.time_balance = t;
        if (auto t = index_of(kSkip, w)) p.skip = t;
        if (w == "flag-t") p.flag_t = true;
        if (w == "flag-e") p.flag_e = true;
        if (auto n = number_after(w, "category=")) p.category = *n;
        if (auto n = number_after(w, "cc=")) p.cc = *n;
        if (w.starts_with("currency=")) p.currency = w.substr(9);
    }
    return p;
}

// The words the reader gives back for the fields.
std::vector<std::string> words_of(const Properties& p, bool dimension) {
    // The words come out in a fixed order, whatever order the writer was given. A dimension gets
    // "sparse" or "dense" in any case; other defaults give no word.
    std::vector<std::string> out;
    if (dimension) {
        out.emplace_back(p.sparse != 0 ? "sparse" : "dense");
        if (p.dim_type != 0) out.emplace_back(kDimTypes[p.dim_type]);
        if (p.category != 0) out.push_back("category=" + std::to_string(p.category));
    } else if (p.op != 0) {
        out.emplace_back(kOperators[p.op]);
    }
    if (p.time_balance != 0) out.emplace_back(kTimeBalance[p.time_balance]);
    if (p.skip != 0) out.emplace_back(kSkip[p.skip]);
    if (p.flag_t) out.emplace_back("flag-t");
    if (p.flag_e) out.emplace_back("flag-e");
    if (p.cc != 0) out.push_back("cc=" + std::to_string(p.cc));
    if (!p.currency.empty()) out.push_back("currency=" + p.currency);
    return out;
}

// The currency field is in the record of a country dimension's members and
// of an accounts dimension's members with conversion code 1.
bool has_currency_field(std::uint16_t dim_type, std::uint16_t cc) {
    // The writer and the reader both ask this before the field. Their answers must agree, or all
    // texts behind it in the record would shift.
    return dim_type == 3 || (dim_type == 1 && cc == 1);
}

// ------------------------------------------------------------------ writer

// A counted text: u16 bytes with the NUL, the bytes, the NUL; 0 for none.
void counted(cvn::ByteWriter& w, std::string_view s) {
    if (s.empty()) {
        w.u16(0);
        return;
    }
    // The count includes the NUL, so "abc" is written as 4 and then four bytes.
    w.u16(static_cast<std::uint16_t>(s.size() + 1));
    w.c_text(s);
}

// The same, always with the NUL (count 1 for an empty text).
void counted_with_nul(cvn::ByteWriter& w, std::string_view s) {
    w.u16(static_cast<std::uint16_t>(s.size() + 1));
    w.c_text(s);
}

// Opens a record: opcode, version and the length, patched by end_record.
std::size_t begin_record(cvn::ByteWriter& w, std::uint16_t opcode, std::uint16_t version) {
    w.u16(opcode);
    w.u16(version);
    // The position returned is that of the length word, which end_record needs for its patch.
    const std::size_t at = w.size();
    w.u32(0);
    return at;
}

void end_record(cvn::ByteWriter& w, std::size_t at) {
    // The length covers the data alone, without the four bytes of the length word. A record closed
    // right after it was opened gets 0.
    w.patch_u32(at, static_cast<std::uint32_t>(w.size() - at - 4));
}

// One dimension or member of the tree being written.
struct Node {
    // Node holds references into the Database, so that dimensions and members can share one
    // writing routine; it must not outlive the Database.
    const std::string& name;
    const std::vector<std::string>& words;
    const OutlineTexts& texts;
    const std::vector<Member>& children;
};

// Writes the tree in pre-order, each record followed at once by the records of its children. The
// table list must be the one written in the tree's head, because each record holds one alias block
// per table, in that order and without a table name.
class TreeWriter {
public:
    TreeWriter(cvn::ByteWriter& w, const Database& db, const std::vector<std::string>& tables)
        : w_(w), db_(db), tables_(tables) {}

    void write() {
        std::vector<Node> dims;
        for (const Dimension& d : db_.dimensions)
            dims.push_back(Node{d.name, d.attributes, d.texts, d.members});
        siblings(dims, true, 0);
    }

private:
    // Writes one list of siblings with their subtrees. For members, dim_type is the type of the
    // dimension they belong to, handed down unchanged through the recursion.
    void siblings(const std::vector<Node>& nodes, bool dimensions, std::uint16_t dim_type) {
        std::size_t previous = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::size_t at = w_.size();
            // The previous sibling's subtree lies in between, so its link can be filled in only
            // now. Offset 10 is past the length (4), the kind (2) and the child count (4). The
            // value is a position in the whole file, and the last sibling keeps 0.
            if (i > 0) w_.patch_u32(previous + 10, static_cast<std::uint32_t>(at));
            previous = at;
            const Node& n = nodes[i];
            const Properties p = properties_of(n.words, n.texts);
            // A dimension goes by its own type and passes it on to its members below.
            const std::uint16_t type = dimensions ? p.dim_type : dim_type;
            record(n, p, dimensions, type);
            std::vector<Node> children;
            for (const Member& m : n.children)
                children.push_back(Node{m.name, m.attributes, m.texts, m.children});
            siblings(children, false, type);
        }
    }

    void record(const Node& n, const Properties& p, bool dimension, std::uint16_t dim_type) {
        const std::size_t start = w_.size();
        w_.u32(0);  // record length, patched below
        w_.u16(dimension ? 1 : 2);
        // The reader rebuilds the nesting from this count and the record order, not from the
        // sibling positions.
        w_.u32(static_cast<std::uint32_t>(n.children.size()));
        w_.u32(0);  // next sibling position, patched by the next sibling
        if (dimension) {
            // Bit 0 means dense, bits 1 to 6 hold one bit for the type, and bits 12 to 15 the
            // category. A dense accounts dimension of category 2 gives 1 + 4 + 0x2000, that is
            // 0x2005.
            std::uint16_t word = p.sparse != 0 ? 0 : 1;
            word |= static_cast<std::uint16_t>(1u << (1 + (p.dim_type <= 5 ? p.dim_type : 0)));
            if (p.category >= 1 && p.category <= 11) word |= static_cast<std::uint16_t>(p.category << 12);
            w_.u16(word);
        } else {
            // One bit per operator: the plus gives 0x1, the minus 0x2.
            w_.u16(static_cast<std::uint16_t>(1u << (p.op <= 5 ? p.op : 0)));
        }
        // The storage codes leave out bit 0x8, which belongs to flag_t; that is why code 4 maps to
        // 0x10.
        static constexpr std::uint16_t kStorageBits[] = {0, 0x1, 0x2, 0x4, 0x10, 0x20};
        w_.u16(static_cast<std::uint16_t>(kStorageBits[p.storage] | (p.flag_t ? 0x8 : 0)));
        // This word is filled for the accounts dimension and its members and stays 0 elsewhere.
        // Bit 0 is flag_e, bits 1 to 3 the time balance, bits 4 to 6 the skip setting, bits 8 and
        // 9 the conversion code. A skip setting is written only along with a time balance:
        // "tb-last" with "skip-missing" gives 0x4 + 0x10 = 0x14.
        std::uint16_t accounts = 0;
        if (dim_type == 1) {
            if (p.flag_e) accounts |= 0x1;
            if (p.time_balance >= 1 && p.time_balance <= 3) {
                accounts |= static_cast<std::uint16_t>(1u << p.time_balance);
                if (p.skip >= 1 && p.skip <= 3) accounts |= static_cast<std::uint16_t>(1u << (3 + p.skip));
            }
            if (p.cc == 1 || p.cc == 2) accounts |= static_cast<std::uint16_t>(1u << (7 + p.cc));
        }
        w_.u16(accounts);
        counted(w_, n.name);
        if (has_currency_field(dim_type, p.cc)) counted(w_, p.currency);
        counted(w_, n.texts.formula);
        counted(w_, n.texts.last_formula);
        w_.u16(static_cast<std::uint16_t>(n.texts.user_attributes.size()));
        for (const std::string& a : n.texts.user_attributes) counted(w_, a);
        if (dimension) {
            // Two lists, first the names with generation false, then those with it true; the
            // reader sets the flag from the list's position.
            for (const bool generation : {false, true}) {
                std::vector<const LevelName*> names;
                for (const LevelName& l : n.texts.level_names)
                    if (l.generation == generation) names.push_back(&l);
                w_.u16(static_cast<std::uint16_t>(names.size()));
                for (const LevelName* l : names) {
                    w_.u16(l->number);
                    counted(w_, l->name);
                }
            }
        }
        // A block is written for each table even when the node has no alias there, since the
        // reader expects one per table.
        for (const std::string& table : tables_) {
            std::string alias;
            // The names are compared in any case, and the last matching alias wins.
            for (const auto& [tab, text] : n.texts.aliases)
                if (same_name(tab, table)) alias = text;
            counted(w_, alias);
            std::vector<const AliasCombination*> combos;
            for (const AliasCombination& c : n.texts.combinations)
                if (same_name(c.table, table)) combos.push_back(&c);
            w_.u16(static_cast<std::uint16_t>(combos.size()));
            for (const AliasCombination* c : combos) {
                counted(w_, c->alias);
                counted(w_, c->members);
            }
        }
        // This length, unlike a section's, counts its own four bytes. It covers the record alone
        // and not the children behind it.
        w_.patch_u32(start, static_cast<std::uint32_t>(w_.size() - start));
    }

    cvn::ByteWriter& w_;
    const Database& db_;
    const std::vector<std::string>& tables_;
};

// Member notes by (dimension number, post-order index within it), in
// pre-order: each member's index counts its subtree first.
struct Numbered {
    // The dimension numbers start at 1, and so do the indexes within a dimension.
    std::uint32_t dim;
    std::uint32_t index;
    const std::string* note;
};

// Takes the last index used and returns the new last one, so the count runs on across siblings and
// levels. A with children B and C gives B 1, C 2 and A 3, while out lists them as A, B, C.
std::uint32_t number_members(const std::vector<Member>& members, std::uint32_t dim, std::uint32_t next,
                             std::vector<Numbered>& out) {
    for (const Member& m : members) {
        // The entry is remembered by position, because the recursion appends to out and may move
        // its elements.
        const std::size_t at = out.size();
        out.push_back(Numbered{dim, 0, &m.texts.note});
        next = number_members(m.children, dim, next, out);
        out[at].index = ++next;
    }
    return next;
}

std::vector<Numbered> numbered_notes(const Database& db) {
    std::vector<Numbered> all;
    std::uint32_t dim = 0;
    for (const Dimension& d : db.dimensions) {
        ++dim;
        const std::size_t at = all.size();
        all.push_back(Numbered{dim, 0, &d.texts.note});
        // The dimension itself comes after all its members: with three members its index is 4.
        all[at].index = number_members(d.members, dim, 0, all) + 1;
    }
    // Empty notes are dropped after the numbering, since members without a note still take up an
    // index.
    std::erase_if(all, [](const Numbered& n) { return n.note->empty(); });
    return all;
}

// ------------------------------------------------------------------ reader

// A counted text: its bytes up to the first NUL.
std::string read_counted(cvn::ByteReader& r) {
    // A count of 0 gives an empty text, and so does a count of 1 with a lone NUL, so this reads
    // what both writing helpers produce.
    const std::uint16_t n = r.u16();
    const auto bytes = r.take(n);
    std::string s(bytes.begin(), bytes.end());
    if (const auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

// Reads the records in the order TreeWriter puts them. The version decides which fields a record
// has, and a refusal leaves its reason in why_ and returns false through all levels.
class TreeReader {
public:
    TreeReader(cvn::ByteReader& r, std::uint16_t version, const std::vector<std::string>& tables,
               std::string& why)
        : r_(r), version_(version), tables_(tables), why_(why) {}

    bool dimensions(std::uint16_t count, std::vector<Dimension>& out) {
        for (std::uint16_t i = 0; i < count; ++i) {
            Dimension d;
            std::uint32_t children = 0;
            Properties p;
            // The record has to be read first: it gives both the child count and the type that the
            // members' records depend on.
            if (!record(true, 0, d.name, d.texts, p, children)) return false;
            d.attributes = words_of(p, true);
            if (!members(children, p.dim_type, 1, d.members)) return false;
            out.push_back(std::move(d));
        }
        return true;
    }

private:
    bool members(std::uint32_t count, std::uint16_t dim_type, int depth, std::vector<Member>& out) {
        // Tested before any record of this level is read, so the depth of the recursion is bounded
        // whatever the file says.
        if (depth > kMaxDepth) return fail("the member tree is too deep");
        // Every record takes at least its head: a count the section cannot
        // hold is refused before anything is reserved.
        if (count > r_.remaining() / kRecordHead) return fail("a child count the section cannot hold");
        for (std::uint32_t i = 0; i < count; ++i) {
            Member m;
            std::uint32_t children = 0;
            Properties p;
            if (!record(false, dim_type, m.name, m.texts, p, children)) return false;
            m.attributes = words_of(p, false);
            // A member's subtree lies directly behind its record, so it must be read before the
            // next sibling.
            if (!members(children, dim_type, depth + 1, m.children)) return false;
            out.push_back(std::move(m));
        }
        return true;
    }

    // One member record; for a dimension (dimension true) its own type
    // decides the currency field and the accounts word.
    bool record(bool dimension, std::uint16_t dim_type, std::string& name, OutlineTexts& texts, Properties& p,
                std::uint32_t& children) {
        const std::size_t start = r_.pos();
        const std::uint32_t length = r_.u32();
        (void)r_.u16();  // record kind
        children = r_.u32();
        (void)r_.u32();  // next sibling position
        const std::uint16_t first = r_.u16();
        const std::uint16_t storage = r_.u16();
        const std::uint16_t accounts = r_.u16();
        if (dimension) {
            // The bit means dense, so its value is turned round here.
            p.sparse = (first & 0x1) != 0 ? 0 : 1;
            // The shift drops the dense bit. 0x2005 leaves 2 in the group, which is bit 1 and so
            // type 1, accounts; its top four bits give category 2.
            p.dim_type = lowest_index(static_cast<std::uint16_t>((first >> 1) & 0x3F), 6);
            const std::uint16_t category = static_cast<std::uint16_t>(first >> 12);
            // The field has room for 15, but values above 11 are read as no category, the same
            // limit the writer keeps.
            p.category = category <= 11 ? category : 0;
            // From here on the parameter holds the dimension's own type, which the currency test
            // below needs.
            dim_type = p.dim_type;
        } else {
            p.op = lowest_index(static_cast<std::uint16_t>(first & 0x3F), 6);
        }
        p.flag_t = (storage & 0x8) != 0;
        static constexpr std::pair<std::uint16_t, std::uint16_t> kStorage[] = {
            {0x1, 1}, {0x2, 2}, {0x4, 3}, {0x10, 4}, {0x20, 5}};
        // The first matching bit wins if several are set; with none set the code stays 0.
        for (const auto& [bit, kind] : kStorage) {
            if ((storage & bit) != 0) {
                p.storage = kind;
                break;
            }
        }
        // The storage code goes back through share, where properties_of picks it up on the next
        // write, because words_of has no word for it.
        texts.share = p.storage;
        p.flag_e = (accounts & 0x1) != 0;
        // The value 0x14 leaves 2 in this group, so time balance 2, and 1 in the next group, so
        // skip 1.
        p.time_balance = lowest_bit(static_cast<std::uint16_t>((accounts >> 1) & 0x7), 3);
        p.skip = lowest_bit(static_cast<std::uint16_t>((accounts >> 4) & 0x7), 3);
        p.cc = lowest_bit(static_cast<std::uint16_t>((accounts >> 8) & 0x3), 2);
        name = read_counted(r_);
        if (has_currency_field(dim_type, p.cc)) p.currency = read_counted(r_);
        texts.formula = read_counted(r_);
        texts.last_formula = read_counted(r_);
        // Earlier versions have neither user attributes nor level names; reading them there would
        // take the alias fields for counts.
        if (version_ >= 3) {
            const std::uint16_t attributes = r_.u16();
            // The counts come from the file, so this loop and those below stop at the first failed
            // read.
            for (std::uint16_t i = 0; i < attributes && r_.ok(); ++i)
                texts.user_attributes.push_back(read_counted(r_));
            if (dimension) {
                for (const bool generation : {false, true}) {
                    const std::uint16_t names = r_.u16();
                    for (std::uint16_t i = 0; i < names && r_.ok(); ++i) {
                        LevelName l;
                        l.generation = generation;
                        l.number = r_.u16();
                        l.name = read_counted(r_);
                        texts.level_names.push_back(std::move(l));
                    }
                }
            }
        }
        for (const std::string& table : tables_) {
            std::string alias = read_counted(r_);
            // An empty alias means there is none in this table and is not stored.
            if (!alias.empty()) texts.aliases.emplace_back(table, std::move(alias));
            const std::uint16_t combos = r_.u16();
            for (std::uint16_t i = 0; i < combos && r_.ok(); ++i) {
                AliasCombination c;
                c.table = table;
                c.alias = read_counted(r_);
                c.members = read_counted(r_);
                // A combination without an alias is dropped, but both its texts have to be read to
                // reach the next one.
                if (!c.alias.empty()) texts.combinations.push_back(std::move(c));
            }
        }
        // One test covers all the reads above, before the values are trusted or the length is
        // compared.
        if (!r_.ok()) return fail("a member record runs past its section");
        if (name.empty()) return fail("a member without a name");
        const std::size_t used = r_.pos() - start;
        // A length below what was read is refused, which also keeps the subtraction below from
        // wrapping. A larger one is allowed, and its extra bytes are skipped.
        if (length < used) return fail("a member record longer than its length");
        (void)r_.take(length - used);
        if (!r_.ok()) return fail("a member record runs past its section");
        return true;
    }

    // The number of the lowest set bit of an n-bit group (bit 0 is 0), 0
    // for none: operators and dimension types.
    static std::uint16_t lowest_index(std::uint16_t group, int n) {
        for (int i = 0; i < n; ++i)
            if ((group & (1u << i)) != 0) return static_cast<std::uint16_t>(i);
        return 0;
    }

    // The value of the lowest set bit of an n-bit group (bit 0 is 1), 0 for
    // none: codes whose 0 has no bit.
    static std::uint16_t lowest_bit(std::uint16_t group, int n) {
        // For the group 0x4 this gives 3, where lowest_index gives 2.
        for (int i = 0; i < n; ++i)
            if ((group & (1u << i)) != 0) return static_cast<std::uint16_t>(i + 1);
        return 0;
    }

    // Returns false so that a caller can set the reason and leave in one statement.
    bool fail(std::string text) {
        why_ = std::move(text);
        return false;
    }

    cvn::ByteReader& r_;
    std::uint16_t version_;
    const std::vector<std::string>& tables_;
    std::string& why_;
};

// The member with that (dimension number, post-order index), or NULL.
OutlineTexts* numbered_texts(std::vector<Dimension>& dims, std::uint32_t dim, std::uint32_t index) {
    // Dimensions are numbered from 1, so 0 names none.
    if (dim == 0 || dim > dims.size()) return nullptr;
    Dimension& d = dims[dim - 1];
    std::uint32_t next = 0;
    OutlineTexts* found = nullptr;
    // Counts in the order of number_members, children before their parent. The lambda takes itself
    // as an argument in order to recurse. The walk goes on after a match, and without one next
    // ends as the dimension's member count.
    auto walk = [&](auto& self, std::vector<Member>& members) -> void {
        for (Member& m : members) {
            self(self, m.children);
            if (++next == index) found = &m.texts;
        }
    };
    walk(walk, d.members);
    // The index behind the last member is the dimension's own: with three members, index 4 gives
    // the dimension's texts.
    if (found == nullptr && index == next + 1) found = &d.texts;
    return found;
}

// Collects the sections until the whole file has been read. The DTS aliases and the notes refer to
// tables and dimensions, so they take effect only when the tree comes before them.
struct ReadState {
    bool tree = false;
    bool case_sensitive = false;
    std::vector<std::string> tables;
    std::vector<Dimension> dimensions;
    std::vector<DtsMember> dts;
};

bool read_tree(std::span<const std::uint8_t> data, std::uint16_t version, ReadState& s, std::string& why) {
    // A second tree would append its tables and dimensions to those of the first.
    if (s.tree) {
        why = "a second outline tree";
        return false;
    }
    cvn::ByteReader r(data);
    const std::uint32_t header_length = r.u32();
    (void)r.u16();  // outline type
    // Version 1 has six more bytes before the case flag and two more after it.
    if (version == 1) (void)r.take(6);
    s.case_sensitive = r.u16() != 0;
    if (version == 1) (void)r.u16();
    (void)r.u16();  // outline flags
    (void)r.take(6);
    const std::uint16_t dims = r.u16();
    const std::uint16_t tables = r.u16();
    if (!r.ok() || tables == 0 || tables > kMaxTables) {
        why = "an outline head without 1 to 10 alias tables";
        return false;
    }
    for (std::uint16_t i = 0; i < tables; ++i) s.tables.push_back(read_counted(r));
    // The head's length counts from the section's start, its own four bytes included, so it
    // compares directly with the reader's position. The bytes left over are skipped, among them
    // the closing zero word the writer adds.
    if (!r.ok() || header_length < r.pos()) {
        why = "an outline head longer than its length";
        return false;
    }
    (void)r.take(header_length - r.pos());
    TreeReader tree(r, version, s.tables, why);
    if (!tree.dimensions(dims, s.dimensions)) return false;
    // Set after the dimensions have been read in full, so it stands for a complete tree.
    s.tree = true;
    return true;
}

bool read_dts(std::span<const std::uint8_t> data, std::uint16_t version, ReadState& s, std::string& why) {
    cvn::ByteReader r(data);
    if (version >= 2) (void)r.take(12);  // embedded record head and total length
    // A later DTS section replaces an earlier one instead of adding to it.
    s.dts.clear();
    for (std::size_t slot = 0; slot < kDtsSlots; ++slot) {
        if (version >= 2) (void)r.u32();  // slot length
        // The low byte tells whether the slot is in use and the high byte is the generation:
        // 0x0301 is a slot in use with generation 3.
        const std::uint16_t word = r.u16();
        DtsMember d{std::string(kDtsNames[slot]), static_cast<std::uint16_t>(word >> 8), {}};
        // A slot has ten aliases however many tables the outline has. Those beyond the last table
        // are read to keep the position and then dropped.
        for (std::size_t t = 0; t < kMaxTables; ++t) {
            std::string alias = read_counted(r);
            if (!alias.empty() && t < s.tables.size()) d.aliases.emplace_back(s.tables[t], std::move(alias));
        }
        // An unused slot is read in full, as the next one starts behind it, but is not kept.
        if ((word & 0xFF) != 0) s.dts.push_back(std::move(d));
    }
    if (!r.ok()) why = "a dynamic-time-series section cut short";
    return r.ok();
}

bool read_notes(std::span<const std::uint8_t> data, ReadState& s, std::string& why) {
    cvn::ByteReader r(data);
    const std::uint32_t count = r.u32();
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        (void)r.u32();  // record length
        const std::uint32_t dim = r.u32();
        const std::uint32_t index = r.u32();
        std::string note = read_counted(r);
        // A note whose number fits no member is passed over without an error, and a note cut short
        // is not stored.
        if (OutlineTexts* t = numbered_texts(s.dimensions, dim, index); t != nullptr && r.ok())
            t->note = std::move(note);
    }
    if (!r.ok()) why = "a member note section cut short";
    return r.ok();
}

}  // namespace

// The tree goes before the DTS and note sections because the reader resolves their tables and
// member numbers against it.
Bytes write_outline_file(const std::string& app, const Database& db) {
    cvn::ByteWriter w;
    w.raw(kContainerMagic);
    // Object header: file type 300, the names server (none), application,
    // database and object (the database's), a value 0.
    const std::array<std::string_view, 4> names = {"", app, db.name, db.name};
    std::size_t name_bytes = 0;
    for (auto n : names) name_bytes += n.size();
    w.u16(kHeaderOpcode);
    w.u16(1);
    // The 14 fixed bytes are the file type (2), four name counts (8) and the closing value (4).
    // These names are counted without a NUL.
    w.u32(static_cast<std::uint32_t>(14 + name_bytes));
    w.u16(kOutlineFileType);
    for (auto n : names) {
        w.u16(static_cast<std::uint16_t>(n.size()));
        w.raw(std::span(reinterpret_cast<const std::uint8_t*>(n.data()), n.size()));
    }
    w.u32(0);

    // A section without data: it is opened and closed at once, with length 0.
    end_record(w, begin_record(w, kStart, 1));

    // A copy, adjusted to the 1 to 10 tables that the reader accepts. All later sections use this
    // list and not the database's own.
    std::vector<std::string> tables = db.alias_tables;
    if (tables.empty()) tables.emplace_back("Default");
    if (tables.size() > kMaxTables) tables.resize(kMaxTables);
    std::size_t at = begin_record(w, kTree, 3);
    // The 22 fixed bytes are the 20 up to the table count and the zero word behind the names. With
    // the one table "Default" the length is 22 + 2 + 8 = 32.
    std::size_t header_length = 22;
    // Each name as a counted text: its count, and its bytes with the NUL
    // unless it is empty.
    for (const std::string& t : tables) header_length += 2 + (t.empty() ? 0 : t.size() + 1);
    w.u32(static_cast<std::uint32_t>(header_length));
    w.u16(0);  // outline type: normal
    w.u16(db.case_sensitive ? 1 : 0);
    w.u16(0);  // outline flags
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.u16(static_cast<std::uint16_t>(db.dimensions.size()));
    w.u16(static_cast<std::uint16_t>(tables.size()));
    for (const std::string& t : tables) counted(w, t);
    w.u16(0);
    TreeWriter(w, db, tables).write();
    end_record(w, at);

    at = begin_record(w, kEdits, 1);
    w.u32(0);
    end_record(w, at);

    at = begin_record(w, kDts, 2);
    // These three fields and the total length below make up the 12 bytes that read_dts skips.
    w.u16(kEnd);
    w.u16(1);
    w.u32(0);
    const std::size_t total_at = w.size();
    w.u32(0);
    for (std::string_view slot_name : kDtsNames) {
        // Stays null when the database does not have this member; the slot is then written with
        // word 0 and empty aliases.
        const DtsMember* member = nullptr;
        for (const DtsMember& d : db.dts)
            if (same_name(d.name, slot_name)) member = &d;
        const std::size_t slot_at = w.size();
        w.u32(0);
        // Bit 0 marks the slot as used and the high byte holds the generation, so generation 3
        // gives 0x0301.
        const std::uint16_t word =
            member != nullptr ? static_cast<std::uint16_t>(1u | ((member->generation & 0xFFu) << 8)) : 0;
        w.u16(word);
        for (std::size_t t = 0; t < kMaxTables; ++t) {
            std::string alias;
            if (member != nullptr && t < tables.size()) {
                for (const auto& [tab, text] : member->aliases)
                    if (same_name(tab, tables[t])) alias = text;
            }
            // An empty alias here still has its NUL, so each one takes at least three bytes.
            counted_with_nul(w, alias);
        }
        // The slot's length leaves out its own four bytes, as does the total patched after the
        // loop.
        w.patch_u32(slot_at, static_cast<std::uint32_t>(w.size() - slot_at - 4));
    }
    w.patch_u32(total_at, static_cast<std::uint32_t>(w.size() - total_at - 4));
    end_record(w, at);

    at = begin_record(w, kNotes, 1);
    const std::vector<Numbered> notes = numbered_notes(db);
    w.u32(static_cast<std::uint32_t>(notes.size()));
    for (const Numbered& n : notes) {
        // The 14 bytes are this length itself, the two numbers and the text's count; one more is
        // the NUL. A note of three bytes gives 18.
        w.u32(static_cast<std::uint32_t>(n.note->size() + 1 + 14));
        w.u32(n.dim);
        w.u32(n.index);
        counted(w, *n.note);
    }
    end_record(w, at);

    at = begin_record(w, kComments, 1);
    w.u32(0);
    end_record(w, at);

    // The reader stops at this section, and a file without it is refused.
    end_record(w, begin_record(w, kEnd, 1));
    return w.take_bytes();
}

// Replaces the dimensions, alias tables, case setting and DTS members of out, and does so only
// when the whole file has been read; on failure out keeps what it had.
bool read_outline_file(const Bytes& file, Database& out, std::string& why) {
    cvn::ByteReader r(file);
    std::span<const std::uint8_t> header;
    if (!open_container(r, kOutlineFileType, "not an outline file", header, why)) return false;
    ReadState s;
    // Ends either at the end section or with a failure; running out of records counts as a
    // failure.
    for (ContainerRecord rec;;) {
        if (!next_record(r, rec, why)) return false;
        bool ok = true;
        switch (rec.opcode) {
            case kTree:
                ok = read_tree(rec.data, rec.version, s, why);
                break;
            case kDts:
                ok = read_dts(rec.data, rec.version, s, why);
                break;
            case kNotes:
                ok = read_notes(rec.data, s, why);
                break;
            default:
                break;  // 1500, 1510, 1525 and unknown sections carry nothing the model keeps
        }
        if (!ok) return false;
        if (rec.opcode == kEnd) break;
    }
    // A container may be well formed and still have no tree section.
    if (!s.tree) {
        why = "no outline tree";
        return false;
    }
    out.dimensions = std::move(s.dimensions);
    out.alias_tables = std::move(s.tables);
    out.case_sensitive = s.case_sensitive;
    out.dts = std::move(s.dts);
    return true;
}

bool read_outline_header(const Bytes& file, OutlineHeader& out, std::string& why) {
    cvn::ByteReader r(file);
    std::span<const std::uint8_t> header;
    if (!open_container(r, kOutlineFileType, "not an outline file", header, why)) return false;
    // The header's data gets a reader of its own, so a name count that is too large cannot run on
    // into the sections behind it.
    cvn::ByteReader h(header);
    (void)h.u16();  // the file type
    OutlineHeader got;
    for (std::string& name : got.names) {
        // The writer above counts these names without a NUL, so a name may fill its bytes
        // completely.
        const auto text = h.take(h.u16());
        name.assign(text.begin(), text.end());
        // A counted name may carry its NUL.
        if (const std::size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
    }
    got.value = h.u32();
    // Tested once for all the fields; out is assigned after it, so a header cut short changes
    // nothing.
    if (!h.ok()) {
        why = "the object header runs past its record";
        return false;
    }
    out = std::move(got);
    return true;
}

}  // namespace cvn::testserver
