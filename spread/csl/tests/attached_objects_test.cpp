// Objects attached to a data cell through the layer against the test
// server: attach by cell (with the file uploaded only when it exists),
// update, delete by address and by cell, fetch, and the refusals of
// free-form mode and of kinds that are not notes, files or URLs.
#include <array>
#include <cstring>
#include <functional>

#include "cvn/test/support.hpp"
#include "cvn/sheet/link_fixture.hpp"

namespace cvn::sheet::test {
namespace {

class AttachedObjects : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        grid_ = kDrillGrid;
        cell_ = kDataCell;
    }
    std::int32_t create(CslLinkEntry& e) {
        return cslANXCreateLink(n_, kOpSheet, &grid_, &cell_, 0, &e, nullptr);
    }
    CslRange grid_{};
    CslRange cell_{};
};

TEST_F(AttachedObjects, FreeFormModeRefusesBeforeAnyRequest) {
    TestAdapter a;
    connect(a);
    lay_out_drill(a.sheets[kOpSheet]);
    free_form(1);
    a.messages.clear();
    CslLinkEntry note = note_entry("never sent");
    std::uint8_t block[32] = {};
    const struct {
        const char* name;
        std::function<std::int32_t()> call;
        const char* text;
    } cases[] = {
        {"create", [&] { return create(note); }, "nelze k buňce připojit nový objekt."},
        {"delete by cell", [&] { return cslANXDeleteLink(n_, kOpSheet, &grid_, &cell_, 0); },
         "nelze odstranit objekty"},
        {"delete by address", [&] { return cslANXDeleteLinkID(n_, kOpSheet, block, 0); },
         "nelze odstranit objekty"},
        {"retrieve", [&] { return cslANXRetrieve(n_, kOpSheet, block, "/tmp/x", 0); }, "nelze načíst objekt"},
        {"update", [&] { return cslANXUpdateLink(n_, kOpSheet, &note, 0); }, "nelze aktualizovat objekt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        a.messages.clear();
        EXPECT_EQ(c.call(), CSL_FREE_FORM);
        ASSERT_EQ(a.messages.size(), 1u);
        EXPECT_EQ(a.messages[0].text.rfind("V režimu Volné zpracování", 0), 0u) << a.messages[0].text;
        EXPECT_NE(a.messages[0].text.find(c.text), std::string::npos) << a.messages[0].text;
    }
    EXPECT_TRUE(a.calls_of("readRange").empty());
    EXPECT_TRUE(server_->requests(10105).empty());
    EXPECT_TRUE(annexes().empty());
    free_entry(note);
}

TEST_F(AttachedObjects, OnlyNotesFilesAndUrlsAreAttachedOrUpdated) {
    TestAdapter a;
    connect(a);
    lay_out_drill(a.sheets[kOpSheet]);
    for (std::uint16_t kind : {CSL_LINK_PARTITION, CSL_LINK_DRILL_THROUGH}) {
        SCOPED_TRACE(kind);
        CslLinkEntry e = make_entry(kind);
        EXPECT_EQ(create(e), CSL_FREE_FORM);
        EXPECT_EQ(cslANXUpdateLink(n_, kOpSheet, &e, 0), CSL_FREE_FORM);
        free_entry(e);
    }
    EXPECT_TRUE(server_->requests(10105).empty());
    EXPECT_TRUE(a.messages.empty());
}

TEST_F(AttachedObjects, AttachUpdateFetchAndDeleteReachTheServersStore) {
    TestAdapter a;
    connect(a);
    lay_out_drill(a.sheets[kOpSheet]);
    cvn::test::TempDir dir;
    dir.write("plan.txt", "file body");

    CslLinkEntry note = note_entry("first note");
    CslLinkEntry url = file_entry(CSL_LINK_URL, "http://example.invalid/a", "a link");
    CslLinkEntry file = file_entry(CSL_LINK_FILE, dir.file("plan.txt"), "the plan");
    CslLinkEntry missing = file_entry(CSL_LINK_FILE, dir.file("gone.txt"), "not there");
    for (CslLinkEntry* e : {&note, &url, &file, &missing}) ASSERT_EQ(create(*e), 0);

    // The request: 178, the cell, one link, the kinds 2, 3, 4 with the
    // entry's own set and its record after it.
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].command, 178);
    ASSERT_EQ(reqs[0].ranges.size(), 1u);
    EXPECT_EQ(reqs[0].link_flag, 1);
    const std::vector<std::pair<std::uint16_t, std::int32_t>> note_kinds{{2, 1}, {3, 0}, {4, 0}};
    const std::vector<std::pair<std::uint16_t, std::int32_t>> url_kinds{{2, 0}, {3, 0}, {4, 1}};
    EXPECT_EQ(reqs[0].link_kinds, note_kinds);
    EXPECT_EQ(reqs[1].link_kinds, url_kinds);
    ASSERT_EQ(reqs[0].objects.size(), 1u);
    EXPECT_EQ(reqs[0].objects[0].first, CSL_REQ_NOTE);

    auto store = annexes();
    ASSERT_EQ(store.size(), 4u);
    EXPECT_EQ(store[0].kind, 0);
    EXPECT_EQ(store[0].text, "first note");
    EXPECT_EQ(store[1].kind, 2);
    EXPECT_EQ(store[1].text, "http://example.invalid/a");
    EXPECT_EQ(store[2].kind, 1);
    EXPECT_EQ(store[2].description, "the plan");
    // Each entry got the server's address block and the object's number.
    for (std::size_t i = 0; i < 4; ++i) {
        const CslLinkEntry& e = *std::array{&note, &url, &file, &missing}[i];
        SCOPED_TRACE(i);
        ASSERT_NE(val(e.address_block), nullptr);
        std::int32_t number = 0;
        std::memcpy(&number, e.address_block + 24, 4);
        EXPECT_EQ(number, store[i].number);
        std::int32_t first = 0;
        std::memcpy(&first, e.record, 4);
        EXPECT_EQ(first, store[i].number);
    }

    // Only the file that exists went up: it comes back; the other fails.
    const std::string back = dir.file("back.txt");
    ASSERT_EQ(cslANXRetrieve(n_, kOpSheet, file.address_block, back.c_str(), 0), 0);
    EXPECT_EQ(dir.read("back.txt"), "file body");
    EXPECT_NE(cslANXRetrieve(n_, kOpSheet, missing.address_block, dir.file("none.txt").c_str(), 0), 0);
    // A folder that does not exist is a failure, not a success.
    EXPECT_NE(cslANXRetrieve(n_, kOpSheet, file.address_block, dir.file("no/such/back.txt").c_str(), 0), 0);

    // The client API told the user why the fetches failed.
    EXPECT_EQ(a.messages.size(), 2u);
    a.messages.clear();

    // Updates: new texts for the note, the file's description and the URL.
    std::strcpy(static_cast<CslLinkNote*>(note.record)->note, "second note");
    std::strcpy(static_cast<CslLinkFile*>(file.record)->description, "the new plan");
    std::strcpy(static_cast<CslLinkFile*>(url.record)->path, "http://example.invalid/b");
    for (CslLinkEntry* e : {&note, &file, &url}) EXPECT_EQ(cslANXUpdateLink(n_, kOpSheet, e, 0), 0);
    store = annexes();
    ASSERT_EQ(store.size(), 4u);
    EXPECT_EQ(store[0].text, "second note");
    EXPECT_EQ(store[1].text, "http://example.invalid/b");
    EXPECT_EQ(store[2].description, "the new plan");

    // Delete the note by its address, then the rest by the cell.
    ASSERT_EQ(cslANXDeleteLinkID(n_, kOpSheet, note.address_block, 0), 0);
    store = annexes();
    ASSERT_EQ(store.size(), 3u);
    EXPECT_EQ(store[0].kind, 2);
    server_->clear_request_log();
    EXPECT_EQ(cslANXDeleteLink(n_, kOpSheet, &grid_, &cell_, 0), 3);
    EXPECT_TRUE(annexes().empty());
    const auto deletes = table_requests();
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].command, 180);
    EXPECT_EQ(deletes[0].command_options, 128);
    const std::vector<std::pair<std::uint16_t, std::int32_t>> delete_kinds{{0, 1}};
    EXPECT_EQ(deletes[0].link_kinds, delete_kinds);
    ASSERT_EQ(deletes[0].name_blocks.size(), 1u);
    EXPECT_EQ(deletes[0].name_blocks[0], (std::array<std::uint8_t, 32>{}));
    EXPECT_TRUE(a.messages.empty());
    for (CslLinkEntry* e : {&note, &url, &file, &missing}) free_entry(*e);
}

}  // namespace
}  // namespace cvn::sheet::test
