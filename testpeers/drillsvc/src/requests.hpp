// The service's side of the six drill-through requests: the checks every
// request passes, the sessions and their paging state, and the answer each
// request gets. Independent of sockets; the connection code sends what
// handle() answers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cvn/drillsvc/service.hpp"
#include "result.hpp"

namespace cvn::drillsvc {

// The answer to one request: status 0 and the items that follow the status
// item, or a refusal (status, text) with the reason the log keeps.
struct Answer {
    std::int32_t status = 0;
    std::string text;
    std::string refused;
    std::vector<testserver::Item> items;
};

// A refusal with the service's text for `status`.
Answer refusal(std::int32_t status, std::string reason);

class DrillState {
public:
    explicit DrillState(const ServiceOptions& options);

    // Answers one of the six requests (not the closing request). Not
    // thread-safe: the caller serialises.
    Answer handle(const testserver::Message& request);

private:
    // A result handed out in blocks: rows of `columns` texts.
    struct Paging {
        Rows rows;
        std::size_t next = 0;
    };
    struct Session {
        std::string user;
        std::optional<Paging> data;
        // Filter values by report id and column index.
        std::map<std::pair<std::uint32_t, std::size_t>, Paging> values;
    };

    Answer login(const testserver::Message& m);
    Answer logout(const testserver::Message& m);
    Answer list_reports(const testserver::Message& m);
    Answer report_columns(const testserver::Message& m);
    Answer report_data(const testserver::Message& m, Session& s);
    Answer filter_values(const testserver::Message& m, Session& s);
    // The next block of p (N, C, texts), or N = 0 when none is left (and
    // `done` set, so that the caller drops the state).
    static Answer next_block(Paging& p, std::size_t block, bool& done);
    const DrillReport* find_report(std::uint32_t id) const;
    std::uint32_t new_session_id();

    Catalogue catalogue_;
    std::size_t rows_per_block_;
    std::size_t values_per_block_;
    std::int32_t condition_status_;
    std::string condition_text_;
    std::uint32_t next_session_id_;
    std::map<std::uint32_t, Session> sessions_;
};

}  // namespace cvn::drillsvc
