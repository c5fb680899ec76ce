// Start-up of the library: the application object and what it needs.
#include "start_up.hpp"

#include <cstdlib>
#include <memory>

#include "attach_dialogs.hpp"
#include "base_grid.hpp"
#include "browse_dialog.hpp"
#include "object_manager.hpp"
#include "pics32.h"
#include "strings.hpp"

namespace cvn::anx {
namespace {

// The application object: process-wide, as the library's one, made on the
// window system's thread at load and kept until the process ends.
std::unique_ptr<winui::App>& app_slot() {
    static std::unique_ptr<winui::App> app;
    return app;
}

bool g_date_library_ready = false;

}  // namespace

winui::App& anx_app() {
    auto& app = app_slot();
    if (!app) {
        winui::Module& m = *winui::module(kModuleName);
        add_strings(m);
        add_attach_templates(m);
        add_browse_template(m);
        add_object_manager_template(m);
        app = std::make_unique<winui::App>(kModuleName, m.string(kStrCaption));
    }
    return *app;
}

std::string help_file_for(const char* pevrapath, const winui::Module& module) {
    if (pevrapath == nullptr) return {};
    return std::string(pevrapath) + "\\bin\\" + module.string(kStrHelpFile);
}

bool start_library() {
    winui::App& app = anx_app();
    app.set_dialog_colors(winui::rgb(192, 192, 192), winui::rgb(0, 0, 0));
    bool ok = register_grid_class();
    if (!g_date_library_ready) {
        using InitFn = std::int32_t (*)();
        const auto init = reinterpret_cast<InitFn>(Pics32Ordinal(kPicsInitOrdinal));
        g_date_library_ready = init != nullptr && init() != 0;
        ok = ok && g_date_library_ready;
    }
    if (const std::string help = help_file_for(std::getenv("PEVRAPATH"), app.module()); !help.empty())
        app.set_help_file(help);
    return ok;
}

}  // namespace cvn::anx
