// Dimension information: escaped name, the lazy name lists read through
// the outline calls, and the backup of rules and options around a dialog.
#include "dim_info.hpp"

#include <cstring>

#include "instance_block.hpp"
#include "record_text.hpp"
#include "selection_text.hpp"

namespace cvn::msl {

namespace {

using NameListCall = decltype(OutlineCalls::get_gen_names);

// Fills an empty list with the names of the dimension's generation or
// level name records; the records go back to the instance.
void load_names(NameListCall call, CVN_HINSTANCE instance, CVN_HOUTLINE outline, const std::string& dimension,
                std::vector<std::string>& out) {
    // A filled list is kept, so the outline is not asked again. A list that came back empty, or
    // whose call failed, is asked for anew on the next load.
    if (!out.empty()) return;
    std::uint32_t count = 0;
    CvnOtlNameRecord* records = nullptr;
    const std::int32_t rc = call(outline, dimension.c_str(), 0, &count, &records);
    // Ownership is taken before the return code is looked at, so the records go back on every way
    // out, including a failed call that still set the pointer and an exception while names are
    // copied.
    InstanceBlock<CvnOtlNameRecord> block(records, InstanceFree(instance));
    if (rc != 0 || records == nullptr) return;
    std::vector<std::string> names;
    names.reserve(count);
    // The bounded length keeps the read inside the record when a name fills its field without a
    // NUL.
    for (std::uint32_t i = 0; i < count; ++i)
        names.emplace_back(records[i].name, ::strnlen(records[i].name, sizeof records[i].name));
    out = std::move(names);
}

}  // namespace

std::string CDimInfo::GetEscapedName() const {
    return EscapeBackslashes(name);
}

void CDimInfo::LoadGenNames(const OutlineCalls& calls, CVN_HINSTANCE instance, CVN_HOUTLINE outline) {
    load_names(calls.get_gen_names, instance, outline, name, generation_names);
}

void CDimInfo::LoadLevelNames(const OutlineCalls& calls, CVN_HINSTANCE instance, CVN_HOUTLINE outline) {
    load_names(calls.get_level_names, instance, outline, name, level_names);
}

void CDimInfo::LoadUserAttributes(const OutlineCalls& calls, CVN_HINSTANCE instance, CVN_HOUTLINE outline) {
    if (!user_attributes.empty()) return;
    constexpr std::uint32_t kDimensionAttributes = 16;
    // The query borrows the buffer of name, so name must not change until the call returns.
    CvnMemberQueryRec query{kDimensionAttributes, 0, name.c_str(), nullptr, nullptr};
    CvnMemberQueryCounts counts{};
    char* names = nullptr;
    const std::int32_t rc = calls.get_dimension_user_attributes(outline, &query, &counts, &names);
    InstanceBlock<char> block(names, InstanceFree(instance));
    if (rc != 0 || names == nullptr) return;
    std::vector<std::string> out;
    out.reserve(counts.returned);
    for (std::uint32_t i = 0; i < counts.returned; ++i) {
        // The names arrive as one block of fixed-size slots, attribute i starting at i times the
        // slot size. Widening i first keeps the product out of 32-bit arithmetic.
        const char* slot = names + static_cast<std::size_t>(i) * CVN_ATTRIBUTE_NAME_SIZE;
        out.emplace_back(slot, ::strnlen(slot, CVN_ATTRIBUTE_NAME_SIZE));
    }
    user_attributes = std::move(out);
}

void CDimInfo::Backup() {
    // CopyFrom appends, so the backup must be empty at this point. A second Backup without a
    // Restore or Commit between them would leave the rules in it twice.
    backup_rules.CopyFrom(rules);
    backup_use_aliases = use_aliases;
    backup_suppress_shared = suppress_shared;
    backup_alias_table = alias_table;
}

void CDimInfo::Restore() {
    // The edited conditions are destroyed here, so item pointers taken from the working rules
    // during the dialog end with this call.
    rules = std::move(backup_rules);
    // Makes the emptiness that the next Backup relies on explicit, instead of trusting the state a
    // move leaves behind.
    backup_rules = CConditionList();
    use_aliases = backup_use_aliases;
    suppress_shared = backup_suppress_shared;
    alias_table = backup_alias_table;
}

}  // namespace cvn::msl
