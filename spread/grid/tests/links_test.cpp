// Cell links and annexed cell objects against the test server: the sample
// with a linked partition of Plan into Acme East, and objects attached to
// the cell (Jan, Revenue, Boston, Tools, Actual) through the client API.
#include "link_fixture.hpp"

namespace cvn::grid::test {
namespace {

TEST_F(LinkTest, DrillListsTheCellsLinksInOrder) {
    attach_all();
    drill();
    const std::vector<Listed> links = results();
    ASSERT_EQ(links.size(), 6u);
    const std::uint16_t kinds[] = {1, 2, 2, 3, 4, 5};
    const char* descriptions[] = {"127.0.0.1", "Popis buňky", "Popis buňky", "the file", "the URL", ""};
    for (std::size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(links[i].number, i + 1);
        EXPECT_EQ(links[i].kind, kinds[i]);
        EXPECT_EQ(links[i].description, descriptions[i]);
        if (kinds[i] != 5) {
            EXPECT_EQ(links[i].members, kCellMembers);
        } else {
            EXPECT_TRUE(links[i].members.empty());
        }
    }
    // Once given, the results are not given again.
    std::uint8_t reserved = 0;
    std::uint32_t count = 0;
    CvnGCellLinkResult* entries = nullptr;
    std::int16_t has_links = 0;
    messages_.messages.clear();
    EXPECT_EQ(CvnGGetCellLinkResults(grid_, &reserved, &count, &entries, nullptr, &has_links),
              CVNG_BAD_STATE);
    EXPECT_EQ(messages_.of(CVNG_BAD_STATE).size(), 1u);
}

TEST_F(LinkTest, ResultsOnlyOfAPerformedDrill) {
    std::uint8_t reserved = 0;
    std::uint32_t count = 0;
    CvnGCellLinkResult* entries = nullptr;
    std::int16_t has_links = 0;
    // Before the perform: text 3011.
    ASSERT_EQ(CvnGBeginDrillOrLink(grid_, 1, &kDataCell, 0), 0);
    messages_.messages.clear();
    EXPECT_EQ(CvnGGetCellLinkResults(grid_, &reserved, &count, &entries, nullptr, &has_links),
              CVNG_BAD_STATE);
    ASSERT_EQ(messages_.of(CVNG_BAD_STATE).size(), 1u);
    const std::string before = messages_.messages[0].text;
    // After another kind: text 3027.
    ASSERT_EQ(CvnGBeginRetrieve(grid_, 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    messages_.messages.clear();
    EXPECT_EQ(CvnGGetCellLinkResults(grid_, &reserved, &count, &entries, nullptr, &has_links),
              CVNG_BAD_STATE);
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_NE(messages_.messages[0].text, before);
    EXPECT_EQ(entries, nullptr);
    // A cell without links: count 0 and no array.
    drill(kOtherLayout);
    EXPECT_TRUE(results().empty());
    EXPECT_FALSE(has_link_table());
    // Flags other than 0 and 1 are refused.
    EXPECT_EQ(CvnGBeginDrillOrLink(grid_, 1, &kDataCell, 2), CVNG_BAD_FLAGS);
}

TEST_F(LinkTest, ResultsFreedByTheCountTheyWereGivenWith) {
    attach_all();
    drill();
    const long before = cvn::sheet::testing::live_blocks();
    std::uint8_t reserved = 0;
    std::uint32_t first_count = 0;
    CvnGCellLinkResult* first = nullptr;
    std::int16_t has_links = 0;
    ASSERT_EQ(CvnGGetCellLinkResults(grid_, &reserved, &first_count, &first, nullptr, &has_links), 0);
    ASSERT_EQ(first_count, 6u);
    // A second drill with another count before the first array is freed.
    drill(kOtherLayout);
    EXPECT_TRUE(results().empty());
    EXPECT_EQ(CvnGFreeCellLinkResults(grid_, first), 0);
    // A second free of the same array, or an array never handed out, is
    // left alone.
    EXPECT_EQ(CvnGFreeCellLinkResults(grid_, first), 0);
    CvnGCellLinkResult foreign[1] = {};
    EXPECT_EQ(CvnGFreeCellLinkResults(grid_, foreign), 0);
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);
    EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
}

TEST_F(LinkTest, FailedAllocationWhileGivingResultsFreesEverything) {
    attach_all();
    drill();
    const long before = cvn::sheet::testing::live_blocks();
    // The array, the name lists and their names: each allocation in turn.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        std::uint8_t reserved = 0;
        std::uint32_t count = 0;
        CvnGCellLinkResult* entries = nullptr;
        std::int16_t has_links = 0;
        cvn::sheet::testing::fail_allocation_after(n);
        const std::int32_t rc =
            CvnGGetCellLinkResults(grid_, &reserved, &count, &entries, nullptr, &has_links);
        cvn::sheet::testing::fail_allocation_after(0);
        if (rc == 0) {
            EXPECT_GT(n, 5 * 4);
            EXPECT_EQ(CvnGFreeCellLinkResults(grid_, entries), 0);
            break;
        }
        ASSERT_EQ(rc, CSL_NO_MEMORY);
        EXPECT_EQ(entries, nullptr);
        EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
        // The results are over (state 7): asked again, out of order.
        EXPECT_EQ(CvnGGetCellLinkResults(grid_, &reserved, &count, &entries, nullptr, &has_links),
                  CVNG_BAD_STATE);
        drill();
    }
    EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
}

TEST_F(LinkTest, DescriptionsOfEachKind) {
    CvnGAnnexedObject d{};
    CvnGPartitionDesc p{};
    EXPECT_EQ(CvnGGetLRODesc(grid_, 1, &d), CVNG_BAD_STATE);  // no link table
    EXPECT_EQ(CvnGGetLinkedPartitionDesc(grid_, 1, &p), CVNG_BAD_STATE);
    attach_all();
    drill();
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);
    for (std::uint32_t bad : {0u, 7u}) {
        EXPECT_EQ(CvnGGetLRODesc(grid_, bad, &d), CVNG_BAD_LINK_NUMBER);
        EXPECT_EQ(CvnGGetLinkedPartitionDesc(grid_, bad, &p), CVNG_BAD_LINK_NUMBER);
    }
    // The partition: only its kind in the object description; its texts
    // but the first, at 0, 31, 40, 49 and 80.
    std::memset(&d, 0x55, sizeof d);
    ASSERT_EQ(CvnGGetLRODesc(grid_, 1, &d), 0);
    EXPECT_EQ(d.kind, CVNG_LINK_PARTITION);
    EXPECT_EQ(static_cast<unsigned char>(d.creator[0]), 0x55);
    unsigned char bytes[181];
    std::memset(bytes, 0x55, sizeof bytes);
    ASSERT_EQ(CvnGGetLinkedPartitionDesc(grid_, 1, reinterpret_cast<CvnGPartitionDesc*>(bytes)), 0);
    unsigned char expected[181] = {};
    std::memcpy(expected + 0, "Qtr1, North", 11);
    std::memcpy(expected + 31, "Acme", 4);
    std::memcpy(expected + 40, "East", 4);
    std::memcpy(expected + 49, "easter", 6);
    std::memcpy(expected + 80, "East-link-5", 11);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 181),
              std::vector<unsigned char>(expected, expected + 181));
    CvnGPartitionDesc same{};
    ASSERT_EQ(CvnGGetLROPartitionDesc(grid_, 1, &same), 0);
    EXPECT_EQ(std::memcmp(&same, bytes, sizeof same), 0);
    // A note is not a partition: its bytes never come back as one.
    std::memset(&p, 0x55, sizeof p);
    EXPECT_EQ(CvnGGetLinkedPartitionDesc(grid_, 2, &p), CVNG_BAD_LINK_KIND);
    EXPECT_EQ(static_cast<unsigned char>(p.area[0]), 0x55);

    ASSERT_EQ(CvnGGetLRODesc(grid_, 2, &d), 0);
    EXPECT_EQ(d.kind, CVNG_LINK_NOTE);
    EXPECT_STREQ(d.text.note, "first note");
    EXPECT_STREQ(d.creator, "admin");
    ASSERT_EQ(CvnGGetLRODesc(grid_, 3, &d), 0);
    EXPECT_STREQ(d.text.note, "second note");
    ASSERT_EQ(CvnGGetLRODesc(grid_, 4, &d), 0);
    EXPECT_EQ(d.kind, CVNG_LINK_FILE);
    EXPECT_STREQ(d.text.file.description, "the file");
    EXPECT_NE(std::string(d.text.file.name).find("attached.txt"), std::string::npos);
    ASSERT_EQ(CvnGGetLRODesc(grid_, 5, &d), 0);
    EXPECT_EQ(d.kind, CVNG_LINK_URL);
    EXPECT_STREQ(d.text.file.name, "http://example.invalid/a");
    EXPECT_STREQ(d.text.file.description, "the URL");
    std::memset(&d, 0x55, sizeof d);
    ASSERT_EQ(CvnGGetLRODesc(grid_, 6, &d), 0);
    EXPECT_EQ(d.kind, CVNG_LINK_DRILL_THROUGH);
    EXPECT_EQ(static_cast<unsigned char>(d.creator[0]), 0x55);
}

TEST_F(LinkTest, FetchCreateUpdateAndDeleteObjects) {
    attach_all();
    drill();
    ASSERT_EQ(CvnGEndOperation(grid_, 0), 0);
    // The file into a local file; a report link has no object to fetch.
    const std::string local = GridEnvironment::sandbox().dir().file("fetched.txt");
    ASSERT_EQ(CvnGGetLRO(grid_, 4, local.c_str(), 0), 0);
    EXPECT_EQ(read_file(local), "file body\n");
    EXPECT_EQ(CvnGGetLRO(grid_, 6, local.c_str(), 0), CVNG_BAD_LINK_KIND);
    EXPECT_EQ(CvnGGetLRO(grid_, 0, local.c_str(), 0), CVNG_BAD_LINK_NUMBER);
    EXPECT_EQ(CvnGGetLRO(grid_, 7, local.c_str(), 0), CVNG_BAD_LINK_NUMBER);

    // Update the first note: the server's text changes, the table goes.
    CvnGAnnexedObject d{};
    d.kind = CVNG_LINK_NOTE;
    std::strcpy(d.text.note, "changed note");
    ASSERT_EQ(CvnGUpdateLRO(grid_, 2, &d), 0);
    EXPECT_FALSE(has_link_table());
    bool changed = false;
    for (const auto& a : store()) changed = changed || (a.kind == CVN_ANX_NOTE && a.text == "changed note");
    EXPECT_TRUE(changed);
    EXPECT_EQ(CvnGUpdateLRO(grid_, 2, &d), CVNG_NO_LINK);
    d.kind = CVNG_LINK_PARTITION;
    EXPECT_EQ(CvnGUpdateLRO(grid_, 2, &d), CVNG_BAD_LINK_KIND);

    // Delete one by number: the second note.
    drill();
    ASSERT_EQ(CvnGEndOperation(grid_, 0), 0);
    EXPECT_EQ(CvnGDeleteLRO(grid_, 0), CVNG_BAD_LINK_NUMBER);
    const std::size_t before = store().size();
    ASSERT_EQ(CvnGDeleteLRO(grid_, 3), 0);
    EXPECT_EQ(store().size(), before - 1);

    // Delete every object of the cell: 0 whatever number the server
    // deleted.
    ASSERT_EQ(CvnGBeginDeleteLROs(grid_, 1, &kDataCell), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    ASSERT_EQ(CvnGEndOperation(grid_, 0), 0);
    for (const auto& a : store()) EXPECT_NE(a.members, kCellMembers) << a.text;

    // Create a note, a file and a URL: the server keeps each with the
    // grid's user.
    const std::string path = GridEnvironment::sandbox().dir().file("created.txt");
    GridEnvironment::sandbox().dir().write("created.txt", "created body\n");
    struct Case {
        std::uint16_t kind;
        std::string text;
        std::string description;
    };
    const Case cases[] = {{CVNG_LINK_NOTE, "new note", ""},
                          {CVNG_LINK_FILE, path, "new file"},
                          {CVNG_LINK_URL, "http://example.invalid/n", "new URL"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CvnGAnnexedObject n{};
        n.kind = c.kind;
        if (c.kind == CVNG_LINK_NOTE) {
            std::strcpy(n.text.note, c.text.c_str());
        } else {
            std::strcpy(n.text.file.name, c.text.c_str());
            std::strcpy(n.text.file.description, c.description.c_str());
        }
        ASSERT_EQ(CvnGBeginCreateLRO(grid_, 1, &kDataCell, &n, 0), 0);
        ASSERT_EQ(send(kLayout), 0);
        ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
        ASSERT_EQ(CvnGEndOperation(grid_, 0), 0);
    }
    const auto created = store();
    std::vector<std::uint16_t> kinds;
    for (const auto& a : created) {
        if (a.members != kCellMembers) continue;
        kinds.push_back(a.kind);
        EXPECT_EQ(a.user, "admin");
    }
    EXPECT_EQ(kinds, (std::vector<std::uint16_t>{CVN_ANX_NOTE, CVN_ANX_FILE, CVN_ANX_URL}));
    CvnGAnnexedObject partition{};
    partition.kind = CVNG_LINK_PARTITION;
    EXPECT_EQ(CvnGBeginCreateLRO(grid_, 1, &kDataCell, &partition, 0), CVNG_BAD_LINK_KIND);
    EXPECT_EQ(CvnGBeginCreateLRO(grid_, 1, &kDataCell, nullptr, 0), CVNG_NULL_ARGUMENT);

    // Delete all over a range holding two cells with objects.
    drill();
    ASSERT_EQ(CvnGEndOperation(grid_, 0), 0);
    const CslRange two{2, 1, 1, 2};
    ASSERT_EQ(CvnGBeginDeleteLROs(grid_, 1, &two), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    for (const auto& a : store()) EXPECT_NE(a.members, kCellMembers) << a.text;
}

TEST_F(LinkTest, DrillAcrossFollowsTheLinkedPartition) {
    CVNG_HGRID target = connected_grid(inst_);
    // No link table; then a bad number; then a bad target.
    EXPECT_EQ(CvnGBeginDrillAcross(grid_, target, 1, 1, &kDataCell, 0), CVNG_NO_LINK);
    attach_all();
    drill();
    ASSERT_EQ(CvnGEndOperation(grid_, 0), 0);
    EXPECT_EQ(CvnGBeginDrillAcross(grid_, target, 0, 1, &kDataCell, 0), CVNG_BAD_LINK_NUMBER);
    EXPECT_EQ(CvnGBeginDrillAcross(grid_, target, 7, 1, &kDataCell, 0), CVNG_BAD_LINK_NUMBER);
    int not_a_grid = 0;
    EXPECT_EQ(CvnGBeginDrillAcross(grid_, reinterpret_cast<CVNG_HGRID>(&not_a_grid), 1, 1, &kDataCell, 0),
              CVNG_BAD_GRID);
    EXPECT_TRUE(has_link_table());

    const std::size_t logins = server_->model()->logins().size();
    ASSERT_EQ(CvnGBeginDrillAcross(grid_, target, 1, 1, &kDataCell, 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    // The layer's login to the linked region ends with the drill across.
    EXPECT_EQ(server_->model()->logins().size(), logins);
    // The target is being read (state 8): its rows come straight away.
    const CslRange all{0, 0, 100, 100};
    CslRange got{};
    CslCellTable rows = nullptr;
    ASSERT_EQ(CvnGGetRows(target, 0, &all, &got, &rows), 0);
    const std::string text = dump_text(rows, got);
    EXPECT_EQ(CvnGFreeRows(target, &got, rows), 0);
    // Acme East's values: every month 7.
    EXPECT_EQ(text, " | Revenue | Tools | Actual\n | Jan | Qtr2 | \nBoston | 7 | 21 | \n");
    EXPECT_TRUE(has_link_table());

    // From a note link: -35, and the link table is gone.
    EXPECT_EQ(CvnGBeginDrillAcross(grid_, target, 2, 1, &kDataCell, 0), CVNG_NOT_A_PARTITION);
    EXPECT_FALSE(has_link_table());
}

TEST_F(LinkTest, WhatKeepsAndWhatDropsTheLinkTable) {
    attach_all();
    struct Case {
        const char* name;
        void (*step)(LinkTest&);
        bool kept;
    };
    const Case cases[] = {
        {"end", [](LinkTest& t) { ASSERT_EQ(CvnGEndOperation(t.grid_, 0), 0); }, true},
        {"cancel", [](LinkTest& t) { ASSERT_EQ(CvnGCancelOperation(t.grid_, 0), 0); }, true},
        {"a retrieve over the unfinished drill",
         [](LinkTest& t) { ASSERT_EQ(CvnGBeginRetrieve(t.grid_, 0), 0); }, true},
        {"a new drill over the unfinished one",
         [](LinkTest& t) { ASSERT_EQ(CvnGBeginDrillOrLink(t.grid_, 1, &kDataCell, 0), 0); }, false},
        {"a delete-all over the unfinished drill",
         [](LinkTest& t) { ASSERT_EQ(CvnGBeginDeleteLROs(t.grid_, 1, &kDataCell), 0); }, false},
        {"a create after the end",
         [](LinkTest& t) {
             ASSERT_EQ(CvnGEndOperation(t.grid_, 0), 0);
             CvnGAnnexedObject n{};
             n.kind = CVNG_LINK_NOTE;
             ASSERT_EQ(CvnGBeginCreateLRO(t.grid_, 1, &kDataCell, &n, 0), 0);
         },
         true},
        {"a create over the unfinished drill",
         [](LinkTest& t) {
             CvnGAnnexedObject n{};
             n.kind = CVNG_LINK_NOTE;
             ASSERT_EQ(CvnGBeginCreateLRO(t.grid_, 1, &kDataCell, &n, 0), 0);
         },
         false},
        {"a drill across from a note",
         [](LinkTest& t) {
             ASSERT_EQ(CvnGBeginDrillAcross(t.grid_, t.grid_, 2, 1, &kDataCell, 0), CVNG_NOT_A_PARTITION);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drill();
        c.step(*this);
        EXPECT_EQ(has_link_table(), c.kept);
        (void)CvnGCancelOperation(grid_, 0);
    }
    // After all of them a new drill gives the whole table again.
    drill();
    std::uint8_t reserved = 0;
    std::uint32_t count = 0;
    CvnGCellLinkResult* entries = nullptr;
    std::int16_t has_links = 0;
    ASSERT_EQ(CvnGGetCellLinkResults(grid_, &reserved, &count, &entries, nullptr, &has_links), 0);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(CvnGFreeCellLinkResults(grid_, entries), 0);
}

}  // namespace
}  // namespace cvn::grid::test

namespace cvn::grid::test {
namespace {

// The layer's object calls under the names the grid binds are the same
// functions.
TEST(LayerObjectCalls, LroNamesAreTheAnnexCalls) {
    EXPECT_EQ(reinterpret_cast<void*>(&cslLROCreateLink), reinterpret_cast<void*>(&cslANXCreateLink));
    EXPECT_EQ(reinterpret_cast<void*>(&cslLRODeleteLink), reinterpret_cast<void*>(&cslANXDeleteLink));
    EXPECT_EQ(reinterpret_cast<void*>(&cslLRODeleteLinkID), reinterpret_cast<void*>(&cslANXDeleteLinkID));
    EXPECT_EQ(reinterpret_cast<void*>(&cslLRORetrieve), reinterpret_cast<void*>(&cslANXRetrieve));
    EXPECT_EQ(reinterpret_cast<void*>(&cslLROUpdateLink), reinterpret_cast<void*>(&cslANXUpdateLink));
}

}  // namespace
}  // namespace cvn::grid::test
