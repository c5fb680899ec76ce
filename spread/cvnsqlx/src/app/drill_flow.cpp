// One drill: reading the drill point, the help key hook and the flow from
// the login to the query.
#include "drill_flow.hpp"

#include <cstring>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "login_dialog.hpp"
#include "hook_services.hpp"

namespace cvn::sqlx {
namespace {

// Member kinds of SLXMemberInfo.
constexpr std::uint16_t kKindParent = 8;
constexpr std::uint16_t kKindDimension = 9;

std::uint16_t instance_of(const CDrillApp& app) {
    return static_cast<std::uint16_t>(app.instance);
}

// The name of a counted text of a member array: a length byte, the name.
std::string counted_name(const unsigned char* text) {
    if (text == nullptr) return {};
    const char* name = reinterpret_cast<const char*>(text + 1);
    return std::string(name, ::strnlen(name, text[0]));
}

// A member array of the services, released once through SLXDataFree.
class MemberArray {
public:
    explicit MemberArray(const CDrillApp& app) : instance_(instance_of(app)) {}
    ~MemberArray() { release(); }
    MemberArray(const MemberArray&) = delete;
    MemberArray& operator=(const MemberArray&) = delete;

    unsigned char*** out() {
        release();
        return &texts_;
    }
    std::string name(std::size_t i) const {
        return texts_ != nullptr ? counted_name(texts_[i]) : std::string();
    }
    void set_count(std::size_t n) { count_ = n; }
    std::size_t count() const { return texts_ != nullptr ? count_ : 0; }
    void release() {
        // The services refuse a count of 0 and free nothing: an array
        // only comes with at least one text.
        if (texts_ != nullptr && count_ > 0)
            (void)hook_services().data_free(instance_, static_cast<std::uint16_t>(count_), texts_);
        texts_ = nullptr;
        count_ = 0;
    }

private:
    std::uint16_t instance_;
    unsigned char** texts_ = nullptr;
    std::size_t count_ = 0;
};

// The parent (kind 8) or dimension (kind 9) of member: true with its name.
bool member_info(const CDrillApp& app, const std::string& member, std::uint16_t kind, std::string& name) {
    MemberArray a(app);
    std::int32_t count = 0;
    const std::int32_t rc = hook_services().member_info(instance_of(app), app.sheet_name.c_str(),
                                                        member.c_str(), 0, kind, &count, a.out());
    a.set_count(rc == 0 && count > 0 ? static_cast<std::size_t>(count) : 0);
    if (rc != 0 || a.count() == 0) return false;
    name = a.name(0);
    return true;
}

int generation_of(const CDrillApp& app, const std::string& member) {
    int generation = 1;
    std::string current = member;
    std::string parent;
    while (generation < kMaxGeneration && member_info(app, current, kKindParent, parent)) {
        current = parent;
        ++generation;
    }
    return generation;
}

struct HookState {
    winui::Hhook hook = nullptr;
    CDrillApp* app = nullptr;
};

HookState& hook_state() {
    static HookState s;
    return s;
}

// F1 pressed in a dialog box: help at the current context, key used up.
winui::LResult help_key_proc(int code, winui::WParam wp, winui::LParam lp) {
    HookState& s = hook_state();
    if (code < 0) return winui::call_next_hook(s.hook, code, wp, lp);
    const auto* m = reinterpret_cast<const winui::Msg*>(lp);
    if (code == winui::MSGF_DIALOGBOX && m != nullptr && m->message == winui::WM_KEYDOWN &&
        m->wparam == static_cast<winui::WParam>(winui::VK_F1) && s.app != nullptr) {
        (void)s.app->win_help(m->hwnd, s.app->help_context);
        return 1;
    }
    return 0;
}

// The print set-up the output options and the printed report share.
void make_print_setup(CDrillApp& app) {
    if (app.print_setup != nullptr) return;
    auto p = std::make_unique<winui::PrintDialog>();
    p->owner = app.parent_window;
    p->setup_only = true;
    p->flags = kPrintSetupFlags & ~winui::PD_SHOWHELP;
    app.print_setup = std::move(p);
}

void read_sheet_limits(CDrillApp& app) {
    SheetInfoRecord info{};
    if (hook_services().get_ss_info(instance_of(app), &info) == 0) {
        app.max_rows = info.maxRows;
        app.max_columns = info.maxColumns;
    }
    // Only sheet output is limited by the host's rows and columns.
    if (app.output.destination != 3) {
        if (app.max_rows > 0) app.max_rows = -app.max_rows;
        if (app.max_columns > 0) app.max_columns = -app.max_columns;
    }
}

// SLXSQLExec with the SQL parts; after a refusal the connection the login
// opened goes: on the local road nothing else closes it, and a negative
// result is the layer's own refusal, which sent nothing. On the server road
// a failed query has already closed it.
void start_query(CDrillApp& app) {
    winui::begin_wait_cursor();
    ConnectRecord record(app.login, &app.sql);
    const std::int32_t rc =
        hook_services().sql_exec(instance_of(app), static_cast<std::uint8_t>(app.settings.sql_location),
                                 app.connection, app.sheet_name.c_str(), &record.rec, 3);
    if (rc != 0) {
        app.error_box(kStrExecFailed);
        winui::end_wait_cursor();
        if (app.connection != 0 && (app.settings.sql_location == 0 || rc < 0))
            (void)hook_services().sql_disconnect(instance_of(app),
                                                 static_cast<std::uint8_t>(app.settings.sql_location),
                                                 app.connection, app.sheet_name.c_str());
        app.connection = 0;
        return;
    }
    winui::end_wait_cursor();
    if (app.progress_dialog)
        (void)app.progress_dialog(app);
    else
        FinishQuery(app);
}

}  // namespace

int ReadDrillPoint(CDrillApp& app) {
    HookServices& s = hook_services();
    ProfileModel& m = app.profile;
    m.members.RemoveAll();
    app.drill.generations.clear();
    MemberArray point(app);
    std::uint16_t count = 0;
    const std::int32_t rc = s.data_point(instance_of(app), app.sheet_name.c_str(), 0, &count, point.out());
    point.set_count(rc == 0 ? count : 0);
    if (rc != 0) {
        app.error_text(app.parent_window, app.load_string(kStrNoDataPoint));
        return rc;
    }
    app.drill.dimension_count = count;
    if (count <= 1) {
        // The single member's array is released too.
        point.release();
        app.error_text(app.parent_window, app.load_string(kStrNoDataCells));
        return 2;
    }
    for (std::size_t i = 0; i < point.count(); ++i) {
        // The outline's names as they stand: a trailing "+" or "-" is
        // part of the name, not a selection mark.
        const std::string name = point.name(i);
        m.members.AddName(name);
        app.drill.generations.push_back(generation_of(app, name));
    }
    m.members.SetCurrentIndex(0);
    point.release();

    m.dimensions.RemoveAll();
    for (int i = 0; i < m.members.GetCount(); ++i) {
        std::string dimension;
        if (!member_info(app, m.members.GetNameAt(i), kKindDimension, dimension)) {
            app.error_text(app.parent_window, app.load_string(kStrNoDimensions));
            return 1;
        }
        m.dimensions.AddName(dimension);
    }
    m.dimensions.SetCurrentIndex(0);
    return 0;
}

void FinishQuery(CDrillApp& app) {
    (void)run_post_retrieval_step(app);
    if (app.connection != 0)
        (void)hook_services().sql_disconnect(instance_of(app),
                                             static_cast<std::uint8_t>(app.settings.sql_location),
                                             app.connection, app.sheet_name.c_str());
    app.connection = 0;
}

void InstallHelpKeyHook(CDrillApp& app) {
    HookState& s = hook_state();
    s.app = &app;
    if (s.hook == nullptr) s.hook = winui::set_windows_hook(winui::WH_MSGFILTER, &help_key_proc);
}

void RemoveHelpKeyHook() {
    HookState& s = hook_state();
    if (s.hook != nullptr) (void)winui::unhook_windows_hook(s.hook);
    s.hook = nullptr;
    s.app = nullptr;
}

bool HelpKeyHookInstalled() {
    return hook_state().hook != nullptr;
}

int RunDrill(CDrillApp& app) {
    if (app.profile.profile_list.IsEmpty() && app.settings.supervisor == 0) {
        app.error_box(kStrInvalidSettings);
        return 0;
    }
    make_print_setup(app);

    char sheet[kSheetNameBuffer] = {};
    if (hook_services().get_sheet_name(instance_of(app), sheet, static_cast<std::int32_t>(sizeof sheet)) !=
        0) {
        app.error_text(nullptr, app.load_string(kStrNoSheetName));
        return 0;
    }
    sheet[sizeof sheet - 1] = '\0';
    app.sheet_name = sheet;

    if (ReadDrillPoint(app) != 0) return 0;

    // The hook lives while the login dialog and what it opens are up.
    struct HookScope {
        explicit HookScope(CDrillApp& a) { InstallHelpKeyHook(a); }
        ~HookScope() { RemoveHelpKeyHook(); }
    } hook_scope(app);
    read_sheet_limits(app);
    const int answer = app.login_dialog ? app.login_dialog(app) : RunLoginDialog(app);
    if (answer == kLoginOk) start_query(app);
    if (app.settings.security != 0) app.login.forget_password();
    return 0;
}

}  // namespace cvn::sqlx
