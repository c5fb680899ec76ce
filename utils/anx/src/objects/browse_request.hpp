// AnxBrowseRequest: what one export call hands its dialog and reads back.
// The listed objects, the member combination of the cells (names in
// 81-byte slots and joined as text), the title of the context, the dialog
// mode, and what the dialog chose: an action with its descriptor, the
// temporary files fetched for viewing, and the caller's callback record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvnapi_active.h"
#include "link_items.hpp"

namespace cvn::anx {

// Dialog modes.
inline constexpr int kModeViewOnly = 0;
inline constexpr int kModeDeleteOnly = 1;
inline constexpr int kModeManage = 2;
inline constexpr int kModeFull = 3;

// Actions the dialog leaves for the export.
inline constexpr int kActionNone = 0;
inline constexpr int kActionOpenPartition = 1;
inline constexpr int kActionNewObject = 2;
inline constexpr int kActionShowReport = 7;

class AnxBrowseRequest {
public:
    AnxBrowseRequest(CVN_HINSTANCE instance, CVN_HCTX context, std::string title_separator,
                     std::string member_separator);
    AnxBrowseRequest(const AnxBrowseRequest&) = delete;
    AnxBrowseRequest& operator=(const AnxBrowseRequest&) = delete;

    // The member names of the cells: copied into 81-byte slots (80
    // characters each at most) and joined by the member separator.
    // kAnxNoMemory when the slots cannot be had (nothing changes then).
    std::int32_t set_members(char* const* names, std::uint16_t count);
    // Server, application and database of the login, joined by the title
    // separator.
    void set_title(const CvnActiveLogin& login);

    void set_items(LinkItems items) { items_ = std::move(items); }
    LinkItems& items() { return items_; }
    void set_mode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }
    void set_callback(const CslAnxCallbackRecord* cb) { callback_ = cb; }
    const CslAnxCallbackRecord* callback() const { return callback_; }

    // Records the item's descriptor as chosen with action 1 or 7; an index
    // outside the items sets action 0 and chooses nothing.
    void choose(int index, int action);
    // Keeps a copy of a new object's descriptor as chosen, with action 2.
    // kAnxNoMemory when the copy cannot be had (nothing changes then).
    std::int32_t choose_new(const CvnAnxDescriptor& desc);
    int action() const { return action_; }
    const CvnAnxDescriptor* chosen() const { return chosen_; }

    void add_temporary_file(std::string name) { temp_files_.push_back(std::move(name)); }
    const std::vector<std::string>& temporary_files() const { return temp_files_; }

    const std::string& title() const { return title_; }
    const std::string& member_combination() const { return combination_; }
    std::uint16_t member_count() const { return member_count_; }
    const char* member_name(std::size_t i) const;
    // The count x 81-byte member names block, or null.
    char (*member_names() const)[CVN_ANX_MEMBER_LEN] {
        return static_cast<char(*)[CVN_ANX_MEMBER_LEN]>(names_.get());
    }
    CVN_HINSTANCE instance() const { return instance_; }
    CVN_HCTX context() const { return context_; }

private:
    CVN_HINSTANCE instance_;
    CVN_HCTX context_;
    std::string title_sep_, member_sep_;
    std::string title_, combination_;
    LinkItems items_;
    int mode_ = kModeFull;
    int action_ = kActionNone;
    std::uint16_t member_count_ = 0;
    Block names_;
    // The chosen descriptor: an item's (not owned), or the new object's
    // copy that chosen_copy_ owns, so that it is freed once whatever the action.
    const CvnAnxDescriptor* chosen_ = nullptr;
    Block chosen_copy_;
    std::vector<std::string> temp_files_;
    const CslAnxCallbackRecord* callback_ = nullptr;
};

}  // namespace cvn::anx
