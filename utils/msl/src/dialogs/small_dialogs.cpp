// Find, pattern, preview, last formula and latest period: the small dialogs
// of member selection.
#include <cstdio>
#include <cstring>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi.h"
#include "msl_app.hpp"
#include "small_dialogs.hpp"

namespace cvn::msl {

namespace {

constexpr std::uint32_t kHelpFind = 70006;
constexpr std::uint32_t kHelpPreview = 50010;
constexpr std::uint32_t kHelpLatest = 70008;
// Names shown in a preview at most.
constexpr std::uint32_t kMostPreviewNames = 1000;
constexpr std::uint32_t kSearchQuery = 12;
constexpr std::uint32_t kLevelQuery = 10;
constexpr std::size_t kSearchChars = 81;

// The names of the members a query of the outline gives; false when the
// query fails. A member whose information cannot be read is left out.
bool query_names(CVN_HINSTANCE instance, CVN_HOUTLINE outline, const CvnMemberQueryRec& query,
                 std::vector<std::string>& names) {
    // The query fills both the array and its count, and the array goes back through
    // CvnOtlFreeMembers with that same count. When the query succeeds with a null array, the count
    // is taken as 0, so the loop and the release are both skipped and the result is true with no
    // names added.
    CvnMemberQueryCounts counts{};
    CVN_HMEMBER* members = nullptr;
    if (CvnOtlQueryMembers(outline, nullptr, &query, &counts, &members) != 0) return false;
    const std::uint32_t count = members != nullptr ? counts.returned : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each member's information is a separate allocation of the instance, freed once its name
        // has been copied. A failed read moves on to the next member, so the result can be shorter
        // than the count the query returned.
        CvnMemberInfo* info = nullptr;
        if (CvnOtlGetMemberInfo(outline, members[i], &info) != 0 || info == nullptr) continue;
        // The length is bounded by the size of the field, so a name that fills it without a
        // terminating null is still read correctly.
        names.emplace_back(info->head.name, ::strnlen(info->head.name, sizeof info->head.name));
        (void)CvnFree(instance, info);
    }
    if (members != nullptr) (void)CvnOtlFreeMembers(outline, count, members);
    return true;
}

// The text with its first "%s" replaced (the text is never a format).
std::string with_name(std::string text, std::string_view name) {
    // One replacement is made and the inserted name is not searched again, so a name that itself
    // contains "%s" appears as typed. A text without the mark comes back unchanged.
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
    return text;
}

}  // namespace

// ---- find ----

CFindMemberDlg::CFindMemberDlg(winui::Hwnd parent) : Dialog(cvn::msl::app(), kFindDialog, parent) {
    // Find (1033) runs the query and sends the first name to the parent; Find next (1040) walks
    // through the rest of found_ without a new query.
    on_command(1033, winui::BN_CLICKED, [this] { find(); });
    on_command(1040, winui::BN_CLICKED, [this] { find_next(); });
    on_command(kHelpButton, winui::BN_CLICKED, [this] { (void)app().win_help(hwnd(), kHelpFind); });
    // The names in found_ belong to the text that was searched, so an edit of the text turns Find
    // next off until another search has run.
    on_command(1038, winui::EN_CHANGE, [this] { enable_item(1040, false); });
}

void CFindMemberDlg::do_data_exchange(winui::DataExchange& dx) {
    dx.text(1038, search, kSearchChars);
}

bool CFindMemberDlg::on_init_dialog() {
    const bool result = Dialog::on_init_dialog();
    enable_item(1040, false);
    return result;
}

void CFindMemberDlg::find() {
    // The text is read straight from the control because this button does not end the dialog. The
    // old results are dropped before the query, so a failed query leaves nothing for Find next to
    // send.
    search = item_text(1038);
    found_.clear();
    next_ = 0;
    // The record holds bare pointers into dimension and search, so neither string may change until
    // query_names has returned. The second field is 4 when alias_flag is set and 1 otherwise.
    const CvnMemberQueryRec query{kSearchQuery, alias_flag != 0 ? 4u : 1u, dimension.c_str(), search.c_str(),
                                  nullptr};
    if (!query_names(instance, outline, query, found_)) return;
    enable_item(1040, false);
    winui::set_focus(hwnd());
    if (!found_.empty()) {
        send_next();
        return;
    }
    (void)app().message_box(hwnd(), with_name(load_string(kStrMemberNotFound), search),
                            winui::MB_OK | winui::MB_ICONWARNING, load_string(kStrWarning));
    // After the not-found message the focus returns to the search text, ready for another try.
    goto_item(1038);
}

void CFindMemberDlg::find_next() {
    // The check keeps send_next inside the list: it is the precondition that find meets by testing
    // for an empty result.
    if (next_ < found_.size()) send_next();
}

void CFindMemberDlg::send_next() {
    // A local copy is sent, and since sending waits for the parent's handler, its address stays
    // good for the whole call. The index moves on before the send. With three names, find sends
    // index 0 and leaves next_ at 1; the third send leaves it at 3 and Find next goes off.
    std::string name = found_[next_++];
    (void)winui::send_message(parent(), kMsgSelectFoundMember, 0, reinterpret_cast<winui::LParam>(&name));
    const bool more = next_ < found_.size();
    enable_item(1040, more);
    // Find next has just been disabled and may hold the focus, and a disabled window takes no
    // keyboard input, so the focus moves to the dialog.
    if (!more) winui::set_focus(hwnd());
}

void CFindMemberDlg::on_cancel() {
    found_.clear();
    next_ = 0;
    Dialog::on_cancel();
}

// ---- pattern ----

CPatternDlg::CPatternDlg(winui::Hwnd parent) : Dialog(cvn::msl::app(), kPatternDialog, parent) {
    // Help is bound to an empty handler here, so a click on it does nothing.
    on_command(kHelpButton, winui::BN_CLICKED, [] {});
}

std::uint32_t refused_pattern(std::string_view pattern) {
    // The search stops at the first of the three characters, and that one picks the message. In a
    // pattern of a, a carriage return and a double quote, the carriage return is reported, not the
    // quote.
    const std::size_t at = pattern.find_first_of("\"\r\n");
    if (at == std::string_view::npos) return 0;
    switch (pattern[at]) {
        case '"':
            return kStrPatternQuote;
        case '\r':
            return kStrPatternReturn;
        default:
            return kStrPatternNewLine;
    }
}

void CPatternDlg::do_data_exchange(winui::DataExchange& dx) {
    dx.text(1022, pattern);
    // The check belongs to the way from the control to the field, and it is skipped when the
    // exchange has already failed, so one problem is reported at a time. Failing with 1022 ties
    // the message to the pattern control.
    if (dx.saving() && !dx.failed())
        if (const std::uint32_t refused = refused_pattern(pattern); refused != 0)
            dx.fail(1022, load_string(refused));
}

// ---- preview ----

CPreviewDlg::CPreviewDlg(winui::Hwnd parent) : Dialog(cvn::msl::app(), kPreviewDialog, parent) {
    on_command(kHelpButton, winui::BN_CLICKED, [this] { (void)app().win_help(hwnd(), kHelpPreview); });
}

void CPreviewDlg::do_data_exchange(winui::DataExchange& dx) {
    dx.text(1077, count_line_);
}

bool CPreviewDlg::on_init_dialog() {
    // The frame around the client area, centred on the screen.
    const winui::Rect client = winui::client_rect(hwnd());
    // The client size is enlarged by fixed amounts to get the outer size. For a client 390 wide on
    // a screen 800 wide, the width is 400 and the left edge (800 - 400) / 2 = 200.
    const int width = client.right - client.left + 10;
    const int height = client.bottom - client.top + 29;
    const winui::Rect& screen = winui::kScreen;
    const int screen_width = screen.right - screen.left;
    const int screen_height = screen.bottom - screen.top;
    (void)winui::move_window(hwnd(), (screen_width - width) / 2, (screen_height - height) / 2, width, height);
    winui::show_window(hwnd(), true);

    std::string text;
    // The cap limits the text, not the count. With 1200 names the box gets 1000 lines and a
    // closing "..." line, while the count line still says 1200.
    const std::uint32_t shown = count < kMostPreviewNames ? count : kMostPreviewNames;
    for (std::uint32_t i = 0; i < shown; ++i) {
        // A null entry, or a null array with a count above 0, gives an empty line, so the number
        // of lines still matches the number shown.
        if (names != nullptr && names[i] != nullptr) text += names[i];
        text += "\r\n";
    }
    if (count > kMostPreviewNames) text += "...\r\n";
    set_item_text(1033, text);

    // The largest 32-bit count, 4294967295, has ten digits and fits with its terminator. The cast
    // matches the %lu format whatever type std::uint32_t is.
    char number[16];
    std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(count));
    // The line is put together before the base initialisation, because do_data_exchange is what
    // carries count_line_ to control 1077.
    count_line_ = load_string(kStrPreviewCount);
    if (const auto at = count_line_.find("xxx"); at != std::string::npos) count_line_.replace(at, 3, number);
    return Dialog::on_init_dialog();
}

// ---- last formula ----

CLastFormulaDlg::CLastFormulaDlg(const std::string& member, winui::Hwnd parent)
    : Dialog(cvn::msl::app(), kLastFormulaDialog, parent),
      label_(load_string(kStrLastFormula) + member + load_string(kStrLastFormulaEnd)) {
    // Like the pattern dialog's, this Help button has no action.
    on_command(kHelpButton, winui::BN_CLICKED, [] {});
}

void CLastFormulaDlg::do_data_exchange(winui::DataExchange& dx) {
    dx.text(1020, label_);
    dx.text(1019, formula);
}

// ---- latest period ----

CLatestPeriodDlg::CLatestPeriodDlg(CVN_HINSTANCE instance, CVN_HOUTLINE outline, const std::string& dimension,
                                   winui::Hwnd parent)
    : Dialog(cvn::msl::app(), kLatestPeriodDialog, parent),
      instance_(instance),
      outline_(outline),
      dimension_(dimension) {
    on_command(kHelpButton, winui::BN_CLICKED, [this] { (void)app().win_help(hwnd(), kHelpLatest); });
}

bool CLatestPeriodDlg::on_init_dialog() {
    const bool result = Dialog::on_init_dialog();
    const winui::Hwnd combo = item(1033);
    // The query text joins a fixed prefix and the dimension name: for a dimension Year it is
    // "lev0,Year". The string must outlive the query, which keeps a pointer to it.
    const std::string level0 = "lev0," + dimension_;
    const CvnMemberQueryRec query{kLevelQuery, 0, dimension_.c_str(), level0.c_str(), nullptr};
    std::vector<std::string> names;
    if (query_names(instance_, outline_, query, names)) {
        for (const std::string& n : names)
            (void)winui::send_message(combo, winui::CB_ADDSTRING, 0,
                                      reinterpret_cast<winui::LParam>(n.c_str()));
        // The preset member is looked up in the filled combo instead of being counted in the loop,
        // since a combo may order its entries itself. Starting at -1 searches from the top. A
        // member that is not found gives a negative answer, and the first entry is selected.
        const winui::LResult at =
            winui::send_message(combo, winui::CB_FINDSTRINGEXACT, static_cast<winui::WParam>(-1),
                                reinterpret_cast<winui::LParam>(member.c_str()));
        (void)winui::send_message(combo, winui::CB_SETCURSEL, at >= 0 ? static_cast<winui::WParam>(at) : 0);
    }
    winui::set_focus(combo);
    (void)result;
    // False tells the dialog manager that the focus has been set here, so it does not move it to
    // its own default control; the base's answer is dropped for that reason.
    return false;
}

void CLatestPeriodDlg::on_ok() {
    const winui::Hwnd combo = item(1033);
    const winui::LResult at = winui::send_message(combo, winui::CB_GETCURSEL);
    // The preset is cleared first, so with no entry selected the dialog still ends with OK and the
    // caller reads an empty member.
    member.clear();
    if (at >= 0) {
        const winui::LResult length =
            winui::send_message(combo, winui::CB_GETLBTEXTLEN, static_cast<winui::WParam>(at));
        if (length >= 0) {
            // CB_GETLBTEXTLEN leaves out the terminating null that CB_GETLBTEXT writes, so the
            // buffer is one longer and is cut back afterwards. For "Qtr1" the length is 4 and the
            // buffer 5.
            std::string text(static_cast<std::size_t>(length) + 1, '\0');
            (void)winui::send_message(combo, winui::CB_GETLBTEXT, static_cast<winui::WParam>(at),
                                      reinterpret_cast<winui::LParam>(text.data()));
            text.resize(static_cast<std::size_t>(length));
            member = std::move(text);
        }
    }
    end_dialog(winui::IDOK);
}

}  // namespace cvn::msl
