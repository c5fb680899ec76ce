// Member selection from a dimension tile: the request the layout page
// fills and the routine that runs the member selection library's dialog
// for one dimension.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvn/winui/base.hpp"
#include "cvnapi.h"
#include "cvnmbrsel.h"

namespace cvn::wizard {

// Result word of a request.
inline constexpr std::int32_t kMembersChosen = 0;
inline constexpr std::int32_t kMembersNotChosen = 2;
// The member selection library's answer for a dimension its outline lacks.
inline constexpr std::int32_t kUnknownDimension = 33;

struct MemberRequest {
    CVN_HCTX context = nullptr;
    CVN_HINSTANCE instance = nullptr;
    MSL_HANDLE msl = nullptr;
    winui::Hwnd owner = nullptr;
    char dimension[81] = {};
    msl_data5_t* selection = nullptr;  // in and out
    std::int32_t reserved = 0;
    char* report_text = nullptr;  // out: the caller frees it with CvnFree
    // The caller's state record's alias table count and names, carried.
    std::uint16_t alias_count = 0;
    char* names = nullptr;
    char alias_table[81] = {};  // in and out
    std::int32_t use_aliases = 0;
    std::int32_t suppress_shared = 0;
    std::int32_t single_member = 0;
    std::int32_t flags = 1;
    std::int32_t result = kMembersNotChosen;
    // Out: the character that refused the confirmed choice (its member
    // names, patterns or alias table hold one a report script cannot
    // quote), or '\0'.
    char refused = '\0';
};

// Runs the member selection dialog for the request's dimension (one
// member only when single_member). 0, also when the user cancelled; the
// library's failure when the dimension could not be set up (nothing
// changed then). When the user confirmed, the old selection is freed and
// the request gets the new one, its report text, the alias flag, alias
// table and shared-member flag; result 0 for a confirmed dialog, else 2. A
// confirmed choice holding a text that a report script cannot quote is
// refused: result 2, `refused` names the character, nothing changes.
Status run_member_selection(MemberRequest& r);

}  // namespace cvn::wizard
