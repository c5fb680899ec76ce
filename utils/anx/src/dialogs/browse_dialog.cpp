// The browse dialog and the browse request's object operations.
#include "browse_dialog.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "attach_dialogs.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/sizing.hpp"
#include "cvnapi_annex.h"
#include "cvnapi_dbinfo.h"
#include "cvnapi_instance.h"
#include "mbtext32.h"
#include "strings.hpp"
#include "wait_cursor.hpp"

namespace cvn::anx {

using namespace winui;

namespace {

// Shows the objects attached to a cell range in a grid and carries out the user's choices on them.
// Grid row r stands for item r - 1 of the request, as row 0 holds the headers, so items and rows
// must change together. The button handlers collect input through the attach dialogs and then call
// store_new_object, update_object or delete_object. These go to the client API or the caller's
// callback first and change the request's items after that succeeded. Opening a partition or
// report, or a new object without a callback, ends the dialog and leaves the action in the
// request.
constexpr std::uint32_t kStrFileTooBig = 10;
constexpr std::uint32_t kStrPartition = 11;
constexpr std::uint32_t kStrNote = 12;
constexpr std::uint32_t kStrFile = 13;
constexpr std::uint32_t kStrUrl = 36;
constexpr std::uint32_t kStrReport = 44;
constexpr std::uint32_t kStrDeleteQuestion = 9;
constexpr std::uint32_t kStrDeleteCaption = 8;
// A bit of the descriptor's attributes: store_new_object sets it for a new object, and
// update_buttons needs it to allow editing of a single row.
constexpr std::uint16_t kFlagEditable = 2;

struct Column {
    std::uint32_t header;
    int width;
};
// The position is the column number that row_text answers for. A further column needs an entry
// here, a case there, and the counts of 5 in the dialog raised.
constexpr Column kColumns[] = {{14, 80}, {16, 150}, {15, 180}, {23, 70}, {24, 250}};

// The modification time as local time, empty for 0.
std::string time_text(std::uint32_t modified) {
    if (modified == 0) return {};
    const std::time_t t = modified;
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return {};
    char buffer[256] = {};
    // A failed conversion leaves the cell blank and does not show half a date.
    if (GCTimeToString(0, &local, buffer, sizeof buffer, "%#c", -1, 8) < 0) return {};
    return buffer;
}

std::string leaf_of(std::string_view path) {
    const std::size_t at = path.find_last_of("\\/:");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // letters beyond ASCII have where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Works out both middle columns by kind first and then picks the one asked for. Notes and
// partitions show their text in column 1 and nothing in column 2. A file with description "Plan"
// and path "C:\docs\a.txt" shows "Plan" and "a.txt", while a URL or report shows its text in full.
std::string row_text(const App& app, const CvnAnxDescriptor& d, int column) {
    // Notes use the text area up to a different size than paths do, so the kind decides how far it
    // is read.
    const std::string text(field_text(text_area(d), d.kind == kObjNote ? kTextField : kPathField));
    const std::string description(field_text(description_area(d), kDescriptionField));
    const std::string creator(field_text(d.user, sizeof d.user));
    std::uint32_t name = 0;
    std::string col1, col2;
    switch (d.kind) {
        case kObjPartition:
            name = kStrPartition;
            col1 = text;
            break;
        case kObjNote:
            name = kStrNote;
            col1 = text;
            break;
        case kObjFile:
            name = kStrFile;
            col1 = description;
            col2 = leaf_of(text);
            break;
        case kObjUrl:
            name = kStrUrl;
            col1 = description;
            col2 = text;
            break;
        case kObjDrillThrough:
            name = kStrReport;
            col1 = description;
            col2 = text;
            break;
        default:
            break;
    }
    switch (column) {
        case 0:
            // name stays 0 for an unknown kind, which then has blank text in the first three
            // columns.
            return name != 0 ? app.load_string(name) : std::string{};
        case 1:
            return col1;
        case 2:
            return col2;
        case 3:
            return d.kind == kObjPartition ? std::string{} : creator;
        case 4:
            return time_text(d.modified);
        default:
            return {};
    }
}

// ---- operations -----------------------------------------------------------------

namespace {

// The login of the request's context and the size check of a file object
// against the application's limit of attached files (string 10 when it is
// over). False when the login or the application state cannot be read, or
// the file is too big.
bool login_and_size_check(App& app, const AnxBrowseRequest& request, const CvnAnxDescriptor& desc, Hwnd owner,
                          CvnActiveLogin& login) {
    if (CvnGetActiveEx(request.context(), &login) != 0) return false;
    CvnAppState* state = nullptr;
    const std::string application(field_text(login.application, sizeof login.application));
    if (CvnGetApplicationState(request.context(), application.c_str(), &state) != 0 || state == nullptr)
        return false;
    // The limit is copied out because the state block is released on the next line, before the
    // checks can return.
    const std::uint32_t limit_kb = state->attach_limit_kb;
    (void)CvnFree(request.instance(), state);
    // For other kinds the function just fetches the login, and a limit of 0 means that no size is
    // checked.
    if (desc.kind != kObjFile || limit_kb == 0) return true;
    struct stat st {};
    const std::string path(field_text(text_area(desc), kPathField));
    // A size equal to the limit is refused as well: with 1 KB, 1023 bytes pass and 1024 do not.
    // The limit is widened before the multiplication, since 4194304 KB times 1024 would wrap to 0
    // in 32 bits. A file whose status cannot be read is not refused here.
    if (::stat(sys::map_path(path).c_str(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) >= std::uint64_t{limit_kb} * 1024) {
        app.message_box(owner, app.load_string(kStrFileTooBig), MB_OK | MB_ICONWARNING,
                        app.load_string(kStrCaption));
        return false;
    }
    return true;
}

void set_creator(CvnAnxDescriptor& desc, const CvnActiveLogin& login) {
    // Stored in lower case, so one user's objects carry the same name however the login was typed.
    put_text(desc.user, sizeof desc.user, lower(std::string(field_text(login.user, sizeof login.user))),
             sizeof desc.user - 1);
}

}  // namespace

bool update_object(App& app, AnxBrowseRequest& request, std::size_t index, CvnAnxDescriptor& desc,
                   bool with_file, Hwnd owner) {
    LinkItems& items = request.items();
    // Checked before the item is looked up, because the index comes from a grid row.
    if (request.context() == nullptr || index >= items.size()) return false;
    CvnActiveLogin login{};
    // A changed file must pass the login and size check. For other edits the login just supplies
    // the user name, and without it the name already in desc stays.
    if (with_file) {
        if (!login_and_size_check(app, request, desc, owner, login)) return false;
        set_creator(desc, login);
    } else if (CvnGetActiveEx(request.context(), &login) == 0) {
        set_creator(desc, login);
    }
    AnxLinkItem& item = *items[index];
    const auto* address = reinterpret_cast<const CvnCellAddress*>(item.address_bytes());
    // The item is changed after the API accepted the update, so a failure leaves the list as it
    // was.
    if (CvnANXUpdateObject(request.context(), address, with_file ? 3 : 2, &desc) != 0) return false;
    // The item keeps its own member names.
    CvnAnxDescriptor* own = item.desc();
    // The copy below overwrites the whole descriptor, with the pointer to the names in it. Pointer
    // and count are saved and put back together, or the item would lose hold of its own names.
    const auto names = own->member_names;
    const std::uint32_t count = own->member_count;
    std::memcpy(own, &desc, sizeof desc);
    own->member_names = names;
    own->member_count = count;
    return true;
}

bool store_new_object(App& app, AnxBrowseRequest& request, CvnAnxDescriptor& desc, Hwnd owner) {
    CVN_HINSTANCE instance = request.instance();
    // The request's cell and member names are needed for a new object. This is tested before the
    // login is read or a message can appear.
    if (request.context() == nullptr || instance == nullptr || request.member_names() == nullptr ||
        request.member_count() == 0)
        return false;
    CvnActiveLogin login{};
    if (!login_and_size_check(app, request, desc, owner, login)) return false;
    set_creator(desc, login);
    const CslAnxCallbackRecord* cb = request.callback();
    // Without a create-link function the object goes back through the request and is not added to
    // items. attach_object recognises this case by the request's action and closes the dialog.
    if (cb == nullptr || cb->create_link == nullptr) return request.choose_new(desc) == kAnxOk;

    CslLinkEntry* entry = nullptr;
    if (build_entry(instance, desc, &entry) != kAnxOk) return false;
    struct EntryFree {
        CVN_HINSTANCE instance;
        void operator()(CslLinkEntry* e) const { free_entry(instance, e); }
    };
    // Frees the entry on each of the returns below. Here it stays ours, unlike an entry that is
    // handed to the caller.
    const std::unique_ptr<CslLinkEntry, EntryFree> held(entry, EntryFree{instance});
    if (cb->create_link(cb->instance, cb->sheet, cb->grid, cb->cell, static_cast<std::int32_t>(cb->zero),
                        entry, cb->table) != 0)
        return false;
    // From here on desc is completed for the list: the assign dialog filled in just kind and
    // texts, and the address and time come from the entry after create_link had it.
    desc.member_count = request.member_count();
    desc.member_names = request.member_names();
    if (entry->address_block != nullptr) std::memcpy(&desc.address, entry->address_block, kAddressBytes);
    // The time is read for kinds in the range from note to URL, and just when a record exists;
    // otherwise desc keeps the value it had. It is the record's first four bytes, and memcpy reads
    // them without any demand on alignment.
    if (entry->record != nullptr && entry->kind >= CSL_LINK_NOTE && entry->kind <= CSL_LINK_URL) {
        std::uint32_t modified = 0;
        std::memcpy(&modified, entry->record, sizeof modified);
        desc.modified = modified;
    }
    desc.attributes = kFlagEditable;
    std::unique_ptr<AnxLinkItem> item = item_from_descriptor(instance, desc);
    // The link has been created by now, so false here means that it exists but is missing from the
    // list.
    if (!item) return false;
    request.items().push_back(std::move(item));
    return true;
}

bool delete_object(AnxBrowseRequest& request, std::size_t index) {
    LinkItems& items = request.items();
    if (request.context() == nullptr || index >= items.size()) return false;
    const auto* address = reinterpret_cast<const CvnCellAddress*>(items[index]->address_bytes());
    // The API call comes first because address points into the item, which the erase destroys. A
    // refused deletion keeps the item.
    if (CvnANXDeleteObject(request.context(), address) != 0) return false;
    // Items behind this one move down by one, so a caller that deletes several must start with the
    // highest index.
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// ---- the dialog ---------------------------------------------------------------

AnxBrowseDlg::AnxBrowseDlg(App& app, AnxBrowseRequest& request, Hwnd parent)
    : Dialog(app, kDlgBrowse, parent), request_(request) {
    // The handlers are bound to this object and read request_ when they run, so the request must
    // outlive the dialog.
    on_command(kIdAttach, BN_CLICKED, [this] { attach_object(); });
    on_command(kIdView, BN_CLICKED, [this] { view_objects(); });
    on_command(kIdEdit, BN_CLICKED, [this] { edit_objects(); });
    on_command(kIdDelete, BN_CLICKED, [this] { delete_objects(); });
    on_command(kIdBrowseHelp, BN_CLICKED, [this] {
        this->app().win_help(hwnd(), request_.mode() == kModeFull ? kHelpBrowseFull : kHelpBrowse);
    });
    // The grid sends this when its selection changes, and the buttons then follow the newly
    // selected rows.
    on_message(kGridSelectMsg, [this](WParam, LParam) -> LResult {
        update_buttons();
        return 0;
    });
    // Never smaller than it was made; a query before that is not answered.
    on_message(WM_GETMINMAXINFO, [this](WParam, LParam lp) -> LResult {
        if (measured_ && lp != 0)
            reinterpret_cast<MinMaxInfo*>(lp)->min_track_size = {layout_.width, layout_.height};
        return 0;
    });
    on_message(WM_SIZE, [this](WParam, LParam lp) -> LResult {
        // The new client width is in the low word and the height in the high word.
        const auto size = static_cast<WParam>(lp);
        lay_out(static_cast<int>(low_word(size)), static_cast<int>(high_word(size)));
        return 0;
    });
}

AnxBrowseDlg::~AnxBrowseDlg() = default;

bool AnxBrowseDlg::on_init_dialog() {
    Dialog::on_init_dialog();
    grid_ = std::make_unique<AnxObjectGrid>(1, 5, 1, 0, kGridDownMsg, kGridSelectMsg, kGridDoubleClickMsg);
    // Without the grid the dialog still opens. grid_ then stays null, which is why later uses test
    // it, and selected_rows() returns nothing.
    if (!grid_->attach(hwnd(), kIdGrid)) {
        grid_.reset();
        message_box(hwnd(), "Error!", "", MB_OK | MB_ICONERROR);
    }
    set_window_text(hwnd(), get_window_text(hwnd()) + " -- " + request_.title());
    // Off until a row is selected; for an empty list they stay off, because update_buttons is not
    // called below.
    enable_item(kIdView, false);
    enable_item(kIdEdit, false);
    enable_item(kIdDelete, false);
    set_item_text(kIdCombination, "");
    const LinkItems& items = request_.items();
    if (grid_) {
        grid_->set_data_grid_lines(true, false);
        grid_->set_font(font_spec(static_cast<FontHandle>(send_message(hwnd(), WM_GETFONT))));
        for (int c = 0; c < 5; ++c) {
            grid_->set_col_width(c, kColumns[c].width);
            grid_->set_cell_text(0, c, app().load_string(kColumns[c].header), false);
        }
        grid_->set_row_selection(true);
        // The columns are wider than the grid: the last one is reached by
        // scrolling.
        grid_->set_scroll_bars(true, true);
        grid_->set_multi_selection(true);
        // One row more than there are items, for the headers: three items give four rows, and item
        // 0 goes into row 1.
        grid_->set_row_count(1 + static_cast<int>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) fill_row(static_cast<int>(i) + 1, *items[i]->desc());
    }
    if (items.empty() || !grid_) {
        set_item_text(kIdCombination, request_.member_combination());
    } else {
        // The first object starts out selected, so that update_buttons can set the buttons and the
        // combination for it.
        grid_->select_row(1);
        grid_->set_current_cell(1, 0);
        update_buttons();
    }
    // The buttons each mode hides.
    static const std::vector<int> kHidden[] = {
        {kIdAttach, kIdEdit, kIdDelete}, {kIdAttach, kIdView, kIdEdit}, {kIdAttach}, {}};
    // The mode is used as an index into kHidden, so it is first forced into the range of known
    // modes.
    const int mode = std::clamp(request_.mode(), kModeViewOnly, kModeFull);
    for (int id : kHidden[mode]) show_item(id, false);
    record_layout();
    return true;
}

// Takes the distances that lay_out has to keep, from the dialog as it was first built. It runs
// last in on_init_dialog, and measured_ stops sizing messages from using the distances before
// that.
void AnxBrowseDlg::record_layout() {
    const Rect dialog = client_rect(hwnd());
    const Rect grid = window_rect(item(kIdGrid));
    const Rect close = window_rect(item(IDCANCEL));
    layout_ = {dialog.width(), dialog.height(), grid.left, dialog.height() - grid.bottom,
               dialog.height() - close.top};
    measured_ = true;
}

// Close keeps its distance from the bottom right corner and the other
// buttons move with it; the member combination and the grid take the
// width (and the grid the height) the dialog gained or lost.
void AnxBrowseDlg::lay_out(int width, int height) {
    // A minimised window reports a size of 0 x 0; moving the controls for it would lose their
    // places.
    if (!measured_ || width <= 0 || height <= 0) return;
    const Hwnd close = item(IDCANCEL);
    // The old place is read before the button moves, because the others are shifted by the
    // difference. With a width of 400, a margin of 6 and a button 54 wide at 300, x is 400 - 6 -
    // 54 = 340 and each of the others goes 40 to the right.
    const Rect was = window_rect(close);
    const int x = width - layout_.margin - was.width();
    const int y = height - layout_.close_from_bottom;
    move_window(close, x, y, was.width(), was.height());
    // Hidden buttons are moved too, which keeps the whole column in step. A button added to the
    // dialog has to be listed here, or it stays behind on resizing.
    for (int id : {kIdAttach, kIdEdit, kIdView, kIdDelete, kIdBrowseHelp}) {
        const Hwnd button = item(id);
        const Rect r = window_rect(button);
        move_window(button, r.left + x - was.left, r.top + y - was.top, r.width(), r.height());
    }
    const Hwnd combination = item(kIdCombination);
    const Rect edit = window_rect(combination);
    move_window(combination, edit.left, edit.top, width - layout_.margin - edit.left, edit.height());
    const Hwnd grid_window = item(kIdGrid);
    const Rect grid = window_rect(grid_window);
    move_window(grid_window, grid.left, grid.top, width - 2 * layout_.margin,
                height - layout_.below_grid - grid.top);
    // The whole dialog is drawn again at once.
    invalidate(hwnd());
    for (Hwnd child : children(hwnd())) invalidate(child);
    update_window(hwnd());
}

void AnxBrowseDlg::on_cancel() {
    grid_.reset();
    end_dialog(IDCANCEL);
}

void AnxBrowseDlg::fill_row(int row, const CvnAnxDescriptor& d) {
    for (int c = 0; c < 5; ++c) grid_->set_cell_text(row, c, row_text(app(), d, c), false);
}

std::vector<int> AnxBrowseDlg::selected_rows() {
    std::vector<int> rows;
    if (!grid_ || !grid_->get_selected_rows(rows)) return {};
    // Drops the header row and rows without an item, so callers can use row - 1 as an index
    // unchecked. With three items, rows 1 to 3 remain.
    std::erase_if(rows, [&](int r) { return r < 1 || r > static_cast<int>(request_.items().size()); });
    return rows;
}

// Sets the buttons and the combination text from the current selection. The handlers call it again
// after changing the list, since the rows may then stand for other objects.
void AnxBrowseDlg::update_buttons() {
    const std::vector<int> rows = selected_rows();
    const std::string separator = app().load_string(kStrMemberSeparator);
    // Several rows may belong to different cells, so no combination is shown; viewing and editing
    // need a single row.
    if (rows.size() >= 2) {
        enable_item(kIdView, false);
        enable_item(kIdEdit, false);
        enable_item(kIdDelete, true);
        set_item_text(kIdCombination, "");
    } else if (rows.size() == 1) {
        const CvnAnxDescriptor& d = *request_.items()[static_cast<std::size_t>(rows[0] - 1)]->desc();
        set_item_text(kIdCombination, join_member_names(d, separator));
        // Partitions and reports can be viewed here but not edited or deleted, whatever their
        // attributes say.
        const bool own = d.kind == kObjNote || d.kind == kObjFile || d.kind == kObjUrl;
        const bool editable = own && (d.attributes & kFlagEditable) != 0;
        enable_item(kIdView, true);
        enable_item(kIdEdit, editable);
        enable_item(kIdDelete, editable);
    } else {
        enable_item(kIdView, false);
        enable_item(kIdEdit, false);
        enable_item(kIdDelete, false);
        // With nothing selected the text falls back to the cell of the request itself.
        set_item_text(kIdCombination, request_.member_combination());
    }
}

void AnxBrowseDlg::attach_object() {
    const std::vector<int> rows = selected_rows();
    std::string combination = request_.member_combination();
    // The text is for display in the assign dialog. store_new_object takes the member names from
    // the request, whichever row is selected.
    if (!rows.empty())
        combination = join_member_names(*request_.items()[static_cast<std::size_t>(rows[0] - 1)]->desc(),
                                        app().load_string(kStrMemberSeparator));
    CvnAnxDescriptor desc{};
    AnxAssignDlg assign(app(), combination, &desc, hwnd());
    if (assign.do_modal() != IDOK) return;
    if (!store_new_object(app(), request_, desc, hwnd())) return;
    // The object was handed to the request and not listed, so the caller has to take over and the
    // dialog ends.
    if (request_.action() == kActionNewObject) {
        end_dialog(IDOK);
        return;
    }
    if (grid_) {
        const int row = static_cast<int>(request_.items().size());
        // The new item is the last one, so its row number equals the item count. Going from three
        // items to four needs row 4, and with it five rows including the header.
        if (grid_->row_count() <= row) grid_->set_row_count(row + 1);
        fill_row(row, *request_.items().back()->desc());
        grid_->select_row(row);
        grid_->set_current_cell(row, 0);
    }
    update_buttons();
}

void AnxBrowseDlg::edit_objects() {
    const std::vector<int> rows = selected_rows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const std::size_t index = static_cast<std::size_t>(*it - 1);
        // The dialogs write into this copy, so a cancelled edit or a failed update leaves the
        // listed object unchanged.
        CvnAnxDescriptor copy = *request_.items()[index]->desc();
        bool ok = false;
        bool with_file = false;
        if (copy.kind == kObjNote) {
            ok = AnxNoteDlg(app(), &copy, false, hwnd()).do_modal() == IDOK;
        } else if (copy.kind == kObjFile) {
            AnxExtDlgFileOpen reassign(app(), copy, hwnd());
            ok = reassign.run();
            // The open dialog has no descriptor to write to, unlike the note and URL dialogs, so
            // its results are stored here. with_file then makes update_object check the size of
            // the new file.
            if (ok) {
                put_text(text_area(copy), kPathField, reassign.path(), kPathChars);
                put_text(description_area(copy), kDescriptionField, reassign.description(),
                         kDescriptionChars);
                with_file = true;
            }
        } else if (copy.kind == kObjUrl) {
            ok = AnxUrlDlg(app(), &copy, hwnd()).do_modal() == IDOK;
        }
        // Cancelling one dialog skips that object, and the other selected ones still get their
        // turn. A kind without an editor is skipped the same way.
        if (!ok) continue;
        bool updated = false;
        {
            // The block ends the wait cursor's life right after the update, before the next edit
            // dialog opens.
            WaitCursor wait;
            updated = update_object(app(), request_, index, copy, with_file, hwnd());
        }
        if (updated && grid_) fill_row(*it, *request_.items()[index]->desc());
    }
    update_buttons();
}

void AnxBrowseDlg::view_objects() {
    // Goes through a copy of the row list, so a change of selection while a viewer is open does
    // not disturb the loop.
    for (int row : selected_rows()) {
        const std::size_t index = static_cast<std::size_t>(row - 1);
        const CvnAnxDescriptor& d = *request_.items()[index]->desc();
        if (d.kind == kObjNote) {
            // The note dialog writes back on OK even when viewing, so it gets a copy that is
            // dropped.
            CvnAnxDescriptor copy = d;
            AnxNoteDlg view(app(), &copy, true, hwnd());
            view.do_modal();
        } else if (d.kind == kObjPartition || d.kind == kObjDrillThrough) {
            // The caller opens partitions and reports after the dialog has closed. The choice is
            // recorded before the dialog ends, and rows still to come are not viewed.
            request_.choose(static_cast<int>(index),
                            d.kind == kObjPartition ? kActionOpenPartition : kActionShowReport);
            end_dialog(IDOK);
            return;
        } else if (d.kind == kObjFile) {
            // Files need fetched_; when it is not set, the row is passed over.
            if (fetched_ != nullptr) open_file_object(app(), request_, *fetched_, index, hwnd());
        } else if (d.kind == kObjUrl) {
            open_url_object(app(), d, hwnd());
        }
    }
    update_buttons();
}

void AnxBrowseDlg::delete_objects() {
    std::vector<int> rows = selected_rows();
    // Sorted here and walked from the end, so that the numbers still to come stay right. With rows
    // 2 and 4 selected, deleting 4 first leaves row 2 in place, while the other order would turn
    // row 4 into row 3.
    std::sort(rows.begin(), rows.end());
    bool asked = false;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // One question covers the whole selection. It stands inside the loop, so an empty
        // selection does not ask at all.
        if (!asked) {
            if (app().message_box(hwnd(), app().load_string(kStrDeleteQuestion), MB_YESNO | MB_ICONQUESTION,
                                  app().load_string(kStrDeleteCaption)) != IDYES)
                return;
            asked = true;
        }
        // The first failure ends the run. Objects deleted before it stay deleted, and the list and
        // the grid still match.
        if (!delete_object(request_, static_cast<std::size_t>(*it - 1))) break;
        if (grid_) grid_->delete_row(*it);
        update_buttons();
    }
    update_buttons();
}

}  // namespace cvn::anx

namespace cvn::anx {

// Puts the browse dialog's layout into the module. The positions are the starting point from which
// record_layout takes its distances, so a control moved here keeps its new distance on resizing.
void add_browse_template(Module& module) {
    using namespace winui;
    // WS_THICKFRAME lets the user resize the dialog, which is what the size handlers and lay_out
    // are for.
    DialogTemplate t{kDlgBrowse,
                     "Procházení propojených objektů",
                     WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                     0,
                     0,
                     360,
                     220,
                     {}};
    t.font_face = "MS Sans Serif";
    t.font_points = 8;
    auto button = [](int id, const char* text, int y) {
        // The buttons form one column with a shared left edge and size; just the height at which
        // each one stands differs.
        return ItemTemplate{id, "button", text, BS_PUSHBUTTON | WS_TABSTOP, 300, y, 54, 14};
    };
    // All buttons are listed, and on_init_dialog hides those that the mode does not offer. The
    // grid's window class is named by text, so it must be registered before the dialog is created.
    t.items = {
        {IDC_STATIC, "static", "&Kombinace členů:", SS_LEFT, 6, 6, 80, 8},
        {kIdCombination, "edit", "", ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP, 88, 4, 206, 12},
        {IDC_STATIC, "static", "Propojené ob&jekty:", SS_LEFT, 6, 22, 120, 8},
        {kIdGrid, "OCTOGRID", "TextControl", WS_BORDER | WS_TABSTOP | WS_VSCROLL, 6, 32, 288, 180},
        button(kIdAttach, "&Přiřadit...", 32),
        button(kIdEdit, "&Upravit...", 50),
        button(kIdView, "Zo&brazit/spustit", 68),
        button(kIdDelete, "&Odstranit", 86),
        button(kIdBrowseHelp, "&Nápověda", 104),
        button(IDCANCEL, "&Zavřít", 198),
        // Present in the template, hidden and never filled.
        {IDC_STATIC, "button", "Vlastnosti", BS_GROUPBOX, 300, 124, 54, 60, true},
        {IDC_STATIC, "static", "Vytvořil:", SS_LEFT, 304, 134, 46, 8, true},
        {1016, "static", "", SS_LEFT, 304, 144, 46, 8, true},
        {IDC_STATIC, "static", "Poslední změna:", SS_LEFT, 304, 154, 46, 8, true},
        {1030, "static", "", SS_LEFT, 304, 164, 46, 8, true},
        {1031, "static", "", SS_LEFT, 304, 174, 46, 8, true},
    };
    module.add_dialog(t);
}

}  // namespace cvn::anx
