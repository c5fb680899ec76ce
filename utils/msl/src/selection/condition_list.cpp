// Condition lists and their two record forms.
#include "condition_list.hpp"

#include <utility>

#include "instance_block.hpp"
#include "record_text.hpp"

namespace cvn::msl {

// The returned pointer stays valid when the list grows, because the vector moves only the owning
// pointers and not the items. It ends when the condition is destroyed.
CConditionItem* CConditionList::Append(std::unique_ptr<CConditionItem> head) {
    CVN_ASSERT(head);
    heads_.push_back(std::move(head));
    return heads_.back().get();
}

CConditionItem* CConditionList::Insert(std::size_t i, std::unique_ptr<CConditionItem> head) {
    CVN_ASSERT(head);
    // A position past the end becomes an append: with 3 heads, i = 7 is cut to 3, and begin() + 3
    // is the end of the vector.
    if (i > heads_.size()) i = heads_.size();
    return heads_.insert(heads_.begin() + static_cast<std::ptrdiff_t>(i), std::move(head))->get();
}

// Compares addresses, not contents, and looks at heads only, so an equal copy or a sub-item gives
// size().
std::size_t CConditionList::IndexOf(const CConditionItem* head) const {
    for (std::size_t i = 0; i < heads_.size(); ++i)
        if (heads_[i].get() == head) return i;
    return heads_.size();
}

std::unique_ptr<CConditionItem> CConditionList::Remove(std::size_t i) {
    if (i >= heads_.size()) return nullptr;
    std::unique_ptr<CConditionItem> out = std::move(heads_[i]);
    // Erasing the emptied entry moves the later heads down one position, so indexes held by a
    // caller shift; without it a null head would remain, which ToData and ToData5 refuse.
    heads_.erase(heads_.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
}

void CConditionList::CopyFrom(const CConditionList& other) {
    // The copies are collected apart from heads_, so an exception while an item is being copied
    // leaves this list as it was, and copying a list onto itself does not loop over a vector that
    // is growing.
    std::vector<std::unique_ptr<CConditionItem>> copies;
    copies.reserve(other.heads_.size());
    for (const auto& head : other.heads_)
        if (head) copies.push_back(std::make_unique<CConditionItem>(*head));
    for (auto& copy : copies) heads_.push_back(std::move(copy));
}

// Gives the array size ToData needs, one element per item: a head with two sub-items followed by a
// lone head makes 4.
std::uint32_t CConditionList::CountElements() const {
    std::uint32_t n = 0;
    for (const auto& head : heads_)
        for (const CConditionItem* item = head.get(); item != nullptr; item = item->next()) ++n;
    return n;
}

Status CConditionList::ToData5(msl_data5_t** first, CVN_HINSTANCE instance) const {
    msl_data5_t* chain = nullptr;
    msl_data5_t* previous_head = nullptr;
    // Every node is linked into the chain as soon as it exists, so one free
    // of the chain undoes a failure anywhere.
    auto fail = [&](Status s) {
        free_chain(instance, chain);
        return s;
    };
    for (const auto& head : heads_) {
        if (!head) return fail(Status(MSL_FAILURE));
        // One holder serves the head and all its sub-items in turn, since release() leaves it
        // empty once the chain owns the node.
        InstanceBlock<msl_data5_t> block;
        if (Status s = allocate_zeroed(instance, sizeof(msl_data5_t), block); !s.ok()) return fail(s);
        msl_data5_t* head_node = block.release();
        // Heads hang together by next_condition and sub-items by next_item, while previous serves
        // both directions of linking. For a head A with sub-item a, followed by a head B, both a
        // and B point back to A.
        if (previous_head == nullptr)
            chain = head_node;
        else
            previous_head->next_condition = head_node;
        head_node->previous = previous_head;
        previous_head = head_node;
        if (Status s = head->ToData5(*head_node, instance); !s.ok()) return fail(s);

        msl_data5_t* previous_node = head_node;
        for (const CConditionItem* item = head->next(); item != nullptr; item = item->next()) {
            if (Status s = allocate_zeroed(instance, sizeof(msl_data5_t), block); !s.ok()) return fail(s);
            msl_data5_t* node = block.release();
            previous_node->next_item = node;
            node->previous = previous_node;
            previous_node = node;
            if (Status s = item->ToData5(*node, instance); !s.ok()) return fail(s);
        }
    }
    *first = chain;
    return Status();
}

Status CConditionList::FromData5(const msl_data5_t* first) {
    // Conditions gather here first, so a return on a bad node destroys what was made and leaves
    // heads_ untouched.
    std::vector<std::unique_ptr<CConditionItem>> made;
    for (const msl_data5_t* head_node = first; head_node != nullptr; head_node = head_node->next_condition) {
        auto head = std::make_unique<CConditionItem>();
        if (Status s = head->FromData5(*head_node); !s.ok()) return s;
        // The next-condition link is followed from head nodes only; one set on a sub-item node is
        // not looked at.
        for (const msl_data5_t* node = head_node->next_item; node != nullptr; node = node->next_item) {
            auto item = std::make_unique<CConditionItem>();
            if (Status s = item->FromData5(*node); !s.ok()) return s;
            head->AppendSubItem(std::move(item));
        }
        made.push_back(std::move(head));
    }
    for (auto& head : made) heads_.push_back(std::move(head));
    return Status();
}

// Lays each head down with its sub-items directly behind it and their number in the head's count.
// From index 0, a head with two sub-items fills elements 0 to 2 with count 2 in element 0, a lone
// head then fills element 3, and index ends at 3. An empty list writes nothing and leaves index
// alone.
Status CConditionList::ToData(msl_data_t* array, std::uint32_t& index) const {
    bool first_head = true;
    for (const auto& head : heads_) {
        if (!head) return Status(MSL_FAILURE);
        // Stepping before each head but the first, rather than after each item, is what leaves
        // index on the last element written instead of one past it.
        if (!first_head) ++index;
        first_head = false;
        msl_data_t& head_element = array[index];
        // Link codes, NOT flags and parentheses are not written in this form, so a trip through
        // ToData and FromData loses them. A relationship without a value leaves the element's
        // value at the zero the caller filled in.
        auto write = [](msl_data_t& e, const CConditionItem& item) {
            put_field(e.text, item.text);
            e.type = item.rule_type;
            if (item.rule_type == MSL_RULE_RELATIONSHIP && item.value) e.value = item.value->value;
        };
        write(head_element, *head);
        head_element.count = 0;
        for (const CConditionItem* item = head->next(); item != nullptr; item = item->next()) {
            ++index;
            write(array[index], *item);
            ++head_element.count;
        }
    }
    return Status();
}

Status CConditionList::FromData(const msl_data_t* array, std::uint32_t& counter, std::uint32_t count) {
    std::vector<std::unique_ptr<CConditionItem>> made;
    std::uint32_t i = counter;
    std::string text;
    // A sub-item of rule type and text, linked after the last item of the
    // condition: link code 2 as the condition's first sub-item, else OR.
    auto add_sub_item = [&](CConditionItem& head, const msl_data_t& e) -> Status {
        if (!field_text(e.text, text)) return Status(MSL_FAILURE);
        auto item = std::make_unique<CConditionItem>();
        item->rule_type = e.type;
        item->text = text;
        // A relationship item always carries its value, so that every item
        // of rule type 4 can be copied and written.
        if (e.type == MSL_RULE_RELATIONSHIP)
            item->value = std::make_unique<CRelationValue>(std::uint32_t{e.value});
        item->link = head.next() == nullptr ? MSL_LINK_FIRST : MSL_LINK_OR;
        head.AppendSubItem(std::move(item));
        return Status();
    };
    while (i < count) {
        const msl_data_t& e = array[i];
        auto head = std::make_unique<CConditionItem>();
        if (!field_text(e.text, text)) return Status(MSL_FAILURE);
        // Type 0 counts as a member rule for a head only; a sub-item keeps the type its element
        // has.
        head->rule_type = e.type == 0 ? std::uint32_t{MSL_RULE_MEMBER} : e.type;
        head->text = text;
        if (head->rule_type == MSL_RULE_RELATIONSHIP)
            head->value = std::make_unique<CRelationValue>(std::uint32_t{e.value});
        head->link = MSL_LINK_HEAD;
        // Stepping past the head first makes count - i the number of elements behind it. With
        // count 5 and a head at 3, one element is left, so a head count of 2 is refused. Since i
        // is at most count here, the subtraction cannot wrap, as the sum i + e.count could.
        ++i;
        // The following elements must lie inside the array the caller gave.
        if (e.count > count - i) return Status(MSL_FAILURE);
        for (std::uint32_t k = 0; k < e.count; ++k) {
            const msl_data_t& f = array[i++];
            if (f.type == MSL_RULE_RELATIONSHIP) {
                // Turns the condition's last item into a relationship; the
                // element's own followers become sub-items after it.
                CConditionItem* last = head->last();
                // With no sub-item added yet, the last item is the head itself: it keeps its text
                // but takes on the relationship type and value. The text of the relationship
                // element is not read.
                last->rule_type = MSL_RULE_RELATIONSHIP;
                last->value = std::make_unique<CRelationValue>(std::uint32_t{f.value});
                if (f.count > count - i) return Status(MSL_FAILURE);
                for (std::uint32_t m = 0; m < f.count; ++m)
                    if (Status s = add_sub_item(*head, array[i++]); !s.ok()) return s;
            } else if (Status s = add_sub_item(*head, f); !s.ok()) {
                return s;
            }
        }
        made.push_back(std::move(head));
    }
    // The list and the counter change only after the whole array has been read, so the early
    // returns above leave both as they were.
    for (auto& head : made) heads_.push_back(std::move(head));
    counter = i;
    return Status();
}

}  // namespace cvn::msl
