// The browse exports: the objects of the selected cells in the browse
// dialog, and what the user chose there handed back to the caller. Nothing
// but a status leaves: running out of memory is 1001023, any other
// exception 1.
#include <cstdio>
#include <iterator>
#include <new>

#include "browse_dialog.hpp"
#include "object_manager.hpp"
#include "start_up.hpp"
#include "strings.hpp"
#include "cvn/export_guard.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvnanx.h"

namespace cvn::anx {
namespace {

// Modal dialogs are run over an AnxBrowseRequest, and the outcome goes back through a status and
// output parameters. Both browse exports share browse, which settles the mode, builds the items,
// shows the dialog and turns the chosen action into a caller's entry or a newly built one. The
// export by criteria goes to manage_by_criteria and returns a status alone. These calls run inside
// guarded, so exceptions become status codes, and a table at the end finds the exports by ordinal.
constexpr std::uint32_t kStrNoLinkedObjects = 22;
constexpr std::uint32_t kStrNeedsDesigner = 18;
constexpr std::int32_t kFailure = 1;
constexpr std::int32_t kFlagFullMode = 2;

// A failed call leaves the host nothing to do.
template <class Body>
std::int32_t guarded(std::uint16_t* action, Body&& body) noexcept {
    return cvn::guard({kAnxNoMemory, kFailure}, std::forward<Body>(body),
                      [action](std::int32_t code) noexcept {
                          // The body may have stored an action before it threw, so it is reset and
                          // the caller does not act on a failed call.
                          if (action != nullptr) *action = kActionNone;
                          return code;
                      });
}

bool single_cell(const CslRange* ranges) {
    // Reads two ranges, so the caller's array must hold at least two. A 1 by 1 range followed by a
    // 0 by 0 one counts as a single cell; a 1 by 2 range does not.
    return ranges[0].rows == 1 && ranges[0].columns == 1 && ranges[1].rows == 0 && ranges[1].columns == 0;
}

// Steps shared by both exports; callback is null for anxBrowserRtnRequest
// (and may be null for anxObjectManager: an attach is then handed back).
Status browse(CVN_HCTX context, CslLinkEntry** out, CslLinkEntry* entries, std::uint16_t count,
              const CslRange* ranges, std::uint16_t* action, std::uint16_t member_count, char** names,
              std::int32_t flags, const CslAnxCallbackRecord* callback) {
    // Set before the first early return, so the caller finds a defined action on each path.
    if (action != nullptr) *action = kActionNone;
    if (ranges == nullptr) return kAnxOk;
    winui::App& app = anx_app();
    // The count is ignored when there is no entry array, which keeps later index tests against
    // given valid.
    const std::size_t given = entries == nullptr ? 0 : count;
    int mode = kModeFull;
    if (!single_cell(ranges)) {
        // Several cells can only be viewed, so without linked objects there is nothing to show.
        // The user is told and the call still counts as successful.
        if (given == 0) {
            app.message_box(nullptr, app.load_string(kStrNoLinkedObjects),
                            winui::MB_OK | winui::MB_ICONWARNING, app.load_string(kStrCaption));
            return kAnxOk;
        }
        mode = kModeViewOnly;
    }
    // Full mode needs both a single cell and this flag: flags of 3 keep it, flags of 1 or 4 drop
    // to view only.
    if ((flags & kFlagFullMode) == 0) mode = kModeViewOnly;

    CvnActiveLogin login{};
    if (const Status rc(CvnGetActiveEx(context, &login)); !rc.ok()) return rc;
    CVN_HINSTANCE instance = login.instance;
    LinkItems items;
    // Whatever status build_items fails with, the caller gets the out-of-memory one.
    if (build_items(instance, entries, given, member_count, items) != kAnxOk) return kAnxNoMemory;

    AnxBrowseRequest request(instance, context, app.load_string(kStrTitleSeparator),
                             app.load_string(kStrMemberSeparator));
    request.set_mode(mode);
    request.set_items(std::move(items));
    if (request.set_members(names, member_count) != kAnxOk) return kAnxNoMemory;
    request.set_title(login);
    request.set_callback(callback);

    FetchFolder fetched;  // removed with what it holds when the call ends
    {
        // The inner block destroys the dialog before the results are read; the request and the
        // fetch folder are declared outside it and outlive it.
        AnxBrowseDlg dlg(app, request, winui::get_active_window());
        dlg.set_fetch_folder(&fetched);
        dlg.do_modal();
    }

    const CvnAnxDescriptor* chosen = request.chosen();
    Status result(kAnxOk);
    const int chosen_action = request.action();
    if ((chosen_action == kActionOpenPartition || chosen_action == kActionShowReport) && chosen != nullptr) {
        if (action != nullptr) *action = static_cast<std::uint16_t>(chosen_action);
        // The caller's own entry the chosen item was built from.
        for (const auto& item : request.items()) {
            // The chosen descriptor is matched by address, not by content, so equal descriptors
            // are not confused. The caller receives a pointer into its own array, with nothing new
            // to free.
            if (item->desc() == chosen && item->entry < given && out != nullptr) *out = &entries[item->entry];
        }
    } else if (chosen_action == kActionNewObject && chosen != nullptr) {
        CslLinkEntry* entry = nullptr;
        if (build_entry(instance, *chosen, &entry) != kAnxOk) {
            // The failure is kept in result instead of returned at once, so the temporary files
            // below are still removed.
            result = kAnxNoMemory;
        } else if (out != nullptr) {
            *out = entry;
            // Reported only after the new entry has been handed over. From then on the entry is
            // the caller's; when there is nowhere to put it, it is freed here.
            if (action != nullptr) *action = kActionNewObject;
        } else {
            free_entry(instance, entry);
        }
    }
    // Runs after the dialog has closed. A file that cannot be removed does not change the result.
    for (const std::string& file : request.temporary_files()) std::remove(file.c_str());
    return result;
}

// The object manager by date and user: designer access first, then dialog
// 107 over a browse request in manage mode with no items.
Status manage_by_criteria(CVN_HCTX context) {
    CvnActiveLogin login{};
    if (const Status rc(CvnGetActiveEx(context, &login)); !rc.ok()) return rc;
    winui::App& app = anx_app();
    // The login has to be fetched first, as it supplies the access level. A refusal is shown to
    // the user but returned as success.
    if (login.access_level < kDesignerAccess) {
        app.message_box(nullptr, app.load_string(kStrNeedsDesigner), winui::MB_OK | winui::MB_ICONWARNING,
                        app.load_string(kStrCaption));
        return kAnxOk;
    }
    AnxBrowseRequest request(login.instance, context, app.load_string(kStrTitleSeparator),
                             app.load_string(kStrMemberSeparator));
    request.set_mode(kModeManage);
    request.set_title(login);
    FetchFolder fetched;  // removed with what it holds when the call ends
    {
        AnxObjectManagerDlg dlg(app, request, fetched, winui::get_active_window());
        dlg.do_modal();
    }
    // The chosen object and action are not read here, since this call has no parameters to return
    // them in.
    for (const std::string& file : request.temporary_files()) std::remove(file.c_str());
    return kAnxOk;
}

}  // namespace
}  // namespace cvn::anx

using namespace cvn::anx;

CVNANX_API int32_t anxBrowserRtnRequest(CVN_HCTX context, CslLinkEntry** chosen, CslLinkEntry* entries,
                                        uint16_t count, CslRange* ranges, uint16_t* action,
                                        uint16_t member_count, char** members, int32_t flags) {
    return guarded(action, [&] {
        return browse(context, chosen, entries, count, ranges, action, member_count, members, flags, nullptr);
    });
}

CVNANX_API int32_t anxObjectManager(CVN_HCTX context, CslLinkEntry** chosen, CslLinkEntry* entries,
                                    uint16_t count, CslRange* ranges, uint16_t* action, int32_t member_count,
                                    char** members, int32_t flags, CslAnxCallbackRecord* callback) {
    return guarded(action, [&] {
        // A negative count becomes 0; a plain conversion would turn -1 into 65535 and have that
        // many names read.
        const auto names = static_cast<std::uint16_t>(member_count < 0 ? 0 : member_count);
        return browse(context, chosen, entries, count, ranges, action, names, members, flags, callback);
    });
}

CVNANX_API int32_t anxObjectManagerByCriteria(CVN_HCTX context, CVN_HINSTANCE /*instance*/) {
    // The instance comes from the active login, not from the parameter. There is no action to
    // reset on failure, hence the null.
    return guarded(nullptr, [&] { return manage_by_criteria(context); });
}

namespace {

template <class F>
auto export_address(F* f) {
    // Gives functions with different signatures one common pointer type for the table. A pointer
    // must be converted back to its real signature before it is called.
    return reinterpret_cast<void (*)(void)>(f);
}

// The position must be the ordinal less one, because the lookup indexes directly and does not
// search. A new export goes at the end with the next number.
const CvnAnxOrdinalEntry kOrdinals[] = {
    {1, "anxBrowserRtnRequest", export_address(&anxBrowserRtnRequest)},
    {2, "anxObjectManager", export_address(&anxObjectManager)},
    {3, "anxObjectManagerByCriteria", export_address(&anxObjectManagerByCriteria)},
};

}  // namespace

CVNANX_API const CvnAnxOrdinalEntry* anxOrdinalEntry(uint16_t ordinal) {
    // Tested before the subtraction: 0 and 4 give null, while 3 gives the entry at index 2.
    if (ordinal < 1 || ordinal > std::size(kOrdinals)) return nullptr;
    return &kOrdinals[ordinal - 1];
}
