// The outline file reader, nxShrOtlOpenOutline: an opcode file of file type
// 300 into new outline data. The records after the object header are read
// into memory once; each known section is parsed from there by its own
// layout, bounded only by the end of the file, and the next record head is
// read where the section's contents end: a section's record length is not
// needed and not believed. Unknown records are skipped by their length.
// Every count is checked against the bytes that remain before it is
// believed. Items are carved from the outline's blocks, one per record
// read; each item's hash entries are recorded as it is read and left with
// the outline, whose name hash is built from them when it is first needed.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "aliases.hpp"
#include "arena.hpp"
#include "blocks.hpp"
#include "cvn/byte_codec.hpp"
#include "cvn/byte_fields.hpp"
#include "export_guard.hpp"
#include "name_hash.hpp"
#include "outline_file.hpp"
#include "tree.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace cvn::outline::file {
namespace {

constexpr Status kBadFile{CVNOTL_NOT_OUTLINE_FILE};
// A member record's bytes after its length field through its accounts
// word: record kind, child count, next sibling position, the three words.
constexpr std::size_t kRecordWordsEnd = 16;

// Bytes up to their first NUL (all of them when there is none).
inline std::span<const std::uint8_t> until_nul(std::span<const std::uint8_t> bytes) {
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), 0, bytes.size()));
    return bytes.first(nul != nullptr ? static_cast<std::size_t>(nul - bytes.data()) : bytes.size());
}

// The text of a counted text whose count n is read: its bytes up to their
// first NUL; a bad file when n passes `max` (NUL included) or the bytes are
// not there (the reader is then failed).
inline Status take_counted(ByteReader& r, std::uint16_t n, std::uint32_t max,
                           std::span<const std::uint8_t>& text) {
    if (n > max) return kBadFile;
    if (n == 0) {  // most formulas and aliases: nothing to look through
        static constexpr std::uint8_t kNone = 0;
        text = std::span<const std::uint8_t>(&kNone, 0);  // empty, yet a valid address to copy from
        return Status();
    }
    const auto bytes = r.take(n);
    if (!r.ok()) return kBadFile;
    text = until_nul(bytes);
    return Status();
}

// A counted text's bytes up to its first NUL, as take_counted.
inline Status take_text(ByteReader& r, std::uint32_t max, std::span<const std::uint8_t>& text) {
    const std::span<const std::uint8_t> count = r.take(2);
    if (!r.ok()) return kBadFile;
    return take_counted(r, load_le<std::uint16_t>(count.data()), max, text);
}

// Bytes readable past any position of the file's copy: it is allocated
// this much longer, so a short text can be looked through with one load.
constexpr std::size_t kLoadPad = 16;

// A counted text into a fixed field of `width` bytes (NUL included, at
// least 16) that is still all zeros (a new item's): a text that leaves no
// room for its NUL is a bad file. Reads
// only the file's copy, whose padding makes the one load of a text of up
// to 16 bytes safe anywhere in it.
[[gnu::always_inline]] inline Status read_fresh_field(ByteReader& r, char* field, std::size_t width) {
    const std::span<const std::uint8_t> count = r.take(2);
    if (!r.ok()) return kBadFile;
    const auto n = load_le<std::uint16_t>(count.data());
    if (n > width) return kBadFile;
    const std::span<const std::uint8_t> bytes = r.take(n);
    if (!r.ok()) return kBadFile;
#ifdef __SSE2__
    if (n <= 16) {
        // Names are mostly this short: the text up to its first NUL (or
        // its n bytes) is found and stored with one load and one store;
        // the store's bytes past it are zeros, as the field's are.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
        const auto zeros =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) | (1u << n);
        const auto kept = static_cast<std::size_t>(std::countr_zero(zeros));
        const __m128i below =
            _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm_set1_epi8(static_cast<char>(kept)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(field), _mm_and_si128(v, below));
        return Status();
    }
#endif
    const std::size_t kept = until_nul(bytes).size();
    if (kept >= width) return kBadFile;
    std::memcpy(field, bytes.data(), kept);
    return Status();
}

// The same into a field of any width that may hold other bytes: it is
// cleared first.
Status read_field(ByteReader& r, char* field, std::size_t width) {
    std::memset(field, 0, width);
    std::span<const std::uint8_t> text;
    if (Status s = take_text(r, static_cast<std::uint32_t>(width), text); !s.ok()) return s;
    if (text.size() >= width) return kBadFile;
    std::memcpy(field, text.data(), text.size());
    return Status();
}

// A counted text into a NUL-terminated buffer of kMaxListTextBytes bytes.
Status read_list_text(ByteReader& r, char (&buffer)[kMaxListTextBytes + 1]) {
    std::span<const std::uint8_t> text;
    if (Status s = take_text(r, kMaxListTextBytes, text); !s.ok()) return s;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return Status();
}

// A new block holding the bytes and a NUL; NULL for no bytes.
Status copy_bytes(const CvnSessionBlock& session, std::span<const std::uint8_t> bytes, char** copy) {
    *copy = nullptr;
    if (bytes.empty()) return Status();
    if (bytes.size() >= std::numeric_limits<std::uint32_t>::max()) return Status(CVNSD_BAD_ARG);
    void* block = nullptr;
    if (Status s = cvn::net::session_alloc(session, static_cast<std::uint32_t>(bytes.size() + 1), &block);
        !s.ok())
        return s;
    auto* text = static_cast<char*>(block);
    std::memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    *copy = text;
    return Status();
}

// The rest of read_owned_text once the count n is read.
Status read_owned_rest(const CvnSessionBlock& session, ByteReader& r, std::uint16_t n, std::uint32_t max,
                       char** field) {
    std::span<const std::uint8_t> text;
    if (Status s = take_counted(r, n, max, text); !s.ok()) return s;
    if (text.empty() && *field == nullptr) return Status();  // nothing to keep and nothing held
    char* copy = nullptr;
    if (Status s = copy_bytes(session, text, &copy); !s.ok()) return s;
    free_block(session, *field);
    *field = copy;
    return Status();
}

// A counted text of at most `max` bytes into a new block (NULL for none),
// replacing what *field held. Most formulas and aliases are absent: their
// two count bytes are all that is read here.
[[gnu::always_inline]] inline Status read_owned_text(const CvnSessionBlock& session, ByteReader& r,
                                                     std::uint32_t max, char** field) {
    const std::span<const std::uint8_t> count = r.take(2);
    if (!r.ok()) return kBadFile;
    const auto n = load_le<std::uint16_t>(count.data());
    if (n == 0 && *field == nullptr) return Status();
    return read_owned_rest(session, r, n, max, field);
}

// The answer of the engine's exported list entries (otlAddUserAttribute,
// otlAddName), which give their status numbers as plain integers: 0 or the
// number of the refusal (out of memory, a bad argument), kept as it is.
Status add_to_list(std::int32_t answer) {
    return Status(answer);
}

// Whether `count` items of at least `each` bytes can still be in the reader
// (most lists of a member are empty: no division for those).
inline bool can_hold(const ByteReader& r, std::uint64_t count, std::size_t each) {
    return r.ok() && (count == 0 || count <= r.remaining() / each);
}

class Reader {
public:
    Reader(CvnSessionBlock& session, CvnOtlData& outline) : session_(session), outline_(outline) {}

    Status run(const char* path) {
        std::int32_t fd = -1;
        const std::int32_t opened = cVNOpenFile(nullptr, &fd, path);
        Status s = opened == 0 ? read_file(fd) : kBadFile;
        if (fd >= 0) (void)cVNCloseFile(nullptr, fd);
        return s;
    }

private:
    Status read_file(std::int32_t fd) {
        fd_ = fd;
        if (cVNReadHeader(nullptr, fd_, CVN_FILE_TYPE_OUTLINE, &outline_.object_header) != 0) return kBadFile;
        std::int32_t end = -1;
        if (cVNLseek(nullptr, fd_, 1, 0, &position_) != 0 || cVNLseek(nullptr, fd_, 2, 0, &end) != 0 ||
            cVNLseek(nullptr, fd_, 0, position_, nullptr) != 0 || end < position_) {
            return kBadFile;
        }
        size_ = end;
        // The rest of the file, from which the known sections are parsed.
        if (size_ > position_) {
            const auto bytes = static_cast<std::uint32_t>(size_ - position_);
            void* block = nullptr;
            if (Status s =
                    cvn::net::session_alloc(session_, static_cast<std::uint32_t>(bytes + kLoadPad), &block);
                !s.ok())
                return s;
            rest_ = Owned<std::uint8_t>(static_cast<std::uint8_t*>(block), cvn::net::SessionFree{&session_});
            std::memset(rest_.get() + bytes, 0, kLoadPad);
            if (cVNRead(nullptr, fd_, rest_.get(), bytes) != 0) return kBadFile;
        }
        start_ = position_;
        for (;;) {
            std::uint16_t opcode = 0;
            std::uint16_t version = 0;
            std::uint32_t length = 0;
            if (Status s = next_head(opcode, version, length); !s.ok()) return s;
            position_ += 8;
            if (opcode == kOutlineEnd) {
                // The name hash is built from the entries when it is first
                // needed.
                hash_set_pending(outline_, std::move(entries_));
                return Status();
            }
            if (Status s = record(opcode, version, length); !s.ok()) return s;
        }
    }

    // The record head at position_: taken from the copy, which holds the
    // whole file; where fewer than its eight bytes are left there, read
    // from the file at that place, so that a file cut inside or before a
    // head fails as the container's head read fails. A file that ends
    // before its end record (or holds a head that cannot be read) is not an
    // outline file.
    Status next_head(std::uint16_t& opcode, std::uint16_t& version, std::uint32_t& length) {
        if (size_ - position_ >= 8) {
            const std::uint8_t* head = rest_.get() + (position_ - start_);
            opcode = load_le<std::uint16_t>(head);
            version = load_le<std::uint16_t>(head + 2);
            length = load_le<std::uint32_t>(head + 4);
            return Status();
        }
        if (cVNLseek(nullptr, fd_, 0, position_, nullptr) != 0) return kBadFile;
        if (const std::int32_t rc = cVNReadOpcode(nullptr, fd_, &opcode, &version, &length); rc != 0)
            return rc == CVN_OPCODE_SHORT_FILE || rc == CVN_OPCODE_BAD_HEADER ? kBadFile : Status(rc);
        // The file has grown since it was read: only its end record can
        // be taken from there.
        if (opcode != kOutlineEnd) return kBadFile;
        return Status();
    }

    // One record after its head: a known section parsed by its layout from
    // the bytes up to the end of the file (its length is not used), any
    // other skipped by its length.
    Status record(std::uint16_t opcode, std::uint16_t version, std::uint32_t length) {
        const auto left = static_cast<std::uint32_t>(size_ - position_);
        if (!outline_records::read_by_contents(opcode)) {
            // Past the end of the file the next head cannot be read: that
            // read's status answers.
            const std::uint32_t step = outline_records::skip_step(length, left);
            position_ += static_cast<std::int32_t>(step);
            return Status();
        }
        ByteReader r(rest_.get() + (position_ - start_), left);
        Status s;
        switch (opcode) {
            case kOutlineTree:
                s = tree(r, version);
                break;
            case kEditLog:
                s = edit_log(r);
                break;
            case kDtsSlots:
                s = dts_slots(r, version);
                break;
            default:
                s = member_texts(r, opcode);
                break;
        }
        if (!s.ok()) return s;
        if (!r.ok()) return kBadFile;
        // The next record head follows the section's contents.
        position_ += static_cast<std::int32_t>(r.pos());
        return Status();
    }

    // ---- 1505: outline head and member tree ----

    // Head layout (version 1 has the bracketed words):
    //   u32 header length (from this field to the first member record)
    //   u16 outline type, [3 x u16], u16 case flag, [u16], u16 outline flags,
    //   3 x u16 reserved, u16 dimension count, u16 alias table count,
    //   count x counted table name, u16 trailer
    Status tree(ByteReader& r, std::uint16_t version) {
        if (outline_.root != nullptr) return kBadFile;  // a second tree
        const bool old_head = version < 2;
        const bool lists = version >= 3;
        const std::uint32_t header_length = r.u32();
        const std::uint16_t type = r.u16();
        if (old_head) r.skip(6);
        const std::uint16_t case_flag = r.u16();
        if (old_head) r.skip(2);
        const std::uint16_t flags = r.u16();
        r.skip(6);
        const std::uint16_t dimensions = r.u16();
        const std::uint16_t tables = r.u16();
        if (!r.ok() || tables == 0 || tables > CVN_OTL_MAX_ALIAS_TABLES) return kBadFile;
        outline_.outline_type = type;
        outline_.case_sensitive = case_flag != 0 ? 1 : 0;
        outline_.auto_dense_sparse = (flags & 1u) != 0 ? 1 : 0;
        outline_.file_flag2 = (flags & 2u) != 0 ? 1 : 0;
        for (std::uint16_t t = 0; t < tables; ++t) {
            char name[kMaxTableNameBytes];
            if (Status s = read_field(r, name, sizeof name); !s.ok()) return s;
            char* copy = nullptr;
            if (Status s = copy_text(session_, name, &copy); !s.ok()) return s;
            free_block(session_, outline_.alias_tables[t]);
            outline_.alias_tables[t] = copy;
        }
        outline_.alias_table_count = tables;
        if (!r.ok() || header_length < r.pos() || !r.seek(header_length)) return kBadFile;

        // The smallest member record: the fixed fields, two empty formulas,
        // the attribute count, and per table an empty alias and a count.
        const std::size_t smallest = kRecordFixedBytes + 4 + (lists ? 2 : 0) + 4u * tables;
        if (!can_hold(r, dimensions, smallest)) return kBadFile;
        CvnOtlItem* root = nullptr;
        if (Status s = arena_new_item(outline_, &root); !s.ok()) return s;
        std::strcpy(root->info.name, CVN_OTL_ROOT_NAME);
        outline_.root = root;
        // Records come in pre-order; each level of the walk waits for the
        // children its parent's record announced.
        // The dimension of a level's items is carried down (NULL under the
        // root: a dimension is its own), so no record looks up its ancestors.
        // Each item's level (0 for a leaf, else one more than its highest
        // child's) is known when its level of the walk ends: height keeps
        // the highest child level + 1 seen so far.
        struct Level {
            CvnOtlItem* parent;
            std::uint32_t left;
            CvnOtlItem* last;
            const CvnOtlItem* dimension;
            std::uint16_t height;
        };
        std::vector<Level> levels;
        levels.push_back(Level{root, dimensions, nullptr, nullptr, 0});
        while (!levels.empty()) {
            if (levels.back().left == 0) {
                const Level done = levels.back();
                levels.pop_back();
                done.parent->info.level = done.height;
                if (!levels.empty()) {
                    std::uint16_t& height = levels.back().height;
                    height = std::max<std::uint16_t>(height, static_cast<std::uint16_t>(done.height + 1));
                }
                continue;
            }
            --levels.back().left;
            if (levels.size() > kMaxGeneration) return kBadFile;
            const auto generation = static_cast<std::uint16_t>(levels.size());
            CvnOtlItem* item = nullptr;
            std::uint32_t children = 0;
            if (Status s = member(r, lists, generation, levels.back(), item, children); !s.ok()) return s;
            entries_->add_item(outline_, item);
            levels.back().last = item;
            if (children != 0) {
                if (!can_hold(r, children, smallest)) return kBadFile;
                const CvnOtlItem* dimension = generation == 1 ? item : levels.back().dimension;
                levels.push_back(Level{item, children, nullptr, dimension, 0});
            } else {
                levels.back().height = std::max<std::uint16_t>(levels.back().height, 1);
            }
        }
        // The name hash is built in one go when the file is read.
        return Status();
    }

    // Member record:
    //   u32 record length (from this field to the record's end)
    //   u16 record kind, u32 child count, u32 next sibling position (unused)
    //   u16 dimension/consolidation word, u16 storage word, u16 accounts word
    //   counted name; counted currency field (by the dimension's rule)
    //   counted formula, counted last formula
    //   version 3: u16 n + n counted attributes; dimensions: u16 n + n x
    //     {u16 level, counted name}, u16 n + n x {u16 generation, counted name}
    //   per alias table: counted alias, u16 n + n x {counted alias, counted
    //     member combination}
    template <class Level>
    Status member(ByteReader& r, bool lists, std::uint16_t generation, const Level& level, CvnOtlItem*& out,
                  std::uint32_t& children) {
        // The per-member words (this length, the list counts) are taken as
        // spans at their places, which costs less than a word read.
        const std::span<const std::uint8_t> length_field = r.take(4);
        if (!r.ok()) return kBadFile;
        const auto length = load_le<std::uint32_t>(length_field.data());
        if (length < kRecordFixedBytes || length - 4 > r.remaining()) return kBadFile;
        ByteReader m(r.take(length - 4));
        // The fixed fields after the length, at their offsets: the record
        // kind (0) and the next sibling position (6) are not used.
        const std::span<const std::uint8_t> fixed = m.take(kRecordWordsEnd);
        if (!m.ok()) return kBadFile;
        children = load_le<std::uint32_t>(fixed.data() + 2);
        const auto word1 = load_le<std::uint16_t>(fixed.data() + 10);
        const auto storage = load_le<std::uint16_t>(fixed.data() + 12);
        const auto accounts = load_le<std::uint16_t>(fixed.data() + 14);

        CvnOtlItem* item = nullptr;
        if (Status s = arena_new_item(outline_, &item); !s.ok()) return s;
        // Linked at once, as the parent's last child: from here on the item
        // goes with the outline. It has no children yet, so its generation
        // is all the link sets below it. The levels are set as the walk
        // leaves each item's children (see tree), which gives what raising
        // them at each link gives.
        item->parent.item = level.parent;
        item->prev.item = level.last;
        if (level.last != nullptr) {
            level.last->next.item = item;
        } else {
            level.parent->child.item = item;
        }
        level.parent->last_child = item;
        out = item;
        CvnMemberInfoShort& info = item->info;
        info.generation = generation;
        if (generation == 1) {
            decode_dimension_word(word1, info);
        } else {
            decode_consolidation_word(word1, info);
        }
        decode_storage_word(storage, info);
        decode_accounts_word(accounts, info);
        if (Status s = read_fresh_field(m, info.name, sizeof info.name); !s.ok()) return s;
        const CvnOtlItem* dimension = generation == 1 ? item : level.dimension;
        if (CVN_NEVER(dimension == nullptr)) return kBadFile;
        if (has_currency_field(*dimension, *item)) {
            if (Status s = read_fresh_field(m, info.currency, sizeof info.currency); !s.ok()) return s;
        }
        if (Status s =
                read_owned_text(session_, m, std::numeric_limits<std::uint16_t>::max(), &item->formula);
            !s.ok())
            return s;
        if (Status s =
                read_owned_text(session_, m, std::numeric_limits<std::uint16_t>::max(), &item->last_formula);
            !s.ok())
            return s;
        if (lists) {
            if (Status s = attributes(m, *item); !s.ok()) return s;
            if (generation == 1) {
                if (Status s = names(m, *item, CVN_OTL_LEVEL_NAME); !s.ok()) return s;
                if (Status s = names(m, *item, CVN_OTL_GEN_NAME); !s.ok()) return s;
            }
        }
        for (std::uint16_t t = 0; t < outline_.alias_table_count; ++t) {
            if (Status s = aliases(m, *item, t); !s.ok()) return s;
        }
        if (!m.ok()) return kBadFile;
        // Unknown trailing bytes of the record stay unread: r is already at
        // the record's end. The item enters the name hash with all the
        // others once the tree is read.
        return Status();
    }

    Status attributes(ByteReader& m, CvnOtlItem& item) {
        const std::span<const std::uint8_t> count_field = m.take(2);
        if (!m.ok()) return kBadFile;
        const auto count = load_le<std::uint16_t>(count_field.data());
        if (!can_hold(m, count, 2)) return kBadFile;
        for (std::uint16_t i = 0; i < count; ++i) {
            if (Status s = read_list_text(m, text_); !s.ok()) return s;
            if (Status s = add_to_list(otlAddUserAttribute(&session_, &item, text_)); !s.ok()) return s;
        }
        return Status();
    }

    Status names(ByteReader& m, CvnOtlItem& item, std::uint8_t kind) {
        const std::uint16_t count = m.u16();
        if (!can_hold(m, count, 4)) return kBadFile;
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::uint16_t number = m.u16();
            if (Status s = read_list_text(m, text_); !s.ok()) return s;
            if (Status s = add_to_list(otlAddName(&session_, &item, text_, number, kind)); !s.ok()) return s;
        }
        return Status();
    }

    Status aliases(ByteReader& m, CvnOtlItem& item, std::uint16_t table) {
        if (Status s = read_owned_text(session_, m, kMaxListTextBytes, &item.aliases[table].alias); !s.ok())
            return s;
        const std::span<const std::uint8_t> count_field = m.take(2);
        if (!m.ok()) return kBadFile;
        const auto count = load_le<std::uint16_t>(count_field.data());
        if (!can_hold(m, count, 4)) return kBadFile;
        char combination[kMaxListTextBytes + 1];
        for (std::uint16_t i = 0; i < count; ++i) {
            if (Status s = read_list_text(m, text_); !s.ok()) return s;
            if (Status s = read_list_text(m, combination); !s.ok()) return s;
            if (text_[0] == '\0') continue;  // a combination without its alias is not kept
            if (Status s =
                    append_combination(session_, outline_, &item, table, text_, combination, nullptr, false);
                !s.ok()) {
                return s;
            }
        }
        return Status();
    }

    // ---- 1510: edit log ----
    //   u32 count; per record: u8 kind letter, u16 generation 1, u16
    //   generation 2, u16 block length, the block: the kind's texts, each
    //   NUL-terminated (a lone NUL for an absent one)
    Status edit_log(ByteReader& r) {
        const std::uint32_t count = r.u32();
        if (!can_hold(r, count, 7)) return kBadFile;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t letter = r.u8();
            const std::uint16_t generation1 = r.u16();
            const std::uint16_t generation2 = r.u16();
            const std::uint16_t block_length = r.u16();
            if (!r.ok() || block_length > kMaxEditBlockBytes) return kBadFile;
            const auto block = r.take(block_length);
            if (!r.ok()) return kBadFile;
            if (Status s = edit(letter, generation1, generation2, block); !s.ok()) return s;
        }
        return Status();
    }

    Status edit(std::uint8_t letter, std::uint16_t generation1, std::uint16_t generation2,
                std::span<const std::uint8_t> block) {
        const auto* found =
            std::find(std::begin(kEditLetters), std::end(kEditLetters), static_cast<char>(letter));
        if (found == std::end(kEditLetters)) return Status();  // unknown kind: dropped
        const auto kind = static_cast<std::uint16_t>(found - std::begin(kEditLetters) + 1);
        // The texts in order; those the block lacks are absent.
        std::span<const std::uint8_t> texts[CVN_OTL_EDIT_TEXTS];
        std::span<const std::uint8_t> rest = block;
        for (std::uint16_t t = 0; t < cvn_otl_edit_texts(kind) && !rest.empty(); ++t) {
            texts[t] = until_nul(rest);
            rest = rest.subspan(std::min(rest.size(), texts[t].size() + 1));
        }
        if (texts[0].empty()) return Status();  // no member named: dropped
        OwnedEdit record;
        if (Status s = alloc_edit(session_, kind, generation1, record); !s.ok()) return s;
        record->generation2 = generation2;
        // The record frees the texts it holds so far when a copy fails.
        for (std::uint16_t t = 0; t < cvn_otl_edit_texts(kind); ++t) {
            if (Status s = copy_bytes(session_, texts[t], &record->texts[t]); !s.ok()) return s;
        }
        append_edit(outline_, std::move(record));
        return Status();
    }

    // ---- 1515: dynamic-time-series slots ----
    //   version 1: 8 x {u16 slot word, 10 x counted alias}
    //   version 2: {u16 1950, u16 1, u32 0}, u32 byte count, then 8 x {u32
    //     slot length, u16 slot word, 10 x counted alias}
    // The slot word's low byte is the enabled flag, its high byte the low
    // byte of the generation.
    Status dts_slots(ByteReader& r, std::uint16_t version) {
        if (version >= 2) r.skip(8 + 4);
        for (CvnDtsSlot* slot : outline_.dts) {
            if (version >= 2) (void)r.u32();
            const std::uint8_t enabled = r.u8();     // the slot word's low byte
            const std::uint8_t generation = r.u8();  // and its high byte
            if (!r.ok()) return kBadFile;
            for (auto& alias : slot->aliases) {
                if (Status s = read_field(r, alias, sizeof alias); !s.ok()) return s;
            }
            slot->enabled = enabled;
            slot->generation = generation;
            if (slot->enabled != 0) ++outline_.dts_enabled_count;
        }
        return Status();
    }

    // ---- 1520, 1525: member notes, extended comments ----
    //   u32 count; per record: u32 record length (unused), u32 dimension
    //   number, u32 member index, counted text
    Status member_texts(ByteReader& r, std::uint16_t opcode) {
        const bool notes = opcode == kMemberNotes;
        const std::uint32_t max = notes ? kMaxNoteBytes : std::numeric_limits<std::uint16_t>::max();
        const std::uint32_t count = r.u32();
        if (!can_hold(r, count, 14)) return kBadFile;
        if (count == 0) return Status();
        std::vector<std::vector<CvnOtlItem*>> by_number;
        number_members(outline_, &by_number);
        for (std::uint32_t i = 0; i < count; ++i) {
            (void)r.u32();
            const std::uint32_t dim = r.u32();
            const std::uint32_t index = r.u32();
            std::span<const std::uint8_t> text;
            if (Status s = take_text(r, max, text); !s.ok()) return s;
            CvnOtlItem* item = numbered(by_number, dim, index);
            if (item == nullptr) continue;  // no such member: the text is dropped
            char* copy = nullptr;
            if (Status s = copy_bytes(session_, text, &copy); !s.ok()) return s;
            char*& field = notes ? item->note : item->comment;
            free_block(session_, field);
            field = copy;
        }
        return Status();
    }

    CvnOtlItem* numbered(const std::vector<std::vector<CvnOtlItem*>>& by_number, std::uint32_t dim,
                         std::uint32_t index) const {
        constexpr std::uint32_t kRootNumber = 0xFFFFFFFFu;  // -1
        if (dim == kRootNumber && index == kRootNumber) return outline_.root;
        if (dim == 0 || dim > by_number.size()) return nullptr;
        const auto& list = by_number[dim - 1];
        if (index == 0 || index > list.size()) return nullptr;
        return list[index - 1];
    }

    CvnSessionBlock& session_;
    CvnOtlData& outline_;
    std::int32_t fd_ = -1;
    std::int32_t position_ = 0;  // file position of the next unread byte
    std::int32_t size_ = 0;      // file size
    std::int32_t start_ = 0;     // file position of rest_'s first byte
    Owned<std::uint8_t> rest_;   // the file from the first record head on
    // The hash entries of the items read.
    std::unique_ptr<ReadEntries> entries_ = std::make_unique<ReadEntries>();
    char text_[kMaxListTextBytes + 1] = {};
};

}  // namespace
}  // namespace cvn::outline::file

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlOpenOutline(CvnSessionBlock* session, const char* path, uint8_t track_changes,
                                          CVN_HOUTLINE* outline) {
    if (outline != nullptr) *outline = nullptr;
    if (session == nullptr || path == nullptr || outline == nullptr) return CVNOTL_NULL_ARG;
    return guarded([&]() -> Status {
        CvnOtlData* made = nullptr;
        if (const std::int32_t rc = otlCreateOutlineData(session, &made); rc != 0) return rc;
        OwnedOutline data(made, OutlineFree{session});
        data->track_changes = track_changes != 0 ? 1 : 0;
        file::Reader reader(*session, *data);
        if (Status s = reader.run(path); !s.ok()) return s;
        *outline = data.release();  // the caller's now
        return Status();
    });
}
