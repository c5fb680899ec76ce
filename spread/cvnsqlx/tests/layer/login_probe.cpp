// Built into the probe copy of cvnsqlx that the layer test installs as a
// hook: puts a login dialog in the drill that notes what the drill found
// (each member with its generation and dimension) and answers Cancel, or
// connects to a data source with the query given, on the road chosen, and
// answers OK.
#include <string>

#include "drill_app.hpp"
#include "hook_services.hpp"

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

// From now on the login connects to dsn as user and answers OK, the query
// being select/from/where; the rows go to a new sheet with their titles.
extern "C" __attribute__((visibility("default"))) void SqlxProbeQuery(const char* dsn, const char* user,
                                                                      const char* password,
                                                                      const char* select, const char* from,
                                                                      const char* where) {
    cvn::sqlx::CDrillApp& app = cvn::sqlx::CDrillApp::get();
    app.output.destination = 3;
    app.output.name3 = "Rows";
    app.output.include_column_names = 1;
    app.output.limit_output = 0;
    app.settings.sql_location = 1;
    app.login.data_source = dsn;
    app.login.user = user;
    app.login.password = password;
    app.login.flags = cvn::sqlx::kFlagUser | cvn::sqlx::kFlagPassword;
    app.sql = {select, from, where};
    app.login_dialog = [](cvn::sqlx::CDrillApp& a) {
        cvn::sqlx::HookServices& s = cvn::sqlx::hook_services();
        const auto number = static_cast<std::uint16_t>(a.instance);
        const auto where = static_cast<std::uint8_t>(a.settings.sql_location);
        if (where == 0) {
            // The login lists the data sources first, which loads the
            // local road's driver manager; the list is one block.
            CvnDsnInfo* sources = nullptr;
            std::uint16_t count = 0;
            if (s.sql_list_dsn(number, where, a.sheet_name.c_str(), &sources, &count) != 0)
                return cvn::sqlx::kLoginCancel;
            char* block = reinterpret_cast<char*>(sources);
            (void)s.sql_data_free(number, &block, sources != nullptr ? 1 : 0);
        }
        cvn::sqlx::ConnectRecord record(a.login, nullptr);
        std::int16_t connection = 0;
        const std::int32_t rc = s.sql_connect(number, where, a.sheet_name.c_str(), &record.rec, &connection);
        a.connection = static_cast<std::uint16_t>(connection);
        return rc == 0 ? cvn::sqlx::kLoginOk : cvn::sqlx::kLoginCancel;
    };
}

// The road of the query from now on: 0 the local road, 1 the server's.
extern "C" __attribute__((visibility("default"))) void SqlxProbeRoad(int where) {
    cvn::sqlx::CDrillApp::get().settings.sql_location = where;
}

extern "C" __attribute__((visibility("default"))) const char* SqlxProbeSeen() {
    return seen.c_str();
}
