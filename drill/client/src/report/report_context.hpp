// The report context behind a drill-through handle: its state flags, the
// connection texts of the link it runs, the lists of the report under way,
// the last-error record, the service session and a transport of its own.
// A failing step answers its status and leaves its number and text as the
// context's failure; the exported function that ran it records that in the
// last-error record and returns the number.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cvndtapi.h"
#include "reply_readers.hpp"
#include "service_session.hpp"
#include "transport.hpp"
#include "wire_records.hpp"

namespace cvn::dtapi {

// The state flags.
enum ContextFlag : std::uint32_t {
    kConnected = 1,
    kDataPending = 4,
    kFilterPending = 8,
    kConnectionSet = 16,
    kReportExecuted = 32,
};

// The settings a context is created from.
struct ContextSettings {
    std::string service_name = kDefaultServiceName;  // win.ini [DRILLSVC] SERVERNAME, at most 30
    std::int32_t port = kDefaultPort;                // win.ini [DRILLSVC] PORT
    std::string message_db;                          // "<PEVRAPATH or BRHOME>\bin\corvane.mdb"; empty: none
};

// Reads win.ini and the environment. The message database path is taken
// whole, whatever its length.
ContextSettings read_context_settings();

// "Error Number = %d, No message string available."
std::string default_error_text(std::int32_t number);

struct LastError {
    std::int32_t number = 0;
    std::string text;
};

class ReportContext {
public:
    // Creation: the service session, the settings, and the transport when a
    // message database path is found and the transport starts.
    explicit ReportContext(const ContextSettings& settings);
    // Destruction: close when a connection is set, the service session's
    // logout, then the transport's end.
    ~ReportContext();
    ReportContext(const ReportContext&) = delete;
    ReportContext& operator=(const ReportContext&) = delete;

    // Appends the member strings and takes the connection string apart. A
    // service or data-source text that cannot be read as entries (an
    // unclosed brace or quote, a password entry inside another) is refused
    // with 900007 and words that quote nothing of it; the context stays as
    // it was.
    Status set_connection(std::span<const std::string> members, std::string_view connection);
    // The login information (nothing happens before a connection is set).
    // The host shown never holds a password entry. set_info refuses a host
    // with ";" where the host is asked for (900007, nothing changes).
    void get_info(CvnDTInfo& out) const;
    Status set_info(const CvnDTInfo& in);
    // Logs in to the service with the service connection text.
    Status service_login();
    // Frees the lists, empties the texts, turns every flag off and logs out
    // (a failed logout is ignored). The last-error record stays.
    void close();

    // ---- the report ----
    // A failing step leaves failure() and answers its number; what it hands
    // out through `out` is then empty.
    // A member string the caller passed as null: the report list then fails.
    void mark_member_missing() noexcept { member_missing_ = true; }
    // Login and the report list.
    Status connect();
    // The report list of the connected context.
    Status reports(std::span<CvnDTReport* const>& out);
    // Selects a report and reads its column descriptors.
    Status execute_report(std::int32_t index);
    // The column infos, built from the descriptors when none are held.
    Status columns(std::span<CvnDTColumnInfo* const>& out);
    // The next block of rows; empty when the report has ended.
    struct Block {
        CvnDTDataCell** cells = nullptr;
        std::int32_t rows = 0;
        std::int32_t columns = 0;
    };
    Status get_data(Block& out);
    // The next block of distinct values of a column.
    Status get_filter_data(const CvnDTColumnInfo* info, std::span<char* const>& out);
    // The descriptors a first data request sends (exposed for the tests).
    Status compose_display_list(std::vector<DescriptorBytes>& out);

    // A failing step of the context's own, or the caller's (an argument the
    // export refuses): the number and text stay as failure() until the
    // next failure. Answers the number. An empty text gets the default one
    // when it is recorded.
    Status fail(std::int32_t number, std::string text);
    const Failure& failure() const noexcept { return failure_; }

    // The last-error record: a failure without a text gets the default one.
    void clear_error();
    void record_error(std::int32_t number, std::string text);

    std::uint32_t flags() const noexcept { return flags_; }
    bool has(ContextFlag f) const noexcept { return (flags_ & f) != 0; }
    std::uint16_t prompt() const noexcept { return prompt_; }
    const std::string& service_text() const noexcept { return service_text_; }
    const std::string& source_text() const noexcept { return source_text_; }
    const std::string& connection() const noexcept { return connection_; }
    const std::vector<std::string>& members() const noexcept { return members_; }
    const LastError& last_error() const noexcept { return last_error_; }
    bool transport_started() const noexcept { return transport_->started(); }
    ServiceSession& session() noexcept { return *session_; }
    // The context's own session block (null without a transport).
    CvnSessionBlock* session_block() noexcept { return transport_->block(); }

private:
    void drop_columns() noexcept;
    // The service session's failure as the context's.
    Status session_failure();

    std::uint32_t flags_ = 0;
    std::int32_t running_row_ = 0;
    std::uint16_t prompt_ = 0;
    std::string service_text_;
    std::string source_text_;
    std::vector<std::string> members_;
    std::string connection_;
    LastError last_error_;
    Failure failure_;
    std::int32_t port_ = kDefaultPort;
    bool member_missing_ = false;
    std::vector<WireEntry> reports_;
    std::vector<CvnDTReport> report_records_;
    std::vector<CvnDTReport*> report_pointers_;
    std::vector<DescriptorBytes> descriptors_;
    std::vector<CvnDTColumnInfo> infos_;
    std::vector<CvnDTColumnInfo*> info_pointers_;
    DataBlock block_;
    std::vector<CvnDTDataCell*> cell_pointers_;
    std::vector<std::string> values_;
    std::vector<char*> value_pointers_;
    std::int32_t selected_ = 0;
    std::unique_ptr<ServiceSession> session_;
    std::unique_ptr<Transport> transport_;
};

}  // namespace cvn::dtapi
