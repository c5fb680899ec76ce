// The report-script generator and the storing of the script beside a saved
// query.
#include "report_script.hpp"

#include <sys/stat.h>

#include <cstring>

#include "cvn/sys_paths.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "cvnsys_file.h"
#include "query_location.hpp"
#include "temp_files.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

// Turns the query model into the text of a report script and delivers it to the caller's output
// buffer, to a script kept beside the saved query, or to both. generate_script refuses a model
// whose names or values cannot be written, settles the destinations, then builds the text once.
// The buffer gets it with bare newlines. The stored script goes through a temporary file with CR
// LF line ends, which store_script puts as an object or copies to a ".rep" file.
constexpr std::uint32_t kReportObject = 4;

// Codes 0 to 5 index the table, so 3 gives ">= "; the trailing space lets the operand follow
// directly. Any other code gives "XXX" instead of reading outside the table.
const char* comparison_text(std::int32_t code) {
    static const char* const kTexts[] = {"> ", "< ", "= ", ">= ", "<= ", "!= "};
    return code >= 0 && code < 6 ? kTexts[code] : "XXX";
}

// Items Year and Market give "Year", "Market", quotes included; an empty area gives an empty text.
// Names are not escaped here, so script_writable has to pass them first.
std::string dimension_list(const CItemList& area) {
    std::string out;
    for (std::size_t i = 0; i < area.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"' + area.at(i)->text + '"';
    }
    return out;
}

std::string member_texts(const QueryModel& m, const CItemList& area) {
    std::string out;
    for (std::size_t i = 0; i < area.size(); ++i) {
        const std::string& name = area.at(i)->text;
        // A dimension without options adds nothing. For the others the order matters: the options
        // are made current and the selection is loaded into m.msl before the report text is asked
        // for.
        const CDimOptions* o = m.options_for(name);
        if (o == nullptr) continue;
        (void)o->make_current();
        (void)mslSetSelectionFromDim(m.msl, name.c_str(), o->selection);
        char* text = nullptr;
        // A failed call is treated as no text, so nothing is appended or released for this
        // dimension and the loop goes on with the next.
        if (mslGetReportSpecFromDim(m.msl, name.c_str(), &text) != 0) text = nullptr;
        if (text != nullptr) {
            out += text;
            m.memory.release(text);
        }
    }
    return out;
}

std::string with_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Expects bare newlines: a "\r\n" already in the text would become "\r\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void error_box(const std::string& text) {
    (void)wizard_app().message_box(winui::get_active_window(), text, winui::MB_OK | winui::MB_ICONERROR);
}

// True when the two paths name one file: the same mapped path, or the same
// file behind them (a link, or a name that matches only in another case).
bool same_file(const std::string& a, const std::string& b) {
    const std::string real_a = cvn::sys::map_path(a);
    const std::string real_b = cvn::sys::map_path(b);
    if (real_a == real_b) return true;
    struct stat sa {};
    struct stat sb {};
    // A path that cannot be examined, such as a script that does not exist yet, counts as a
    // different file.
    return ::stat(real_a.c_str(), &sa) == 0 && ::stat(real_b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Stores the written script as the location's report script object or its
// ".rep" file. False when storing failed other than by the user's No; why
// then holds the file rule's words when it refused the file.
bool store_script(const QueryModel& m, const std::string& temp, std::string& shown_name, std::string& why) {
    const QueryLocation& loc = m.location;
    if (is_object_location(loc)) {
        const std::string app = field_text(loc.application, sizeof loc.application);
        const std::string db = field_text(loc.database, sizeof loc.database);
        const std::string name = field_text(loc.name, sizeof loc.name);
        // Set before anything can fail, so that the caller's error box can name the object.
        shown_name = name;
        CvnObjectInfo* info = nullptr;
        std::int32_t rc =
            CvnGetObjectInfo(loc.context, kReportObject, app.c_str(), db.c_str(), name.c_str(), &info);
        // Read before the info is released. Only an existing object with flag35 at 0 is asked
        // about and locked below; one with the flag set, or one that does not exist yet, goes
        // straight to the put.
        const bool unlocked = rc == 0 && info != nullptr && info->flag35 == 0;
        m.memory.release(info);
        if (unlocked) {
            const int answer =
                wizard_app().message_box(winui::get_active_window(), load_text(kStrOverwriteScript) + name,
                                         winui::MB_YESNO | winui::MB_ICONQUESTION);
            // The user's No is not a failure: true keeps the caller from showing an error, though
            // nothing was stored.
            if (answer != winui::IDYES) return true;
            rc = CvnLockObject(loc.context, kReportObject, app.c_str(), db.c_str(), name.c_str());
            if (rc != 0) return false;
        } else if (rc != 0 && rc != kNoServerObject && rc != kNoLocalObject) {
            return false;
        }
        if (CvnPutObject(loc.context, kReportObject, app.c_str(), db.c_str(), name.c_str(), temp.c_str(),
                         1) == 0)
            return true;
        // The lock taken for the put is given back when the put fails.
        if (unlocked)
            (void)CvnUnlockObject(loc.context, kReportObject, app.c_str(), db.c_str(), name.c_str());
        return false;
    }
    const std::string query = field_text(loc.name, sizeof loc.name);
    shown_name = report_file_name(query);
    // A query saved as "*.rep" would be overwritten by its own script: the
    // script goes under the query's whole name with ".rep" added, and the
    // user is told where.
    const bool renamed = same_file(shown_name, query);
    // For the query "sales.rep" the derived name is the query itself, so the script becomes
    // "sales.rep.rep". This must be settled before the copy, which replaces its target.
    if (renamed) shown_name = query + ".rep";
    if (!copy_file(temp, shown_name, &why).ok()) return false;
    if (renamed)
        (void)wizard_app().message_box(winui::get_active_window(), load_text(kStrScriptRenamed) + shown_name,
                                       winui::MB_OK | winui::MB_ICONINFORMATION);
    return true;
}

}  // namespace

std::string report_file_name(std::string_view query_path) {
    const std::size_t slash = query_path.find_last_of("\\/");
    const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = query_path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/query" has its dot at 1 and its base
    // at 4, and becomes "a.b/query.rep", while "dir/q.sav" becomes "dir/q.rep".
    if (dot == std::string_view::npos || dot < base) return std::string(query_path) + ".rep";
    return std::string(query_path.substr(0, dot)) + ".rep";
}

std::string build_script(QueryModel& m) {
    std::string s = "// This script was generated by the Corvane Retrieval Wizard\n\n";
    s += kSetupLine;
    // Building also records the setup line in the model, which is why the model is not const here.
    m.setup_line = kSetupLine;
    if (!m.page.is_empty()) s += "<PAGE(" + dimension_list(m.page) + ")\n\n";
    s += "<COLUMN(" + dimension_list(m.column) + ")\n\n";
    s += "<ROW(" + dimension_list(m.row) + ")\n\n";
    s += "// Page Members\n" + member_texts(m, m.page) + "\n";
    s += "// Column Members\n" + member_texts(m, m.column) + "\n";
    s += "// Row Members\n" + member_texts(m, m.row) + "\n";
    // The model counts this column from 0 and the script from 1, so 0 is written as @DATACOL(1).
    // The column numbers of restrictions and sorts are written as they stand.
    const std::string column = std::to_string(static_cast<long>(m.data_column) + 1);
    if (m.top_enabled != 0) {
        s += "// Top Restrictions\n<TOP(\"" + m.filter_dim + "\", " +
             std::to_string(static_cast<long>(m.top_count)) + ", @DATACOL(" + column + "))\n\n";
    }
    if (m.bottom_enabled != 0) {
        s += "// Bottom Restrictions\n<BOTTOM(\"" + m.filter_dim + "\", " +
             std::to_string(static_cast<long>(m.bottom_count)) + ", @DATACOL(" + column + "))\n\n";
    }
    if (!m.restrictions.is_empty()) {
        s += "// Restrictions\n<RESTRICT (";
        for (std::size_t i = 0; i < m.restrictions.size(); ++i) {
            const CListItem& r = *m.restrictions.at(i);
            // One flag joins the whole list, so AND and OR never mix.
            if (i > 0) s += m.and_joined != 0 ? " AND " : " OR ";
            s += "@DATACOL(" + std::to_string(r.first) + ") " + comparison_text(r.second);
            // The third number picks the operand: 0 the typed value, 1 another data column, 2 a
            // missing value. With first 2, second 3, third 0 and value 100 the result is
            // "@DATACOL(2) >= 100".
            if (r.third == 0)
                s += r.value;
            else if (r.third == 1)
                s += "@DATACOL(" + std::to_string(r.fourth) + ")";
            else if (r.third == 2)
                s += "#Missing";
        }
        s += ")\n\n";
    }
    if (!m.sorts.is_empty()) {
        s += "// Data sorting\n<ORDERBY (\"" + m.filter_dim + "\", ";
        for (std::size_t i = 0; i < m.sorts.size(); ++i) {
            const CListItem& k = *m.sorts.at(i);
            if (i > 0) s += ", ";
            s += "@DATACOL(" + std::to_string(k.first) + (k.second == 0 ? ") DESC" : ") ASC");
        }
        s += ")\n\n";
    }
    s += "\n!\n\n// End of report\n";
    return s;
}

// Checks what build_script copies into the script unescaped: dimension names, alias tables,
// selections and the filter dimension, which may be empty.
bool script_writable(const QueryModel& m) {
    for (const CItemList* area : {&m.page, &m.column, &m.row}) {
        for (std::size_t i = 0; i < area->size(); ++i) {
            const std::string& name = area->at(i)->text;
            if (!quotable_name(name)) return false;
            // The member selection library quotes the alias table and the
            // member names of the dimension's member text as they are.
            if (const CDimOptions* o = m.options_for(name);
                o != nullptr && (!quotable_text(o->alias_table) || !quotable_selection(o->selection)))
                return false;
        }
    }
    if (!m.filter_dim.empty() && !quotable_name(m.filter_dim)) return false;
    for (std::size_t i = 0; i < m.restrictions.size(); ++i) {
        const CListItem& r = *m.restrictions.at(i);
        double number = 0;
        // Only a typed value (third 0) reaches the script as free text, and without quotes, so it
        // must parse as a number. The parsed number itself is not used.
        if (r.third == 0 && !parse_value(r.value, number)) return false;
    }
    return true;
}

Status generate_script(QueryModel& m, CslWizardOutput* output) {
    if (!script_writable(m)) {
        error_box(load_text(kStrNoScript));
        return Status(kScriptNotMade);
    }
    std::string temp;
    // A script is stored only when it was asked for, the location has a name and the query was
    // saved; otherwise the request is cleared. From here on an empty temp means that no script is
    // stored, and a failed temporary name still lets the buffer be filled.
    if (m.report_script == 1 && m.location.name[0] != '\0' && m.saved != 0) {
        if (!make_temp_file(temp).ok()) {
            m.report_script = 0;
            error_box(load_text(kStrNoScript));
        }
    } else {
        m.report_script = 0;
    }
    const bool buffer = output != nullptr && output->text != nullptr && output->capacity > 0;
    // With no destination this is a success, and the model's setup line stays as it was.
    if (temp.empty() && !buffer) return Status();

    const std::string script = build_script(m);
    Status result;
    if (buffer) {
        const auto capacity = static_cast<std::size_t>(output->capacity);
        const std::size_t used = ::strnlen(output->text, capacity);
        // The script and the closing NUL must fit behind the caller's text;
        // a cut script would run as a report without notice.
        if (used < capacity && script.size() < capacity - used) {
            std::memcpy(output->text + used, script.c_str(), script.size() + 1);
        } else {
            error_box(load_text(kStrNoScript));
            result = Status(kScriptNotMade);
        }
    }
    // Runs even when the script did not fit the buffer: the two destinations fail separately.
    if (!temp.empty()) {
        std::int32_t fd = -1;
        const std::string text = with_crlf(script);
        bool ok = open_for_writing(temp, fd).ok();
        if (ok) {
            CvnSdStatus st{};
            std::int32_t put = 0;
            // A short write counts as a failure, so a partial script is never stored.
            ok = CvnSdFileWrite(&st, fd, text.data(), static_cast<std::uint32_t>(text.size()), &put) == 0 &&
                 put == static_cast<std::int32_t>(text.size());
            // Closed before store_script, which reads the temporary file by its name.
            close_file(fd);
        }
        // Starts as the query's name, so the error box has a name even when the temporary file
        // could not be written.
        std::string name = field_text(m.location.name, sizeof m.location.name);
        std::string why;
        if (!ok || !store_script(m, temp, name, why))
            error_box(load_text(kStrScriptNotWritten) + name + (why.empty() ? "" : "\n" + why));
        remove_file(temp);
    }
    // Reports the buffer's outcome only; a failure to store the script is told in the box above.
    return result;
}

}  // namespace cvn::wizard
