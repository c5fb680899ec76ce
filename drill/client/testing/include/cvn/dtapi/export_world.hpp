// The drill-through client's exports against the drill-through test
// service in-process: a sandbox whose win.ini names the service's port, and
// a report context made on it through CvnDTAPIInit (ended at the world's
// end), with helpers for the steps most tests take.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cvn/drillsvc/service.hpp"
#include "cvn/test/support.hpp"
#include "cvndtapi.h"
#include "cvn/dtapi/drill_sample.hpp"

namespace cvn::dtapi::test {

// A link's connection text for the sample user, with the prompt flags.
inline std::string link_for(std::uint16_t prompt = 0) {
    return std::string("Sales->East\n@@SYSSERVER=DSN=127.0.0.1;UID=drill;PWD=") + kPassword +
           "\n@@SYSDTPROMPT=" + std::to_string(prompt) + "\n@@SYSSOURCE=DSN=Warehouse;UID=ann;PWD=src-pw";
}

// A sandbox whose win.ini names the service's port, and a context on it.
class ExportWorld {
public:
    explicit ExportWorld(drillsvc::ServiceOptions options = sample_options()) : service(std::move(options)) {
        std::string error;
        EXPECT_TRUE(service.start(error)) << error;
        std::filesystem::copy_file(CVN_MDB_FILE, sandbox.pevra() + "/bin/corvane.mdb");
        sandbox.dir().write("windows/win.ini",
                            "[DRILLSVC]\r\nPORT=" + std::to_string(service.port()) + "\r\n");
        EXPECT_EQ(CvnDTAPIInit(0, &h), 0);
    }
    ~ExportWorld() {
        if (h != nullptr) {
            EXPECT_EQ(CvnDTAPIExit(h), 0);
        }
        for (const std::string& t : seen) expect_no_secret(t);
    }
    std::string error() {
        char text[300];
        std::int32_t number = -1;
        EXPECT_EQ(CvnDTAPIGetError(h, &number, text, sizeof text), 0);
        seen.push_back(text);
        return std::to_string(number) + " " + text;
    }
    std::int32_t set(const std::vector<const char*>& members = {"Sales", "East"}, std::uint16_t prompt = 0) {
        return CvnDTAPISetConnection(h, members.data(), static_cast<std::int32_t>(members.size()),
                                     link_for(prompt).c_str());
    }
    void connected() {
        ASSERT_EQ(set(), 0);
        ASSERT_EQ(CvnDTAPIConnect(h), 0) << error();
    }
    void executed(std::int32_t index = 0) {
        connected();
        ASSERT_EQ(CvnDTAPIExecuteReport(h, index), 0) << error();
    }
    std::vector<CvnDTColumnInfo*> columns() {
        CvnDTColumnInfo** infos = nullptr;
        std::int32_t count = 0;
        EXPECT_EQ(CvnDTAPIGetColumns(h, &infos, &count), 0) << error();
        return std::vector<CvnDTColumnInfo*>(infos, infos + count);
    }
    struct Block {
        std::int32_t status = 0;
        std::vector<CvnDTDataCell> cells;
        std::int32_t rows = 0;
        std::int32_t columns = 0;
    };
    Block data() {
        CvnDTDataCell** cells = nullptr;
        Block b;
        b.status = CvnDTAPIGetData(h, &cells, &b.rows, &b.columns);
        for (std::int32_t i = 0; cells != nullptr && i < b.rows * b.columns; ++i)
            b.cells.push_back(*cells[i]);
        return b;
    }
    std::int32_t filter(const CvnDTColumnInfo* info, std::int32_t* count = nullptr) {
        char** values = nullptr;
        std::int32_t n = 0;
        const std::int32_t rc = CvnDTAPIGetFilterData(h, info, &values, &n);
        if (count != nullptr) *count = n;
        return rc;
    }
    // The descriptors of the n-th data request, as the service read them.
    std::vector<std::vector<std::uint8_t>> sent_descriptors(std::size_t n = 0) {
        const auto requests = service.requests(drillsvc::kReqReportData);
        std::vector<std::vector<std::uint8_t>> out;
        if (requests.size() <= n) return out;
        for (std::size_t i = 1; i < requests[n].items.size(); ++i) out.push_back(requests[n].items[i].bytes);
        return out;
    }

    cvn::test::Sandbox sandbox;
    drillsvc::Service service;
    CVNDT_HANDLE h = nullptr;
    std::vector<std::string> seen;
};

}  // namespace cvn::dtapi::test
