// The browse request object: members, title, items and the choice.
#include "browse_request.hpp"

#include <cstring>

namespace cvn::anx {

// Both Blocks start empty but already carry the instance in their deleter.
AnxBrowseRequest::AnxBrowseRequest(CVN_HINSTANCE instance, CVN_HCTX context, std::string title_separator,
                                   std::string member_separator)
    : instance_(instance),
      context_(context),
      title_sep_(std::move(title_separator)),
      member_sep_(std::move(member_separator)),
      names_(nullptr, InstanceFree{instance}),
      chosen_copy_(nullptr, InstanceFree{instance}) {}

// The new names are copied into a local Block first, so a failed copy returns before the old
// names, count or joined text are touched.
std::int32_t AnxBrowseRequest::set_members(char* const* names, std::uint16_t count) {
    Block block(nullptr, InstanceFree{instance_});
    if (const std::int32_t s = copy_member_names(instance_, names, count, block); s != kAnxOk) return s;
    names_ = std::move(block);
    // Null names give an empty Block with kAnxOk; the count then drops to 0 so that it agrees with
    // the block.
    member_count_ = names_ ? count : 0;
    combination_.clear();
    for (std::uint16_t i = 0; i < member_count_; ++i) {
        if (i > 0) combination_ += member_sep_;
        // Joins the stored slots, not the caller's strings, so the text shows names as cut: "Jan"
        // and "Sales" with ";" give "Jan;Sales".
        combination_ += member_name(i);
    }
    return kAnxOk;
}

const char* AnxBrowseRequest::member_name(std::size_t i) const {
    if (!names_ || i >= member_count_) return "";
    return static_cast<const char*>(names_.get()) + i * CVN_ANX_MEMBER_LEN;
}

void AnxBrowseRequest::set_title(const CvnActiveLogin& login) {
    title_ = std::string(field_text(login.server, sizeof login.server)) + title_sep_ +
             std::string(field_text(login.application, sizeof login.application)) + title_sep_ +
             std::string(field_text(login.database, sizeof login.database));
}

void AnxBrowseRequest::choose(int index, int action) {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) {
        // chosen_ keeps its earlier value here, so action() has to be read before chosen().
        action_ = kActionNone;
        return;
    }
    chosen_ = items_[static_cast<std::size_t>(index)]->desc();
    action_ = action;
}

std::int32_t AnxBrowseRequest::choose_new(const CvnAnxDescriptor& desc) {
    Block copy = alloc_block(instance_, sizeof(CvnAnxDescriptor));
    if (!copy) return kAnxNoMemory;
    // The copy is shallow: member_names still points at the caller's array, which must outlive its
    // use through chosen().
    std::memcpy(copy.get(), &desc, sizeof desc);
    chosen_copy_ = std::move(copy);
    chosen_ = static_cast<const CvnAnxDescriptor*>(chosen_copy_.get());
    action_ = kActionNewObject;
    return kAnxOk;
}

}  // namespace cvn::anx
