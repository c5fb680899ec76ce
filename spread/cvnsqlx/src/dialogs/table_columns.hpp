// The tables and columns page (DEFCOL) of the profile editor: the data
// source's tables and a table's columns from the SQL calls, the profile's
// tables and defined columns, column qualification, and the add table
// (resource 133) and add column (resource 190) dialogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cvn/winui/framework.hpp"
#include "hook_services.hpp"
#include "named_list.hpp"

namespace cvn::sqlx {

class CDrillApp;
class CNamedList;

inline constexpr int kAddTableTemplate = 133;
inline constexpr int kAddColumnTemplate = 190;
inline constexpr std::uint32_t kDefColHelp = 50104;
inline constexpr std::uint32_t kAddTableHelp = 50108;
inline constexpr std::uint32_t kAddColumnHelp = 50109;

// The text of a record's name field of size bytes: up to its NUL or the
// field's end, never ending inside a character.
std::string FieldText(const char* field, std::size_t size);

// A table as the profile names it: the qualifier and "." (or "\" after a
// qualifier holding a backslash: a file source, whose table name loses its
// extension), the owner and ".", then the table name without its back
// quotes; each part only when present.
std::string TableEntryName(const CvnSqlTable& table);

// The data source's tables (types 1 and 2) and a table's columns through
// the SQL calls; false on failure (a non-zero answer or none), the list
// then untouched.
bool FetchTables(CDrillApp& app, CNamedList& out);
bool FetchColumns(CDrillApp& app, std::string_view table, CNamedList& out);

// Whether a join condition names table: «table.» with no identifier
// character before it. Whether a defined column belongs to table (its text
// after the last backslash): it begins with «table.».
bool LinkNamesTable(std::string_view link, std::string_view table);
bool ColumnNamesTable(std::string_view column, std::string_view table);

// A typed table or column name the Columns list's Entries form cannot keep
// (a ",", ";" or tab, or a final "+" or "-").
bool UnfitListName(std::string_view name);

// The add dialogs' templates, in the library's module.
void AddTableColumnTemplates(winui::Module& m);

// The add table and add column dialogs: the dialog result, and the typed
// name on OK (empty otherwise).
std::intptr_t RunAddTable(CDrillApp& app, std::string& name);
std::intptr_t RunAddColumn(CDrillApp& app, const std::string& table_label, std::string& name);

// Page DEFCOL of the profile editor's dialog: its handlers run through
// act, which takes the dialog's values first and shows them afterwards.
class DefColPage {
public:
    using Act = std::function<void(std::function<void()>)>;
    DefColPage(winui::Dialog& dlg, CDrillApp& app, Act act);

    // The page's controls.
    static const int kControls[];
    static const std::size_t kControlCount;

    // When the editor opens: the lists, the server's tables and the
    // current table's columns, AllowStar.
    void set_up();
    // When the page is shown.
    void show();
    void update_states(bool shown);
    // At the editor's OK: Tables, Links, Columns and AllowStar stored;
    // the sections the file refused noted in refused.
    void save(RefusedWrites& refused);

private:
    winui::Hwnd item(int id) const;
    void fill_database_tables();
    void fill_table_columns();
    void copy_table();
    void table_chosen();
    void remove_table();
    void copy_column();
    void remove_columns();
    void qualify(bool on);
    void links();

    winui::Dialog& dlg_;
    CDrillApp& app_;
};

}  // namespace cvn::sqlx
