// The run-time settings of the SQL drill-down in cvnsqlx.ini: the [Login],
// [UserExit] and [Output] keys with their defaults and length cuts, the
// start-up read of the settings and the current profile, and the writers
// the settings dialogs commit through, key by key.
//
// Security, Supervisor and CvnsqlxServer are installation settings in a
// file the user can edit, not access control: Supervisor only opens more
// of the dialogs (their handlers refuse those commands to other users
// too) and Security only decides whether the password is
// forgotten after a drill. The data source's own login stays the gate to
// the data. No password key is ever read from or written to the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cvn::sqlx {

class CDrillApp;

// The most bytes [Output] Name1, Name2 and Name3 keep; a longer name is
// cut when the settings are read.
inline constexpr std::size_t kOutputNameMax = 254;

// [Login] Security, Supervisor and CvnsqlxServer.
struct LoginSettings {
    int security = 0;      // non-zero: the password is forgotten after each drill
    int supervisor = 0;    // non-zero: drills without profiles, the SQL editor, the profile buttons
    int sql_location = 0;  // CvnsqlxServer: 0 runs the SQL calls locally, else on the server
};

// [Output].
struct OutputSettings {
    int destination = 0;  // 1 file, 2 printer, 3 sheet
    int include_column_names = 0;
    int limit_output = 0;
    int output_limit = 0;
    std::string name1;  // output file
    std::string name2;  // printer
    std::string name3;  // name asked for the output sheet
};

// [UserExit].
struct UserExitSettings {
    std::string user_dll;
    std::string pre_function;
    std::string post_function;
    int f_pre = 0;
    int f_post = 0;
};

// The [Login] text keys the SQL login dialog keeps.
enum class LoginField { DataSource, Server, Database, Application, Dictionary, FileName, Username };
// The [Output] integer keys.
enum class OutputKey { Destination, IncludeColumnNames, LimitOutput, OutputLimit };
// The [UserExit] keys.
enum class UserExitText { UserDll, PreFunction, PostFunction };
enum class UserExitFlag { Pre, Post };

// Start-up read (once per library load) into the application object:
// 0 when the settings and a current profile were read, 1 otherwise (the
// message, 1105 for a missing file or 1075 for no profile, has been shown
// to the parent window).
int ReadSettings(CDrillApp& app);

// Writers: each writes its one key at once; false when the file cannot be
// written. Texts keep leading and trailing blanks.
bool WriteLoginField(LoginField field, std::string_view value);
bool WriteOutputKey(OutputKey key, int value);
// Name1, Name2 or Name3 (n = 1 to 3); false for another n.
bool WriteOutputName(int n, std::string_view value);
bool WriteUserExitText(UserExitText key, std::string_view value);
bool WriteUserExitFlag(UserExitFlag key, int value);

// A [Login] text key as the SQL login dialog reads it: "" when missing,
// else the whole value, however long: what a login kept is offered as it
// was typed at the next drill.
std::string ReadLoginField(LoginField field);

// text cut to at most max_bytes bytes, never inside a multi-byte character.
std::string cut_text(std::string text, std::size_t max_bytes);

}  // namespace cvn::sqlx
