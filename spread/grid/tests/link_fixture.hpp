// The fixture of the cell link tests: the test server on the sample with a
// linked partition of Plan into Acme East, a connected grid, and objects
// attached to the cell (Jan, Revenue, Boston, Tools, Actual) through the
// client API.
#pragma once

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cvn/testserver/sample_data.hpp"
#include "cvnapi_annex.h"
#include "grid_fixture.hpp"

namespace cvn::grid::test {

inline const Rows kLayout = {
    {"", "Revenue", "Tools", "Actual"}, {"", "Jan", "Qtr2", ""}, {"Boston", "", "", ""}};
inline constexpr CslRange kDataCell{2, 1, 1, 1};
// A cell of the layout with no object and outside the partition: May of
// the same members.
inline const Rows kOtherLayout = {
    {"", "Revenue", "Tools", "Actual"}, {"", "May", "Qtr2", ""}, {"Boston", "", "", ""}};
inline const std::vector<std::string> kCellMembers = {"Jan", "Revenue", "Boston", "Tools", "Actual"};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample, a user for the linked region, and the linked partition of
// linked.txt with its target on the loopback address.
inline std::string linked_data() {
    std::string linked = read_file(CVN_LINKED_DATA);
    const std::string host = " localhost ";
    if (const auto at = linked.find(host); at != std::string::npos)
        linked.replace(at, host.size(), " 127.0.0.1 ");
    return read_file(cvn::testserver::sample_data_path()) + "\n" +
           "user easter access=3 password-env=CVNTS_EASTER_UNSET password-default=East-link-5\n" + linked;
}

struct Listed {
    std::uint32_t number;
    std::uint16_t kind;
    std::string description;
    std::vector<std::string> members;
};

class LinkTest : public ServerGridTest {
public:
    void SetUp() override {
        GridTest::SetUp();
        GridEnvironment::sandbox().dir().write("grid_linked.txt", linked_data());
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", kAdminPassword}};
        opts.data_file = GridEnvironment::sandbox().dir().file("grid_linked.txt");
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, GridEnvironment::sandbox()));
        inst_ = start(messages_);
        grid_ = connected_grid(inst_);
    }

    std::int32_t send(const Rows& rows, CVNG_HGRID g = nullptr) {
        CslRange range{};
        CslCellTable t = make_table(rows, &range);
        const std::int32_t rc = CvnGSendRows(g != nullptr ? g : grid_, &range, t);
        free_table(t, range);
        return rc;
    }
    // A drill or link on the data cell of the layout, performed.
    void drill(const Rows& layout = kLayout) {
        ASSERT_EQ(CvnGBeginDrillOrLink(grid_, 1, &kDataCell, 0), 0);
        ASSERT_EQ(send(layout), 0);
        ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    }
    // The results of the drill performed, copied and freed.
    std::vector<Listed> results() {
        std::uint8_t reserved = 9;
        std::uint32_t count = 99;
        CvnGCellLinkResult* entries = nullptr;
        std::int16_t has_links = 0;
        EXPECT_EQ(CvnGGetCellLinkResults(grid_, &reserved, &count, &entries, nullptr, &has_links), 0);
        EXPECT_EQ(reserved, 0);
        EXPECT_EQ(has_links, 1);
        std::vector<Listed> out;
        for (std::uint32_t i = 0; i < count && entries != nullptr; ++i) {
            Listed l{entries[i].number, entries[i].kind, entries[i].description, {}};
            for (std::uint32_t k = 0; k < entries[i].member_count; ++k)
                l.members.emplace_back(entries[i].members[k]);
            out.push_back(l);
        }
        if (count == 0) {
            EXPECT_EQ(entries, nullptr);
        }
        EXPECT_EQ(CvnGFreeCellLinkResults(grid_, entries), 0);
        return out;
    }
    CVN_HCTX context() {
        CVN_HCTX ctx = 0;
        EXPECT_EQ(CvnGGetAPIContext(grid_, &ctx), 0);
        return ctx;
    }
    // An object attached to the data cell through the client API.
    void attach(std::uint16_t kind, const std::string& text, const std::string& description = "") {
        char names[5][CVN_ANX_MEMBER_LEN] = {};
        for (std::size_t i = 0; i < kCellMembers.size(); ++i)
            std::strncpy(names[i], kCellMembers[i].c_str(), CVN_ANX_MEMBER_LEN - 1);
        CvnAnxDescriptor d{};
        d.kind = kind;
        if (kind == CVN_ANX_NOTE) {
            std::strncpy(d.text.note, text.c_str(), sizeof d.text.note - 1);
        } else {
            std::strncpy(d.text.parts.text, text.c_str(), sizeof d.text.parts.text - 1);
            std::strncpy(d.text.parts.description, description.c_str(), sizeof d.text.parts.description - 1);
        }
        ASSERT_EQ(CvnANXAddObject(context(), 5, names,
                                  kind == CVN_ANX_FILE ? CVN_ANX_STORE_FILE : CVN_ANX_STORE_TEXT, &d),
                  0);
    }
    // A drill-through report object (annex kind 1100) at the data cell.
    void attach_report(const std::string& connection) {
        cvn::testserver::AnnexedObject a;
        a.app = "Acme";
        a.db = "Plan";
        a.members = kCellMembers;
        a.kind = 1100;
        a.storage_flags = 1;
        auto m = server_->model();
        a.number = m->next_annex_number++;
        a.object_part = static_cast<std::uint32_t>(a.number);
        a.text = connection;
        m->annexes.push_back(a);
    }
    // Two notes, a file, a URL and a report at the cell; the partition
    // comes with the data.
    void attach_all(const std::string& report = "dsn=sales;prompt=0") {
        const std::string path = GridEnvironment::sandbox().dir().file("attached.txt");
        GridEnvironment::sandbox().dir().write("attached.txt", "file body\n");
        attach(CVN_ANX_NOTE, "first note");
        attach(CVN_ANX_NOTE, "second note");
        attach(CVN_ANX_FILE, path, "the file");
        attach(CVN_ANX_URL, "http://example.invalid/a", "the URL");
        attach_report(report);
    }
    std::vector<cvn::testserver::AnnexedObject> store() {
        auto m = server_->model();
        return m->annexes;
    }
    bool has_link_table() {
        CvnGAnnexedObject d{};
        return CvnGGetLRODesc(grid_, 1, &d) != CVNG_BAD_STATE;
    }

    MessageRecorder messages_;
    CVNG_HINSTANCE inst_ = nullptr;
    CVNG_HGRID grid_ = nullptr;
};

}  // namespace cvn::grid::test
