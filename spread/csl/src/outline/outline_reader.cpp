// The layer's own outline file reader: the sections of an outline file read
// into CslOtlNode trees and a CslOtlReader state, for the currency dialog
// and the retrieval wizard. The sections are walked by the rule every
// reader of the format shares (cvn/outline_records.hpp): a known section is
// read by its own layout, bounded only by the end of the file, and the next
// record head follows its contents; its record length is not believed.
// Outline files come from a server, so every count and length inside a
// section is checked against what the file still holds, and a member record
// against its own length: a field that would run past either is a bad file
// (9). Member records are read one at a time into a reusable buffer and
// parsed there; the tree is built without recursion, so a deep outline
// cannot exhaust the stack.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "cvn/byte_codec.hpp"
#include "cvn/byte_fields.hpp"
#include "cvn/outline_records.hpp"
#include "cvn/status.hpp"

#include "cvnapi_opcode.h"
#include "memory.hpp"
#include "outline_reader.hpp"

namespace cvn::sheet {

namespace {

using outline_records::kComments;
using outline_records::kEditLog;
using outline_records::kMemberNotes;
using outline_records::kOutlineEnd;
using outline_records::kOutlineTree;
using outline_records::kTimeSeries;

constexpr std::uint32_t kFirstBuffer = 4096;
constexpr std::uint32_t kAliasNameBytes = 31;  // 30 characters and the NUL
constexpr const char* kRootName = "Database (undefined)";

void* alloc(std::size_t size) {
    return outline_alloc(size, __FILE__, __LINE__);
}
void release(void* block) noexcept {
    (void)outline_free(block, __FILE__, __LINE__);
}
// A block of the reader's allocator, given back through release() unless
// handed on.
struct OutlineFree {
    void operator()(void* block) const noexcept { release(block); }
};
template <class T>
using OutlineBlockPtr = std::unique_ptr<T, OutlineFree>;

// A copy of up to `count` bytes of text, ending at its first NUL; an empty
// text gives no copy. 0, or 2 when out of memory (*out stays null).
Status copy_text(const std::uint8_t* text, std::uint32_t count, char** out) {
    *out = nullptr;
    std::uint32_t n = 0;
    while (n < count && text[n] != 0) ++n;
    if (n == 0) return 0;
    auto* copy = static_cast<char*>(alloc(n + 1));
    if (copy == nullptr) return CSL_OTL_NO_MEMORY;
    std::memcpy(copy, text, n);
    *out = copy;
    return 0;
}

void free_named(CslOtlNamedText* list) {
    while (list != nullptr) {
        CslOtlNamedText* next = list->next;
        release(list->text);
        release(list);
        list = next;
    }
}

void free_combos(CslOtlAliasCombo* list) {
    while (list != nullptr) {
        CslOtlAliasCombo* next = list->next;
        release(list->alias);
        release(list->members);
        release(list);
        list = next;
    }
}

// Frees a node with its texts and lists. Every alias table's entries go,
// whatever count the caller gives: a table beyond it holds none.
void free_node(CslOtlNode* node) {
    release(node->name);
    release(node->note);
    release(node->comment);
    release(node->currency_field);
    release(node->formula);
    release(node->last_formula);
    free_named(node->generation_names);
    free_named(node->level_names);
    free_named(node->attributes);
    for (std::int32_t t = 0; t < CSL_OTL_ALIAS_TABLES; ++t) {
        release(node->aliases[t]);
        free_combos(node->combos[t]);
    }
    release(node);
}

// The next node of a pre-order walk of `top`'s subtree; NULL at its end.
CslOtlNode* next_preorder(CslOtlNode* node, const CslOtlNode* top) {
    if (node->first_child != nullptr) return node->first_child;
    while (node != top) {
        if (node->next != nullptr) return node->next;
        node = node->parent;
    }
    return nullptr;
}

// The lowest set bit of `bits` (counted from bit `first`, `width` of them)
// as its 1-based position in the group; 0 when none is set.
std::int32_t lowest_bit(std::uint16_t word, int first, int width) {
    for (int i = 0; i < width; ++i)
        if ((word & (1u << (first + i))) != 0) return i + 1;
    return 0;
}

// Numbers every member as the note and comment sections do: dimensions 1,
// 2, ... in order; within a dimension a post-order index from 1. The root
// is -1, -1.
void number_members(CslOtlNode* root) {
    root->dimension_number = -1;
    root->member_index = -1;
    std::int32_t number = 0;
    for (CslOtlNode* dim = root->first_child; dim != nullptr; dim = dim->next) {
        ++number;
        std::int32_t index = 0;
        CslOtlNode* node = dim;
        while (node->first_child != nullptr) node = node->first_child;
        for (;;) {
            node->dimension_number = number;
            node->member_index = ++index;
            if (node == dim) break;
            if (node->next != nullptr) {
                node = node->next;
                while (node->first_child != nullptr) node = node->first_child;
            } else {
                node = node->parent;
            }
        }
    }
}

// One parent whose children are being read.
struct Frame {
    CslOtlNode* parent;
    std::uint32_t left;
    CslOtlNode* last;
};

// A counted text of a record buffer: a u16 count and that many bytes.
// 0, or 9 (and the reader failed) when the record ends first.
Status counted(ByteReader& c, const std::uint8_t*& text, std::uint16_t& count) {
    count = c.u16();
    text = c.take(count).data();
    return c.ok() ? Status() : Status(CSL_OTL_BAD_FILE);
}

class Reader {
public:
    Reader(CslOtlReader& state, std::int32_t file, std::int64_t size, bool read_edits)
        : st_(state), file_(file), size_(size), read_edits_(read_edits) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Status run() {
        std::int32_t at = 0;
        if (cVNLseek(nullptr, file_, 1, 0, &at) != 0) return CSL_OTL_BAD_FILE;
        pos_ = at;
        for (;;) {
            std::uint16_t opcode = 0, version = 0;
            std::uint32_t length = 0;
            // The end of the file before the end record ends the read.
            if (cVNReadOpcode(nullptr, file_, &opcode, &version, &length) != 0) return 0;
            pos_ += 8;
            if (opcode == kOutlineEnd) return 0;
            if (!outline_records::read_by_contents(opcode)) {
                // The start record (no data) and unknown ones.
                if (!seek(pos_ + outline_records::skip_step(length, static_cast<std::uint64_t>(left()))))
                    return CSL_OTL_BAD_FILE;
                continue;
            }
            // A known section: the next record head follows its contents.
            Status rc = 0;
            switch (opcode) {
                case kOutlineTree:
                    rc = read_tree(version);
                    break;
                case kEditLog:
                    rc = read_edit_log(read_edits_);
                    break;
                case kTimeSeries:
                    rc = read_time_series(version);
                    break;
                default:
                    rc = read_member_texts(opcode == kMemberNotes);
                    break;
            }
            if (!rc.ok()) return rc;
        }
    }

private:
    // Bytes the file still holds after the position.
    std::int64_t left() const { return size_ - pos_; }
    // Reads n bytes of the current section.
    bool read(void* out, std::uint32_t n) {
        if (n == 0) return true;
        if (left() < static_cast<std::int64_t>(n)) return false;
        if (cVNRead(nullptr, file_, out, n) != 0) return false;
        pos_ += n;
        return true;
    }
    bool u16(std::uint16_t& v) {
        std::uint8_t b[2];
        if (!read(b, 2)) return false;
        v = load_le<std::uint16_t>(b);
        return true;
    }
    bool u32(std::uint32_t& v) {
        std::uint8_t b[4];
        if (!read(b, 4)) return false;
        v = load_le<std::uint32_t>(b);
        return true;
    }
    bool seek(std::int64_t to) {
        if (to == pos_) return true;
        if (to > 0x7FFFFFFF || to < 0) return false;
        std::int32_t at = 0;
        if (cVNLseek(nullptr, file_, 0, static_cast<std::int32_t>(to), &at) != 0) return false;
        pos_ = to;
        return true;
    }
    // The record buffer with room for n bytes: kept while large enough,
    // else replaced by one of n bytes (4096 at first).
    bool room(std::uint32_t n) {
        if (buffer_ != nullptr && n < buffer_size_) return true;
        const std::uint32_t size = buffer_ == nullptr && n < kFirstBuffer ? kFirstBuffer : n + 1;
        void* fresh = alloc(size);
        if (fresh == nullptr) return false;
        buffer_.reset(static_cast<std::uint8_t*>(fresh));
        buffer_size_ = size;
        return true;
    }
    // A counted text read from the section into a new copy (none when
    // empty). 0, 9 or 2.
    Status read_counted(char** out, std::uint32_t limit = 0xFFFF) {
        *out = nullptr;
        std::uint16_t count = 0;
        if (!u16(count) || count > limit) return CSL_OTL_BAD_FILE;
        if (!room(count)) return CSL_OTL_NO_MEMORY;
        if (!read(buffer_.get(), count)) return CSL_OTL_BAD_FILE;
        return copy_text(buffer_.get(), count, out);
    }

    // ---- 1505: head and member tree ----------------------------------------

    Status read_tree(std::uint16_t version) {
        if (st_.root != nullptr) return CSL_OTL_BAD_FILE;  // one tree per file
        const std::int64_t head = pos_;
        std::uint32_t head_length = 0;
        std::uint16_t w = 0, case_word = 0, flags = 0, dimensions = 0, tables = 0;
        if (!u32(head_length) || !u16(st_.outline_type)) return CSL_OTL_BAD_FILE;
        if (version == 1)
            for (int i = 0; i < 3; ++i)
                if (!u16(w)) return CSL_OTL_BAD_FILE;
        if (!u16(case_word)) return CSL_OTL_BAD_FILE;
        if (version == 1 && !u16(w)) return CSL_OTL_BAD_FILE;
        if (!u16(flags)) return CSL_OTL_BAD_FILE;
        for (int i = 0; i < 3; ++i)
            if (!u16(w)) return CSL_OTL_BAD_FILE;
        if (!u16(dimensions) || !u16(tables)) return CSL_OTL_BAD_FILE;
        if (tables < 1 || tables > CSL_OTL_ALIAS_TABLES) return CSL_OTL_BAD_FILE;
        st_.case_word = case_word;
        st_.auto_dense_sparse = (flags & 0x1) != 0 ? 1 : 0;
        st_.second_flag = (flags & 0x2) != 0 ? 1 : 0;
        for (std::uint16_t t = 0; t < tables; ++t) {
            char* name = nullptr;
            if (const Status rc = read_counted(&name, kAliasNameBytes); !rc.ok()) return rc;
            release(st_.alias_tables[t]);
            st_.alias_tables[t] = name;
        }
        st_.alias_count = tables;
        if (head_length > static_cast<std::uint64_t>(size_ - head) || head + head_length < pos_ ||
            !seek(head + head_length))
            return CSL_OTL_BAD_FILE;

        auto* root = static_cast<CslOtlNode*>(alloc(sizeof(CslOtlNode)));
        if (root == nullptr) return CSL_OTL_NO_MEMORY;
        init_node(*root, 1);
        st_.root = root;
        root->name = outline_strdup(kRootName, __FILE__, __LINE__);
        if (root->name == nullptr) return CSL_OTL_NO_MEMORY;
        return read_members(version, dimensions);
    }

    static void init_node(CslOtlNode& n, std::int32_t depth) {
        n.depth = depth;
        n.display_state = CSL_OTL_LEAF;
        n.dense_sparse = 1;
        n.dimension_type = 1;
        n.consolidation = 1;
    }

    bool push(CslOtlNode* parent, std::uint32_t children) {
        if (depth_ == frame_capacity_) {
            const std::uint32_t capacity = frame_capacity_ == 0 ? 16 : frame_capacity_ * 2;
            if (capacity > 0x7FFFFFFF / sizeof(Frame)) return false;
            void* block = frames_.get();
            const auto bytes = static_cast<std::int32_t>(capacity * sizeof(Frame));
            const std::int32_t rc = block == nullptr ? CSLAlloc(bytes, &block) : CSLRealloc(bytes, &block);
            if (rc != 0 || block == nullptr) return false;
            // The block may have moved: the old pointer is not freed again.
            (void)frames_.release();
            frames_.reset(static_cast<Frame*>(block));
            frame_capacity_ = capacity;
        }
        CVN_ASSERT(depth_ < frame_capacity_);
        frames_.get()[depth_++] = Frame{parent, children, nullptr};
        return true;
    }

    // The member records of the tree, depth-first: each record says how
    // many child records follow it.
    Status read_members(std::uint16_t version, std::uint16_t dimensions) {
        depth_ = 0;
        if (!push(st_.root, dimensions)) return CSL_OTL_NO_MEMORY;
        while (depth_ > 0) {
            Frame& f = frames_.get()[depth_ - 1];
            if (f.left == 0) {
                --depth_;
                continue;
            }
            --f.left;
            CslOtlNode* parent = f.parent;
            auto* node = static_cast<CslOtlNode*>(alloc(sizeof(CslOtlNode)));
            if (node == nullptr) return CSL_OTL_NO_MEMORY;
            init_node(*node, parent->depth + 1);
            // Linked first, so that the tree frees it whatever follows.
            node->parent = parent;
            if (f.last == nullptr) {
                node->next = parent->first_child;
                parent->first_child = node;
                parent->display_state = parent->depth == 1 ? CSL_OTL_ROOT_OPEN : CSL_OTL_MEMBER_OPEN;
            } else {
                node->previous = f.last;
                f.last->next = node;
            }
            f.last = node;
            std::uint32_t children = 0;
            if (const Status rc = read_member(version, *node, children); !rc.ok()) return rc;
            if (children != 0 && !push(node, children)) return CSL_OTL_NO_MEMORY;
        }
        frames_.reset();
        frame_capacity_ = 0;
        return 0;
    }

    // One member record, read whole into the buffer and parsed there.
    Status read_member(std::uint16_t version, CslOtlNode& node, std::uint32_t& children) {
        std::uint32_t length = 0;
        if (!u32(length) || length < 4) return CSL_OTL_BAD_FILE;
        const std::uint32_t rest = length - 4;
        if (left() < static_cast<std::int64_t>(rest)) return CSL_OTL_BAD_FILE;
        if (!room(rest)) return CSL_OTL_NO_MEMORY;
        if (!read(buffer_.get(), rest)) return CSL_OTL_BAD_FILE;
        ByteReader c(buffer_.get(), rest);
        (void)c.u16();  // the member's kind
        children = c.u32();
        (void)c.u32();  // the next member's offset
        const std::uint16_t dim_word = c.u16();
        const std::uint16_t storage = c.u16();
        const std::uint16_t accounts = c.u16();
        if (!c.ok()) return CSL_OTL_BAD_FILE;
        const bool dimension = node.depth == 2;
        if (dimension) {
            node.dense_sparse = (dim_word & 0x1) != 0 ? 1 : 2;
            const std::int32_t type = lowest_bit(dim_word, 1, 6);
            node.dimension_type = type == 0 ? 1 : type;
            const std::int32_t category = (dim_word >> 12) & 0xF;
            node.dimension_category = category >= 1 && category <= 11 ? category : 0;
        } else {
            const std::int32_t op = lowest_bit(dim_word, 0, 6);
            node.consolidation = op == 0 ? 1 : op;
        }
        node.t_flag = (storage & 0x8) != 0 ? 1 : 0;
        node.storage = 0;
        const int storage_bits[] = {0, 1, 2, 4, 5};
        for (int i = 0; i < 5; ++i)
            if ((storage & (1u << storage_bits[i])) != 0) {
                node.storage = i + 1;
                break;
            }
        node.e_flag = (accounts & 0x1) != 0 ? 1 : 0;
        node.time_balance = lowest_bit(accounts, 1, 3);
        node.skip = lowest_bit(accounts, 4, 3);
        node.currency_conversion = lowest_bit(accounts, 8, 2);

        if (Status rc = text(c, &node.name); !rc.ok()) return rc;
        const CslOtlNode* dim = &node;
        while (dim->depth > 2) dim = dim->parent;
        if (dim->dimension_type == 4 || (dim->dimension_type == 2 && node.currency_conversion == 1))
            if (Status rc = text(c, &node.currency_field); !rc.ok()) return rc;
        if (Status rc = text(c, &node.formula); !rc.ok()) return rc;
        if (Status rc = text(c, &node.last_formula); !rc.ok()) return rc;
        if (version >= 3) {
            if (Status rc = named_list(c, &node.attributes, false, false); !rc.ok()) return rc;
            if (dimension) {
                if (Status rc = named_list(c, &node.level_names, true, true); !rc.ok()) return rc;
                if (Status rc = named_list(c, &node.generation_names, true, true); !rc.ok()) return rc;
            }
        }
        for (std::int32_t t = 0; t < st_.alias_count; ++t) {
            if (Status rc = text(c, &node.aliases[t]); !rc.ok()) return rc;
            const std::uint16_t combos = c.u16();
            if (!c.ok()) return CSL_OTL_BAD_FILE;
            CslOtlAliasCombo** tail = &node.combos[t];
            for (std::uint16_t i = 0; i < combos; ++i) {
                const std::uint8_t* alias = nullptr;
                const std::uint8_t* members = nullptr;
                std::uint16_t alias_count = 0, members_count = 0;
                if (Status rc = counted(c, alias, alias_count); !rc.ok()) return rc;
                if (Status rc = counted(c, members, members_count); !rc.ok()) return rc;
                if (alias_count == 0 || alias[0] == 0) continue;  // no alias: dropped
                if (members_count == 0 || members[0] == 0) return CSL_OTL_EMPTY_COMBINATION;
                auto* combo = static_cast<CslOtlAliasCombo*>(alloc(sizeof(CslOtlAliasCombo)));
                if (combo == nullptr) return CSL_OTL_NO_MEMORY;
                *tail = combo;
                tail = &combo->next;
                if (Status rc = copy_text(alias, alias_count, &combo->alias); !rc.ok()) return rc;
                if (Status rc = copy_text(members, members_count, &combo->members); !rc.ok()) return rc;
            }
        }
        return 0;
    }

    static Status text(ByteReader& c, char** out) {
        const std::uint8_t* bytes = nullptr;
        std::uint16_t count = 0;
        if (Status rc = counted(c, bytes, count); !rc.ok()) return rc;
        release(*out);
        return copy_text(bytes, count, out);
    }

    // A u16 count of entries, each {u16 number (numbered lists), counted
    // text}. Numbered lists stay in ascending order (a number already
    // present goes after it); others keep file order. Empty texts are not
    // kept.
    static Status named_list(ByteReader& c, CslOtlNamedText** list, bool numbered, bool sorted) {
        const std::uint16_t count = c.u16();
        if (!c.ok()) return CSL_OTL_BAD_FILE;
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::uint16_t number = numbered ? c.u16() : 0;
            if (!c.ok()) return CSL_OTL_BAD_FILE;
            char* raw = nullptr;
            if (Status rc = text(c, &raw); !rc.ok()) return rc;
            if (raw == nullptr) continue;
            OutlineBlockPtr<char> copy(raw);
            auto* entry = static_cast<CslOtlNamedText*>(alloc(sizeof(CslOtlNamedText)));
            if (entry == nullptr) return CSL_OTL_NO_MEMORY;
            entry->number = number;
            entry->text = copy.release();  // the entry's now
            CslOtlNamedText** at = list;
            while (*at != nullptr && (!sorted || (*at)->number <= number)) at = &(*at)->next;
            entry->next = *at;
            *at = entry;
        }
        return 0;
    }

    // ---- 1510: edit log ----------------------------------------------------

    // Without `keep` the records are read past and dropped: the section's
    // end is where its contents end, whatever its record length says.
    Status read_edit_log(bool keep) {
        std::uint32_t count = 0;
        if (!u32(count)) return CSL_OTL_BAD_FILE;
        CslOtlEdit** tail = &st_.edits;
        while (*tail != nullptr) tail = &(*tail)->next;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t letter = 0;
            std::uint16_t first = 0, second = 0, block = 0;
            if (!read(&letter, 1) || !u16(first) || !u16(second) || !u16(block)) return CSL_OTL_BAD_FILE;
            if (!keep) {
                if (left() < block || !seek(pos_ + block)) return CSL_OTL_BAD_FILE;
                continue;
            }
            if (!room(block)) return CSL_OTL_NO_MEMORY;
            if (!read(buffer_.get(), block)) return CSL_OTL_BAD_FILE;
            int kind = 0, strings = 0;
            switch (letter) {
                case 'A':
                    kind = 1;
                    strings = 4;
                    break;
                case 'D':
                    kind = 2;
                    strings = 2;
                    break;
                case 'M':
                    kind = 3;
                    strings = 6;
                    break;
                case 'R':
                    kind = 4;
                    strings = 2;
                    break;
                default:
                    continue;
            }
            if (block == 0 || buffer_.get()[0] == 0) continue;  // no first string: dropped
            auto* edit = static_cast<CslOtlEdit*>(alloc(sizeof(CslOtlEdit)));
            if (edit == nullptr) return CSL_OTL_NO_MEMORY;
            edit->kind = kind;
            edit->first_generation = first;
            edit->second_generation = second;
            *tail = edit;
            tail = &edit->next;
            std::uint32_t at = 0;
            for (int s = 0; s < strings && at < block; ++s) {
                if (Status rc = copy_text(buffer_.get() + at, block - at, &edit->texts[s]); !rc.ok())
                    return rc;
                while (at < block && buffer_.get()[at] != 0) ++at;
                ++at;
            }
        }
        return 0;
    }

    // ---- 1515: dynamic-time-series slots -----------------------------------

    Status read_time_series(std::uint16_t version) {
        std::uint32_t ignored = 0;
        if (version >= 2) {
            // An embedded record head, then the section's byte count. A
            // file that ends inside the head answers the opcode reader's
            // status.
            std::uint16_t op = 0, ver = 0;
            if (const Status rc = cVNReadOpcode(nullptr, file_, &op, &ver, &ignored); !rc.ok()) return rc;
            pos_ += 8;
            if (!u32(ignored)) return CSL_OTL_BAD_FILE;
        }
        st_.enabled_dts = 0;
        for (std::uint8_t* slot : st_.dts_slots) {
            if (version >= 2 && !u32(ignored)) return CSL_OTL_BAD_FILE;
            std::uint16_t word = 0;
            if (!u16(word)) return CSL_OTL_BAD_FILE;
            store_le<std::uint16_t>(slot, word);
            if (word != 0) ++st_.enabled_dts;
            for (int t = 0; t < CSL_OTL_ALIAS_TABLES; ++t) {
                std::uint16_t count = 0;
                if (!u16(count) || count > CSL_OTL_DTS_ALIAS_BYTES) return CSL_OTL_BAD_FILE;
                std::uint8_t* field = slot + 2 + t * CSL_OTL_DTS_ALIAS_BYTES;
                std::memset(field, 0, CSL_OTL_DTS_ALIAS_BYTES);
                if (!read(field, count)) return CSL_OTL_BAD_FILE;
                field[CSL_OTL_DTS_ALIAS_BYTES - 1] = 0;
            }
        }
        return 0;
    }

    // ---- 1520 and 1525: member notes and extended comments -----------------

    Status read_member_texts(bool notes) {
        if (st_.root != nullptr) number_members(st_.root);
        std::uint32_t count = 0;
        if (!u32(count)) return CSL_OTL_BAD_FILE;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t length = 0, dimension = 0, index = 0;
            std::uint16_t bytes = 0;
            if (!u32(length) || !u32(dimension) || !u32(index) || !u16(bytes)) return CSL_OTL_BAD_FILE;
            if (bytes == 0) continue;
            if (!room(bytes)) return CSL_OTL_NO_MEMORY;
            if (!read(buffer_.get(), bytes)) return CSL_OTL_BAD_FILE;
            CslOtlNode* node = find(static_cast<std::int32_t>(dimension), static_cast<std::int32_t>(index));
            if (node == nullptr) continue;  // no such member: consumed and dropped
            char* copy = nullptr;
            if (Status rc = copy_text(buffer_.get(), bytes, &copy); !rc.ok()) return rc;
            char*& field = notes ? node->note : node->comment;
            release(field);
            field = copy;
        }
        return 0;
    }

    CslOtlNode* find(std::int32_t dimension, std::int32_t index) const {
        // Every node is numbered, the root -1, -1 (its note is kept too).
        if (st_.root == nullptr) return nullptr;
        for (CslOtlNode* n = st_.root; n != nullptr; n = next_preorder(n, st_.root))
            if (n->dimension_number == dimension && n->member_index == index) return n;
        return nullptr;
    }

    CslOtlReader& st_;
    std::int32_t file_;
    std::int64_t size_;  // the file's length
    bool read_edits_;
    std::int64_t pos_ = 0;  // the file position
    OutlineBlockPtr<std::uint8_t> buffer_;
    std::uint32_t buffer_size_ = 0;
    OutlineBlockPtr<Frame> frames_;
    std::uint32_t depth_ = 0;
    std::uint32_t frame_capacity_ = 0;
};

CslOtlReader* new_state() {
    auto* st = static_cast<CslOtlReader*>(alloc(sizeof(CslOtlReader)));
    if (st == nullptr) return nullptr;
    st->alias_capacity = CSL_OTL_ALIAS_TABLES;
    st->alias_count = 1;
    st->current_alias = -1;
    st->alias_tables[0] = outline_strdup("Default", __FILE__, __LINE__);
    bool ok = st->alias_tables[0] != nullptr;
    for (std::uint8_t*& slot : st->dts_slots) {
        if (!ok) break;
        slot = static_cast<std::uint8_t*>(alloc(CSL_OTL_DTS_SLOT_BYTES));
        ok = slot != nullptr;
    }
    if (!ok) {
        outFreeReaderState(st);
        return nullptr;
    }
    return st;
}

// A reader state held here, given back through outFreeReaderState unless
// handed on.
struct ReaderStateFree {
    void operator()(CslOtlReader* state) const noexcept { outFreeReaderState(state); }
};
using ReaderStatePtr = std::unique_ptr<CslOtlReader, ReaderStateFree>;

// The names block: every table's name with its NUL, in table order (an
// empty one for a table without a name); none when no table has a name.
Status names_block(const CslOtlReader& st, char** out) {
    *out = nullptr;
    std::size_t bytes = 0;
    bool any = false;
    for (std::int32_t t = 0; t < st.alias_count; ++t) {
        const char* name = st.alias_tables[t];
        any = any || name != nullptr;
        bytes += (name != nullptr ? std::strlen(name) : 0) + 1;
    }
    if (!any) return 0;
    auto* block = static_cast<char*>(alloc(bytes));
    if (block == nullptr) return CSL_OTL_NO_MEMORY;
    char* p = block;
    for (std::int32_t t = 0; t < st.alias_count; ++t) {
        const char* name = st.alias_tables[t] != nullptr ? st.alias_tables[t] : "";
        const std::size_t n = std::strlen(name) + 1;
        std::memcpy(p, name, n);
        p += n;
    }
    *out = block;
    return 0;
}

}  // namespace

std::int32_t outReadOutlineFile(CslOtlReader** state, const char* path, CslOtlNode** root,
                                uint16_t* case_word, int32_t* alias_count, char** names,
                                int32_t read_edit_log) {
    if (state != nullptr) *state = nullptr;
    if (case_word != nullptr) *case_word = 0;
    if (alias_count != nullptr) *alias_count = 0;
    if (names != nullptr) *names = nullptr;
    if (root == nullptr) return CSL_OTL_NO_ROOT_ADDRESS;
    *root = nullptr;

    // The state goes with any failure, and without a caller to take it.
    ReaderStatePtr st(new_state());
    if (st == nullptr) return CSL_OTL_NO_MEMORY;
    if (path == nullptr) return CSL_OTL_CANNOT_OPEN;
    struct stat info {};
    const int plain = ::open(path, O_RDONLY | O_CLOEXEC);
    if (plain < 0) return CSL_OTL_CANNOT_OPEN;
    const bool measured = ::fstat(plain, &info) == 0;
    ::close(plain);
    if (!measured) return CSL_OTL_CANNOT_OPEN;

    if (info.st_size != 0) {
        std::int32_t file = -1;
        if (cVNOpenFile(nullptr, &file, path) != 0) {
            if (file >= 0) (void)cVNCloseFile(nullptr, file);
            return CSL_OTL_CANNOT_OPEN;
        }
        Status rc = cVNReadHeader(nullptr, file, CVN_FILE_TYPE_OUTLINE, &st->header) != 0
                        ? Status(CSL_OTL_BAD_FILE)
                        : Reader(*st, file, info.st_size, read_edit_log != 0).run();
        (void)cVNCloseFile(nullptr, file);
        if (!rc.ok()) return rc.code();
        if (names != nullptr)
            if (rc = names_block(*st, names); !rc.ok()) return rc.code();
    }
    *root = st->root;  // the caller's now
    st->root = nullptr;
    if (case_word != nullptr) *case_word = st->case_word;
    if (alias_count != nullptr) *alias_count = st->alias_count;
    if (state != nullptr) *state = st.release();  // the caller's now
    return 0;
}

void outFreeTree(CslOtlNode* root, std::int32_t) {
    if (root == nullptr) return;
    // Post-order without recursion: a node goes once its children have.
    CslOtlNode* node = root;
    for (;;) {
        while (node->first_child != nullptr) node = node->first_child;
        if (node == root) {
            free_node(node);
            return;
        }
        CslOtlNode* parent = node->parent;
        CslOtlNode* next = node->next;
        parent->first_child = next;
        free_node(node);
        node = next != nullptr ? next : parent;
    }
}

void outFreeNamesBlock(char* block) {
    release(block);
}

void outFreeReaderState(CslOtlReader* state) {
    if (state == nullptr) return;
    outFreeTree(state->root, state->alias_count);
    for (char* name : state->alias_tables) release(name);
    for (CslOtlEdit* e = state->edits; e != nullptr;) {
        CslOtlEdit* next = e->next;
        for (char* text : e->texts) release(text);
        release(e);
        e = next;
    }
    for (std::uint8_t* slot : state->dts_slots) release(slot);
    release(state);
}

void free_currency_cache(CurrencyCache* cache) {
    if (cache == nullptr) return;
    outFreeTree(cache->root, cache->alias_count);
    outFreeNamesBlock(cache->names);
    outFreeReaderState(cache->state);
    release(cache);
}

void outMarkDimensionsShown(CslOtlNode* root) {
    for (CslOtlNode* n = root; n != nullptr; n = next_preorder(n, root))
        n->display_flags = n->depth == 2 ? CSL_OTL_SHOWN : 0;
}

}  // namespace cvn::sheet
