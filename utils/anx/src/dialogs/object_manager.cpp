// The object manager dialog: criteria from its controls, the preview in
// the browse dialog and the purge on the server.
#include "object_manager.hpp"

#include <cstring>
#include <ctime>

#include "browse_dialog.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvnapi_annex.h"
#include "cvnapi_instance.h"
#include "cvnapi_security.h"
#include "pics32.h"
#include "strings.hpp"
#include "wait_cursor.hpp"

namespace cvn::anx {

using namespace winui;

namespace {

constexpr std::uint32_t kStrNothingFound = 17;
constexpr std::uint32_t kStrDeleteQuestion = 9;
constexpr std::uint32_t kStrDeleteCaption = 8;
constexpr std::uint32_t kStrPurgedMany = 30;
constexpr std::uint32_t kStrPurgedOne = 31;

// The date edit's entries, imported by ordinal.
constexpr std::int32_t kPicsSetSettings = 196;
constexpr std::int32_t kPicsGetDay = 33;
constexpr std::int32_t kPicsGetMonth = 228;
constexpr std::int32_t kPicsGetYear = 110;

using SetSettingsFn = std::int32_t (*)(void*, const std::uint8_t*);
using GetPartFn = std::int32_t (*)(void*);

// Returns 0 when the ordinal cannot be resolved. With all three parts at 0, cutoff_time is asked
// for a date far before 1970 and gives 1, the value that excludes everything, so a missing date
// library does not turn into "no limit".
std::int32_t date_part(Hwnd control, std::int32_t ordinal) {
    const auto get = reinterpret_cast<GetPartFn>(Pics32Ordinal(ordinal));
    return get != nullptr ? get(control) : 0;
}

// Day and month two digits wide, "/" between day, month and year.
void give_date_settings(Hwnd control) {
    // The block starts zeroed, so settings not written here reach the control as 0. The last value
    // written ends at byte 48, so PICS32_SETTINGS_BYTES must be at least that.
    std::uint8_t s[PICS32_SETTINGS_BYTES] = {};
    s[0] = '0';
    s[20] = '/';
    const std::uint32_t parts[] = {1, 1, 1, 2, 1, 3};
    // Six 32-bit values go to offsets 24, 28 and so on up to 44. They are copied with memcpy
    // because the block is a plain byte array.
    for (std::size_t i = 0; i < std::size(parts); ++i) std::memcpy(s + 24 + 4 * i, &parts[i], 4);
    if (const auto set = reinterpret_cast<SetSettingsFn>(Pics32Ordinal(kPicsSetSettings))) set(control, s);
}

}  // namespace

// Finds the midnight that starts the following day and steps back one second. For 31, 12, 2023 the
// fields are day 32, month 11, year 123; mktime normalises them to 1 January 2024 00:00, and the
// result is 31 December 2023 23:59:59 local time.
std::uint32_t cutoff_time(int day, int month, int year) {
    std::tm local{};
    local.tm_mday = day + 1;  // the day after the month's last rolls over
    local.tm_mon = month - 1;
    local.tm_year = year - 1900;
    local.tm_isdst = -1;  // the run-time library decides daylight saving
    const std::time_t midnight = std::mktime(&local);
    // The server keeps objects changed after the cut-off: the last second
    // of the chosen day, in local time whatever the zone. 0 would mean "any
    // time" to the server, so a day before 1970 (or one that cannot be
    // converted) excludes everything instead.
    if (midnight == static_cast<std::time_t>(-1) || midnight <= 1) return 1;
    // The comparison is made in time_t, before the cast below: a late date becomes kNoDateLimit
    // instead of wrapping round to a small 32-bit value.
    if (midnight - 1 >= static_cast<std::time_t>(kNoDateLimit)) return kNoDateLimit;
    return static_cast<std::uint32_t>(midnight - 1);
}

// The number and the loaded text are joined with nothing between them, so strings 30 and 31 must
// bring their own leading space.
std::string purge_message(const App& app, std::uint32_t count) {
    if (count == 0) return app.load_string(kStrNothingFound);
    return std::to_string(count) + app.load_string(count == 1 ? kStrPurgedOne : kStrPurgedMany);
}

// The request and the folder are kept by reference and must outlive the dialog.
AnxObjectManagerDlg::AnxObjectManagerDlg(App& app, AnxBrowseRequest& request, FetchFolder& folder,
                                         Hwnd parent)
    : Dialog(app, kDlgObjectManager, parent), request_(request), folder_(folder) {
    // The automatic check box has already changed its state when BN_CLICKED arrives, so
    // item_checked reads the new one.
    on_command(kIdByDate, BN_CLICKED, [this] { enable_item(kIdDate, item_checked(kIdByDate)); });
    on_command(kIdByUser, BN_CLICKED, [this] { enable_item(kIdUsers, item_checked(kIdByUser)); });
    on_command(kIdPreview, BN_CLICKED, [this] { preview(); });
    on_command(kIdPurge, BN_CLICKED, [this] { purge(); });
    // The constructor's app parameter hides the member function of the same name, hence
    // this->app().
    on_command(kIdManagerHelp, BN_CLICKED, [this] { this->app().win_help(hwnd(), kHelpObjectManager); });
}

bool AnxObjectManagerDlg::on_init_dialog() {
    Dialog::on_init_dialog();
    check_item(kIdByDate, true);
    check_item(kIdByUser, true);
    give_date_settings(item(kIdDate));
    set_window_text(hwnd(), get_window_text(hwnd()) + " -- " + request_.title());
    // Preview starts disabled and list_users, called below, enables it once the list has an entry.
    // This line must therefore stay ahead of that call.
    enable_item(kIdPreview, false);
    enable_item(kIdUsers, item_checked(kIdByUser));
    enable_item(kIdDate, item_checked(kIdByDate));
    list_users();
    center_window(hwnd());
    return true;
}

void AnxObjectManagerDlg::list_users() {
    const Hwnd list = item(kIdUsers);
    {
        // The inner block limits the wait cursor to the server call and the filling of the list.
        WaitCursor wait;
        std::uint16_t count = 0;
        CvnUserInfo* users = nullptr;
        if (CvnListUsers(request_.context(), nullptr, nullptr, &count, &users) == 0 && users != nullptr) {
            for (std::uint16_t i = 0; i < count; ++i) {
                const std::string name(field_text(users[i].name, sizeof users[i].name));
                // The list box stores its own copy of the string, so the local name may go out of
                // scope after each pass.
                send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(name.c_str()));
            }
        }
        // Freed outside the success test, so an array handed back by a failed call is released
        // too.
        if (users != nullptr) (void)CvnFree(request_.instance(), users);
    }
    // An empty list leaves Preview disabled. Otherwise the first row in sorted order is selected,
    // so criteria finds a user without a click.
    if (send_message(list, LB_GETCOUNT) > 0) {
        enable_item(kIdPreview, true);
        send_message(list, LB_SETCURSEL, 0);
    }
}

// Shared by preview and purge, so both turn the same control states into the same arguments. The
// user field stays all zeros when by-user is off or no row is selected.
void AnxObjectManagerDlg::criteria(char (&user)[32], std::uint32_t& cutoff) {
    std::memset(user, 0, sizeof user);
    if (item_checked(kIdByUser)) {
        const Hwnd list = item(kIdUsers);
        // LB_GETCURSEL gives LB_ERR, a negative value, when nothing is selected.
        const LResult at = send_message(list, LB_GETCURSEL);
        if (at >= 0) {
            // LB_GETTEXTLEN does not count the terminator, so a length below 256 guarantees that
            // the text and its null fit.
            char text[256] = {};
            if (send_message(list, LB_GETTEXTLEN, static_cast<WParam>(at)) <
                static_cast<LResult>(sizeof text))
                send_message(list, LB_GETTEXT, static_cast<WParam>(at), reinterpret_cast<LParam>(text));
            // At most what the field holds, cut at a character boundary.
            std::size_t n = ::strnlen(text, sizeof user - 1);
            // Only a text that fills all 31 bytes can have been cut. If byte 31 is a UTF-8
            // continuation byte whose lead byte is at 30, n drops to 30 and the whole character is
            // left out.
            if (n == sizeof user - 1)
                while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
            // n is at most 31, so the last byte of the zeroed field remains as terminator.
            std::memcpy(user, text, n);
        }
    }
    // With by-date off nothing is excluded by date.
    const Hwnd date = item(kIdDate);
    cutoff = item_checked(kIdByDate)
                 ? cutoff_time(date_part(date, kPicsGetDay), date_part(date, kPicsGetMonth),
                               date_part(date, kPicsGetYear))
                 : kNoDateLimit;
}

void AnxObjectManagerDlg::purge() {
    if (app().message_box(hwnd(), app().load_string(kStrDeleteQuestion), MB_YESNO | MB_ICONQUESTION,
                          app().load_string(kStrDeleteCaption)) != IDYES)
        return;
    char user[32];
    std::uint32_t cutoff = 0;
    // The controls are read afresh here; the purge works from the criteria, not from the items of
    // an earlier preview.
    criteria(user, cutoff);
    std::uint32_t count = 0;
    CvnAnxDescriptor* list = nullptr;
    std::int32_t rc = 0;
    {
        WaitCursor wait;
        rc = CvnANXPurgeObjects(request_.context(), user, cutoff, &count, &list);
    }
    // Only the array is this process's block: the purged descriptors carry
    // no member names of their own.
    if (list != nullptr) (void)CvnFree(request_.instance(), list);
    // The count is reported only after a successful call; 0 then gives the "nothing found" text.
    if (rc != 0) return;
    app().message_box(get_active_window(), purge_message(app(), count), MB_OK | MB_ICONWARNING,
                      app().load_string(kStrCaption));
}

void AnxObjectManagerDlg::preview() {
    char user[32];
    std::uint32_t cutoff = 0;
    criteria(user, cutoff);
    std::uint32_t count = 0;
    CvnAnxDescriptor* list = nullptr;
    std::int32_t rc = 0;
    LinkItems items;
    // Turns false at the first descriptor that cannot be made into an item. The loop still runs to
    // the end, because the remaining member names have to be freed.
    bool built = true;
    {
        WaitCursor wait;
        rc = CvnANXListObjects(request_.context(), user, cutoff, &count, &list);
        if (rc == 0 && list != nullptr) {
            for (std::uint32_t i = 0; i < count; ++i) {
                if (built) {
                    std::unique_ptr<AnxLinkItem> item = item_from_descriptor(request_.instance(), list[i]);
                    if (item)
                        items.push_back(std::move(item));
                    else
                        built = false;
                }
                // Released whether or not an item was built, so an item must not hold on to this
                // pointer.
                if (list[i].member_names != nullptr) (void)CvnFree(request_.instance(), list[i].member_names);
            }
        }
        // The array goes last, since the member name pointers are read from it.
        if (list != nullptr) (void)CvnFree(request_.instance(), list);
    }
    // A partly built list is never shown: the items made so far are destroyed with the local
    // vector and the request keeps its old contents.
    if (rc != 0 || !built) return;
    if (count == 0 || items.empty()) {
        app().message_box(get_active_window(), app().load_string(kStrNothingFound), MB_OK | MB_ICONWARNING,
                          app().load_string(kStrCaption));
        return;
    }
    // From here the request is changed: its items are replaced and its mode set before the browse
    // dialog is constructed on it. Neither is restored after the dialog closes.
    request_.set_items(std::move(items));
    request_.set_mode(kModeManage);
    AnxBrowseDlg browse(app(), request_, get_active_window());
    // Without a fetch folder the browse dialog opens no files, so it is set before the modal loop
    // starts.
    browse.set_fetch_folder(&folder_);
    browse.do_modal();
}

void add_object_manager_template(Module& module) {
    DialogTemplate t{kDlgObjectManager,
                     "Propojené objekty",
                     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                     0,
                     0,
                     250,
                     150,
                     {}};
    // The buttons share one column: left edge 190 plus width 54 ends at 244, leaving 6 of the
    // dialog's 250 units as margin. Rows are 18 apart, which leaves 4 between buttons 14 high.
    auto button = [](int id, const char* text, int y) {
        return ItemTemplate{id, "button", text, BS_PUSHBUTTON | WS_TABSTOP, 190, y, 54, 14};
    };
    t.items = {
        {kIdByDate, "button", "Podle &data", BS_AUTOCHECKBOX | WS_TABSTOP, 6, 6, 100, 10},
        {IDC_STATIC, "static", "Změněno ne později než:", SS_LEFT, 16, 20, 100, 8},
        {kIdDate, PICS32_DATE_CLASS, "", WS_BORDER | WS_TABSTOP, 120, 18, 60, 12},
        {kIdByUser, "button", "Podle &uživatele:", BS_AUTOCHECKBOX | WS_TABSTOP, 6, 38, 100, 10},
        {IDC_STATIC, "static", "Změnil:", SS_LEFT, 16, 52, 100, 8},
        {kIdUsers, "listbox", "", LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 16, 62, 164,
         80},
        button(kIdPreview, "Ná&hled...", 6),
        button(kIdPurge, "&Odstranit", 24),
        button(kIdManagerHelp, "&Nápověda", 42),
        button(IDCANCEL, "&Zavřít", 60),
    };
    module.add_dialog(t);
}

}  // namespace cvn::anx
