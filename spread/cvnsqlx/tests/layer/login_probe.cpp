// Built into the probe copy of cvnsqlx that the layer test installs as a
// hook: puts a login dialog in the drill that notes what the drill found
// (each member with its generation and dimension) and answers Cancel.
#include <string>

#include "drill_app.hpp"

namespace {

std::string seen;
void (*on_login)() = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) void SqlxProbeInstall(void (*notify)()) {
    on_login = notify;
    cvn::sqlx::CDrillApp::get().login_dialog = [](cvn::sqlx::CDrillApp& app) {
        seen.clear();
        const cvn::sqlx::ProfileModel& m = app.profile;
        for (int i = 0; i < m.members.GetCount(); ++i) {
            if (!seen.empty()) seen += "; ";
            seen += m.members.GetNameAt(i) + " " +
                    std::to_string(app.drill.generations[static_cast<std::size_t>(i)]) + " (" +
                    m.dimensions.GetNameAt(i) + ")";
        }
        if (on_login != nullptr) on_login();
        return cvn::sqlx::kLoginCancel;
    };
}

extern "C" __attribute__((visibility("default"))) const char* SqlxProbeSeen() {
    return seen.c_str();
}
