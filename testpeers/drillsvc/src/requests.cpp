// Checks and answers of the six drill-through requests.
#include "requests.hpp"

#include <algorithm>

#include "cvn/testserver/model.hpp"

namespace cvn::drillsvc {

using testserver::Item;
using testserver::Message;

namespace {

// Marks the last text of a report list request as data-source text instead of a member name.
constexpr std::string_view kSourceKeyword = "@@SYSSOURCE=";

// What a request's items must be.
struct Shape {
    std::uint16_t code;
    std::size_t min_items;
    std::size_t max_items;
    std::uint16_t type;        // every item's type
    std::size_t record_bytes;  // type 50: every item's length
};

// handle() looks up the request code here before anything else, so a new request needs both a row
// here and a case in its switch; without the case it would land in filter_values. Logout takes no
// items, so its type is never compared.
constexpr Shape kShapes[] = {
    {kReqLogin, 1, 1, testserver::kString10, 0},
    {kReqLogout, 0, 0, 0, 0},
    {kReqListReports, 1, 0xFFFF, testserver::kString10, 0},
    {kReqReportColumns, 1, 1, testserver::kRecord50, kReportEntryBytes},
    {kReqReportData, 0, 0xFFFF, testserver::kRecord50, kDescriptorBytes},
    {kReqFilterValues, 1, 1, testserver::kRecord50, kDescriptorBytes},
};

// Checks the items against the request's shape; the reason when they do
// not fit, else "".
std::string shape_fault(const Shape& shape, const Message& m) {
    // The open-ended marker is no real count, so it is ruled out before the announced number is
    // compared with the items held.
    if (m.items_expected == testserver::kOpenEnded) return "open-ended item count";
    if (m.items_expected != m.items.size())
        return "header announces " + std::to_string(m.items_expected) + " items, request holds " +
               std::to_string(m.items.size());
    if (m.items.size() < shape.min_items || m.items.size() > shape.max_items)
        return std::to_string(m.items.size()) + " items where the request takes " +
               (shape.min_items == shape.max_items ? std::to_string(shape.min_items)
                                                   : "at least " + std::to_string(shape.min_items));
    for (std::size_t i = 0; i < m.items.size(); ++i) {
        const Item& it = m.items[i];
        if (it.type != shape.type)
            return "item " + std::to_string(i) + " is of type " + std::to_string(it.type) + ", not " +
                   std::to_string(shape.type);
        // The test for empty data comes first because back() on an empty container is undefined.
        if (shape.type == testserver::kString10 && (it.data.empty() || it.data.back() != 0))
            return "text item " + std::to_string(i) + " is not NUL-terminated";
        // The handlers count on this length: report_data reads the head and compares descriptor
        // prefixes without bounds checks of its own.
        if (shape.type == testserver::kRecord50 && it.data.size() != shape.record_bytes)
            return "record item " + std::to_string(i) + " is " + std::to_string(it.data.size()) +
                   " bytes, not " + std::to_string(shape.record_bytes);
    }
    return {};
}

// "DSN=host;UID=user;PWD=password" in this order; the password runs to the
// end of the text (it may hold ";").
bool parse_login_text(std::string_view s, std::string& host, std::string& user, std::string& password) {
    // "DSN=localhost;UID=drill;PWD=a;b" gives the password "a;b", while a host or user ends at its
    // first semicolon. The keywords must be in capitals. On failure the outputs may already be
    // partly filled, so the caller must not use them.
    if (!s.starts_with("DSN=")) return false;
    s.remove_prefix(4);
    std::size_t semi = s.find(';');
    if (semi == std::string_view::npos) return false;
    host.assign(s.substr(0, semi));
    s.remove_prefix(semi + 1);
    if (!s.starts_with("UID=")) return false;
    s.remove_prefix(4);
    semi = s.find(';');
    if (semi == std::string_view::npos) return false;
    user.assign(s.substr(0, semi));
    s.remove_prefix(semi + 1);
    if (!s.starts_with("PWD=")) return false;
    password.assign(s.substr(4));
    return true;
}

Item int_item(std::int32_t v) {
    return testserver::make_u32(testserver::kLong5, static_cast<std::uint32_t>(v));
}

Item record_item(const Bytes& bytes) {
    return testserver::make_item(testserver::kRecord50, bytes);
}

}  // namespace

// The text holds just the general wording of the status; the detailed reason is kept apart in
// `refused`.
Answer refusal(std::int32_t status, std::string reason) {
    Answer a;
    a.status = status;
    a.text = status_text(status);
    a.refused = std::move(reason);
    return a;
}

// Block sizes are raised to at least 1: with 0, next_block would announce the end of a result
// whose rows were still unread.
DrillState::DrillState(const ServiceOptions& options)
    : catalogue_(options.catalogue ? *options.catalogue : sample_catalogue(options.sample_password)),
      rows_per_block_(std::max<std::size_t>(options.rows_per_block, 1)),
      values_per_block_(std::max<std::size_t>(options.values_per_block, 1)),
      condition_status_(options.condition_status),
      condition_text_(options.condition_text),
      next_session_id_(options.first_session_id) {}

// The checks run from code to shape to session, so a malformed request is answered as malformed
// even when its key names no session. The handlers rely on all three having passed.
Answer DrillState::handle(const Message& m) {
    const auto shape = std::find_if(std::begin(kShapes), std::end(kShapes),
                                    [&](const Shape& s) { return s.code == m.request_code; });
    if (shape == std::end(kShapes))
        return refusal(kDsUnknownRequest,
                       "request code " + std::to_string(m.request_code) + " is not served");
    if (std::string why = shape_fault(*shape, m); !why.empty()) return refusal(kDsMalformedRequest, why);

    if (m.request_code == kReqLogin) {
        // A login has to carry the no-session key, so a client cannot log in again under a session
        // it already holds.
        if (m.login_key != kNoSession) return refusal(kDsInvalidSession, "login with a session's key");
        return login(m);
    }
    const auto session = sessions_.find(m.login_key);
    if (session == sessions_.end())
        return refusal(kDsInvalidSession, "login key " + std::to_string(m.login_key) + " names no session");
    switch (m.request_code) {
        case kReqLogout:
            return logout(m);
        case kReqListReports:
            return list_reports(m);
        case kReqReportColumns:
            return report_columns(m);
        case kReqReportData:
            return report_data(m, session->second);
        // Only the filter values request can arrive here: codes outside kShapes were refused
        // above, and login has returned.
        default:
            return filter_values(m, session->second);
    }
}

std::uint32_t DrillState::new_session_id() {
    // 0 and 0xFFFFFFFF are never ids: the closing request and a login use them.
    while (next_session_id_ == 0 || next_session_id_ == kNoSession || sessions_.contains(next_session_id_))
        ++next_session_id_;
    // The counter wraps around: after 0xFFFFFFFE it stands at 0xFFFFFFFF, and the next call skips
    // that and 0 and goes on from 1, passing over ids still in use.
    return next_session_id_++;
}

Answer DrillState::login(const Message& m) {
    std::string host, user, password;
    if (!parse_login_text(m.items[0].str(), host, user, password))
        return refusal(kDsBadConnectionText, "login text is not DSN=...;UID=...;PWD=...");
    if (std::none_of(catalogue_.hosts.begin(), catalogue_.hosts.end(),
                     [&](const std::string& h) { return testserver::same_name(h, host); }))
        return refusal(kDsUnknownHost, "unknown host \"" + host + "\"");
    const auto u = std::find_if(catalogue_.users.begin(), catalogue_.users.end(),
                                [&](const DrillUser& d) { return testserver::same_name(d.name, user); });
    // One answer for an unknown user and a wrong password; the log says which.
    if (u == catalogue_.users.end()) return refusal(kDsLoginRefused, "unknown user \"" + user + "\"");
    if (u->password != password) return refusal(kDsLoginRefused, "wrong password for \"" + user + "\"");
    const std::uint32_t id = new_session_id();
    // Creates the session, and only once every check has passed, so a refused login leaves no
    // trace. The name kept is the catalogue's spelling, not the client's.
    sessions_[id].user = u->name;
    Answer a;
    a.items.push_back(testserver::make_u32(testserver::kLoginKey11, id));
    return a;
}

Answer DrillState::logout(const Message& m) {
    // Results still being paged belong to the session and go with it.
    sessions_.erase(m.login_key);
    return {};
}

Answer DrillState::list_reports(const Message& m) {
    std::vector<std::string> members;
    // The first item is not a member name, so collection starts at the second.
    for (std::size_t i = 1; i < m.items.size(); ++i) members.push_back(m.items[i].str());
    // Only the last text is tested; the keyword in an earlier one would count as a member name.
    // The text is removed so that it takes no part in matching reports.
    if (!members.empty() && std::string_view(members.back()).starts_with(kSourceKeyword)) {
        if (!members.back().ends_with('\n'))
            return refusal(kDsBadConnectionText, "data-source text does not end with a line feed");
        members.pop_back();
    }
    Answer a;
    for (const DrillReport& r : catalogue_.reports) {
        // Every required member must be among those sent, compared exactly; further members do no
        // harm. A report that requires none passes, since all_of is true for an empty range.
        const bool applies = std::all_of(
            r.required_members.begin(), r.required_members.end(),
            [&](const auto& req) { return std::find(members.begin(), members.end(), req) != members.end(); });
        if (applies) a.items.push_back(record_item(encode_entry(r.entry)));
    }
    return a;
}

// The pointer refers into catalogue_, so it holds as long as the reports there are not changed. An
// unknown id gives nullptr.
const DrillReport* DrillState::find_report(std::uint32_t id) const {
    for (const DrillReport& r : catalogue_.reports)
        if (r.entry.id == id) return &r;
    return nullptr;
}

Answer DrillState::report_columns(const Message& m) {
    const Bytes& sent = m.items[0].data;
    ReportEntry e;
    const DrillReport* r = decode_entry(sent, e) ? find_report(e.id) : nullptr;
    // Decoding serves only to get the id. The stored entry is then encoded again and compared byte
    // for byte, so a changed name, opaque value or padding byte is refused as well.
    if (r == nullptr || encode_entry(r->entry) != sent)
        return refusal(kDsUnknownReport, "report entry is not one the service sent");
    Answer a;
    for (const ColumnDescriptor& d : r->columns) a.items.push_back(record_item(encode_descriptor(d)));
    return a;
}

// Sends up to `block` rows from p.next and moves it on. For 30 rows of 6 columns in blocks of 20,
// the answers begin 121, 6 and then 61, 6, and a third holds just 0. `done` is set only by that
// closing answer, so the caller must keep the paging after the last rows have gone out.
Answer DrillState::next_block(Paging& p, std::size_t block, bool& done) {
    Answer a;
    const std::size_t rows = std::min(block, p.rows.rows.size() - p.next);
    done = rows == 0;
    if (done) {
        a.items.push_back(int_item(0));  // N = 0: the result has ended
        return a;
    }
    const std::size_t c = p.rows.columns;
    // The count covers the column number that follows as well as the texts, hence the 1 added.
    a.items.push_back(int_item(static_cast<std::int32_t>(rows * c + 1)));
    a.items.push_back(int_item(static_cast<std::int32_t>(c)));
    for (std::size_t r = p.next; r < p.next + rows; ++r)
        for (const std::string& text : p.rows.rows[r]) a.items.push_back(testserver::make_string(text));
    p.next += rows;
    return a;
}

// A request with items starts a result and one without items fetches its next block. Once the
// closing 0 has been sent the result is dropped, and a further empty request is refused.
Answer DrillState::report_data(const Message& m, Session& s) {
    bool done = false;
    if (m.items.empty()) {
        if (!s.data) return refusal(kDsNoDataPending, "a later data request without a first one");
        Answer a = next_block(*s.data, rows_per_block_, done);
        if (done) s.data.reset();
        return a;
    }
    // Data request head: the report id at offset 0, every other byte zero.
    const Bytes& head = m.items[0].data;
    if (std::any_of(head.begin() + 4, head.end(), [](std::uint8_t b) { return b != 0; }))
        return refusal(kDsMalformedRequest, "data request head holds more than a report id");
    const std::uint32_t id = cvn::ByteReader(head).u32();
    const DrillReport* r = find_report(id);
    if (r == nullptr) return refusal(kDsUnknownReport, "data request for report " + std::to_string(id));

    // Encoded in column order, so a position in `sent` is also the index of the column in the
    // report.
    std::vector<Bytes> sent;
    for (const ColumnDescriptor& d : r->columns) sent.push_back(encode_descriptor(d));
    std::vector<ListedColumn> list;
    for (std::size_t i = 1; i < m.items.size(); ++i) {
        const Bytes& d = m.items[i].data;
        const auto same = std::find_if(sent.begin(), sent.end(), [&](const Bytes& b) {
            // Only the part a client may not change is compared: opaque values, both names and
            // kind, 12 + 81 + 81 + 10 = 184 bytes. Display order, sorting and condition lie behind
            // it and may differ.
            return std::equal(b.begin(), b.begin() + kDescriptorFixedBytes, d.begin());
        });
        if (same == sent.end())
            return refusal(kDsUnknownColumn, "descriptor " + std::to_string(i) +
                                                 " differs below offset 184 from every one sent");
        ListedColumn l;
        l.column = static_cast<std::size_t>(same - sent.begin());
        // Length and leading fields already match a descriptor of the report, so only a condition
        // without a NUL can fail here.
        if (!decode_descriptor(d, l.sent))
            return refusal(kDsMalformedRequest,
                           "descriptor " + std::to_string(i) + " has an unterminated condition");
        list.push_back(std::move(l));
    }
    // This also refuses a request that holds nothing but the head, since none_of is true for an
    // empty list.
    if (std::none_of(list.begin(), list.end(),
                     [](const ListedColumn& l) { return l.sent.display_order > 0; }))
        return refusal(kDsNoDisplayColumn, "no descriptor with a display order above 0");

    Paging p;
    std::string why;
    // A condition that cannot be applied is answered with the status and text from the service
    // options in place of the standard wording.
    if (!select_rows(*r, list, p.rows, why)) {
        Answer a = refusal(condition_status_, why);
        a.text = condition_text_;
        return a;
    }
    // Replaces any result still being paged. Every refusal above returns before this, so a failed
    // request leaves the earlier result to be continued.
    s.data = std::move(p);
    Answer a = next_block(*s.data, rows_per_block_, done);
    // An empty result ends with its first answer, so nothing stays pending.
    if (done) s.data.reset();
    return a;
}

Answer DrillState::filter_values(const Message& m, Session& s) {
    const Bytes& d = m.items[0].data;
    for (const DrillReport& r : catalogue_.reports) {
        for (std::size_t c = 0; c < r.columns.size(); ++c) {
            // The whole descriptor must match here, unlike in report_data: one with an edited sort
            // or condition is refused.
            if (encode_descriptor(r.columns[c]) != d) continue;
            // Each column of each report pages on its own within a session, so requests for
            // different columns may be interleaved.
            const auto key = std::make_pair(r.entry.id, c);
            auto it = s.values.find(key);
            // The distinct values are gathered on the first request and kept, so repeating the
            // same request yields the next block. After the closing 0 the entry is erased, and
            // another request starts from the beginning.
            if (it == s.values.end()) it = s.values.emplace(key, Paging{distinct_values(r, c), 0}).first;
            bool done = false;
            Answer a = next_block(it->second, values_per_block_, done);
            if (done) s.values.erase(it);
            return a;
        }
    }
    return refusal(kDsUnknownColumn, "descriptor is not one the service sent");
}

}  // namespace cvn::drillsvc
