// The change stream: an outline change tree as typed items. A change file
// comes from the server in this form (answer of 15715) and is built into a
// tree in the context's arena; a tree goes back in the same form inside a
// 15716 request, with the value of the apply record first and the two
// bytes that are only ever sent.
#include <cstring>
#include <string>
#include <vector>

#include "cvn/byte_fields.hpp"
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvnnet_status.h"
#include "cvn/net/item_messages.hpp"
#include "otl_changes.hpp"
#include "srv_outline_reply.hpp"

namespace cvn::api {

namespace {

// Text fields of the tree that are buffers of a fixed size.
constexpr std::size_t kTextSize = CVN_OTLCHG_TEXT_SIZE;

// One bit of the mask is enough, and the two masks are tested on their own, so a node can carry
// block a, block b, both or neither. Reader and writer share these tests; a change here moves the
// items of both directions alike.
bool has_block_a(std::uint32_t flags) noexcept {
    return (flags & CVN_OTLCHG_BLOCK_A_FLAGS) != 0;
}
bool has_block_b(std::uint32_t flags) noexcept {
    return (flags & CVN_OTLCHG_BLOCK_B_FLAGS) != 0;
}
// Only these two kinds are followed by a string item. After any other kind the next item is
// already the next kind byte, so a wrong answer here puts the rest of the stream out of step.
bool kind_has_text(std::uint8_t kind) noexcept {
    return kind == 2 || kind == 3;
}

// ---- reading ---------------------------------------------------------------

// The tree's records are byte-packed, so their fields are never bound to
// references or pointers: values are read into locals and stored, and lists
// are linked through the previous node.
class ChangeReader {
public:
    // The session is dereferenced at once, so the context must already have one. Both are held by
    // reference and must outlive the reader.
    explicit ChangeReader(CvnContextRec& context) noexcept : context_(context), session_(*context.session) {}

    // True when the last failure was the arena's.
    bool allocation_failed() const noexcept { return allocation_failed_; }

    // Builds the tree in stream order and stops at the first error. With two dimensions, the items
    // after the name maps are the count 2, dimension 1, dimension 2, the member count and members
    // of dimension 1, then those of dimension 2. result.header must point to a header; its old
    // content is overwritten, not freed.
    Status read(CvnOtlChgResult& result) {
        CvnOtlChgHeader* header = result.header;
        std::memset(header, 0, sizeof *header);
        std::uint32_t value = 0;
        if (Status s = u32(value); !s.ok()) return s;
        result.value = value;

        std::uint32_t maps = 0;
        if (Status s = u32(maps); !s.ok()) return s;
        // Stored before any node exists, so after a failed read the count can be larger than the
        // list. Nodes are taken one by one as their items arrive; nothing is allocated from the
        // count itself.
        header->name_map_count = maps;
        CvnOtlChgNameMap* last_map = nullptr;
        for (std::uint32_t i = 0; i < maps; ++i) {
            CvnOtlChgNameMap* map = nullptr;
            if (Status s = name_map(map); !s.ok()) return s;
            if (last_map == nullptr)
                header->name_maps = map;
            else
                last_map->next = map;
            last_map = map;
            // The node is already linked when its fields are read. If that fails, it stays
            // reachable from the header with the fields read so far, and the others are zero.
            if (Status s = name_map_fields(map); !s.ok()) return s;
        }

        std::uint32_t dims = 0;
        if (Status s = u32(dims); !s.ok()) return s;
        header->dimension_count = dims;
        CvnOtlChgDimChg* last_dim = nullptr;
        for (std::uint32_t i = 0; i < dims; ++i) {
            CvnOtlChgDimChg* dim = nullptr;
            if (Status s = node("CvnGetDimChg", dim); !s.ok()) return s;
            if (last_dim == nullptr)
                header->dimensions = dim;
            else
                last_dim->next = dim;
            last_dim = dim;
            if (Status s = dimension(dim); !s.ok()) return s;
        }

        // The member changes follow all dimension changes, in their order.
        for (CvnOtlChgDimChg* dim = header->dimensions; dim != nullptr; dim = dim->next) {
            // Each dimension has its own count item, even when it is 0. Skipping it for a
            // dimension without member changes would make the next item be taken for the wrong
            // list.
            std::uint32_t members = 0;
            if (Status s = u32(members); !s.ok()) return s;
            dim->member_count = members;
            CvnOtlChgMbrChg* last = nullptr;
            for (std::uint32_t i = 0; i < members; ++i) {
                CvnOtlChgMbrChg* mbr = nullptr;
                if (Status s = node("CvnGetMbrChg", mbr); !s.ok()) return s;
                if (last == nullptr)
                    dim->members = mbr;
                else
                    last->next = mbr;
                last = mbr;
                if (Status s = member(mbr); !s.ok()) return s;
            }
        }
        return Status();
    }

private:
    // A node of the tree: checked context (for the steps that name one),
    // then zeroed arena memory.
    template <class T>
    Status node(const char* step, T*& out) {
        // A null step skips the context check. Property blocks, attribute blocks and map lists are
        // taken that way, each below a dimension or member node that was checked.
        if (step != nullptr) {
            CvnContextRec* ctx = nullptr;
            if (Status s = get_context(&context_, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, step);
                !s.ok())
                return s;
        }
        // Zeroed memory gives the node a null next, null texts and counts of 0. The callers rely
        // on this: they set next only when a successor arrives, so the last node ends its list
        // without further work. On failure out keeps its old value.
        void* block = nullptr;
        if (Status s = alloc(sizeof(T), &block); !s.ok()) return s;
        out = static_cast<T*>(block);
        return Status();
    }
    Status alloc(std::size_t bytes, void** out) {
        Status s = arena_take(context_, static_cast<std::uint32_t>(bytes), out);
        // Set anew by each request, so it describes the latest one. As reading stops at the first
        // error, it is true at the end only when that error came from the arena; a failed receive
        // after a good allocation leaves it false.
        allocation_failed_ = !s.ok();
        return s;
    }

    // The next item, of type and at least min_bytes long, into buffer_.
    Status item(std::uint16_t type, std::size_t min_bytes) {
        // The same buffer_ serves each item, so a value has to be copied out before the next one
        // is received, as number() and string() do.
        cvn::net::VectorItemBuffer buffer(buffer_);
        cvn::net::ReceivedItem got;
        if (Status s = cvn::net::receive_item(session_, type, buffer, got); !s.ok()) return s;
        // The end of the stream is an error here, because the counts already promised another
        // item. A longer item passes: a U32 item of 3 bytes is refused, while one of 6 bytes
        // yields the value of its first four.
        if (got.end || got.length < min_bytes) return Status(CVNNET_UNEXPECTED_ITEM);
        length_ = got.length;
        return Status();
    }
    template <class T>
    Status number(std::uint16_t type, T& out) {
        if (Status s = item(type, sizeof(T)); !s.ok()) return s;
        // item() has made sure that at least sizeof(T) bytes are there; the load depends on that
        // check.
        out = load_le<T>(buffer_.data());
        return Status();
    }
    Status u16(std::uint16_t& out) { return number(wire(net::ItemType::U16), out); }
    Status i16(std::int16_t& out) { return number(wire(net::ItemType::I16), out); }
    Status u32(std::uint32_t& out) { return number(wire(net::ItemType::U32), out); }
    Status byte(std::uint16_t type, std::uint8_t& out) { return number(type, out); }

    // A string item's text: its bytes up to the first NUL, or all of them.
    Status string(std::string& out) {
        // A minimum of 0 lets an item without any bytes through, which then counts as the empty
        // text.
        if (Status s = item(wire(net::ItemType::String), 0); !s.ok()) return s;
        const char* p = reinterpret_cast<const char*>(buffer_.data());
        // The search for the NUL is bounded by the item's length, as the sender need not have
        // ended the text. The bytes a, b, NUL, c give "ab". With length 0 the buffer is not looked
        // at.
        out.assign(p, length_ == 0 ? 0 : strnlen(p, length_));
        return Status();
    }
    // A text into a new 81-byte buffer; a longer one is cut after at most
    // 80 bytes, never inside a character.
    Status text_field(char*& out) {
        // The text is received whole before the arena is asked, so a failed receive takes no arena
        // memory. Unlike text_exact, this gives a full-size buffer even for an empty text, so the
        // pointer is never null on success.
        std::string text;
        if (Status s = string(text); !s.ok()) return s;
        void* block = nullptr;
        if (Status s = alloc(kTextSize, &block); !s.ok()) return s;
        out = static_cast<char*>(block);
        copy_name_field(session_, out, kTextSize, text.c_str());
        return Status();
    }
    // A text into a buffer of its own length; NULL when empty unless
    // keep_empty.
    Status text_exact(char*& out, bool keep_empty = false) {
        std::string text;
        if (Status s = string(text); !s.ok()) return s;
        // An empty text without keep_empty is a success with a null pointer. The writer turns that
        // null back into an empty string.
        out = nullptr;
        if (text.empty() && !keep_empty) return Status();
        void* block = nullptr;
        // One byte more for the NUL: "abc" takes 4 bytes, and a kept empty text takes 1.
        if (Status s = alloc(text.size() + 1, &block); !s.ok()) return s;
        out = static_cast<char*>(block);
        std::memcpy(out, text.c_str(), text.size() + 1);
        return Status();
    }

    // Kept apart from reading the fields so that the caller can link the node in between.
    Status name_map(CvnOtlChgNameMap*& out) { return node("CvnGetNameMap", out); }
    Status name_map_fields(CvnOtlChgNameMap* map) {
        std::uint16_t value = 0;
        if (Status s = u16(value); !s.ok()) return s;
        map->value = value;
        char* text = nullptr;
        if (Status s = text_field(text); !s.ok()) return s;
        map->first = text;
        if (Status s = text_field(text); !s.ok()) return s;
        map->second = text;
        return Status();
    }
    // count generation or level names; *first gets the list.
    Status name_entries(std::uint32_t count, CvnOtlChgGenLevName*& first) {
        // Cleared before anything can fail, so the caller may store the list whatever the status
        // is, and may pass a variable that still holds another list.
        first = nullptr;
        CvnOtlChgGenLevName* last = nullptr;
        for (std::uint32_t i = 0; i < count; ++i) {
            CvnOtlChgGenLevName* entry = nullptr;
            if (Status s = node("CvnGetNameGenLev", entry); !s.ok()) return s;
            if (last == nullptr)
                first = entry;
            else
                last->next = entry;
            last = entry;
            std::uint16_t number = 0;
            std::int16_t value = 0;
            char* name = nullptr;
            if (Status s = u16(number); !s.ok()) return s;
            entry->number = number;
            if (Status s = i16(value); !s.ok()) return s;
            entry->value = value;
            if (Status s = text_field(name); !s.ok()) return s;
            entry->name = name;
        }
        return Status();
    }
    // kinds[i] and texts[i] belong together. A text is kept even when empty, so a null text marks
    // an entry whose kind has none. Kinds 0, 2 and 3 at the start arrive as byte 0, byte 2,
    // string, byte 3, string.
    Status props(CvnOtlChgProps*& out) {
        if (Status s = node(nullptr, out); !s.ok()) return s;
        for (std::size_t i = 0; i < CVN_OTLCHG_PROPS; ++i) {
            std::uint8_t kind = 0;
            if (Status s = byte(wire(net::ItemType::U8), kind); !s.ok()) return s;
            out->kinds[i] = kind;
            if (!kind_has_text(kind)) continue;
            char* text = nullptr;
            if (Status s = text_exact(text, true); !s.ok()) return s;
            out->texts[i] = text;
        }
        return Status();
    }
    // The property blocks the flags call for, stored as they are read.
    template <class Node>
    Status blocks(std::uint32_t flags, Node* owner) {
        CvnOtlChgProps* block = nullptr;
        // Block a precedes block b when both are present. The owner gets the pointer only once the
        // whole block has been read; one that breaks off stays in the arena without being linked.
        if (has_block_a(flags)) {
            if (Status s = props(block); !s.ok()) return s;
            owner->props_a = block;
        }
        if (has_block_b(flags)) {
            if (Status s = props(block); !s.ok()) return s;
            owner->props_b = block;
        }
        return Status();
    }
    // Reads the fields in the order the writer sends them, with one difference: the writer puts
    // the extra byte between the texts and the blocks, and none is read here, so extra stays 0
    // from the arena.
    Status dimension(CvnOtlChgDimChg* dim) {
        std::uint16_t flags = 0, value1 = 0, value2 = 0;
        std::uint32_t value3 = 0, value4 = 0, count = 0;
        if (Status s = u16(flags); !s.ok()) return s;
        dim->flags = flags;
        if (Status s = u16(value1); !s.ok()) return s;
        dim->value1 = value1;
        if (Status s = u16(value2); !s.ok()) return s;
        dim->value2 = value2;
        if (Status s = u32(value3); !s.ok()) return s;
        dim->value3 = value3;
        if (Status s = u32(value4); !s.ok()) return s;
        dim->value4 = value4;
        CvnOtlChgGenLevName* list = nullptr;
        if (Status s = u32(count); !s.ok()) return s;
        dim->generation_count = count;
        Status gens = name_entries(count, list);
        // Stored before the status is looked at, so that the entries read before a failure stay
        // linked to the dimension. The local list is needed because a packed field cannot be bound
        // to the reference parameter.
        dim->generations = list;
        if (!gens.ok()) return gens;
        if (Status s = u32(count); !s.ok()) return s;
        dim->level_count = count;
        Status levels = name_entries(count, list);
        dim->levels = list;
        if (!levels.ok()) return levels;
        for (std::size_t i = 0; i < 3; ++i) {
            char* text = nullptr;
            if (Status s = text_field(text); !s.ok()) return s;
            dim->texts[i] = text;
        }
        // The 16-bit flags are widened with zeros, so for a dimension only mask bits within the
        // low 16 can call for a block.
        return blocks(flags, dim);
    }
    // The list node is taken before its count is known, so a list of 0 maps still gives a node,
    // with a null first.
    Status map_list(CvnOtlChgNameMapList*& out) {
        if (Status s = node(nullptr, out); !s.ok()) return s;
        std::uint16_t count = 0;
        if (Status s = u16(count); !s.ok()) return s;
        out->count = count;
        CvnOtlChgNameMap* last = nullptr;
        // The index can be as narrow as the count: at the largest count, 65535, it reaches 65535
        // and the loop ends before it could wrap.
        for (std::uint16_t i = 0; i < count; ++i) {
            CvnOtlChgNameMap* map = nullptr;
            if (Status s = name_map(map); !s.ok()) return s;
            if (last == nullptr)
                out->first = map;
            else
                last->next = map;
            last = map;
            if (Status s = name_map_fields(map); !s.ok()) return s;
        }
        return Status();
    }
    // Read for each member, whatever its flags say. The block is linked to the member first, so a
    // later failure leaves the values read so far in place.
    Status attributes(CvnOtlChgMbrChg* mbr) {
        CvnOtlChgMbrAttr* attr = nullptr;
        if (Status s = node(nullptr, attr); !s.ok()) return s;
        mbr->attributes = attr;
        std::uint16_t first = 0, value5 = 0;
        std::int16_t value2 = 0, value3 = 0, value4 = 0;
        std::uint8_t value6 = 0;
        char* text = nullptr;
        CvnOtlChgNameMapList* list = nullptr;
        if (Status s = u16(first); !s.ok()) return s;
        attr->value1 = first;
        if (Status s = i16(value2); !s.ok()) return s;
        attr->value2 = value2;
        if (Status s = i16(value3); !s.ok()) return s;
        attr->value3 = value3;
        if (Status s = text_exact(text); !s.ok()) return s;
        attr->text1 = text;
        if (Status s = i16(value4); !s.ok()) return s;
        attr->value4 = value4;
        if (Status s = u16(value5); !s.ok()) return s;
        attr->value5 = value5;
        if (Status s = byte(wire(net::ItemType::Flag), value6); !s.ok()) return s;
        attr->value6 = value6;
        if (Status s = text_exact(text); !s.ok()) return s;
        attr->text2 = text;
        Status a = map_list(list);
        attr->maps_a = list;
        if (!a.ok()) return a;
        // map_list leaves its argument alone when it cannot get a node. Without this reset, such a
        // failure would store the list of maps_a in maps_b as well.
        list = nullptr;
        Status b = map_list(list);
        attr->maps_b = list;
        return b;
    }
    // The flags come first but are used last, to decide on the blocks. As with a dimension, the
    // extra byte that the writer sends before the blocks is not expected here.
    Status member(CvnOtlChgMbrChg* mbr) {
        std::uint32_t flags = 0, value = 0;
        if (Status s = u32(flags); !s.ok()) return s;
        mbr->flags = flags;
        for (std::size_t i = 0; i < 4; ++i) {
            char* text = nullptr;
            if (Status s = text_field(text); !s.ok()) return s;
            mbr->texts[i] = text;
        }
        if (Status s = u32(value); !s.ok()) return s;
        mbr->value = value;
        if (Status s = attributes(mbr); !s.ok()) return s;
        return blocks(flags, mbr);
    }

    CvnContextRec& context_;
    CvnSessionBlock& session_;
    std::vector<std::uint8_t> buffer_;
    // Length of the latest item, which string() needs to bound its search.
    std::size_t length_ = 0;
    bool allocation_failed_ = false;
};

// ---- sending ---------------------------------------------------------------

class ChangeWriter {
public:
    // Only the session is kept. The request must already be open on it, as the writer neither
    // starts nor finishes one.
    explicit ChangeWriter(CvnSessionBlock& session) noexcept : session_(session) {}

    // Each list is walked by its count and its nodes are dereferenced without a check, so the tree
    // must have passed change_tree_complete. Nodes beyond the count are not sent. On an error the
    // items before it have already been passed on.
    Status write(const CvnOtlChgHeader& header, std::uint32_t value) {
        if (Status s = u32(value); !s.ok()) return s;
        if (Status s = u32(header.name_map_count); !s.ok()) return s;
        const CvnOtlChgNameMap* map = header.name_maps;
        for (std::uint32_t i = 0; i < header.name_map_count; ++i, map = map->next) {
            if (Status s = name_map(*map); !s.ok()) return s;
        }
        if (Status s = u32(header.dimension_count); !s.ok()) return s;
        const CvnOtlChgDimChg* dim = header.dimensions;
        for (std::uint32_t i = 0; i < header.dimension_count; ++i, dim = dim->next) {
            if (Status s = dimension(*dim); !s.ok()) return s;
        }
        // A second pass over the same dimensions: the reader expects all dimension records before
        // the first member count.
        dim = header.dimensions;
        for (std::uint32_t i = 0; i < header.dimension_count; ++i, dim = dim->next) {
            if (Status s = u32(dim->member_count); !s.ok()) return s;
            const CvnOtlChgMbrChg* mbr = dim->members;
            for (std::uint32_t j = 0; j < dim->member_count; ++j, mbr = mbr->next) {
                if (Status s = member(*mbr); !s.ok()) return s;
            }
        }
        return Status();
    }

private:
    template <class T>
    Status number(std::uint16_t type, T value) {
        // The bytes are laid out in little-endian order whatever the host uses, matching load_le
        // on the reading side.
        std::uint8_t bytes[sizeof(T)];
        store_le(bytes, value);
        return cvn::net::send_item(session_, type, bytes);
    }
    Status u16(std::uint16_t v) { return number(wire(net::ItemType::U16), v); }
    Status i16(std::int16_t v) { return number(wire(net::ItemType::I16), v); }
    Status u32(std::uint32_t v) { return number(wire(net::ItemType::U32), v); }
    Status byte(std::uint16_t type, std::uint8_t v) { return number(type, v); }
    // A text of an 81-byte buffer: at most 80 bytes of it, NULL as "".
    Status text_field(const char* text) {
        // strnlen stops at 80 bytes, so a buffer that is full and has no NUL is not read past its
        // end. The copy supplies the NUL that is sent: "Year" goes as 5 bytes, a full buffer as
        // 81.
        std::string s(text != nullptr ? text : "", text != nullptr ? strnlen(text, kTextSize - 1) : 0);
        return cvn::net::send_item(session_, wire(net::ItemType::String),
                                   {reinterpret_cast<const std::uint8_t*>(s.c_str()), s.size() + 1});
    }
    // A string with its NUL, NULL as "".
    Status text(const char* t) {
        // No size limit applies here, so the text must end in a NUL; strlen runs until it finds
        // one.
        const char* s = t != nullptr ? t : "";
        return cvn::net::send_item(session_, wire(net::ItemType::String),
                                   {reinterpret_cast<const std::uint8_t*>(s), std::strlen(s) + 1});
    }

    Status name_map(const CvnOtlChgNameMap& map) {
        if (Status s = u16(map.value); !s.ok()) return s;
        if (Status s = text_field(map.first); !s.ok()) return s;
        return text_field(map.second);
    }
    Status name_entries(std::uint32_t count, const CvnOtlChgGenLevName* entry) {
        // The count item was sent by the caller just before, so exactly that many entries must
        // follow.
        for (std::uint32_t i = 0; i < count; ++i, entry = entry->next) {
            if (Status s = u16(entry->number); !s.ok()) return s;
            if (Status s = i16(entry->value); !s.ok()) return s;
            if (Status s = text_field(entry->name); !s.ok()) return s;
        }
        return Status();
    }
    // A block the flags call for but the caller left out goes as eleven
    // kinds of 0, so that the stream stays in step.
    Status props(const CvnOtlChgProps* block) {
        for (std::size_t i = 0; i < CVN_OTLCHG_PROPS; ++i) {
            // With a null block each kind is 0, which has no text, so the block is never
            // dereferenced further down.
            const std::uint8_t kind = block != nullptr ? block->kinds[i] : 0;
            if (Status s = byte(wire(net::ItemType::U8), kind); !s.ok()) return s;
            if (!kind_has_text(kind)) continue;
            // A null text under kind 2 or 3 still produces a string item, an empty one; leaving it
            // out would make the receiver take the next kind for the text.
            if (Status s = text(block->texts[i]); !s.ok()) return s;
        }
        return Status();
    }
    Status blocks(std::uint32_t flags, const CvnOtlChgProps* a, const CvnOtlChgProps* b) {
        if (has_block_a(flags)) {
            if (Status s = props(a); !s.ok()) return s;
        }
        if (has_block_b(flags)) {
            if (Status s = props(b); !s.ok()) return s;
        }
        return Status();
    }
    // The count and entries of the generations go before those of the levels. The extra byte has
    // its fixed place after the three texts and is sent even when it is 0.
    Status dimension(const CvnOtlChgDimChg& dim) {
        if (Status s = u16(dim.flags); !s.ok()) return s;
        if (Status s = u16(dim.value1); !s.ok()) return s;
        if (Status s = u16(dim.value2); !s.ok()) return s;
        if (Status s = u32(dim.value3); !s.ok()) return s;
        if (Status s = u32(dim.value4); !s.ok()) return s;
        if (Status s = u32(dim.generation_count); !s.ok()) return s;
        if (Status s = name_entries(dim.generation_count, dim.generations); !s.ok()) return s;
        if (Status s = u32(dim.level_count); !s.ok()) return s;
        if (Status s = name_entries(dim.level_count, dim.levels); !s.ok()) return s;
        for (std::size_t i = 0; i < 3; ++i) {
            if (Status s = text_field(dim.texts[i]); !s.ok()) return s;
        }
        if (Status s = byte(wire(net::ItemType::Flag), dim.extra); !s.ok()) return s;
        return blocks(dim.flags, dim.props_a, dim.props_b);
    }
    Status map_list(const CvnOtlChgNameMapList* list) {
        // A missing list goes as the count 0, the same as an empty one. In both cases map stays
        // null and the loop does not run.
        const std::uint16_t count = list != nullptr ? list->count : 0;
        if (Status s = u16(count); !s.ok()) return s;
        const CvnOtlChgNameMap* map = count != 0 ? list->first : nullptr;
        for (std::uint16_t i = 0; i < count; ++i, map = map->next) {
            if (Status s = name_map(*map); !s.ok()) return s;
        }
        return Status();
    }
    // A member without attribute block sends one of zeros and empty texts.
    Status attributes(const CvnOtlChgMbrAttr* attr) {
        static const CvnOtlChgMbrAttr kNone{};
        const CvnOtlChgMbrAttr& a = attr != nullptr ? *attr : kNone;
        if (Status s = u16(static_cast<std::uint16_t>(a.value1)); !s.ok()) return s;
        if (Status s = i16(a.value2); !s.ok()) return s;
        if (Status s = i16(a.value3); !s.ok()) return s;
        if (Status s = text(a.text1); !s.ok()) return s;
        if (Status s = i16(a.value4); !s.ok()) return s;
        if (Status s = u16(a.value5); !s.ok()) return s;
        if (Status s = byte(wire(net::ItemType::Flag), a.value6); !s.ok()) return s;
        if (Status s = text(a.text2); !s.ok()) return s;
        if (Status s = map_list(a.maps_a); !s.ok()) return s;
        return map_list(a.maps_b);
    }
    // Flags are sent as the caller set them, and blocks() follows the flags rather than the
    // pointers: a block whose flag bits are clear is not sent even if it is present.
    Status member(const CvnOtlChgMbrChg& mbr) {
        if (Status s = u32(mbr.flags); !s.ok()) return s;
        for (std::size_t i = 0; i < 4; ++i) {
            if (Status s = text_field(mbr.texts[i]); !s.ok()) return s;
        }
        if (Status s = u32(mbr.value); !s.ok()) return s;
        if (Status s = attributes(mbr.attributes); !s.ok()) return s;
        if (Status s = byte(wire(net::ItemType::Flag), mbr.extra); !s.ok()) return s;
        return blocks(mbr.flags, mbr.props_a, mbr.props_b);
    }

    CvnSessionBlock& session_;
};

// Checks a node before stepping past it, so it never follows a null. One node with a count of 2
// passes at i = 0, steps to null and fails at i = 1. A count of 0 holds for any list, null
// included; extra nodes are not looked at.
template <class Node>
bool list_holds(const Node* node, std::uint32_t count) noexcept {
    for (std::uint32_t i = 0; i < count; ++i, node = node->next)
        if (node == nullptr) return false;
    return true;
}

// A null list is complete because the writer sends it as a count of 0.
bool map_list_complete(const CvnOtlChgNameMapList* list) noexcept {
    return list == nullptr || list_holds(list->first, list->count);
}

}  // namespace

// After an error other than the arena's, the header keeps the part of the tree read so far. Its
// counts may then exceed its lists, so it must not be walked by count.
Status read_change_tree(CvnContextRec& context, CvnOtlChgResult& result) {
    ChangeReader reader(context);
    Status s = reader.read(result);
    // Without memory the tree cannot be finished; everything the arena
    // holds goes, as the caller could not tell a half tree from a whole one.
    if (!s.ok() && reader.allocation_failed()) {
        // This frees the whole arena of the context, so trees from earlier reads on the same
        // context become invalid too. The header is cleared next because its pointers would
        // otherwise lead into freed blocks; result.value is left as it is.
        arena_release(context);
        std::memset(result.header, 0, sizeof *result.header);
    }
    return s;
}

// The caller opens the request, makes sure the tree is complete and finishes the request
// afterwards; this adds only the stream items.
Status send_change_tree(CvnContextRec& context, const CvnOtlChgHeader& header, std::uint32_t value) {
    return ChangeWriter(*context.session).write(header, value);
}

// Tests just what the writer dereferences without a check. Missing texts, attribute blocks and
// property blocks pass, since the writer has substitutes for them. The dimension list is tested
// before the loop walks it, and each member list before its members are visited.
bool change_tree_complete(const CvnOtlChgHeader& header) noexcept {
    if (!list_holds(header.name_maps, header.name_map_count)) return false;
    if (!list_holds(header.dimensions, header.dimension_count)) return false;
    const CvnOtlChgDimChg* dim = header.dimensions;
    for (std::uint32_t i = 0; i < header.dimension_count; ++i, dim = dim->next) {
        if (!list_holds(dim->generations, dim->generation_count)) return false;
        if (!list_holds(dim->levels, dim->level_count)) return false;
        if (!list_holds(dim->members, dim->member_count)) return false;
        const CvnOtlChgMbrChg* mbr = dim->members;
        for (std::uint32_t j = 0; j < dim->member_count; ++j, mbr = mbr->next) {
            // A member without attributes has no map lists to test.
            if (mbr->attributes == nullptr) continue;
            if (!map_list_complete(mbr->attributes->maps_a) || !map_list_complete(mbr->attributes->maps_b))
                return false;
        }
    }
    return true;
}

}  // namespace cvn::api
