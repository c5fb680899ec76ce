// CConditionList: a dimension's selection rules, an ordered list of
// condition heads (each owning its chain of sub-items), and the
// conversions to and from the two record forms: the linked msl_data5_t
// chain and the msl_data_t array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "condition_item.hpp"

namespace cvn::msl {

class CDimInfo;
struct TextWords;

class CConditionList {
public:
    CConditionList() = default;
    CConditionList(CConditionList&&) noexcept = default;
    CConditionList& operator=(CConditionList&&) noexcept = default;
    CConditionList(const CConditionList&) = delete;
    CConditionList& operator=(const CConditionList&) = delete;

    std::size_t size() const { return heads_.size(); }
    bool empty() const { return heads_.empty(); }
    CConditionItem* at(std::size_t i) const { return heads_[i].get(); }

    // Appends a head; returns it.
    CConditionItem* Append(std::unique_ptr<CConditionItem> head);
    // Inserts a head before position i (at the end past the last); returns it.
    CConditionItem* Insert(std::size_t i, std::unique_ptr<CConditionItem> head);
    // Takes the head at position i out of the list with its sub-items.
    std::unique_ptr<CConditionItem> Remove(std::size_t i);
    // Exchanges the conditions at positions a and b, each with its
    // sub-items.
    void Swap(std::size_t a, std::size_t b) { heads_[a].swap(heads_[b]); }
    // The position of the head, or size() when it is not one of the list's.
    std::size_t IndexOf(const CConditionItem* head) const;

    // Destroys every head with its sub-items.
    void DeleteAll() { heads_.clear(); }
    // Appends a deep copy of each of the other list's conditions.
    void CopyFrom(const CConditionList& other);
    // Heads plus sub-items.
    std::uint32_t CountElements() const;

    // A new node chain of the instance's allocator into *first (null for an
    // empty list). On failure every node and value block made so far is
    // freed, *first is left unchanged and the allocator's status (1 for a
    // null block) is returned.
    Status ToData5(msl_data5_t** first, CVN_HINSTANCE instance) const;
    // Appends the conditions of a chain. 1 for a node the list cannot hold
    // (a text without a NUL, a rule-type-4 node without a value); nothing
    // is appended then.
    Status FromData5(const msl_data5_t* first);

    // Appends the member text of a report script for the list, as
    // the dimension's options ask (shared members, aliases); 1 with nothing
    // appended when the AND or OR word is missing from the string table.
    Status MakeReportSpec(const CDimInfo& dim, std::string& out) const;
    Status MakeReportSpec(const CDimInfo& dim, std::string& out, const TextWords& words) const;
    // Appends the member set of a calculation script for the list; 1 as
    // above.
    Status MakeCalcScript(const CDimInfo& dim, std::string& out) const;
    Status MakeCalcScript(const CDimInfo& dim, std::string& out, const TextWords& words) const;

    // Writes the conditions into a zero-filled array of CountElements()
    // elements from element `index`; index is left on the last element
    // written. 1 for a list entry without an item.
    Status ToData(msl_data_t* array, std::uint32_t& index) const;
    // Appends the conditions of elements counter .. count-1 of the array
    // and leaves counter at count. Sub-items made from this form are joined
    // by OR. 1, with nothing appended and counter unchanged, for a text
    // without a NUL or a count of following elements that runs past count.
    Status FromData(const msl_data_t* array, std::uint32_t& counter, std::uint32_t count);

private:
    std::vector<std::unique_ptr<CConditionItem>> heads_;
};

}  // namespace cvn::msl
