// The application object and one wizard run.
#include "wizard_app.hpp"

#include <functional>

#include "cvn/export_guard.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "panel.hpp"
#include "query_dialog.hpp"
#include "query_route.hpp"
#include "run_end.hpp"
#include "step_pages.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

// The help key hook of the run (one at a time: the wizard is not
// re-entrant).
winui::Hhook g_help_hook = nullptr;

// F1 in one of the run's dialog boxes asks for help at the current help
// context and goes no further; negative codes go to the next hook.
winui::LResult help_key_hook(int code, winui::WParam wp, winui::LParam lp) {
    if (code < 0) return winui::call_next_hook(g_help_hook, code, wp, lp);
    const auto* m = reinterpret_cast<const winui::Msg*>(lp);
    if (code == winui::MSGF_DIALOGBOX && m != nullptr && m->message == winui::WM_KEYDOWN &&
        m->wparam == static_cast<winui::WParam>(winui::VK_F1)) {
        CWizardApp& app = wizard();
        (void)app.win_help(m->hwnd, app.help_context);
        return 1;
    }
    return 0;
}

// The module's resources, filled once; the title of its message boxes.
std::string prepared_module() {
    winui::Module& m = *winui::module(kModuleName);
    if (!m.has_string(kStrAppTitle)) {
        add_strings(m);
        add_dialog_templates(m);
        add_page_templates(m);
    }
    return m.string(kStrAppTitle);
}

// The owners of what one run made: each step gives back one thing, and
// the steps run newest first when the run ends, however it ends. The
// steps are kept in place, so that adding one cannot fail.
class RunTeardown {
public:
    RunTeardown() = default;
    RunTeardown(const RunTeardown&) = delete;
    RunTeardown& operator=(const RunTeardown&) = delete;
    ~RunTeardown() {
        while (count_ > 0) steps_[--count_]();
    }
    void add(std::function<void()> step) noexcept { steps_.at(count_++) = std::move(step); }

private:
    std::array<std::function<void()>, 6> steps_;
    std::size_t count_ = 0;
};

std::string field(const char* text, std::size_t width) {
    return field_text(text, width);
}

}  // namespace

CWizardApp::CWizardApp() : WizardRun(prepared_module()) {
    set_dialog_colors(winui::rgb(192, 192, 192), winui::rgb(0, 0, 0));
    set_help_file(load_string(kStrHelpFile));
}

CWizardApp::~CWizardApp() = default;

CWizardApp& wizard() {
    // Made on the window system's thread at first use and kept for the
    // process, as the library's one application object.
    static CWizardApp app;
    return app;
}

namespace {

// The library's strings and messages reach the application object through
// this.
const bool kRegistered = register_wizard_app([]() -> winui::App& { return wizard(); });

}  // namespace

void CWizardApp::make_pages() {
    const winui::Hwnd parent = call_.parent;
    pages_[0] = std::make_unique<CStartPage>(*this, parent);
    pages_[1] = std::make_unique<CLayoutPage>(*this, parent);
    pages_[2] = std::make_unique<CFilterPage>(*this, parent);
    pages_[3] = std::make_unique<CSortPage>(*this, parent);
    pages_[4] = std::make_unique<CFinishPage>(*this, parent);
}

std::int32_t CWizardApp::show_page(Step step) {
    CWizardPage& page = *pages_[static_cast<int>(step) - 1];
    page_result = kPageNext;
    const std::intptr_t ended = page.do_modal();
    // A page closed other than by its buttons (it could not be shown, or
    // the window went) ends the run as cancelled.
    if (ended != winui::IDOK && ended != winui::IDCANCEL) return kPageCancel;
    if (ended == winui::IDCANCEL) return kPageCancel;
    return page_result;
}

Status CWizardApp::run(const WizardCall& call) {
    if (running_) return 1;
    // Every way out of the run (an early end, the end, a failure inside a
    // page) gives back what the run made, newest first.
    RunTeardown undo;
    running_ = true;
    undo.add([this] {
        call_ = WizardCall{};
        running_ = false;
    });
    call_ = call;
    own_state_ = CslWizardState{};
    if (call_.state == nullptr) call_.state = &own_state_;
    existing_query_ = call_.state->reader != nullptr ? 1 : 0;
    model.lock_on_open = 0;
    model.saved = 0;
    model.dirty = 0;
    model.msl = nullptr;
    // The 3-D look is the shell's own here: nothing to load. The class
    // goes after the pages, whose windows may still hold tiles of it when
    // a page failed.
    if (!register_panel_classes()) {
        (void)message(winui::get_active_window(), kStrPanelClassFailed, kStrErrorCaption,
                      winui::MB_OK | winui::MB_ICONERROR);
        return 1;
    }
    undo.add([] { unregister_panel_classes(); });
    make_pages();
    undo.add([this] { pages_ = {}; });
    CvnActiveLogin login{};
    if (CvnGetActiveEx(call_.context, &login) != 0) return 1;
    server = field(login.server, sizeof login.server);
    application = field(login.application, sizeof login.application);
    database = field(login.database, sizeof login.database);
    user = field(login.user, sizeof login.user);
    instance = login.instance;
    model.memory = ApiMemory(instance);
    model.server = server;
    model.application = application;
    model.database = database;
    model.user = user;
    model.login = call_.context;
    const Status created = mslCreate(instance, call_.context, &msl);
    // A handle whose outline could not be read still stands.
    undo.add([this] {
        (void)mslDestroy(msl);
        msl = nullptr;
        model.msl = nullptr;
    });
    if (!created.ok()) return created;
    model.msl = msl;
    // What the pages leave in the model: its dimensions (their selections
    // are freed through the handle, which goes after them), the lock an
    // open took and the local contexts of the open/save dialog.
    undo.add([this] { release_model(); });
    g_help_hook = winui::set_windows_hook(winui::WH_MSGFILTER, &help_key_hook);
    undo.add([] {
        (void)winui::unhook_windows_hook(g_help_hook);
        g_help_hook = nullptr;
    });

    PageLoop loop;
    loop.show = [this](Step step) { return show_page(step); };
    loop.dirty = [this] { return model.dirty != 0; };
    loop.ask_save = [this] {
        return message(winui::get_active_window(), kStrSaveQuestion, kStrAppTitle,
                       winui::MB_YESNO | winui::MB_ICONQUESTION) == winui::IDYES;
    };
    const bool cancelled = run_page_loop(loop) == Step::kCancelled;
    return end_run(model, cancelled, call_.output, call_.memory_file);
}

void CWizardApp::release_model() {
    give_back_open_lock(model);
    model.reset();
    // The local contexts the open/save dialog left go with the run.
    const CVN_HCTX location = model.location.context;
    const CVN_HCTX locked = model.locked.context;
    model.location.context = nullptr;
    model.locked.context = nullptr;
    drop_local_context(location);
    if (locked != location) drop_local_context(locked);
}

}  // namespace cvn::wizard

CVNWIZARD_API int32_t CvnDataWizard(CVN_HCTX context, void* parent, const void* query,
                                    const char* alias_table, void* state, int32_t reserved,
                                    struct CslWizardOutput* output, void* memory_file) {
    // Nothing reaches the caller but a result: a fault ends the run as cancelled.
    return cvn::guard({1, 1}, [&]() -> cvn::Status {
        cvn::wizard::WizardCall call;
        call.context = context;
        call.parent = static_cast<cvn::winui::Hwnd>(parent);
        call.query = static_cast<const CvnWizardQuery*>(query);
        call.alias_table = alias_table;
        call.state = static_cast<CslWizardState*>(state);
        call.reserved = reserved;
        call.output = output;
        call.memory_file = static_cast<cvn::winui::MemoryFile*>(memory_file);
        return cvn::wizard::wizard().run(call);
    });
}
