// The tables and columns page of the profile editor and its add dialogs.
#include "table_columns.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cvn/w32/profile.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "dialog_lists.hpp"
#include "drill_app.hpp"
#include "mbtext32.h"
#include "named_list.hpp"
#include "profile_model.hpp"
#include "table_links.hpp"

namespace cvn::sqlx {
namespace {

using winui::Hwnd;
using winui::LParam;
using winui::LResult;
using winui::WParam;

// Lets the user pick tables and columns from what the SQL service lists, or type names in, and
// stores the choice in the profile. The list boxes hold the working state: set_up fills them from
// the model and the service, the button and double-click handlers change them, and save reads them
// back into the model and writes the sections. Column entries are bare while one table is chosen
// and carry a table prefix once there are more, so adding or removing a table may rewrite them.
// The model's table_columns and table_columns_of change together, so that listed columns stay
// paired with their table.
constexpr int kIdDbTables = 149;
constexpr int kIdCopyTable = 103;
constexpr int kIdRemoveTable = 104;
constexpr int kIdTables = 166;
constexpr int kIdTableColumns = 114;
constexpr int kIdCopyColumn = 101;
constexpr int kIdRemoveColumns = 102;
constexpr int kIdColumns = 124;
constexpr int kIdAllowStar = 1157;
constexpr int kIdLinks = 108;
constexpr int kIdHelp = 192;
// These three ids belong to the two add dialogs, not to the page. CAddNameDlg compares its edit id
// with kIdColumnName to know which of the two templates it runs.
constexpr int kIdTableName = 1158;
constexpr int kIdColumnTable = 1160;
constexpr int kIdColumnName = 1159;

int count_of(Hwnd list) {
    // A failed LB_GETCOUNT gives -1; as 0 it makes the loops over the list run no rounds.
    return static_cast<int>(std::max<LResult>(message_to(list, winui::LB_GETCOUNT), 0));
}

void add_line(Hwnd list, const std::string& text) {
    (void)message_to(list, winui::LB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
}

// Compares without regard to ASCII case, so "ORDERS" is found where "Orders" is listed. The copy
// handlers use it to keep duplicates out.
int find_line(Hwnd list, std::string_view text) {
    for (int i = 0; i < count_of(list); ++i)
        if (same_ascii_case(line_text(list, i), text)) return i;
    return -1;
}

// Gives the whole text when c does not occur: with a backslash, "C:\data\orders" gives "orders"
// and "orders" stays as it is.
std::string after_last(std::string_view text, char c) {
    const std::size_t at = text.rfind(c);
    return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

// The cast comes first because std::isalnum is undefined for negative values, which a plain char
// can hold. Bytes from 0x80 up count as part of a name, so letters outside ASCII do not end it.
bool identifier_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) != 0 || c == '_';
}

// Gives back a record array the SQL calls handed out (one block).
void free_records(const CDrillApp& app, void* list) {
    if (list == nullptr) return;
    char* block = static_cast<char*>(list);
    (void)hook_services().sql_data_free(static_cast<std::uint16_t>(app.instance), &block, 1);
}

// The SQL connection record of the login fields, the table in its tenth text.
struct TableRecord : ConnectRecord {
    // The record keeps only a pointer into table, so the string has to outlive the record and stay
    // unchanged; never pass a temporary.
    TableRecord(const CDrillApp& app, const std::string& table) : ConnectRecord(app.login, nullptr) {
        rec.table_list = table.c_str();
    }
};

// The name of one dialog box, refused when the Columns list cannot keep it.
class CAddNameDlg : public winui::Dialog {
public:
    CAddNameDlg(CDrillApp& app, int template_id, int edit, std::uint32_t help, std::uint32_t refusal,
                std::string label)
        : Dialog(app, template_id, winui::get_active_window()),
          drill_(app),
          edit_(edit),
          help_(help),
          refusal_(refusal),
          label_(std::move(label)) {
        on_command(kIdHelp, winui::BN_CLICKED, [this] { (void)drill_.win_help(hwnd(), help_); });
    }
    std::string name;

protected:
    bool on_init_dialog() override {
        drill_.help_context = help_;
        // Only the column template has this label, so the table dialog must not try to set it.
        if (edit_ == kIdColumnName) set_item_text(kIdColumnTable, label_);
        return Dialog::on_init_dialog();
    }
    void do_data_exchange(winui::DataExchange& dx) override { dx.text(edit_, name); }
    void on_ok() override {
        if (!update_data(true)) return;
        // The name is tested while the dialog is still open, so the user can correct it in place.
        // An empty name passes this test.
        if (UnfitListName(name)) {
            drill_.error_text(hwnd(), drill_.load_string(refusal_));
            goto_item(edit_);
            return;
        }
        end_dialog(winui::IDOK);
    }

private:
    CDrillApp& drill_;
    int edit_;
    std::uint32_t help_;
    std::uint32_t refusal_;
    std::string label_;
};

// After Cancel the caller's name is emptied, so text typed and then abandoned cannot be taken for
// a result.
std::intptr_t run_add(CAddNameDlg& dlg, std::string& name) {
    const std::intptr_t result = dlg.do_modal();
    name = result == winui::IDOK ? dlg.name : std::string();
    return result;
}

}  // namespace

// The field may be filled to its last byte with no terminator, so the length is bounded by size. A
// character cut by the field's end is dropped whole: if one measured as 3 bytes starts at byte 30
// of a full 32-byte field, 30 + 3 exceeds 32 and the first 30 bytes are returned.
std::string FieldText(const char* field, std::size_t size) {
    const std::size_t len = ::strnlen(field, size);
    const std::string text(field, len);
    // Each character is measured on its bytes followed by continuation
    // bytes, so that one whose tail lies past the field counts as cut.
    std::size_t end = 0;
    while (end < len) {
        const std::string probe = text.substr(end, 4) + std::string(4, '\x80');
        // The lower bound of 1 keeps the loop moving should the measured length be 0.
        const auto step = static_cast<std::size_t>(std::max(1, GCByteLength(0, probe.c_str(), 0)));
        if (end + step > len) break;
        end += step;
    }
    return text.substr(0, end);
}

// Joins qualifier, owner and table into one entry. "sales", "dbo" and "orders" give
// "sales.dbo.orders". A qualifier holding a backslash marks a file source: "C:\data" with
// "orders.dbf" gives "C:\data\orders", joined by a backslash and without the extension.
std::string TableEntryName(const CvnSqlTable& t) {
    const std::string qualifier = FieldText(t.qualifier, sizeof t.qualifier);
    const std::string owner = FieldText(t.owner, sizeof t.owner);
    std::string table = FieldText(t.name, sizeof t.name);
    const bool file_source = qualifier.find('\\') != std::string::npos;
    std::string name;
    if (!qualifier.empty()) name += qualifier + (file_source ? "\\" : ".");
    if (!owner.empty()) name += owner + ".";
    // Takes off a closing backquote and the last one before it, so "`orders`" becomes "orders".
    // This has to precede the extension cut: in "`orders.dbf`" that cut would take the closing
    // quote along and leave the opening one behind.
    if (!table.empty() && table.back() == '`') {
        table.pop_back();
        if (const std::size_t q = table.rfind('`'); q != std::string::npos) table.erase(q, 1);
    }
    if (file_source)
        if (const std::size_t dot = table.rfind('.'); dot != std::string::npos) table.erase(dot);
    return name + table;
}

namespace {

// A list call of the SQL services: the entries of the connection's source.
template <class Entry>
using SqlListCall = std::int32_t (*)(std::uint16_t, std::uint8_t, const char*, CvnSqlConnectRec*, Entry**,
                                     std::uint16_t*);

// Asks the SQL service for a list and, when it gives one, refills out with
// the name name_of makes of each entry it keeps (none: the entry is left
// out). The service's records are freed either way; false when it gave no
// list.
template <class Entry, class NameOf>
bool fetch_names(CDrillApp& app, CNamedList& out, SqlListCall<Entry> call, CvnSqlConnectRec& record,
                 NameOf&& name_of) {
    Entry* list = nullptr;
    std::uint16_t count = 0;
    const std::int32_t rc =
        call(static_cast<std::uint16_t>(app.instance), static_cast<std::uint8_t>(app.settings.sql_location),
             app.sheet_name.c_str(), &record, &list, &count);
    // A call that succeeds with no entries counts as a failure too. In that case out is not
    // touched, so a caller that must not show old names has to empty it beforehand.
    const bool ok = rc == 0 && list != nullptr && count > 0;
    if (ok) {
        out.RemoveAll();
        for (std::uint16_t i = 0; i < count; ++i)
            if (const std::optional<std::string> n = name_of(list[i])) (void)out.AddName(*n);
    }
    // Comes after the loop because name_of reads the records; the names it returns are strings of
    // their own and outlast the block.
    free_records(app, list);
    return ok;
}

}  // namespace

bool FetchTables(CDrillApp& app, CNamedList& out) {
    ConnectRecord record(app.login, nullptr);
    return fetch_names(app, out, hook_services().sql_tables, record.rec,
                       [](const CvnSqlTable& t) -> std::optional<std::string> {
                           // Only the entries of type 1 and 2 are listed.
                           if (t.type != 1 && t.type != 2) return std::nullopt;
                           return TableEntryName(t);
                       });
}

bool FetchColumns(CDrillApp& app, std::string_view table, CNamedList& out) {
    // A named copy, because TableRecord points into the string for the length of the call and a
    // string_view need not be terminated.
    const std::string name(table);
    TableRecord record(app, name);
    return fetch_names(app, out, hook_services().sql_columns, record.rec,
                       [](const CvnSqlColumn& c) -> std::optional<std::string> {
                           return FieldText(c.column, sizeof c.column);
                       });
}

// Looks for the table name followed by a dot and not preceded by a name character. For "orders",
// the link "orders.id = lines.id" matches, while "old_orders.id" does not because of the
// underscore; the search then goes on behind that hit, as a true one may follow. Case matters
// here.
bool LinkNamesTable(std::string_view link, std::string_view table) {
    if (table.empty()) return false;
    const std::string prefix = std::string(table) + ".";
    for (std::size_t at = link.find(prefix); at != std::string_view::npos; at = link.find(prefix, at + 1))
        if (at == 0 || !identifier_char(link[at - 1])) return true;
    return false;
}

// Column entries carry the table name without its path, so the path is cut before comparing:
// "C:\data\orders" owns "orders.id". The dot is part of the comparison, which keeps "orders2.id"
// from matching.
bool ColumnNamesTable(std::string_view column, std::string_view table) {
    const std::string t = after_last(table, '\\');
    return !t.empty() && column.substr(0, t.size() + 1) == t + ".";
}

// The separators are refused anywhere in the name, a plus or minus only at its end: "a-b" is fit,
// "a-" is not.
bool UnfitListName(std::string_view name) {
    return name.find_first_of(",;\t") != std::string_view::npos ||
           (!name.empty() && (name.back() == '+' || name.back() == '-'));
}

std::intptr_t RunAddTable(CDrillApp& app, std::string& name) {
    CAddNameDlg dlg(app, kAddTableTemplate, kIdTableName, kAddTableHelp, kStrBadTableName, {});
    return run_add(dlg, name);
}

std::intptr_t RunAddColumn(CDrillApp& app, const std::string& table_label, std::string& name) {
    CAddNameDlg dlg(app, kAddColumnTemplate, kIdColumnName, kAddColumnHelp, kStrBadColumnName, table_label);
    return run_add(dlg, name);
}

// ---- page DEFCOL -------------------------------------------------------------

const int DefColPage::kControls[] = {120,           kIdDbTables,      kIdCopyTable, kIdRemoveTable,
                                     121,           kIdTables,        122,          kIdTableColumns,
                                     kIdCopyColumn, kIdRemoveColumns, 123,          kIdColumns,
                                     kIdAllowStar,  kIdLinks};
const std::size_t DefColPage::kControlCount = std::size(DefColPage::kControls);

DefColPage::DefColPage(winui::Dialog& dlg, CDrillApp& app, Act act) : dlg_(dlg), app_(app) {
    auto on = [&](int id, std::uint32_t code, void (DefColPage::*handler)()) {
        // The stored command outlives this constructor, so act and handler are captured by value.
        // It also holds this, so the page must stay at its address while the dialog can send
        // commands. The handler reaches act as a callable, which leaves act to decide how it is
        // run.
        dlg_.on_command(id, code, [this, act, handler] { act([this, handler] { (this->*handler)(); }); });
    };
    on(kIdCopyTable, winui::BN_CLICKED, &DefColPage::copy_table);
    on(kIdDbTables, winui::LBN_DBLCLK, &DefColPage::copy_table);
    on(kIdTables, winui::LBN_SELCHANGE, &DefColPage::table_chosen);
    on(kIdRemoveTable, winui::BN_CLICKED, &DefColPage::remove_table);
    on(kIdCopyColumn, winui::BN_CLICKED, &DefColPage::copy_column);
    on(kIdTableColumns, winui::LBN_DBLCLK, &DefColPage::copy_column);
    on(kIdRemoveColumns, winui::BN_CLICKED, &DefColPage::remove_columns);
    on(kIdLinks, winui::BN_CLICKED, &DefColPage::links);
    for (const int id : {kIdDbTables, kIdTableColumns, kIdColumns})
        dlg_.on_command(id, winui::LBN_SELCHANGE, [this] { update_states(true); });
}

Hwnd DefColPage::item(int id) const {
    return dlg_.item(id);
}

// Needs the dialog's controls to exist. When the table list cannot be fetched, the columns are not
// asked for and both source boxes stay empty until show refills them from the model.
void DefColPage::set_up() {
    ProfileModel& m = app_.profile;
    m.tables.FillListBox(item(kIdTables));
    m.columns.FillListBox(item(kIdColumns));
    (void)message_to(item(kIdColumns), winui::LB_SETSEL, 0, -1);
    (void)message_to(item(kIdDbTables), winui::LB_RESETCONTENT);
    (void)message_to(item(kIdTableColumns), winui::LB_RESETCONTENT);
    // FetchTables leaves its list alone on failure, so names from an earlier connection would
    // otherwise remain.
    m.database_tables.RemoveAll();
    // The column list names the table it belongs to: columns listed at an
    // earlier opening stay only while that table is still the current one.
    const std::string current = m.tables.GetCurrentName();
    if (m.tables.IsEmpty() || m.table_columns_of != current) {
        m.table_columns.RemoveAll();
        m.table_columns_of.clear();
    }
    bool listed = FetchTables(app_, m.database_tables);
    if (!listed) app_.error_text(dlg_.hwnd(), app_.load_string(kStrNoTables));
    if (listed) {
        (void)m.database_tables.SetCurrentIndex(0);
        fill_database_tables();
        // With no table chosen there is nothing to ask for, and the column box gets just its line
        // for defining a column.
        if (!m.tables.IsEmpty()) {
            if (FetchColumns(app_, current, m.table_columns)) {
                m.table_columns_of = current;
            } else {
                app_.error_text(dlg_.hwnd(), app_.load_string(kStrNoColumns));
                listed = false;
            }
        }
        if (listed) fill_table_columns();
    }
    dlg_.check_item(kIdAllowStar, m.allow_star != 0);
}

void DefColPage::fill_database_tables() {
    const Hwnd list = item(kIdDbTables);
    app_.profile.database_tables.FillListBox(list);
    // The extra line is an ordinary list entry; copy_table recognises it by comparing its text
    // with the same string resource. The column box works the same way with copy_column.
    add_line(list, app_.load_string(kStrDefineTable));
}

void DefColPage::fill_table_columns() {
    const Hwnd list = item(kIdTableColumns);
    app_.profile.table_columns.FillListBox(list);
    add_line(list, app_.load_string(kStrDefineColumn));
}

// Works from the model alone, without calling the SQL service, so the model's lists have to match
// what the boxes are meant to show.
void DefColPage::show() {
    fill_database_tables();
    fill_table_columns();
}

void DefColPage::update_states(bool shown) {
    auto selected = [&](int id) { return message_to(item(id), winui::LB_GETCURSEL) >= 0; };
    dlg_.enable_item(kIdCopyTable, shown && selected(kIdDbTables));
    dlg_.enable_item(kIdRemoveTable, shown && selected(kIdTables));
    dlg_.enable_item(kIdCopyColumn, shown && selected(kIdTableColumns));
    // The Columns list allows several selected lines, so the count of selected lines decides here,
    // not the current line.
    dlg_.enable_item(kIdRemoveColumns, shown && message_to(item(kIdColumns), winui::LB_GETSELCOUNT) > 0);
    // A link joins two tables, so the button needs at least two in the list.
    dlg_.enable_item(kIdLinks, shown && count_of(item(kIdTables)) > 1);
}

void DefColPage::copy_table() {
    const Hwnd db = item(kIdDbTables);
    const LResult sel = message_to(db, winui::LB_GETCURSEL);
    if (sel < 0) return;
    std::string name = line_text(db, static_cast<int>(sel));
    // On the defining line the dialog replaces name with the typed text, and from there on it is
    // handled like a listed table.
    if (name == app_.load_string(kStrDefineTable)) {
        if (RunAddTable(app_, name) != winui::IDOK) {
            app_.help_context = kDefColHelp;
            return;
        }
        app_.help_context = kDefColHelp;
    }
    const Hwnd tables = item(kIdTables);
    if (find_line(tables, name) >= 0) return;
    if (count_of(tables) == 1 && !name.empty()) qualify(true);
    if (!name.empty()) {
        add_line(tables, name);
        widen_extent(tables, name);
    }
}

// Also called directly by remove_table. The columns are dropped from box and model first, so
// having no selection or a failed fetch cannot leave another table's columns showing. After a
// failed fetch the defining line is still offered, so a column can be typed in.
void DefColPage::table_chosen() {
    const Hwnd tables = item(kIdTables);
    const Hwnd columns = item(kIdTableColumns);
    const LResult sel = message_to(tables, winui::LB_GETCURSEL);
    (void)message_to(columns, winui::LB_RESETCONTENT);
    // The model's column list follows the box, so that showing the page
    // again, and the table links dialog, pair these columns with their own
    // table.
    ProfileModel& m = app_.profile;
    m.table_columns.RemoveAll();
    m.table_columns_of.clear();
    if (sel < 0) return;
    const std::string table = line_text(tables, static_cast<int>(sel));
    if (FetchColumns(app_, table, m.table_columns)) {
        m.table_columns_of = table;
        for (int i = 0; i < m.table_columns.GetCount(); ++i) add_line(columns, m.table_columns.GetNameAt(i));
    } else {
        app_.error_text(dlg_.hwnd(), app_.load_string(kStrNoColumns));
    }
    add_line(columns, app_.load_string(kStrDefineColumn));
    (void)message_to(columns, winui::LB_SETCURSEL, 0);
}

void DefColPage::remove_table() {
    const Hwnd tables = item(kIdTables);
    const Hwnd columns = item(kIdColumns);
    const LResult sel = message_to(tables, winui::LB_GETCURSEL);
    if (sel < 0) return;
    const std::string name = line_text(tables, static_cast<int>(sel));
    const ProfileModel& m = app_.profile;
    // With a single table the column entries are bare and do not name it, so the prefix test below
    // could not see that they depend on it.
    bool refused = count_of(tables) == 1 && count_of(columns) > 0;
    // Links edited but not yet saved take precedence over the stored ones, so the test follows
    // what the user last set.
    const CNamedList& links = m.links_edited != 0 ? m.pending_links : m.links;
    for (int i = 0; !refused && i < links.GetCount(); ++i) refused = LinkNamesTable(links.GetNameAt(i), name);
    for (int i = 0; !refused && i < count_of(columns); ++i)
        refused = ColumnNamesTable(line_text(columns, i), name);
    if (refused) {
        app_.error_text(dlg_.hwnd(), app_.load_string(kStrTableInUse));
        return;
    }
    (void)message_to(tables, winui::LB_DELETESTRING, static_cast<WParam>(sel));
    if (count_of(tables) == 1) {
        qualify(false);
        (void)message_to(tables, winui::LB_SETCURSEL, 0);
    } else {
        (void)message_to(tables, winui::LB_SETCURSEL, static_cast<WParam>(sel - 1));
    }
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the column list has to be refreshed by hand.
    table_chosen();
}

void DefColPage::copy_column() {
    const Hwnd tables = item(kIdTables);
    const Hwnd source = item(kIdTableColumns);
    const LResult table = message_to(tables, winui::LB_GETCURSEL);
    const LResult sel = message_to(source, winui::LB_GETCURSEL);
    if (table < 0 || sel < 0) return;
    std::string column = line_text(source, static_cast<int>(sel));
    if (column == app_.load_string(kStrDefineColumn)) {
        const std::intptr_t result = RunAddColumn(app_, {}, column);
        app_.help_context = kDefColHelp;
        if (result != winui::IDOK) return;
    }
    // Has to build the same form as qualify and ColumnNamesTable expect: "id" with one table,
    // "orders.id" with more, even when the table is listed as "C:\data\orders".
    const std::string entry =
        count_of(tables) == 1 ? column
                              : after_last(line_text(tables, static_cast<int>(table)), '\\') + "." + column;
    const Hwnd columns = item(kIdColumns);
    if (find_line(columns, entry) >= 0) return;
    add_line(columns, entry);
    widen_extent(columns, entry);
    // Moves on to the next source line, so pressing the button repeatedly copies the columns one
    // after another; on the last line the selection stays.
    if (sel + 1 < count_of(source))
        (void)message_to(source, winui::LB_SETCURSEL, static_cast<WParam>(sel + 1));
}

void DefColPage::remove_columns() {
    const Hwnd columns = item(kIdColumns);
    int first = -1;
    for (int i = count_of(columns) - 1; i >= 0; --i) {
        if (message_to(columns, winui::LB_GETSEL, static_cast<WParam>(i)) <= 0) continue;
        (void)message_to(columns, winui::LB_DELETESTRING, static_cast<WParam>(i));
        first = i;
    }
    const int left = count_of(columns);
    if (first >= 0 && left > 0)
        (void)message_to(columns, winui::LB_SETSEL, 1, static_cast<LParam>(std::min(first, left - 1)));
}

void DefColPage::qualify(bool on) {
    const Hwnd columns = item(kIdColumns);
    const std::string table = on ? after_last(line_text(item(kIdTables), 0), '\\') : std::string();
    const int n = count_of(columns);
    std::vector<std::pair<std::string, bool>> lines;
    for (int i = 0; i < n; ++i)
        lines.emplace_back(line_text(columns, i),
                           message_to(columns, winui::LB_GETSEL, static_cast<WParam>(i)) > 0);
    (void)message_to(columns, winui::LB_RESETCONTENT);
    for (int i = 0; i < n; ++i) {
        // Cutting an existing prefix first keeps an entry from being prefixed twice: "orders.id"
        // does not become "orders.orders.id".
        const std::string bare = after_last(lines[static_cast<std::size_t>(i)].first, '.');
        add_line(columns, on ? table + "." + bare : bare);
        if (lines[static_cast<std::size_t>(i)].second) (void)message_to(columns, winui::LB_SETSEL, 1, i);
    }
}

void DefColPage::links() {
    CNamedList tables;
    // Passes the tables as the box shows them now; this page copies them into the model only in
    // save.
    tables.ReadListBox(item(kIdTables));
    (void)RunTableLinks(app_, tables);
    app_.help_context = kDefColHelp;
}

void DefColPage::save(RefusedWrites& refused) {
    ProfileModel& m = app_.profile;
    const std::string& p = m.current_profile;
    m.tables.ReadListBox(item(kIdTables));
    m.tables.SaveSection(profile_section(p, "Tables"), refused);
    const std::string links_section = profile_section(p, "Links");
    // The pending links are written before they are emptied, and the links are then loaded from
    // the section just written. Clearing the flag makes remove_table test against those links
    // again.
    if (m.links_edited != 0) {
        m.pending_links.SaveSection(links_section, refused);
        m.links_edited = 0;
        m.pending_links.RemoveAll();
        m.links.LoadSection(links_section);
    } else {
        m.links.SaveSection(links_section, refused);
    }
    const Hwnd columns = item(kIdColumns);
    // No selected column is treated as all of them: index -1 makes LB_SETSEL select every line. It
    // has to happen before the box is read.
    if (message_to(columns, winui::LB_GETSELCOUNT) == 0) (void)message_to(columns, winui::LB_SETSEL, 1, -1);
    m.columns.ReadListBox(columns);
    const std::string columns_section = profile_section(p, "Columns");
    m.columns.SaveSection(columns_section, refused);
    m.allow_star = dlg_.item_checked(kIdAllowStar) ? 1 : 0;
    // A star chosen earlier must not outlast the permission for it; allowing the star leaves the
    // flag as it was.
    if (m.allow_star == 0) m.star_flag = 0;
    WriteProfileKey(columns_section, "AllowStar", std::to_string(m.allow_star), refused);
}

// Both templates use the same help id, and each edit id has to match the one RunAddTable or
// RunAddColumn passes to CAddNameDlg. The first label of the column template is empty because
// on_init_dialog sets its text.
void AddTableColumnTemplates(winui::Module& m) {
    using namespace winui;
    m.add_dialog({kAddTableTemplate,
                  "Přidání nové tabulky do profilu",
                  WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                  0,
                  0,
                  220,
                  70,
                  {{-1, "static", "Zadejte jméno tabulky přidávané do profilu", SS_LEFT, 8, 8, 204, 10},
                   {kIdTableName, "edit", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 8, 20, 204, 12},
                   {IDOK, "button", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 46, 55, 14},
                   {IDCANCEL, "button", "&Zrušit", BS_PUSHBUTTON | WS_TABSTOP, 83, 46, 55, 14},
                   {kIdHelp, "button", "&Nápověda", BS_PUSHBUTTON | WS_TABSTOP, 146, 46, 55, 14}}});
    m.add_dialog({kAddColumnTemplate,
                  "Přidání nového sloupce do profilu",
                  WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                  0,
                  0,
                  220,
                  80,
                  {{kIdColumnTable, "static", "", SS_LEFT, 8, 6, 204, 10},
                   {-1, "static", "Zadejte jméno sloupce přidávaného do profilu", SS_LEFT, 8, 18, 204, 10},
                   {kIdColumnName, "edit", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 8, 30, 204, 12},
                   {IDOK, "button", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 56, 55, 14},
                   {IDCANCEL, "button", "&Zrušit", BS_PUSHBUTTON | WS_TABSTOP, 83, 56, 55, 14},
                   {kIdHelp, "button", "&Nápověda", BS_PUSHBUTTON | WS_TABSTOP, 146, 56, 55, 14}}});
}

}  // namespace cvn::sqlx
