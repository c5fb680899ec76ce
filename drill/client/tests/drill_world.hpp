// The drill-through client's tests against the drill-through test service
// in-process: the service with the sample catalogue (or the test's), a
// transport of the client's own on its port, and the service session on
// it. Every failure text the tests see is collected, and the world checks
// at its end that none holds a password or a connection text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cvn/drillsvc/service.hpp"
#include "cvn/dtapi/drill_sample.hpp"
#include "service_session.hpp"
#include "transport.hpp"

namespace cvn::dtapi::test {

class DrillWorld {
public:
    explicit DrillWorld(drillsvc::ServiceOptions options = sample_options()) : service(std::move(options)) {
        std::string error;
        EXPECT_TRUE(service.start(error)) << error;
        session = std::make_unique<ServiceSession>();
        transport = std::make_unique<Transport>(session->user_context());
        EXPECT_TRUE(transport->start(CVN_MDB_FILE, kDefaultServiceName, service.port()).ok());
        session->set_block(transport->block());
    }
    ~DrillWorld() {
        // The session logs out on the transport, which ends after it.
        session.reset();
        transport.reset();
        for (const std::string& t : seen) expect_no_secret(t);
    }
    DrillWorld(const DrillWorld&) = delete;
    DrillWorld& operator=(const DrillWorld&) = delete;

    // A call's status, with the failure text kept for the secret check.
    Status note(Status s) {
        seen.push_back(session->failure().text);
        return s;
    }
    Status login(const std::string& user = kUser, const std::string& password = kPassword,
                 const std::string& host = kHost) {
        return note(session->login(host, service.port(), user, password));
    }
    std::vector<WireEntry> reports(const std::vector<std::string>& members = {"Sales", "East"}) {
        std::vector<WireEntry> out;
        EXPECT_TRUE(note(session->list_reports("@@SYSSERVER=DSN=127.0.0.1", members, nullptr, out)).ok());
        return out;
    }
    std::vector<DescriptorBytes> columns(const WireEntry& entry) {
        std::vector<DescriptorBytes> out;
        EXPECT_TRUE(note(session->report_columns(entry, out)).ok());
        return out;
    }
    // Logged in, with the first report's descriptors, each displayed in its
    // position when `shown` is 0, else only the first `shown`.
    std::vector<DescriptorBytes> ready(std::size_t shown = 0) {
        EXPECT_TRUE(login().ok());
        const std::vector<WireEntry> list = reports();
        if (list.empty()) return {};
        first = list[0];
        std::vector<DescriptorBytes> all = columns(first);
        std::vector<DescriptorBytes> display;
        for (std::size_t i = 0; i < all.size() && (shown == 0 || i < shown); ++i)
            display.push_back(with_choices(all[i], {static_cast<std::int32_t>(i + 1), 0, 1, false, ""}));
        return display;
    }
    Status data(std::span<const DescriptorBytes> display, bool first_call, DataBlock& out) {
        return note(session->report_data(first.id, display, first_call, running_row, out));
    }

    drillsvc::Service service;
    std::unique_ptr<ServiceSession> session;
    std::unique_ptr<Transport> transport;
    std::vector<std::string> seen;
    WireEntry first;
    std::int32_t running_row = 0;
};

}  // namespace cvn::dtapi::test
