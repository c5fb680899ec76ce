// Condition items: deep copies of a chain, sub-item links, and the field
// copies between an item and an msl_data5_t node.
#include "condition_item.hpp"

#include "instance_block.hpp"
#include "record_text.hpp"
#include "selection_text.hpp"

namespace cvn::msl {

namespace {

// Copies an item's own fields and leaves both links alone, so that the copy constructor can build
// new ones. The relationship value is cloned, because each item owns its value alone. A source
// without a value does not reset the target's, so the target should be a freshly made item, as it
// is in both calls.
void copy_fields(const CConditionItem& from, CConditionItem& to) {
    to.rule_type = from.rule_type;
    to.text = from.text;
    if (from.value) to.value = std::make_unique<CRelationValue>(from.value->value);
    to.link = from.link;
    to.not_flag = from.not_flag;
    to.open_parens = from.open_parens;
    to.close_parens = from.close_parens;
}

}  // namespace

// The copy becomes a head of its own: its previous link stays null even when the source stands in
// the middle of a chain, and items before the source are not copied.
CConditionItem::CConditionItem(const CConditionItem& other) {
    copy_fields(other, *this);
    // Remembering the last copy spares a walk through the new chain for each item added.
    CConditionItem* last_copy = this;
    for (const CConditionItem* from = other.next(); from != nullptr; from = from->next()) {
        auto copy = std::make_unique<CConditionItem>();
        copy_fields(*from, *copy);
        last_copy = last_copy->InsertAfter(std::move(copy));
    }
}

CConditionItem::~CConditionItem() {
    DeleteSubItems();
}

CConditionItem* CConditionItem::last() {
    CConditionItem* item = this;
    while (item->next_) item = item->next_.get();
    return item;
}

CConditionItem* CConditionItem::AppendSubItem(std::unique_ptr<CConditionItem> item) {
    return last()->InsertAfter(std::move(item));
}

CConditionItem* CConditionItem::InsertAfter(std::unique_ptr<CConditionItem> item) {
    // The item must come alone, since the assignment to its next link below would destroy any
    // followers it brought.
    CVN_ASSERT(item && !item->next_);
    item->previous_ = this;
    // The old followers move to the new item before next_ is overwritten; the other way round they
    // would be destroyed with the old value of next_.
    item->next_ = std::move(next_);
    if (item->next_) item->next_->previous_ = item.get();
    next_ = std::move(item);
    return next_.get();
}

std::unique_ptr<CConditionItem> CConditionItem::UnlinkNext() {
    std::unique_ptr<CConditionItem> out = std::move(next_);
    if (!out) return out;
    next_ = std::move(out->next_);
    if (next_) next_->previous_ = this;
    // The detached item may outlive the chain, so it must not keep a pointer into it.
    out->previous_ = nullptr;
    return out;
}

// The move assignment empties an item's next link before that item is destroyed, so each
// destructor finds no followers left to delete.
void CConditionItem::DeleteSubItems() {
    // One at a time, so that a long chain never recurses.
    std::unique_ptr<CConditionItem> item = std::move(next_);
    while (item) item = std::move(item->next_);
}

std::string CConditionItem::GetText(bool escape) const {
    return escape ? EscapeBackslashes(text) : text;
}

Status CConditionItem::ToData5(msl_data5_t& node, CVN_HINSTANCE instance) const {
    node.type = rule_type;
    put_field(node.text, text);
    node.link = link;
    node.not_flag = not_flag;
    node.open_parens = open_parens;
    node.close_parens = close_parens;
    // The only step that can fail comes last. After a failure the value pointer is still the null
    // of the zeroed node, which free_chain accepts.
    if (rule_type == MSL_RULE_RELATIONSHIP) {
        InstanceBlock<std::uint32_t> block;
        if (Status s = allocate_zeroed(instance, sizeof(std::uint32_t), block); !s.ok()) return s;
        *block = value ? value->value : 0;
        node.value = block.release();
    }
    return Status();
}

Status CConditionItem::FromData5(const msl_data5_t& node) {
    std::string node_text;
    // The text is read into a local and both checks come before the first assignment, which is
    // what keeps the item unchanged on failure.
    if (!field_text(node.text, node_text)) return Status(MSL_FAILURE);
    if (node.type == MSL_RULE_RELATIONSHIP && node.value == nullptr) return Status(MSL_FAILURE);
    rule_type = node.type;
    text = std::move(node_text);
    if (node.type == MSL_RULE_RELATIONSHIP)
        value = std::make_unique<CRelationValue>(*node.value);
    else
        value.reset();
    link = node.link;
    not_flag = node.not_flag;
    open_parens = node.open_parens;
    close_parens = node.close_parens;
    return Status();
}

void free_chain(CVN_HINSTANCE instance, msl_data5_t* first) noexcept {
    msl_data5_t* head = first;
    while (head != nullptr) {
        // Both links are read ahead of the frees: the inner loop frees the head node first, and
        // its next-condition link is gone with it.
        msl_data5_t* next_head = head->next_condition;
        msl_data5_t* node = head;
        while (node != nullptr) {
            msl_data5_t* next = node->next_item;
            if (node->type == MSL_RULE_RELATIONSHIP && node->value != nullptr)
                (void)CvnFree(instance, node->value);
            (void)CvnFree(instance, node);
            node = next;
        }
        head = next_head;
    }
}

}  // namespace cvn::msl
