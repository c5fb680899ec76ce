// A recording fake of the hook services: each service answers what the test
// scripted for it (result and out values, in order; unscripted calls answer
// 0 with nothing out) and every call is logged as "SLXName(arguments)".
// Member arrays and rows are allocated as the layer does (each text its
// own block) and freed by the fake's freeing services.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hook_services.hpp"

namespace cvn::sqlx::testing {

// One answer type serves all the services; each service reads only the fields it has out values
// for. FakeAnswer{0, {}, 5} scripted for SLXSQLConnect succeeds and gives connection 5.
struct FakeAnswer {
    // Any value but 0 is a failure, and most services then leave their out values untouched.
    std::int32_t result = 0;
    std::vector<std::string> texts;  // member names, rows, or the sheet name
    std::uint16_t number = 0;        // connection number, column count, maximum columns
    std::int32_t value = 0;          // ready flag, multi-table flag, maximum rows
};

// The table's lambdas capture nothing and reach the fake through current(), so one fake may be
// alive at a time. Each lambda turns its arguments into text, passes them to take(), which logs
// the call and draws the answer, and then copies that answer into the caller's out values.
class FakeHookServices {
public:
    // Installs the fake in the table; the destructor puts the defaults back.
    FakeHookServices() {
        current() = this;
        HookServices& s = hook_services();
        s.data_point = [](std::uint16_t i, const char* sheet, std::int32_t flag, std::uint16_t* count,
                          unsigned char*** members) {
            // members() counts in 32 bits and this service in 16, so the count goes through n and
            // is narrowed only on success.
            std::int32_t n = 0;
            const std::int32_t rc = current()->members("SLXDataPoint", args(i, sheet, flag), &n, members);
            if (rc == 0 && count != nullptr) *count = static_cast<std::uint16_t>(n);
            return rc;
        };
        s.member_info = [](std::uint16_t i, const char* sheet, const char* member, std::int32_t flag,
                           std::uint16_t kind, std::int32_t* count, unsigned char*** members) {
            return current()->members("SLXMemberInfo", args(i, sheet, member, flag, kind), count, members);
        };
        s.data_free = [](std::uint16_t i, std::uint16_t count, unsigned char** members) {
            // The call is logged and its scripted answer used up before the check below, so a
            // refused free still counts as a call. For a null array or a count of 0 the -17
            // overrides whatever result was scripted.
            const FakeAnswer a = current()->take("SLXDataFree", args(i, count));
            if (members == nullptr || count == 0) return -17;
            // erase() returns 0 for an array that members() did not hand out or that was already
            // given back; live_ knows arrays by address only.
            if (current()->live_.erase(members) == 0) current()->bad_frees_++;
            // k is a signed int so that the loop can end: an unsigned k would wrap round at 0 and
            // stay >= 0.
            for (int k = count - 1; k >= 0; --k) std::free(members[k]);
            std::free(members);
            return a.result;
        };
        s.get_sheet_name = [](std::uint16_t i, char* buffer, std::int32_t size) {
            const FakeAnswer a = current()->take("SLXGetSheetName", args(i, size));
            if (a.result == 0 && !a.texts.empty() && buffer != nullptr && size > 0) {
                // One byte is kept for the NUL: a ten-letter name in a buffer of size 8 is cut to
                // 7 letters, with the NUL at index 7.
                const std::size_t n =
                    std::min<std::size_t>(a.texts[0].size(), static_cast<std::size_t>(size - 1));
                std::memcpy(buffer, a.texts[0].data(), n);
                buffer[n] = '\0';
            }
            return a.result;
        };
        s.sql_connect = [](std::uint16_t i, std::uint8_t loc, const char* sheet, SqlConnectRecord* rec,
                           std::int16_t* connection) {
            const FakeAnswer a = current()->take("SLXSQLConnect", args(i, loc, sheet) + record(rec));
            // The connection number is written only on success, so after a scripted failure the
            // caller still sees its own starting value.
            if (a.result == 0 && connection != nullptr) *connection = static_cast<std::int16_t>(a.number);
            return a.result;
        };
        s.sql_disconnect = [](std::uint16_t i, std::uint8_t loc, std::int32_t c, const char* sheet) {
            return current()->take("SLXSQLDisconnect", args(i, loc, c, sheet)).result;
        };
        s.sql_exec = [](std::uint16_t i, std::uint8_t loc, std::int32_t c, const char* sheet,
                        SqlConnectRecord* rec, std::uint16_t wait) {
            return current()
                ->take("SLXSQLExec", args(i, loc, c, sheet) + record(rec) + ", " + std::to_string(wait))
                .result;
        };
        s.sql_get_rows = [](std::uint16_t i, std::uint8_t loc, std::int32_t c, const char* sheet,
                            std::int32_t max_rows, char** rows, std::int16_t* count) {
            FakeAnswer a = current()->take("SLXSQLGetRows", args(i, loc, c, sheet, max_rows));
            auto& source = current()->row_source_;
            // Served rows stand in only where nothing was scripted. A scripted answer without
            // texts therefore means no rows, and leaves the source as it is for later calls.
            if (!current()->scripted_ && a.result == 0) {
                // With five rows served and max_rows 2, successive calls give 2, 2, 1 and then 0
                // rows.
                for (std::int32_t k = 0; k < max_rows && !source.empty(); ++k) {
                    a.texts.push_back(source.front());
                    source.pop_front();
                }
            }
            std::int16_t n = 0;
            // Scripted texts beyond max_rows are dropped, not kept for the next call: three texts
            // with max_rows 2 give two rows. On failure or with a null rows array the count stays
            // 0.
            for (; a.result == 0 && rows != nullptr && static_cast<std::size_t>(n) < a.texts.size() &&
                   n < max_rows;
                 ++n)
                rows[n] = strdup(a.texts[static_cast<std::size_t>(n)].c_str());
            if (count != nullptr) *count = n;
            return a.result;
        };
        s.sql_data_free = [](std::uint16_t i, char** rows, std::uint16_t count) {
            const FakeAnswer a = current()->take("SLXSQLDataFree", args(i, count));
            // Frees the row texts made by strdup, but not the pointer array, which belongs to the
            // caller. Rows are not tracked in live_, so live_arrays() says nothing about them.
            for (std::uint16_t k = 0; rows != nullptr && k < count; ++k) std::free(rows[k]);
            return a.result;
        };
        s.sql_data_ready = [](std::uint16_t i, std::uint8_t loc, std::int32_t unused, const char* sheet,
                              std::int32_t* ready) {
            const FakeAnswer a = current()->take("SLXSQLDataReady", args(i, loc, unused, sheet));
            // A scripted answer decides by its value, which is 0 (not ready) unless set. The flag
            // is written whatever the result is.
            if (ready != nullptr) *ready = current()->scripted_ ? a.value : 1;
            return a.result;
        };
        s.get_num_sql_columns = [](std::uint16_t i, std::uint8_t loc, std::int32_t c, const char* sheet,
                                   std::int16_t* columns, std::uint8_t* multi) {
            const FakeAnswer a = current()->take("SLXGetNumSQLColumns", args(i, loc, c, sheet));
            // Both out values are written even on failure, so an unscripted call sets them to 0.
            if (columns != nullptr) *columns = static_cast<std::int16_t>(a.number);
            if (multi != nullptr) *multi = static_cast<std::uint8_t>(a.value);
            return a.result;
        };
        s.get_sql_column_desc = [](std::uint16_t i, std::uint8_t loc, std::int32_t c, const char* sheet,
                                   std::int32_t column, CvnSqlColumn* desc) {
            const FakeAnswer a = current()->take("SLXGetSQLColumnDesc", args(i, loc, c, sheet, column));
            // The description needs exactly two texts, the table name and then the column name;
            // with any other number desc stays as the caller left it. snprintf cuts a long name to
            // its field and ends it with a NUL.
            if (a.result == 0 && desc != nullptr && a.texts.size() == 2) {
                std::snprintf(desc->table, sizeof desc->table, "%s", a.texts[0].c_str());
                std::snprintf(desc->column, sizeof desc->column, "%s", a.texts[1].c_str());
            }
            return a.result;
        };
        s.create_sheet = [](std::uint16_t i, const char* name, std::int32_t flag) {
            return current()->take("SLXCreateSheet", args(i, name, flag)).result;
        };
        s.put_data = [](std::uint16_t i, const char* sheet, std::uint16_t row, std::uint16_t column,
                        std::uint16_t rows, std::uint16_t columns, CslCellTable table) {
            const FakeAnswer a = current()->take("SLXPutData", args(i, sheet, row, column, rows, columns));
            std::vector<std::string> cells;
            // Cells are read only for a single-row write; a write of several rows, or one with a
            // null table, is recorded with an empty cell list.
            for (std::uint16_t k = 0; table != nullptr && rows == 1 && k < columns; ++k) {
                const CslCell& cell = table[0][k];
                // A string cell is a counted text: its first byte is the length and the characters
                // follow, so the text is built from the length without looking for a NUL.
                if (cell.type == 1 && cell.value.counted != nullptr)
                    cells.push_back(std::string(reinterpret_cast<const char*>(cell.value.counted) + 1,
                                                cell.value.counted[0]));
                else
                    cells.push_back("<type " + std::to_string(cell.type) + ">");
            }
            // The row is recorded before the result is returned, so a write scripted to fail shows
            // up in sheet_rows() too.
            current()->sheet_rows_.emplace_back(row, std::move(cells));
            return a.result;
        };
        // Data sources: each text "name/flags" or "name/flags/DRIVER"
        // (flags decimal, the driver's file name as the list reports it),
        // one block of 199-byte records as the layer hands them out.
        s.sql_list_dsn = [](std::uint16_t i, std::uint8_t loc, const char* sheet, CvnDsnInfo** list,
                            std::uint16_t* count) {
            const FakeAnswer a = current()->take("SLXSQLListDsn", args(i, loc, sheet));
            if (a.result != 0 || list == nullptr) return a.result;
            *list = a.texts.empty()
                        ? nullptr
                        : static_cast<CvnDsnInfo*>(std::calloc(a.texts.size(), sizeof(CvnDsnInfo)));
            for (std::size_t k = 0; k < a.texts.size(); ++k) {
                const std::string& t = a.texts[k];
                // For "Sales/3/LIBX.SO" slash is 5 and driver is 7: the name is "Sales", stoi
                // reads "3/LIBX.SO" up to the second slash as 3, and the driver is "LIBX.SO".
                // Digits must follow the first slash, because stoi throws when it finds no number.
                const std::size_t slash = t.find('/');
                const std::size_t driver = t.find('/', slash + 1);
                std::snprintf((*list)[k].dsn, sizeof(*list)[k].dsn, "%s", t.substr(0, slash).c_str());
                (*list)[k].word197 = static_cast<std::uint16_t>(std::stoi(t.substr(slash + 1)));
                // Without a second slash the driver name stays empty, since calloc has zeroed the
                // record.
                if (driver != std::string::npos)
                    std::snprintf((*list)[k].name33_164, sizeof(*list)[k].name33_164, "%s",
                                  t.substr(driver + 1).c_str());
            }
            if (count != nullptr) *count = static_cast<std::uint16_t>(a.texts.size());
            return 0;
        };
        s.get_ss_info = [](std::uint16_t i, SheetInfoRecord* info) {
            const FakeAnswer a = current()->take("SLXGetSSInfo", args(i));
            // The value is the maximum of rows and the number the maximum of columns; unscripted,
            // both are 0.
            if (a.result == 0 && info != nullptr) *info = SheetInfoRecord{a.value, a.number, "xls"};
            return a.result;
        };
    }
    ~FakeHookServices() {
        // The defaults go back first, so that no table entry can reach current() once it is null.
        reset_hook_services();
        current() = nullptr;
    }
    // A copy would not be the object current() points to, and its destructor would take the table
    // away from the fake still in use.
    FakeHookServices(const FakeHookServices&) = delete;
    FakeHookServices& operator=(const FakeHookServices&) = delete;

    // The next call of the service answers a.
    FakeHookServices& script(const std::string& service, FakeAnswer a) {
        // Answers queue up per service name, so the order of scripting matters within one service
        // but not between services. Returning the fake lets calls be chained.
        scripts_[service].push_back(std::move(a));
        return *this;
    }
    const std::vector<std::string>& log() const { return log_; }
    // For a service a test answers itself: logs the call and takes its
    // next scripted answer; scripted() tells whether there was one.
    FakeAnswer answer(const std::string& service, const std::string& arguments) {
        return take(service, arguments);
    }
    // Tells about the latest call of any service, so it must be read before another call is made.
    bool scripted() const { return scripted_; }
    // Called with each log line as it is made.
    std::function<void(const std::string&)> on_call;
    // Unscripted SLXSQLGetRows calls serve these rows, as many as asked
    // for; unscripted SLXSQLDataReady calls answer ready.
    void serve_rows(const std::vector<std::string>& rows) { row_source_.assign(rows.begin(), rows.end()); }
    // What SLXPutData wrote: its row and its cells (a string cell's text,
    // else "<type n>").
    const std::vector<std::pair<int, std::vector<std::string>>>& sheet_rows() const { return sheet_rows_; }
    // The calls of one service in the log.
    std::size_t calls(const std::string& service) const {
        std::size_t n = 0;
        // rfind with position 0 matches only at the start of the line, and the added parenthesis
        // keeps a name from counting calls of a longer name that begins with it.
        for (const std::string& l : log_) n += l.rfind(service + "(", 0) == 0 ? 1 : 0;
        return n;
    }
    // Member arrays handed out and not yet freed; frees of arrays never
    // handed out (or freed twice).
    std::size_t live_arrays() const { return live_.size(); }
    int bad_frees() const { return bad_frees_; }

    template <class... A>
    static std::string args(const A&... a) {
        // The arguments are joined from left to right: 1, "Sheet1" and a null text give "1,
        // Sheet1, null". The separator depends on out being non-empty, which holds after the first
        // argument because the table's services start with a number.
        std::string out;
        ((out += (out.empty() ? "" : ", ") + text(a)), ...);
        return out;
    }

private:
    static FakeHookServices*& current() {
        // The static inside the function gives every source file that includes this header the
        // same pointer, without a separate definition.
        static FakeHookServices* fake = nullptr;
        return fake;
    }
    // Chosen over the template for C strings, so a null pointer is logged as "null" instead of
    // being read.
    static std::string text(const char* s) { return s == nullptr ? "null" : s; }
    template <class T>
    static std::string text(const T& v) {
        return std::to_string(static_cast<long long>(v));
    }
    static std::string record(const SqlConnectRecord* r) {
        // The text starts with its own separator because callers append it straight to the result
        // of args().
        if (r == nullptr) return ", null";
        return ", [" + text(r->select_list) + "|" + text(r->table_list) + "|" + text(r->condition) + "]";
    }
    FakeAnswer take(const std::string& service, const std::string& arguments) {
        log_.push_back(service + "(" + arguments + ")");
        // The callback runs after the line is logged but before an answer is drawn, so it can
        // still script the answer to this very call.
        if (on_call) on_call(log_.back());
        auto& q = scripts_[service];
        // Must be noted before the pop: afterwards an empty queue could also mean that the last
        // scripted answer was just used.
        scripted_ = !q.empty();
        if (q.empty()) return {};
        FakeAnswer a = std::move(q.front());
        q.pop_front();
        return a;
    }
    std::int32_t members(const std::string& service, const std::string& arguments, std::int32_t* count,
                         unsigned char*** out) {
        const FakeAnswer a = take(service, arguments);
        if (a.result != 0 || out == nullptr) return a.result;
        // A null out returns before this line, so the count is then left unwritten even though the
        // result is 0.
        if (count != nullptr) *count = static_cast<std::int32_t>(a.texts.size());
        // No array is made for an empty list, so there is nothing to free and live_ does not grow.
        if (a.texts.empty()) {
            *out = nullptr;
            return 0;
        }
        *out = static_cast<unsigned char**>(std::calloc(a.texts.size() + 1, sizeof(unsigned char*)));
        for (std::size_t k = 0; k < a.texts.size(); ++k) {
            const std::string& t = a.texts[k];
            // Two extra bytes hold the length in front and the NUL behind: "East" takes 6 bytes,
            // namely 4, the four letters and 0.
            auto* m = static_cast<unsigned char*>(std::malloc(t.size() + 2));
            // The length has one byte, so a text of 300 characters gets 300 - 256 = 44 here, while
            // the whole text up to its NUL still follows.
            m[0] = static_cast<unsigned char>(t.size() & 0xFF);
            std::memcpy(m + 1, t.c_str(), t.size() + 1);
            (*out)[k] = m;
        }
        live_.insert(*out);
        return 0;
    }

    std::map<std::string, std::deque<FakeAnswer>> scripts_;
    std::vector<std::string> log_;
    std::set<unsigned char**> live_;
    std::deque<std::string> row_source_;
    std::vector<std::pair<int, std::vector<std::string>>> sheet_rows_;
    bool scripted_ = false;
    int bad_frees_ = 0;
};

}  // namespace cvn::sqlx::testing
