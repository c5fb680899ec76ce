// The selection records of query files below version 4, turned into a
// chain of the member selection library's linked selection records.
#include <cstring>

#include "query_file.hpp"
#include "query_records.hpp"

namespace cvn::wizard {

namespace {

constexpr std::int32_t kDamaged = 1;

// A node of the chain with its value block, freed together unless released.
class NodeMaker {
public:
    NodeMaker(const ApiMemory& memory) : memory_(memory) {}

    // A zeroed node: rule type, text (cut to its field), link code.
    Status make(std::uint32_t type, std::string_view text, std::uint16_t link, msl_data5_t** out) const {
        void* p = nullptr;
        if (Status s = memory_.allocate(sizeof(msl_data5_t), &p); !s.ok()) return Status(kNoMemory);
        auto* node = static_cast<msl_data5_t*>(p);
        node->type = type;
        const std::string cut = cut_text(text, sizeof node->text - 1);
        std::memcpy(node->text, cut.data(), cut.size());
        node->link = link;
        *out = node;
        return Status();
    }
    // A 4-byte value block for the node.
    Status give_value(msl_data5_t* node, std::uint32_t value) const {
        void* p = nullptr;
        if (Status s = memory_.allocate(sizeof(std::uint32_t), &p); !s.ok()) return Status(kNoMemory);
        node->value = static_cast<std::uint32_t*>(p);
        *node->value = value;
        return Status();
    }
    // A node never linked into the chain, with its value block.
    void drop(msl_data5_t* node) const {
        if (node == nullptr) return;
        memory_.release(node->value);
        memory_.release(node);
    }

private:
    const ApiMemory& memory_;
};

class LegacyReader {
public:
    LegacyReader(QueryStream& in, std::uint16_t count) : in_(in), remaining_(count) {}
    bool more() const { return remaining_ > 0; }
    // The next legacy record of the run; false when the run is used up or
    // the record is not a legacy one or is cut short.
    bool next(LegacyRecord& rec) {
        if (remaining_ == 0) return false;
        --remaining_;
        std::uint8_t word[kTypeBytes];
        if (!in_.read(word, sizeof word)) return false;
        const std::uint16_t type = ByteReader(word, sizeof word).u16();
        if (type != kRecLegacyMember && type != kRecLegacyCondition) return false;
        std::uint8_t payload[128];
        if (!in_.read(payload, payload_size(type))) return false;
        rec = decode_legacy(type, {payload, payload_size(type)});
        return true;
    }

private:
    QueryStream& in_;
    std::uint16_t remaining_;
};

}  // namespace

Status read_legacy_selection(QueryStream& in, const ApiMemory& memory, MSL_HANDLE, std::uint16_t count,
                             msl_data5_t** chain) {
    *chain = nullptr;
    msl_data5_t* tail = nullptr;
    auto append = [&](msl_data5_t* node) {
        if (tail == nullptr) {
            *chain = node;
        } else {
            tail->next_condition = node;
            node->previous = tail;
        }
        tail = node;
    };
    const NodeMaker nodes(memory);
    LegacyReader records(in, count);
    while (records.more()) {
        LegacyRecord rec;
        if (!records.next(rec)) return Status(kDamaged);
        if (rec.type == kRecLegacyMember) {
            msl_data5_t* node = nullptr;
            if (Status s = nodes.make(MSL_RULE_MEMBER, rec.name, MSL_LINK_HEAD, &node); !s.ok()) return s;
            append(node);
            continue;
        }
        msl_data5_t* cond = nullptr;
        if (Status s = nodes.make(rec.condition_type, rec.name, MSL_LINK_HEAD, &cond); !s.ok()) return s;
        if (rec.condition_type == MSL_RULE_RELATIONSHIP) {
            if (Status s = nodes.give_value(cond, rec.condition_value); !s.ok()) {
                nodes.drop(cond);
                return s;
            }
        }
        if (rec.item_count == 0) {
            append(cond);
            continue;
        }
        bool cond_in_chain = false;
        msl_data5_t* last_item = nullptr;
        // Until the condition is linked, a failure frees it here.
        auto fail = [&](Status s) {
            if (!cond_in_chain) nodes.drop(cond);
            return s;
        };
        for (std::uint32_t j = 0; j < rec.item_count; ++j) {
            LegacyRecord item;
            if (!records.next(item)) return fail(Status(kDamaged));
            msl_data5_t* node = nullptr;
            if (item.type == kRecLegacyCondition && item.condition_type == MSL_RULE_RELATIONSHIP) {
                if (Status s = nodes.make(MSL_RULE_RELATIONSHIP, rec.name, MSL_LINK_HEAD, &node); !s.ok())
                    return fail(s);
                if (Status s = nodes.give_value(node, item.condition_value); !s.ok()) {
                    nodes.drop(node);
                    return fail(s);
                }
                append(node);
                continue;
            }
            if (Status s = nodes.make(MSL_RULE_PATTERN, item.name, MSL_LINK_FIRST, &node); !s.ok())
                return fail(s);
            if (!cond_in_chain) {
                append(cond);
                cond_in_chain = true;
            }
            if (last_item == nullptr) {
                cond->next_item = node;
                node->previous = cond;
            } else {
                node->link = MSL_LINK_OR;
                last_item->next_item = node;
                node->previous = last_item;
            }
            last_item = node;
        }
        // A condition whose items all stood on their own is not part of
        // the chain: it goes with its value block.
        if (!cond_in_chain) nodes.drop(cond);
    }
    return Status();
}

}  // namespace cvn::wizard
