// The report context: creation from the settings, the connection texts of
// a link, the login information, the service login, close and destroy.
#include "report_context.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "connection_texts.hpp"
#include "cvn/utf8_cut.hpp"
#include "cvn/w32/profile.hpp"

namespace cvn::dtapi {

namespace {

constexpr const char* kProfileFile = "win.ini";
constexpr const char* kSection = "DRILLSVC";

// A text into a record field of `width` bytes with its terminator.
void put_field(char* field, std::size_t width, std::string_view text) {
    const std::string_view cut = cvn::cut_at_character(text, width - 1);
    std::memcpy(field, cut.data(), cut.size());
    field[cut.size()] = '\0';
}

std::string field_text(const char* field, std::size_t width) {
    return std::string(field, strnlen(field, width));
}

}  // namespace

std::string default_error_text(std::int32_t number) {
    char text[80];
    std::snprintf(text, sizeof text, "Error Number = %d, No message string available.", number);
    return text;
}

ContextSettings read_context_settings() {
    ContextSettings s;
    s.service_name = std::string(cvn::cut_at_character(
        w32::get_profile_string(kProfileFile, kSection, "SERVERNAME", kDefaultServiceName), kNameMax));
    s.port = w32::get_profile_int(kProfileFile, kSection, "PORT", kDefaultPort);
    const char* dir = std::getenv("PEVRAPATH");
    if (dir == nullptr) dir = std::getenv("BRHOME");
    // The path is taken whole, however long the folder's name: nothing
    // that reads it has a limit (a path cut to one would name another file).
    if (dir != nullptr) s.message_db = std::string(dir) + "\\bin\\corvane.mdb";
    return s;
}

ReportContext::ReportContext(const ContextSettings& settings)
    : last_error_{0, default_error_text(0)}, session_(std::make_unique<ServiceSession>()) {
    transport_ = std::make_unique<Transport>(session_->user_context());
    session_->set_service_name(settings.service_name);
    port_ = settings.port;
    if (!settings.message_db.empty())
        (void)transport_->start(settings.message_db, session_->service_name(), settings.port);
    session_->set_block(transport_->block());
}

ReportContext::~ReportContext() {
    if (has(kConnectionSet)) close();
    // The session logs out on the transport, which ends after it.
    session_.reset();
    transport_.reset();
}

void ReportContext::clear_error() {
    last_error_.number = 0;
    last_error_.text.clear();
}

Status ReportContext::fail(std::int32_t number, std::string text) {
    failure_.number = number;
    failure_.text = std::move(text);
    return Status(number);
}

void ReportContext::record_error(std::int32_t number, std::string text) {
    last_error_.number = number;
    last_error_.text = text.empty() ? default_error_text(number) : std::move(text);
}

Status ReportContext::set_connection(std::span<const std::string> members, std::string_view connection) {
    std::string service = keyword_field(connection, kServerKeyword);
    std::string source = keyword_field(connection, kSourceKeyword);
    // A text read otherwise than its writer meant would show or send a
    // password in another field: the link is refused whole.
    for (const auto& [which, text] : {std::pair{"service", &service}, std::pair{"data-source", &source}}) {
        const std::string fault = connection_text_fault(*text);
        if (fault.empty()) continue;
        wipe(service);
        wipe(source);
        return fail(CVNDT_NOT_ALLOWED,
                    std::string("The ") + which +
                        " connection text of the drill-through link cannot be read: " + fault + ".");
    }
    members_.insert(members_.end(), members.begin(), members.end());
    wipe(connection_);
    connection_ = std::string(connection);
    wipe(service_text_);
    service_text_ = std::move(service);
    prompt_ = prompt_flags(connection);
    wipe(source_text_);
    source_text_ = (prompt_ & CVNDT_PROMPT_SOURCE_LOGIN) != 0 ? remove_entry(source, "PWD=") : source;
    wipe(source);
    flags_ |= kConnectionSet;
    return Status();
}

void ReportContext::get_info(CvnDTInfo& out) const {
    if (!has(kConnectionSet)) return;
    std::memset(&out, 0, sizeof out);
    std::string host = entry_value(service_text_, "DSN=");
    // A text without a host entry is shown whole, but never its password:
    // the host field is shown to the user in the login dialog.
    if (host.empty()) host = without_passwords(service_text_);
    put_field(out.host, sizeof out.host, host);
    wipe(host);
    put_field(out.source, sizeof out.source, entry_value(source_text_, "DSN="));
    put_field(out.user, sizeof out.user, entry_value(source_text_, "UID="));
    out.prompt = prompt_;
}

Status ReportContext::set_info(const CvnDTInfo& in) {
    if (!has(kConnectionSet)) return Status();
    const std::string host = field_text(in.host, sizeof in.host);
    // A ";" would end the host's entry and make the rest of the name entries
    // of their own (another user or password) in the service text.
    if ((prompt_ & CVNDT_PROMPT_SERVICE_HOST) != 0 && host.find(';') != std::string::npos)
        return fail(CVNDT_NOT_ALLOWED, "The Brevane Server name cannot contain \";\".");
    if ((prompt_ & CVNDT_PROMPT_SERVICE_HOST) != 0) {
        // Only the host is asked for: the user and password entries of the
        // link's service text stay for the login that follows.
        // Braced when a leading brace or quote would make it run on over
        // the user and password entries that follow it.
        std::string text = replace_entry(service_text_, "DSN=", entry_text(host));
        wipe(service_text_);
        service_text_ = std::move(text);
    }
    if ((prompt_ & CVNDT_PROMPT_SOURCE_LOGIN) != 0) {
        const std::string user = field_text(in.user, sizeof in.user);
        std::string text = source_text_;
        if (!user.empty()) {
            std::string without = remove_entry(text, "UID=");
            wipe(text);
            text = std::move(without);
            text += ";UID=" + entry_text(user);
        }
        std::string without = remove_entry(text, "PWD=");
        wipe(text);
        text = std::move(without);
        // A typed value goes whole: braced when a ";" in it would end its
        // entry or a leading brace or quote would be taken for the
        // entry's own.
        std::string password = field_text(in.password, sizeof in.password);
        std::string entry = entry_text(password);
        text += ";PWD=" + entry;
        wipe(entry);
        wipe(password);
        wipe(source_text_);
        source_text_ = std::move(text);
    }
    return Status();
}

Status ReportContext::service_login() {
    if (has(kConnected)) return fail(CVNDT_NOT_ALLOWED, "The report is open, cannot perform the operation.");
    if (service_text_.empty())
        return fail(CVNDT_EMPTY_SERVICE, "Talvorin Brevane name cannot be empty string.");
    std::string host = entry_value(service_text_, "DSN=");
    const std::string user = entry_value(service_text_, "UID=");
    std::string password = entry_value(service_text_, "PWD=");
    if (host.empty() && user.empty()) {
        // The whole text is the host's name; one that holds a password
        // entry names no server and would send the password as a name.
        if (masked(service_text_) != service_text_) {
            wipe(password);
            return fail(CVNDT_LOGIN_FAILED,
                        "Login to Talvorin Brevane Server failed: a connection text without a server entry "
                        "holds a password, which is never sent as a server name.");
        }
        host = service_text_;
    }
    if (password.find(';') != std::string::npos) {
        // The login request separates its entries with ";" and cannot
        // carry one inside a value: refused before anything is sent.
        wipe(password);
        return fail(CVNDT_LOGIN_FAILED, "Login to Talvorin Brevane Server(\"" + masked(host) +
                                            "\") failed: its password cannot contain \";\".");
    }
    const Status s = session_->login(host, port_, user, password);
    wipe(password);
    // The host as given; a password entry in it shows no value.
    if (!s.ok())
        return fail(CVNDT_LOGIN_FAILED, "Login to Talvorin Brevane Server(\"" + masked(host) + "\") failed.");
    return Status();
}

void ReportContext::close() {
    drop_columns();
    block_ = DataBlock{};
    cell_pointers_.clear();
    values_.clear();
    value_pointers_.clear();
    reports_.clear();
    report_records_.clear();
    report_pointers_.clear();
    descriptors_.clear();
    member_missing_ = false;
    for (std::string& m : members_) wipe(m);
    members_.clear();
    wipe(connection_);
    wipe(service_text_);
    wipe(source_text_);
    prompt_ = 0;
    flags_ = 0;
    selected_ = 0;
    (void)session_->logout();
}

}  // namespace cvn::dtapi

namespace cvn::dtapi {

namespace {

const char* const kNotAllowed = "Cannot perform the requested operation.";
const char* const kNoReport = "There is no report executed, cannot perform the operation.";
const char* const kBadIndex = "Illegal index value supplied.";

CvnDTReport report_record(const WireEntry& e) {
    CvnDTReport r{};
    r.id = static_cast<std::int32_t>(e.id);
    put_field(r.name, sizeof r.name, e.name);
    r.customisable = static_cast<std::int32_t>(e.customisable);
    r.opaque1 = static_cast<std::int32_t>(e.opaque1);
    r.opaque2 = static_cast<std::int32_t>(e.opaque2);
    return r;
}

CvnDTColumnInfo column_info(std::size_t index, const DescriptorBytes& d) {
    const DescriptorFields f = descriptor_fields(d);
    CvnDTColumnInfo info{};
    info.index = static_cast<std::int32_t>(index);
    info.display_order = f.display_order;
    put_field(info.table, sizeof info.table, f.table);
    put_field(info.column, sizeof info.column, f.column);
    if (f.kind_text.starts_with("<N>"))
        info.kind = CVNDT_KIND_NUMERIC;
    else if (f.kind_text.starts_with("<C>"))
        info.kind = CVNDT_KIND_CHARACTER;
    else
        info.kind = CVNDT_KIND_OTHER;
    info.sort_position = f.sort_position;
    info.sort_direction = f.sort_direction;
    info.filter_only = static_cast<std::uint8_t>(f.filter_only & 0xFFu);
    const std::string_view condition = cvn::cut_at_character(f.condition, sizeof info.condition);
    std::memcpy(info.condition, condition.data(), condition.size());
    info.condition_end = 0;
    return info;
}

}  // namespace

void ReportContext::drop_columns() noexcept {
    infos_.clear();
    info_pointers_.clear();
}

Status ReportContext::session_failure() {
    const Failure& f = session_->failure();
    // Memory running out under the transport is the unexpected failure of
    // the function that ran the request (the default text), not a failure
    // of the service.
    if (f.number == kOutOfMemory) return fail(kOutOfMemory, "");
    return fail(f.number, f.text);
}

Status ReportContext::connect() {
    drop_columns();
    if (has(kConnected))
        return fail(CVNDT_NOT_ALLOWED, "The report is open, cannot perform the requested operation.");
    reports_.clear();
    report_records_.clear();
    report_pointers_.clear();
    if (members_.empty() && !has(kConnectionSet))
        return fail(CVNDT_NOT_ALLOWED, "Connection is not initalized");
    if (Status s = service_login(); !s.ok()) return s;
    if (member_missing_) return fail(CVNDT_BAD_INDEX, "");
    const std::string* source = (prompt_ & CVNDT_PROMPT_SOURCE_LOGIN) != 0 ? &source_text_ : nullptr;
    std::vector<WireEntry> entries;
    if (!session_->list_reports(connection_, members_, source, entries).ok()) return session_failure();
    reports_ = std::move(entries);
    for (const WireEntry& e : reports_) report_records_.push_back(report_record(e));
    for (CvnDTReport& r : report_records_) report_pointers_.push_back(&r);
    selected_ = 0;
    flags_ |= kConnected;
    return Status();
}

Status ReportContext::reports(std::span<CvnDTReport* const>& out) {
    out = {};
    if (!has(kConnected)) return fail(CVNDT_NOT_ALLOWED, kNotAllowed);
    out = report_pointers_;
    return Status();
}

Status ReportContext::execute_report(std::int32_t index) {
    if (!has(kConnected)) return fail(CVNDT_NOT_ALLOWED, kNotAllowed);
    if (index < 0 || static_cast<std::size_t>(index) >= reports_.size())
        return fail(CVNDT_BAD_INDEX, kBadIndex);
    // The infos of an earlier report name its columns, not this one's; and
    // what the earlier report left pending is not this one's to hand out.
    drop_columns();
    flags_ &= ~(kDataPending | kFilterPending);
    selected_ = index;
    descriptors_.clear();
    std::vector<DescriptorBytes> received;
    if (!session_->report_columns(reports_[static_cast<std::size_t>(index)], received).ok())
        return session_failure();
    descriptors_ = std::move(received);
    flags_ |= kReportExecuted;
    return Status();
}

Status ReportContext::columns(std::span<CvnDTColumnInfo* const>& out) {
    out = {};
    if (!has(kReportExecuted)) return fail(CVNDT_NOT_ALLOWED, kNoReport);
    if (infos_.empty()) {
        std::vector<CvnDTColumnInfo> infos;
        for (std::size_t i = 0; i < descriptors_.size(); ++i)
            infos.push_back(column_info(i, descriptors_[i]));
        infos_ = std::move(infos);
        for (CvnDTColumnInfo& info : infos_) info_pointers_.push_back(&info);
    }
    out = info_pointers_;
    return Status();
}

Status ReportContext::compose_display_list(std::vector<DescriptorBytes>& out) {
    out.clear();
    if (infos_.empty()) {
        out = descriptors_;
        return Status();
    }
    // A column that is not shown goes along for its filter condition: when
    // its filter-only flag is set, and also when it carries a condition set
    // while it was shown (the rows must match the conditions the user set).
    const auto hidden_filter = [](const CvnDTColumnInfo& i) {
        return i.display_order <= 0 && (i.filter_only == 1 || i.condition[0] != '\0');
    };
    std::size_t displayed = 0;
    std::size_t filters = 0;
    for (const CvnDTColumnInfo& i : infos_) {
        if (i.display_order > 0) ++displayed;
        if (hidden_filter(i)) ++filters;
    }
    if (displayed == 0) return fail(CVNDT_NOT_ALLOWED, "There are no columns in a display list");
    std::vector<const CvnDTColumnInfo*> chosen;
    try {
        chosen.reserve(displayed + filters);
    } catch (const std::bad_alloc&) {
        // The display list's own failure, with its text, rather than the
        // unexpected failure of the function.
        return fail(CVNDT_NOT_ALLOWED, "Failed to allocate memory");
    }
    for (std::size_t p = 1; p <= displayed; ++p) {
        const CvnDTColumnInfo* found = nullptr;
        for (const CvnDTColumnInfo& i : infos_)
            if (i.display_order == static_cast<std::int32_t>(p)) {
                found = &i;
                break;
            }
        if (found == nullptr) return fail(CVNDT_NOT_ALLOWED, "Invalid display order");
        chosen.push_back(found);
    }
    for (const CvnDTColumnInfo& i : infos_)
        if (hidden_filter(i)) chosen.push_back(&i);
    std::vector<DescriptorBytes> list;
    list.reserve(chosen.size());
    for (const CvnDTColumnInfo* i : chosen) {
        if (i->index < 0 || static_cast<std::size_t>(i->index) >= descriptors_.size()) {
            list.push_back(DescriptorBytes{});
            continue;
        }
        const std::string condition(i->condition, strnlen(i->condition, sizeof i->condition));
        // Only a column that is not shown goes along for its filter alone: a
        // column shown again (re-added after the filter page set its flag)
        // is sent as displayed, never also as filter-only.
        const bool filter_only = i->display_order <= 0;
        list.push_back(
            with_choices(descriptors_[static_cast<std::size_t>(i->index)],
                         {i->display_order, i->sort_position, i->sort_direction, filter_only, condition}));
    }
    out = std::move(list);
    return Status();
}

Status ReportContext::get_data(Block& out) {
    out = Block{};
    if (!has(kReportExecuted)) return fail(CVNDT_NOT_ALLOWED, kNoReport);
    if (has(kFilterPending))
        return fail(CVNDT_NOT_ALLOWED, "Cannot perform the operation, process all filter data first.");
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= reports_.size())
        return fail(CVNDT_BAD_INDEX, kBadIndex);
    const bool first = !has(kDataPending);
    // Pending again only when this block brings rows: a failure, memory
    // running out included, ends the report's data.
    flags_ &= ~kDataPending;
    std::vector<DescriptorBytes> display;
    if (first) {
        if (Status s = compose_display_list(display); !s.ok()) return s;
    }
    // The block's memory is refilled in place, so a report read in many
    // blocks does not take it afresh for each one.
    cell_pointers_.clear();
    if (!session_
             ->report_data(reports_[static_cast<std::size_t>(selected_)].id, display, first, running_row_,
                           block_)
             .ok())
        return session_failure();
    if (block_.rows > 0 && block_.columns > 0 && !block_.cells.empty()) {
        cell_pointers_.reserve(block_.cells.size());
        for (CvnDTDataCell& c : block_.cells) cell_pointers_.push_back(&c);
        out = Block{cell_pointers_.data(), block_.rows, block_.columns};
        flags_ |= kDataPending;
    }
    return Status();
}

Status ReportContext::get_filter_data(const CvnDTColumnInfo* info, std::span<char* const>& out) {
    out = {};
    if (!has(kReportExecuted)) return fail(CVNDT_NOT_ALLOWED, kNoReport);
    if (has(kDataPending))
        return fail(CVNDT_NOT_ALLOWED, "Cannot perform the operation, process all report data first.");
    values_.clear();
    value_pointers_.clear();
    // Pending again only when values came: a failure, memory running out
    // included, ends the column's values.
    flags_ &= ~kFilterPending;
    if (info == nullptr || info->index < 0 || static_cast<std::size_t>(info->index) >= descriptors_.size())
        return fail(CVNDT_NOT_ALLOWED, "Invalid column");
    std::vector<std::string> values;
    if (!session_->filter_values(&descriptors_[static_cast<std::size_t>(info->index)], values).ok())
        return session_failure();
    values_ = std::move(values);
    for (std::string& v : values_) value_pointers_.push_back(v.data());
    if (!values_.empty()) flags_ |= kFilterPending;
    out = value_pointers_;
    return Status();
}

}  // namespace cvn::dtapi
