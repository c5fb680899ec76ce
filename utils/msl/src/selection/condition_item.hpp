// A selection condition's items: CConditionItem (one rule: type, text,
// relationship value, link code, NOT flag, parentheses) linked into the
// chain of its condition, and CRelationValue, the value of a relationship
// rule. A head item owns the sub-items that follow it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnmbrsel.h"

namespace cvn::msl {

struct TextWords;

class CRelationValue {
public:
    explicit CRelationValue(std::uint32_t v = 0) : value(v) {}
    virtual ~CRelationValue() = default;
    std::uint32_t value;
};

class CConditionItem {
public:
    CConditionItem() = default;
    // A deep copy of the item and every item of the chain that follows it,
    // with new links between the copies.
    CConditionItem(const CConditionItem& other);
    CConditionItem& operator=(const CConditionItem&) = delete;
    // Destroys the relationship value and the items that follow.
    virtual ~CConditionItem();

    std::uint32_t rule_type = 0;
    std::string text;                       // at most 80 bytes
    std::unique_ptr<CRelationValue> value;  // rule type 4 only
    std::uint16_t link = 0;
    std::uint8_t not_flag = 0;
    std::uint32_t open_parens = 0;
    std::uint32_t close_parens = 0;

    CConditionItem* next() const { return next_.get(); }
    CConditionItem* previous() const { return previous_; }
    // The last item of the chain that starts here (this item when alone).
    CConditionItem* last();

    // Links the item after the last item of the chain; returns it.
    CConditionItem* AppendSubItem(std::unique_ptr<CConditionItem> item);
    // Links the item directly after this one; returns it.
    CConditionItem* InsertAfter(std::unique_ptr<CConditionItem> item);
    // Takes the item that follows this one out of the chain (its own
    // followers move up) and hands it over; null when there is none.
    std::unique_ptr<CConditionItem> UnlinkNext();
    // Destroys every item that follows this one.
    void DeleteSubItems();

    // The text, backslashes doubled when escape is set.
    std::string GetText(bool escape) const;

    // The item's part of a report script's member text and of a calculation
    // script, with d the escaped dimension name, h the head's text (escaped
    // in the report form) and n the anchor the sub-items select within
    // (empty for none); empty for rule types the form does not handle.
    std::string ReportText(const TextWords& words, std::string_view d, std::string_view h,
                           std::string_view n) const;
    std::string CalcText(const TextWords& words, std::string_view d, std::string_view h,
                         std::string_view n) const;
    // A dynamic-time-series head with its latest periods, as the report
    // names it.
    std::string DtsReportText() const;

    // Fills a zeroed node from the item: rule type, text, link code, NOT
    // flag, parentheses and, for rule type 4, a 4-byte value block of the
    // instance (0 when the item has none). The allocator's status (1 for a
    // null block); the node then has no value block.
    Status ToData5(msl_data5_t& node, CVN_HINSTANCE instance) const;
    // Fills the item from a node. 1 for a text without a NUL in its field
    // or a rule-type-4 node without a value; the item is then unchanged.
    Status FromData5(const msl_data5_t& node);

private:
    std::unique_ptr<CConditionItem> next_;
    CConditionItem* previous_ = nullptr;
};

// Frees a node chain: each head along the next-condition links, then each
// node of its chain along next item, with the value block of a rule-type-4
// node, through the instance's allocator.
void free_chain(CVN_HINSTANCE instance, msl_data5_t* first) noexcept;

}  // namespace cvn::msl
