// The report context: creation from the settings, the connection texts of
// a link, the login information, the service login, close and destroy.
#include "report_context.hpp"

#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "connection_texts.hpp"
#include "cvn/w32/profile.hpp"

namespace cvn::dtapi {

namespace {

constexpr const char* kProfileFile = "win.ini";
constexpr const char* kSection = "DRILLSVC";

// Overwrites the characters before dropping them: clear() alone would leave a password readable in
// the string's buffer, and explicit_bzero() is a call the optimiser may not remove. Only the
// current size() bytes are overwritten, so a text has to be wiped before it is shortened or
// assigned over.
void wipe(std::string& s) noexcept {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

// A text into a record field of `width` bytes with its terminator.
void put_field(char* field, std::size_t width, std::string_view text) {
    // One byte is kept for the terminator, so a field of 31 bytes takes at most 30 bytes of text.
    const std::string_view cut = cut_text(text, width - 1);
    std::memcpy(field, cut.data(), cut.size());
    field[cut.size()] = '\0';
}

// The scan stops at `width`, so a field the caller filled to its last byte without a terminator is
// still read within its bounds.
std::string field_text(const char* field, std::size_t width) {
    return std::string(field, strnlen(field, width));
}

}  // namespace

std::string default_error_text(std::int32_t number) {
    // The fixed words take 45 characters and a 32-bit number at most 11, so the longest text fits
    // with its terminator.
    char text[80];
    std::snprintf(text, sizeof text, "Error Number = %d, No message string available.", number);
    return text;
}

ContextSettings read_context_settings() {
    ContextSettings s;
    s.service_name = std::string(
        cut_text(w32::get_profile_string(kProfileFile, kSection, "SERVERNAME", kDefaultServiceName), kNameMax));
    s.port = w32::get_profile_int(kProfileFile, kSection, "PORT", kDefaultPort);
    const char* dir = std::getenv("PEVRAPATH");
    // BRHOME counts only when PEVRAPATH is not set at all; a PEVRAPATH set to an empty text still
    // wins.
    if (dir == nullptr) dir = std::getenv("BRHOME");
    if (dir != nullptr) {
        std::string path = std::string(dir) + "\\bin\\corvane.mdb";
        // A path that is too long is dropped whole, since a cut one would name a different file.
        if (path.size() <= kMessageDbPathMax) s.message_db = std::move(path);
    }
    return s;
}

ReportContext::ReportContext(const ContextSettings& settings)
    : last_error_{0, default_error_text(0)}, session_(std::make_unique<ServiceSession>()) {
    // The transport is built on the session's user context, so the session must exist first; the
    // session in turn gets the transport's block at the end.
    transport_ = std::make_unique<Transport>(session_->user_context());
    session_->set_service_name(settings.service_name);
    port_ = settings.port;
    // The result is dropped: a transport that does not start does not keep the context from being
    // made.
    if (!settings.message_db.empty())
        (void)transport_->start(settings.message_db, session_->service_name(), settings.port);
    session_->set_block(transport_->block());
}

ReportContext::~ReportContext() {
    // close() resets the flags, so a context already closed by the caller is not closed a second
    // time here.
    if (has(kConnectionSet)) close();
    // The session logs out on the transport, which ends after it.
    session_.reset();
    transport_.reset();
}

// Leaves an empty text beside the number 0, whereas a new context starts with the default text for
// 0.
void ReportContext::clear_error() {
    last_error_.number = 0;
    last_error_.text.clear();
}

void ReportContext::record_error(std::int32_t number, std::string text) {
    last_error_.number = number;
    last_error_.text = text.empty() ? default_error_text(number) : std::move(text);
}

void ReportContext::set_connection(std::span<const std::string> members, std::string_view connection) {
    // Members add up over calls: 3 strings and then 2 more leave 5, until close() empties the
    // list. The texts below are replaced instead.
    members_.insert(members_.end(), members.begin(), members.end());
    wipe(connection_);
    connection_ = std::string(connection);
    wipe(service_text_);
    service_text_ = keyword_field(connection, kServerKeyword);
    prompt_ = prompt_flags(connection);
    std::string source = keyword_field(connection, kSourceKeyword);
    wipe(source_text_);
    // When the login is to be prompted for, the link's own password is dropped:
    // "DSN=a;UID=b;PWD=c" is kept as "DSN=a;UID=b;".
    source_text_ = (prompt_ & CVNDT_PROMPT_SOURCE_LOGIN) != 0 ? remove_entry(source, "PWD=") : source;
    wipe(source);
    flags_ |= kConnectionSet;
}

void ReportContext::get_info(CvnDTInfo& out) const {
    if (!has(kConnectionSet)) return;
    // Clearing the record also leaves the password field empty; nothing below fills it.
    std::memset(&out, 0, sizeof out);
    std::string host = entry_value(service_text_, "DSN=");
    if (host.empty()) host = service_text_;
    put_field(out.host, sizeof out.host, host);
    put_field(out.source, sizeof out.source, entry_value(source_text_, "DSN="));
    put_field(out.user, sizeof out.user, entry_value(source_text_, "UID="));
    out.prompt = prompt_;
}

void ReportContext::set_info(const CvnDTInfo& in) {
    if (!has(kConnectionSet)) return;
    if ((prompt_ & CVNDT_PROMPT_SERVICE_HOST) != 0) {
        wipe(service_text_);
        // The whole service text is replaced, so a UID or PWD entry the link gave for the service
        // goes with it.
        service_text_ = "DSN=" + field_text(in.host, sizeof in.host);
    }
    if ((prompt_ & CVNDT_PROMPT_SOURCE_LOGIN) != 0) {
        const std::string user = field_text(in.user, sizeof in.user);
        std::string text = source_text_;
        // An empty user keeps the UID entry already held. With "DSN=a;UID=b", user "c" and
        // password "d" the result is "DSN=a;;UID=c;PWD=d"; the empty entry has no name, so
        // look-ups pass over it.
        if (!user.empty()) {
            std::string without = remove_entry(text, "UID=");
            wipe(text);
            text = std::move(without);
            text += ";UID=" + user;
        }
        std::string without = remove_entry(text, "PWD=");
        // The old text is wiped before the move, which could otherwise release its buffer with the
        // password still in it.
        wipe(text);
        text = std::move(without);
        std::string password = field_text(in.password, sizeof in.password);
        text += ";PWD=" + password;
        wipe(password);
        wipe(source_text_);
        source_text_ = std::move(text);
    }
}

void ReportContext::service_login() {
    if (has(kConnected)) throw CDTIError(CVNDT_NOT_ALLOWED, "The report is open, cannot perform the operation.");
    if (service_text_.empty())
        throw CDTIError(CVNDT_EMPTY_SERVICE, "Talvorin Brevane name cannot be empty string.");
    std::string host = entry_value(service_text_, "DSN=");
    const std::string user = entry_value(service_text_, "UID=");
    std::string password = entry_value(service_text_, "PWD=");
    // A service text without entries, such as "alpha", is itself the host name.
    if (host.empty() && user.empty()) host = service_text_;
    // The password copy is wiped before the status is looked at, so it is gone on the failure path
    // too.
    const Status s = session_->login(host, port_, user, password);
    wipe(password);
    if (!s.ok()) {
        // A host that would add entries to the login text is not shown.
        const std::string shown = host.find(';') == std::string::npos ? host : std::string();
        throw CDTIError(CVNDT_LOGIN_FAILED, "Login to Talvorin Brevane Server(\"" + shown + "\") failed.");
    }
}

// Frees the entries and descriptors behind pointers handed to the caller, wipes the texts and logs
// out. The last-error record is left alone, so it can still be read afterwards. The logout result
// is dropped.
void ReportContext::close() {
    reports_.clear();
    descriptors_.clear();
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
