// suiLinkedObjDialog and suiLRegLoginDlg: picking one of a cell's linked
// objects, and the user name and password of a linked region's login. The
// password lives only in its masked edit, the dialog's member (wiped when
// the dialog ends) and the caller's connection record.
#include <strings.h>

#include <cstring>
#include <string>

#include "cvn/export_guard.hpp"
#include "cvn/winui/controls.hpp"
#include "sheetui_app.hpp"

namespace cvn::sheetui {
namespace {

using winui::Hwnd;
using winui::LParam;

constexpr int kObjectList = 1201;
constexpr int kObjectOk = 1202;
constexpr int kObjectCancel = 1203;
constexpr int kObjectText = 1205;

constexpr int kServerText = 1209;
constexpr int kDatabaseText = 1210;
constexpr int kUserEdit = 1211;
constexpr int kPasswordEdit = 1212;
constexpr int kLoginOk = 1206;
constexpr int kLoginCancel = 1207;

// Both dialogs: the client area grown by 10 by 29 pixels, centred on the
// screen, shown.
void place(Hwnd dlg) {
    // The window becomes 10 wider and 29 higher than the client area measured here: 300 by 200
    // gives 310 by 229. On a screen 1000 wide its left edge then lies 345 from the screen's.
    const winui::Rect c = winui::client_rect(dlg);
    const int width = c.width() + 10;
    const int height = c.height() + 29;
    const winui::Rect& s = winui::kScreen;
    winui::move_window(dlg, s.left + (s.width() - width) / 2, s.top + (s.height() - height) / 2, width,
                       height);
    winui::show_window(dlg, true);
}

// explicit_bzero is used because a plain memset on a string about to be discarded may be optimised
// away. clear comes last, as it sets the size to 0 and nothing would be overwritten after it.
void wipe(std::string& secret) {
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

class CLinkedObjDialog : public winui::Dialog {
public:
    // The entries are not copied, so the array must stay valid until do_modal has returned.
    CLinkedObjDialog(CslLinkEntry* entries, std::uint16_t count, Hwnd parent)
        : Dialog(CSheetUiApp::get(), kLinkedObjectsDialog, parent), entries_(entries), count_(count) {
        on_command(kObjectList, winui::LBN_SELCHANGE, [this] { selection_changed(); });
        on_command(kObjectOk, winui::BN_CLICKED, [this] { end_dialog(winui::IDOK); });
        on_command(kObjectCancel, winui::BN_CLICKED, [this] { end_dialog(winui::IDCANCEL); });
        // Help (1204) has no action.
    }

    // The index of the chosen entry. It stays 0 when the list is empty, so suiLinkedObjDialog
    // checks it against count before using it.
    int selected = 0;

protected:
    bool on_init_dialog() override {
        (void)CSheetUiApp::get().subclass_3d(hwnd());
        place(hwnd());
        const Hwnd list = item(kObjectList);
        const int stops[2] = {10, 80};
        winui::send_message(list, winui::LB_SETTABSTOPS, 2, reinterpret_cast<LParam>(stops));
        // An entry of an unknown kind still gets a line, holding just the tab, so that the line
        // number equals the entry's index. A kind one above CSL_LINK_PARTITION loads the string
        // one after kStrFirstLinkKind.
        for (std::uint16_t i = 0; entries_ != nullptr && i < count_; ++i) {
            const std::uint16_t kind = entries_[i].kind;
            std::string line = "\t";
            if (kind >= CSL_LINK_PARTITION && kind <= CSL_LINK_FILE)
                line += app().load_string(kStrFirstLinkKind + kind - CSL_LINK_PARTITION);
            winui::send_message(list, winui::LB_ADDSTRING, 0, reinterpret_cast<LParam>(line.c_str()));
        }
        // Setting the selection by message sends no LBN_SELCHANGE, so the handler is called
        // directly.
        winui::send_message(list, winui::LB_SETCURSEL, 0);
        selection_changed();
        return true;
    }

private:
    void selection_changed() {
        const auto sel =
            static_cast<int>(winui::send_dlg_item_message(hwnd(), kObjectList, winui::LB_GETCURSEL));
        if (sel < 0 || entries_ == nullptr) return;
        selected = sel;
        set_item_text(kObjectText, "");
    }

    CslLinkEntry* entries_;
    std::uint16_t count_;
};

// The dialog reads the region's texts but does not change the region; what was typed stays in user
// and password until store_login copies it after OK.
class CLRegLoginDialog : public winui::Dialog {
public:
    CLRegLoginDialog(const CslLinkPartition& region, Hwnd parent)
        : Dialog(CSheetUiApp::get(), kRegionLoginDialog, parent), region_(region) {
        on_command(kLoginOk, winui::BN_CLICKED, [this] { on_ok(); });
        on_command(kLoginCancel, winui::BN_CLICKED, [this] { on_cancel(); });
        // Help (1208) has no action.
    }
    // The destructor does the wiping so that it also happens when an exception ends the dialog's
    // scope.
    ~CLRegLoginDialog() override { wipe(password); }
    CLRegLoginDialog(const CLRegLoginDialog&) = delete;
    CLRegLoginDialog& operator=(const CLRegLoginDialog&) = delete;

    std::string user, password;

protected:
    bool on_init_dialog() override {
        (void)CSheetUiApp::get().subclass_3d(hwnd());
        Dialog::on_init_dialog();
        place(hwnd());
        const auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        set_item_text(kServerText, text(region_.server));
        set_item_text(kDatabaseText, text(region_.application) + app().load_string(kStrAppDbSeparator) +
                                         text(region_.database));
        return true;
    }
    void do_data_exchange(winui::DataExchange& dx) override {
        // No length limit is given for the two edits; make_room fits the record's blocks to
        // whatever was typed.
        dx.text(kUserEdit, user);
        dx.text(kPasswordEdit, password);
    }

private:
    const CslLinkPartition& region_;
};

// A text block of the record made large enough for text: grown when it is
// missing or holds a shorter string. False (the block as it was) when it
// cannot be grown.
bool make_room(char*& block, const std::string& text) {
    // No block size is passed in, so the length of the present string is all that can be relied
    // on. A block holding "admin" takes "bob" as it is, while a text of 9 characters asks for 10
    // bytes, one of them for the terminating zero.
    if (block != nullptr && std::strlen(block) >= text.size()) return true;
    void* p = block;
    if (CSLRealloc(static_cast<std::int32_t>(text.size() + 1), &p) != 0 || p == nullptr) return false;
    block = static_cast<char*>(p);
    return true;
}

// Both blocks are grown before either text is copied: when one cannot be
// grown neither field changes.
bool store_login(CslLinkPartition& region, const std::string& user, const std::string& password) {
    char* user_block = region.user;
    char* password_block = region.password;
    const bool user_ok = make_room(user_block, user);
    region.user = user_block;  // a grown block may have moved
    // The password block is tried once the user block has succeeded. The pointer written back
    // below is the old one if make_room failed or was not run.
    const bool password_ok = user_ok && make_room(password_block, password);
    region.password = password_block;
    if (!user_ok || !password_ok) return false;
    std::memcpy(user_block, user.c_str(), user.size() + 1);
    std::memcpy(password_block, password.c_str(), password.size() + 1);
    return true;
}

void end_3d_look() {
    (void)CSheetUiApp::get().release_3d_look();
}

}  // namespace
}  // namespace cvn::sheetui

using namespace cvn::sheetui;

CVNSHEETUI_API int32_t suiLinkedObjDialog(CslLinkEntry** result, CslLinkEntry* entries, uint16_t count,
                                          void* parent) {
    CSheetUiApp& app = CSheetUiApp::get();
    return cvn::guard({SUI_CANCELLED, SUI_CANCELLED}, [&]() -> std::int32_t {
        CLinkedObjDialog dlg(entries, count, static_cast<cvn::winui::Hwnd>(parent));
        struct Running {
            CSheetUiApp& app;
            ~Running() { app.linked_objects_dialog = nullptr; }
        } running{app};
        app.linked_objects_dialog = &dlg;
        (void)app.prepare_3d_look();
        if (dlg.do_modal() != cvn::winui::IDOK) return SUI_CANCELLED;
        // Without entries there is nothing to point at.
        if (result == nullptr || entries == nullptr || count == 0 || dlg.selected >= count)
            return SUI_CANCELLED;
        *result = entries + dlg.selected;
        // The answer points into the caller's own array, so there is no new block to free.
        return SUI_CONFIRMED;
    });
}

CVNSHEETUI_API int32_t suiLRegLoginDlg(CslLinkEntry* entry, void* parent) {
    // The kind tells that record points to a CslLinkPartition, so it is tested before the cast
    // below. This return comes before prepare_3d_look, so there is nothing to release.
    if (entry == nullptr || entry->kind != CSL_LINK_PARTITION || entry->record == nullptr)
        return SUI_NOT_SHOWN;
    auto& region = *static_cast<CslLinkPartition*>(entry->record);
    CSheetUiApp& app = CSheetUiApp::get();
    const std::int32_t answer = cvn::guard({SUI_NOT_SHOWN, SUI_NOT_SHOWN}, [&]() -> std::int32_t {
        CLRegLoginDialog dlg(region, static_cast<cvn::winui::Hwnd>(parent));
        struct Running {
            CSheetUiApp& app;
            ~Running() { app.login_dialog = nullptr; }
        } running{app};
        app.login_dialog = &dlg;
        (void)app.prepare_3d_look();
        const std::intptr_t end = dlg.do_modal();
        // A login that could not be stored gives the same answer as a dialog that did not run, and
        // the region's texts are then unchanged.
        if (end == cvn::winui::IDOK)
            return store_login(region, dlg.user, dlg.password) ? SUI_CONFIRMED : SUI_NOT_SHOWN;
        if (end == cvn::winui::IDCANCEL) return SUI_CANCELLED;
        return SUI_NOT_SHOWN;
    });
    // Placed after the guarded part so that the release follows OK, Cancel and a failed run alike.
    end_3d_look();
    return answer;
}
