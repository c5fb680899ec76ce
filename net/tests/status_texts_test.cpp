// Every status number a library or the test server can give a user has a
// text in the corvane.mdb that the build makes: the numbers are read from
// each library's and the test server's own headers (every constant of the
// form NAME = 1nnnnnn), so a status added to a header without a text fails
// here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cvn/message_db.hpp"

using cvn::net::MessageDb;

namespace {

// The headers that declare statuses, relative to the source tree: the
// public status headers of the libraries, the internal headers that name
// a status of their own, and the test server's message numbers.
constexpr const char* kStatusHeaders[] = {
    "platform/sys/include/cvnsys_base.h",
    "platform/util/include/cvnutil_base.h",
    "platform/util/include/cvnutil_wrap.h",
    "platform/util/include/cvnutil_xcpt.h",
    "net/include/cvnnet_status.h",
    "api/include/cvnapi_base.h",
    "api/include/cvnapi_partition.h",
    "api/src/load/load_rules.hpp",
    "outline/shared/include/cvnoutshr.h",
    "dataload/include/cvnshare.h",
    "drill/client/include/cvndtapi.h",
    "spread/csl/src/messages/messages.hpp",
    "spread/grid/include/cvngrid.h",
    "spread/wizard/src/routes/query_location.hpp",
    "utils/anx/src/objects/link_items.hpp",
    "testpeers/server/include/cvn/testserver/messages.hpp",
    "testpeers/server/include/cvn/testserver/grid_engine.hpp",
};

// name -> number of every "NAME = 1nnnnnn" of a header.
std::map<std::string, std::uint32_t> statuses_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    static const std::regex kConstant(R"(\b([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(1[0-9]{6})\b)");
    std::map<std::string, std::uint32_t> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kConstant); it != std::sregex_iterator();
         ++it) {
        const std::uint32_t number = static_cast<std::uint32_t>(std::stoul((*it)[2].str()));
        if (number == cvn::net::kMessageBase) continue;  // the numbering's base, no status
        found.emplace((*it)[1].str(), number);
    }
    return found;
}

TEST(StatusTexts, EveryStatusOfEveryHeaderHasATextInTheMessageDatabase) {
    std::unique_ptr<MessageDb> db;
    ASSERT_TRUE(MessageDb::open(CVN_MDB_FILE, 1, db).ok());
    std::size_t total = 0;
    for (const char* header : kStatusHeaders) {
        const std::string path = std::string(CVN_SOURCE_DIR) + "/" + header;
        SCOPED_TRACE(path);
        const auto statuses = statuses_of(path);
        EXPECT_FALSE(statuses.empty()) << "no status read from the header";
        for (const auto& [name, number] : statuses) {
            std::string text;
            cvn::Status status;
            EXPECT_EQ(db->lookup(number, text, status), MessageDb::Found::Text) << name << " = " << number;
            EXPECT_FALSE(text.empty()) << name << " = " << number;
        }
        total += statuses.size();
    }
    // The test server alone sends 26 numbers of its own header.
    EXPECT_EQ(
        statuses_of(std::string(CVN_SOURCE_DIR) + "/testpeers/server/include/cvn/testserver/messages.hpp")
            .size(),
        26u);
    EXPECT_GT(total, 26u);
}

// The texts that named one limit or no name for statuses with several uses
// say what each use needs: the name's own limit, and what an empty service
// name means.
TEST(StatusTexts, TextsOfSharedStatusesAreTrueForEveryUse) {
    std::unique_ptr<MessageDb> db;
    ASSERT_TRUE(MessageDb::open(CVN_MDB_FILE, 1, db).ok());
    struct Case {
        std::uint32_t number;
        std::vector<const char*> contains;
    };
    const Case cases[] = {
        {1030009, {"[%s]", "8 bytes for an application or database name", "120 for a file name"}},
        {1042015, {"[%s]", "no active application"}},
        {1042006, {"[%s]", "port"}},
        {1042003, {"resolving host [%s]"}},
        {1051030, {"Application [%s]"}},
        {1051031, {"Database [%s:%s]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::string text;
        cvn::Status status;
        ASSERT_EQ(db->lookup(c.number, text, status), MessageDb::Found::Text);
        for (const char* part : c.contains)
            EXPECT_NE(text.find(part), std::string::npos) << text << " / " << part;
    }
}

}  // namespace
