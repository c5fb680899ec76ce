// The start-up read of cvnsqlx.ini into the drill application object and
// the key-by-key writers of [Login], [Output] and [UserExit].
#include "settings.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "cvn/w32/profile.hpp"
#include "drill_app.hpp"
#include "mbtext32.h"

namespace cvn::sqlx {
namespace {

constexpr const char* kLogin = "Login";
constexpr const char* kOutput = "Output";
constexpr const char* kUserExit = "UserExit";

// Text lengths of the keys (the reader's buffer less its terminator).
constexpr std::size_t kUserDllMax = 120;
constexpr std::size_t kFunctionMax = 31;

struct TextKey {
    const char* key;
    std::size_t max;
};

// The [Login] keys are read whole: a cut name is another user, server,
// database or file, and the next drill would log in with it.
const char* login_key(LoginField f) {
    switch (f) {
        case LoginField::DataSource:
            return "DataSourceCurrent";
        case LoginField::Server:
            return "ServerCurrent";
        case LoginField::Database:
            return "DatabaseCurrent";
        case LoginField::Application:
            return "Application";
        case LoginField::Dictionary:
            return "DictName";
        case LoginField::FileName:
            return "FileName";
        case LoginField::Username:
            return "Username";
    }
    // Reached only by a value outside the listed enumerators; the switch has no default, which
    // lets a compiler warn about a new field without a key.
    return "DataSourceCurrent";
}

const char* output_key(OutputKey k) {
    switch (k) {
        case OutputKey::Destination:
            return "Destination";
        case OutputKey::IncludeColumnNames:
            return "IncludeColumnNames";
        case OutputKey::LimitOutput:
            return "LimitOutput";
        case OutputKey::OutputLimit:
            return "OutputLimit";
    }
    return "Destination";
}

TextKey user_exit_key(UserExitText k) {
    switch (k) {
        case UserExitText::UserDll:
            return {"UserDll", kUserDllMax};
        case UserExitText::PreFunction:
            return {"PreFunction", kFunctionMax};
        case UserExitText::PostFunction:
            return {"PostFunction", kFunctionMax};
    }
    return {"UserDll", kUserDllMax};
}

int read_int(const char* section, const char* key, int def) {
    return w32::get_profile_int(kSettingsFile, section, key, def);
}

// The default passes through the same cut as a stored value. ReadLoginField goes round this
// function because login values must stay whole.
std::string read_text(const char* section, const char* key, std::string_view def, std::size_t max) {
    return cut_text(w32::get_profile_string(kSettingsFile, section, key, def), max);
}

bool write_text(const char* section, const char* key, std::string_view value) {
    // Text goes through stored_value before it is written; write_int does without, as its text is
    // only digits and perhaps a minus sign.
    return w32::write_profile_string(kSettingsFile, section, key, stored_value(value));
}

bool write_int(const char* section, const char* key, int value) {
    return w32::write_profile_string(kSettingsFile, section, key, std::to_string(value));
}

bool settings_file_exists() {
    std::error_code ec;
    // The error_code form does not throw: a path that cannot be examined counts as no file, and so
    // does a directory of that name.
    return std::filesystem::is_regular_file(w32::profile_path(kSettingsFile), ec);
}

}  // namespace

// Cuts at a character boundary, so the result may be shorter than max_bytes but never longer. With
// a limit of 5 and four single-byte characters followed by a two-byte one, end reaches 4, 4 + 2
// exceeds 5, and 4 bytes remain.
std::string cut_text(std::string text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = 0;
    while (end < text.size()) {
        const auto len = static_cast<std::size_t>(GCByteLength(0, text.c_str() + end, 0));
        if (end + len > max_bytes) break;
        end += len;
    }
    text.resize(end);
    return text;
}

// Returns 0 when everything is loaded, and 1 after showing a message when the settings file is
// missing or has no profile. In the first case app's settings are left as they were; in the second
// the login, user exit and output settings are already filled in.
int ReadSettings(CDrillApp& app) {
    if (!settings_file_exists()) {
        app.error_box(kStrNoSettings);
        return 1;
    }

    // A missing key gives 1, and with any non-zero value RunDrill forgets the password after the
    // drill.
    app.settings.security = read_int(kLogin, "Security", 1);
    // Read before the profile check because RunDrill still needs it when the list is empty: a
    // non-zero value lets the drill go on without a profile.
    app.settings.supervisor = read_int(kLogin, "Supervisor", 0);
    app.settings.sql_location = read_int(kLogin, "CvnsqlxServer", 1);

    UserExitSettings& ux = app.user_exit;
    ux.f_pre = read_int(kUserExit, "fPre", 0);
    ux.f_post = read_int(kUserExit, "fPost", 0);
    ux.user_dll = read_text(kUserExit, "UserDll", "", kUserDllMax);
    ux.pre_function = read_text(kUserExit, "PreFunction", "", kFunctionMax);
    ux.post_function = read_text(kUserExit, "PostFunction", "", kFunctionMax);

    OutputSettings& out = app.output;
    out.name1 = read_text(kOutput, "Name1", "cvnsqlx.txt", kOutputNameMax);
    out.name2 = read_text(kOutput, "Name2", "", kOutputNameMax);
    out.name3 = read_text(kOutput, "Name3", "sheet1", kOutputNameMax);
    // A destination outside 1 to 3 would fetch the rows and write them
    // nowhere while looking successful: it takes the default, the file.
    const int destination = read_int(kOutput, "Destination", 1);
    // Only the value in memory is corrected: 0 or 7 becomes 1 while the file keeps its entry, and
    // 3, the sheet, stays 3.
    out.destination = destination >= 1 && destination <= 3 ? destination : 1;
    out.include_column_names = read_int(kOutput, "IncludeColumnNames", 1);
    out.limit_output = read_int(kOutput, "LimitOutput", 1);
    out.output_limit = read_int(kOutput, "OutputLimit", 200);

    ProfileModel& m = app.profile;
    m.profile_list.LoadSection("Profile");
    if (m.profile_list.IsEmpty()) {
        app.error_box(kStrNoProfile);
        return 1;
    }
    // Must follow the empty check and precede the loads below, since this name selects the
    // profile's own sections.
    m.current_profile = m.profile_list.GetCurrentName();
    const std::string& p = m.current_profile;
    m.tables.LoadSection(profile_section(p, "Tables"));
    m.columns.LoadSection(profile_section(p, "Columns"));
    // Works on the lists already in the model, so it has to come after both the tables and the
    // columns are loaded.
    m.UnqualifyColumnsOfOneTable();
    const std::string columns_section = profile_section(p, "Columns");
    // The two star flags live in the same section as the profile's columns and are 0 when absent.
    m.allow_star = w32::get_profile_int(kSettingsFile, columns_section, "AllowStar", 0);
    m.star_flag = w32::get_profile_int(kSettingsFile, columns_section, "StarFlag", 0);
    m.links.LoadSection(profile_section(p, "Links"));
    m.rules.LoadSection(profile_section(p, "Rules"));
    m.scope.LoadSection(profile_section(p, "Scope"));
    // Rules and scope are kept in step by position: if rule 2 is current, scope entry 2 becomes
    // current. Both lists must be loaded first.
    m.scope.SetCurrentIndex(m.rules.GetCurrentIndex());
    return 0;
}

std::string ReadLoginField(LoginField field) {
    return w32::get_profile_string(kSettingsFile, kLogin, login_key(field), "");
}

// Like the other writers below, this changes the file only; a caller that wants the running
// application to follow must update its CDrillApp too.
bool WriteLoginField(LoginField field, std::string_view value) {
    return write_text(kLogin, login_key(field), value);
}

bool WriteOutputKey(OutputKey key, int value) {
    return write_int(kOutput, output_key(key), value);
}

bool WriteOutputName(int n, std::string_view value) {
    static constexpr const char* kNames[] = {"Name1", "Name2", "Name3"};
    // The number is 1-based, so 2 picks kNames[1], "Name2". Anything outside 1 to 3 returns false
    // before the array is indexed, and nothing is written.
    if (n < 1 || n > 3) return false;
    return write_text(kOutput, kNames[n - 1], value);
}

bool WriteUserExitText(UserExitText key, std::string_view value) {
    return write_text(kUserExit, user_exit_key(key).key, value);
}

bool WriteUserExitFlag(UserExitFlag key, int value) {
    // Every value other than Pre goes to fPost, so a third flag would need its own key here.
    return write_int(kUserExit, key == UserExitFlag::Pre ? "fPre" : "fPost", value);
}

}  // namespace cvn::sqlx
