// The SQL login dialog: data sources, connection fields, Process.
#include "login_dialog.hpp"

#include <cstring>
#include <vector>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "generator.hpp"
#include "hook_services.hpp"
#include "output_options.hpp"
#include "query_options.hpp"
#include "settings.hpp"
#include "sql_editor.hpp"
#include "user_exit.hpp"

namespace cvn::sqlx {
namespace {

constexpr int kIdSource = 1152;
constexpr int kIdUser = 170;
constexpr int kIdPassword = 152;
constexpr int kIdServer = 156;
constexpr int kIdDatabase = 118;
constexpr int kIdApplication = 157;
constexpr int kIdFileName = 172;
constexpr int kIdDictionary = 174;
constexpr int kIdHelp = 1138;
constexpr int kIdSqlEditor = 104;
constexpr int kIdOutput = 105;
constexpr int kIdQueryOptions = 106;
constexpr std::size_t kPasswordChars = 30;

// Each connection field: its flag, edit and label.
struct FieldRow {
    std::uint8_t flag;
    int edit;
    int label;
};
constexpr FieldRow kFieldRows[] = {
    {kFlagUser, kIdUser, 1150},
    {kFlagPassword, kIdPassword, 1151},
    {kFlagDatabase, kIdDatabase, 1147},
    {kFlagServer, kIdServer, 1146},
    {kFlagApplication, kIdApplication, 1153},
    {kFlagDictionary, kIdDictionary, 1148},
    {kFlagFileName, kIdFileName, 1149},
};

// The wait cursor while Process works: on from its start, off again on
// every way out and while the pre-connect function has the user.
class WaitCursor {
public:
    WaitCursor() { on(); }
    ~WaitCursor() { off(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void on() {
        if (shown_) return;
        winui::begin_wait_cursor();
        shown_ = true;
    }
    void off() {
        if (!shown_) return;
        winui::end_wait_cursor();
        shown_ = false;
    }

private:
    bool shown_ = false;
};

class CLoginDlg : public winui::Dialog {
public:
    explicit CLoginDlg(CDrillApp& app)
        : Dialog(app, kLoginTemplate, winui::get_active_window()), drill_(app) {
        on_command(kIdSource, winui::CBN_SELCHANGE, [this] {
            enable_fields();
            (void)commit();
        });
        on_command(kIdOutput, winui::BN_CLICKED, [this] {
            if (!commit()) return;
            (void)RunOutputOptions(drill_);
            drill_.help_context = kLoginHelp;
        });
        on_command(kIdHelp, winui::BN_CLICKED, [this] { (void)drill_.win_help(hwnd(), kLoginHelp); });
        on_command(kIdQueryOptions, winui::BN_CLICKED, [this] { query_options(); });
        on_command(kIdSqlEditor, winui::BN_CLICKED, [this] { sql_editor(); });
    }
    // The dialog's own copy of the password is wiped with it.
    ~CLoginDlg() override {
        free_sources();
        WipeText(password_);
    }

protected:
    bool on_init_dialog() override {
        drill_.help_context = kLoginHelp;
        if (!list_sources()) {
            drill_.error_text(hwnd(), drill_.load_string(kStrNoDataSources));
            end_dialog(kLoginCancel);
            return true;
        }
        const LoginFields& f = drill_.login;
        server_ = ReadLoginField(LoginField::Server);
        database_ = ReadLoginField(LoginField::Database);
        application_ = ReadLoginField(LoginField::Application);
        dictionary_ = ReadLoginField(LoginField::Dictionary);
        file_name_ = ReadLoginField(LoginField::FileName);
        user_ = ReadLoginField(LoginField::Username);
        password_ = f.password;
        (void)winui::set_focus(hwnd());
        // Member names enter the SQL as the selected source's engine reads it.
        drill_.login.dialect = dialect();
        drill_.login.driver = driver();
        (void)Generate(drill_);
        show_item(kIdSqlEditor, drill_.settings.supervisor != 0);
        (void)update_data(false);
        enable_fields();
        return false;
    }
    // Only the password has a length: its edit stops typing at 30
    // characters and a longer one set from outside is refused with the
    // framework's length message. The other fields take any length: they
    // go to the connect whole, which refuses what it cannot send, and a
    // login keeps them in [Login], read back whole at the next drill.
    void do_data_exchange(winui::DataExchange& dx) override {
        dx.text(kIdUser, user_);
        dx.text(kIdPassword, password_, kPasswordChars);
        dx.text(kIdServer, server_);
        dx.text(kIdDatabase, database_);
        dx.text(kIdApplication, application_);
        dx.text(kIdFileName, file_name_);
        dx.text(kIdDictionary, dictionary_);
    }
    void on_ok() override { process(); }

private:
    void warn(std::uint32_t id) const {
        (void)drill_.message_box(hwnd(), drill_.load_string(id),
                                 winui::MB_OK | winui::MB_ICONWARNING | kMbTaskModal,
                                 drill_.load_string(kStrWarningCaption));
    }
    void query_options() {
        if (!commit()) return;
        // Cancelling the options keeps a hand edit, as message 1084 says.
        const SqlParts edited = drill_.sql;
        const PlacedClause edited_where = drill_.where;
        const std::optional<std::string> edited_refused = drill_.refused_value;
        const int state = drill_.query_edit_state;
        if (state == 2) {
            warn(kStrEditsLost);
            drill_.query_edit_state = 0;
        }
        drill_.profile.profile_edited = 0;
        const int result = drill_.query_options_dialog ? drill_.query_options_dialog(drill_)
                                                       : static_cast<int>(RunQueryOptions(drill_));
        if (drill_.profile.profile_edited != 0) drill_.query_edit_state = 1;
        if (result == winui::IDCANCEL && state == 2) {
            drill_.sql = edited;
            drill_.where = edited_where;
            drill_.refused_value = edited_refused;
            drill_.query_edit_state = 2;
        } else {
            (void)Generate(drill_);
        }
        drill_.help_context = kLoginHelp;
    }
    void sql_editor() {
        // The button is hidden from other users; a command sent all the
        // same opens nothing.
        if (drill_.settings.supervisor == 0) return;
        if (!commit()) return;
        if (drill_.query_edit_state == 1) {
            warn(kStrOptionsLost);
            drill_.query_edit_state = 0;
        }
        const SqlParts before = drill_.sql;
        const int result = drill_.sql_editor_dialog ? drill_.sql_editor_dialog(drill_)
                                                    : static_cast<int>(RunSqlEditor(drill_));
        // An OK that changed nothing is no edit: the text stays the
        // generator's, made again for another source.
        const SqlParts& after = drill_.sql;
        const bool changed = after.select_text != before.select_text || after.from_text != before.from_text ||
                             after.where_text != before.where_text;
        if (result == winui::IDOK && changed) {
            drill_.query_edit_state = 2;
            // The members the edit left alone stay marked as members.
            drill_.where.edit(after.where_text);
        }
        drill_.help_context = kLoginHelp;
    }
    // Fills the list from SLXSQLListDsn; false when it failed or is empty.
    bool list_sources() {
        free_sources();
        const winui::Hwnd combo = item(kIdSource);
        (void)winui::send_message(combo, winui::CB_RESETCONTENT);
        CvnDsnInfo* list = nullptr;
        std::uint16_t count = 0;
        const std::int32_t rc =
            hook_services().sql_list_dsn(number(), road(), drill_.sheet_name.c_str(), &list, &count);
        sources_ = list;
        source_count_ = rc == 0 && list != nullptr ? count : 0;
        if (source_count_ == 0) return false;
        const std::string current = ReadLoginField(LoginField::DataSource);
        int selected = 0;
        for (int i = 0; i < source_count_; ++i) {
            const std::string name = source_name(i);
            (void)winui::send_message(combo, winui::CB_ADDSTRING, 0,
                                      reinterpret_cast<winui::LParam>(name.c_str()));
            if (name == current && selected == 0) selected = i;
        }
        (void)winui::send_message(combo, winui::CB_SETCURSEL, static_cast<winui::WParam>(selected));
        return true;
    }
    void free_sources() {
        if (sources_ == nullptr) return;
        char* block = reinterpret_cast<char*>(sources_);
        (void)hook_services().sql_data_free(number(), &block, 1);
        sources_ = nullptr;
        source_count_ = 0;
    }
    std::string source_name(int i) const {
        const CvnDsnInfo& d = sources_[i];
        return std::string(d.dsn, ::strnlen(d.dsn, sizeof d.dsn));
    }
    int selected() const {
        const auto sel = winui::send_message(item(kIdSource), winui::CB_GETCURSEL);
        return sel >= 0 && sel < source_count_ ? static_cast<int>(sel) : 0;
    }
    // The driver file the selected source's record names.
    std::string driver() const {
        if (source_count_ == 0) return std::string();
        const CvnDsnInfo& d = sources_[selected()];
        return std::string(d.name33_164, ::strnlen(d.name33_164, sizeof d.name33_164));
    }
    // How the selected source's engine reads a statement, by its driver.
    SqlDialect dialect() const { return SqlDialectOfDriver(driver()); }
    std::uint8_t flags() const {
        if (source_count_ == 0) return 0;
        std::uint16_t word = 0;
        std::memcpy(&word, &sources_[selected()].word197, sizeof word);
        return static_cast<std::uint8_t>(word & 0xFF);
    }
    void enable_fields() {
        const std::uint8_t f = flags();
        for (const FieldRow& r : kFieldRows) {
            enable_item(r.edit, (f & r.flag) != 0);
            enable_item(r.label, (f & r.flag) != 0);
        }
    }
    // Takes the fields from the controls into the application object.
    bool commit() {
        if (!update_data(true)) return false;
        LoginFields& f = drill_.login;
        f.data_source_index = selected();
        f.data_source = source_count_ > 0 ? source_name(selected()) : std::string();
        f.flags = flags();
        f.user = user_;
        f.password = password_;
        f.server = server_;
        f.application = application_;
        f.database = database_;
        f.file_name = file_name_;
        f.dictionary = dictionary_;
        // Another source may read the statement otherwise: generated SQL is
        // made again for it; in a hand edit, the members it still holds are
        // placed again as the new engine reads them, or refused.
        f.driver = driver();
        if (const SqlDialect d = dialect(); !(d == f.dialect)) {
            f.dialect = d;
            if (drill_.query_edit_state != 2)
                (void)Generate(drill_);
            else
                PlaceForDataSource(drill_);
        }
        return true;
    }
    void save_login() const {
        const LoginFields& f = drill_.login;
        (void)WriteLoginField(LoginField::DataSource, f.data_source);
        const std::pair<std::uint8_t, std::pair<LoginField, const std::string*>> keys[] = {
            {kFlagUser, {LoginField::Username, &f.user}},
            {kFlagServer, {LoginField::Server, &f.server}},
            {kFlagDatabase, {LoginField::Database, &f.database}},
            {kFlagApplication, {LoginField::Application, &f.application}},
            {kFlagFileName, {LoginField::FileName, &f.file_name}},
            {kFlagDictionary, {LoginField::Dictionary, &f.dictionary}},
        };
        for (const auto& [flag, key] : keys)
            if ((f.flags & flag) != 0) (void)WriteLoginField(key.first, *key.second);
    }
    // The drill is refused when a rule's dimension holds a member above
    // the scope's minimum generation and the scope enforces and refuses.
    // The rule's member is found as the generator finds it.
    bool scope_allows() const {
        const ProfileModel& m = drill_.profile;
        for (int i = 0; i < m.rules.GetCount() && i < m.scope.GetCount(); ++i) {
            const Scope s = parse_scope(m.scope.GetNameAt(i));
            const int at = RuleDimensionIndex(m, m.rules.GetNameAt(i));
            if (at < 0) continue;
            const auto k = static_cast<std::size_t>(at);
            const int generation = k < drill_.drill.generations.size() ? drill_.drill.generations[k] : 0;
            if (generation < s.min_generation && s.enforce != 0 && s.refuse != 0) return false;
        }
        return true;
    }
    void process() {
        if (drill_.profile.profile_list.IsEmpty()) {
            drill_.error_text(hwnd(), drill_.load_string(kStrNoActiveProfile));
            return;
        }
        WaitCursor wait;
        // Loading the scope leaves the SQL parts alone: they may hold hand edits.
        LoadScope(drill_.profile);
        if (!scope_allows()) {
            wait.off();
            drill_.error_text(hwnd(), drill_.load_string(kStrOutOfScope));
            return;
        }
        wait.off();
        // A member name that could not be placed safely left its clause
        // incomplete: such a query must not run, nor go to a user exit.
        if (const std::optional<std::string>& refused = drill_.refused_value; refused.has_value()) {
            std::string text = drill_.load_string(kStrUnsafeMember) + *refused;
            // Say so when the refusal comes from an engine not known: one
            // that is known would have taken the member.
            if (SqlEngineOfDriver(drill_.login.driver) == SqlEngine::Unknown &&
                drill_.where.placed_by_a_known_engine(StatementBefore(drill_.sql)))
                text +=
                    "\n" + winui::format_string(drill_.load_string(kStrUnknownEngine), {drill_.login.driver});
            drill_.error_text(hwnd(), text);
            return;
        }
        const PreConnect pre = run_pre_connect_step(drill_, hwnd());
        if (pre == PreConnect::GoOn) wait.on();
        switch (pre) {
            case PreConnect::StayOpen:
                return;
            case PreConnect::TakenOver:
                if (commit()) save_login();
                end_dialog(kLoginTakenOver);
                return;
            case PreConnect::GoOn:
                break;
        }
        if (!commit()) return;
        drill_.header_line.clear();
        drill_.column_count = 0;
        ConnectRecord record(drill_.login, nullptr);
        std::int16_t connection = 0;
        const std::int32_t rc = hook_services().sql_connect(number(), road(), drill_.sheet_name.c_str(),
                                                            &record.rec, &connection);
        if (rc != 0) {
            // Nothing disconnects a number a failed connect left.
            drill_.connection = 0;
            wait.off();
            drill_.error_text(hwnd(), drill_.load_string(kStrLoginFailed));
            return;
        }
        drill_.connection = static_cast<std::uint16_t>(connection);
        save_login();
        end_dialog(kLoginOk);
    }
    std::uint16_t number() const { return static_cast<std::uint16_t>(drill_.instance); }
    std::uint8_t road() const { return static_cast<std::uint8_t>(drill_.settings.sql_location); }

    CDrillApp& drill_;
    CvnDsnInfo* sources_ = nullptr;
    int source_count_ = 0;
    std::string user_, password_, server_, database_, application_, file_name_, dictionary_;
};

}  // namespace

void AddLoginTemplate(winui::Module& m) {
    using namespace winui;
    auto label = [](int id, const char* text, int y) {
        return ItemTemplate{id, "static", text, SS_LEFT, 8, y, 70, 10};
    };
    auto edit = [](int id, int y, std::uint32_t style = 0) {
        return ItemTemplate{id, "edit", "", WS_TABSTOP | ES_AUTOHSCROLL | style, 80, y - 2, 120, 12};
    };
    m.add_dialog(
        {kLoginTemplate,
         "Přihlášení k databázi SQL",
         WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
         0,
         0,
         290,
         150,
         {{kIdSource, "combobox", "", CBS_DROPDOWNLIST | WS_TABSTOP, 80, 8, 120, 80},
          label(-1, "Zdroj dat:", 10),
          label(1150, "Jméno uživatele:", 26),
          edit(kIdUser, 26),
          label(1151, "Heslo:", 42),
          edit(kIdPassword, 42, ES_PASSWORD),
          label(1146, "Server:", 58),
          edit(kIdServer, 58),
          label(1147, "Databáze:", 74),
          edit(kIdDatabase, 74),
          label(1153, "Aplikace:", 90),
          edit(kIdApplication, 90),
          label(1149, "Jméno souboru:", 106),
          edit(kIdFileName, 106),
          label(1148, "Slovník:", 122),
          edit(kIdDictionary, 122),
          {IDOK, "button", "Z&pracovat...", BS_DEFPUSHBUTTON | WS_TABSTOP, 210, 8, 70, 14},
          {IDCANCEL, "button", "&Zrušit", BS_PUSHBUTTON | WS_TABSTOP, 210, 26, 70, 14},
          {kIdHelp, "button", "&Nápověda", BS_PUSHBUTTON | WS_TABSTOP, 210, 44, 70, 14},
          {kIdSqlEditor, "button", "&Upravit SQL...", BS_PUSHBUTTON | WS_TABSTOP, 210, 70, 70, 14},
          {kIdQueryOptions, "button", "Volby &dotazu...", BS_PUSHBUTTON | WS_TABSTOP, 210, 88, 70, 14},
          {kIdOutput, "button", "Volby &výstupu...", BS_PUSHBUTTON | WS_TABSTOP, 210, 106, 70, 14}}});
}

int RunLoginDialog(CDrillApp& app) {
    CLoginDlg dlg(app);
    const std::intptr_t rc = dlg.do_modal();
    return rc == kLoginOk || rc == kLoginTakenOver ? static_cast<int>(rc) : kLoginCancel;
}

}  // namespace cvn::sqlx
