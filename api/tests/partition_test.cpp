// Partitions against the test server on loopback: replication processes
// polled to their end, the partition list by masks, area cell counts,
// validation through temporary objects that never stay behind, local
// validation and replacement, and the definition file calls with their
// checks and messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "stream_world.hpp"

using cvn::test::StreamWorld;
using cvn::test::val;
using cvn::testserver::Partition;

namespace {

// Each test builds its own StreamWorld, makes client calls on its context and then looks at both
// ends: the return codes and outputs the caller gets, and the requests the test server recorded,
// looked up by numbers such as the ones below. Tests that need partitions first seed the server's
// model through add_partitions, and definition files come from make_definition. Calls that talk to
// the server are expected to end with the connection closed; only a started replication process
// keeps it open until it is polled to its end. Refusal tests compare the exact error code, and
// several also compare the captured messages.
constexpr std::uint16_t kPutRepl = 15601;
constexpr std::uint16_t kGetRepl = 15602;
constexpr std::uint16_t kList = 15607;
constexpr std::uint16_t kValidate = 15609;

// Three partitions of Acme/Plan (kinds 1, 2, 4) and one of another database.
void add_partitions(StreamWorld& w) {
    auto m = w.server().model();
    // The three numbers after the names are single bits that the selector's three masks are
    // matched against, so "east" is 1, 1, 1. The 64-bit value is the cell count of its area; its
    // eight bytes all differ, so a changed byte order would show.
    m->partitions.push_back(Partition{
        "Acme", "Plan", 1, 1, 1, "east", "Sales", "Plan", {{"@IDESC(East)", 0x0102030405060708ull}}});
    m->partitions.push_back(Partition{"Acme", "Plan", 2, 2, 1, "west", "Sales", "Plan", {}});
    m->partitions.push_back(Partition{"Acme", "Plan", 4, 1, 2, "north", "Hr", "Plan", {}});
    m->partitions.push_back(Partition{"Acme", "Other", 1, 1, 1, "south", "Hr", "Plan", {}});
}

// Counts partition objects of every application and database on the server, so a temporary object
// left anywhere shows up as a number above what the test stored itself.
std::size_t partition_objects(StreamWorld& w) {
    auto m = w.server().model();
    std::size_t n = 0;
    for (const auto& o : m->objects)
        if (o.type == CVN_OBJ_PARTITION) ++n;
    return n;
}

// A definition file of `sites` sites (kind 4, form 1) made through the
// definition file calls.
void make_definition(StreamWorld& w, const std::string& path, std::uint16_t sites) {
    const CvnPartitionOrigin origin{"srv", "Acme", "Plan"};
    std::int32_t fd = -1;
    CvnPartitionDefCtx* def = nullptr;
    // A failed ASSERT leaves only this helper, not the calling test, which would then run on with
    // a missing or incomplete file.
    ASSERT_EQ(CvnPartitionNewDefFile(w.ctx, path.c_str(), &origin, &fd, &def), 0);
    if (sites > 0) {
        void* block = nullptr;
        // The array comes from the instance's allocator because it is handed over to def below and
        // has no release of its own here; freeing the definition context ends its life.
        ASSERT_EQ(CvnAlloc(w.h, sites * sizeof(CvnPartitionSite), &block), 0);
        // Zeroing leaves every string not set below empty and every count and pointer in the
        // mapping zero, so the writer finds no areas or member pairs.
        std::memset(block, 0, sites * sizeof(CvnPartitionSite));
        auto* site = static_cast<CvnPartitionSite*>(block);
        for (std::uint16_t i = 0; i < sites; ++i) {
            std::strcpy(site[i].server, "east");
            std::strcpy(site[i].password, "secret");
            site[i].mapping.kind = CVN_PARTITION_KIND_4;
            site[i].mapping.form = CVN_MAPPING_FORM_1;
            site[i].mapping.value = CVN_MAPPING_FORM_1;
        }
        // With sites == 0 this block is skipped and def is written as the new-file call returned
        // it, which gives a definition without sites.
        def->sites = site;
        def->site_count = sites;
    }
    EXPECT_EQ(CvnPartitionWriteDefFile(w.ctx, fd, def), 0);
    EXPECT_EQ(CvnPartitionCloseDefFile(w.ctx, fd), 0);
    EXPECT_EQ(CvnPartitionFreeDefCtx(w.ctx, def), 0);
}

}  // namespace

TEST(PartitionReplication, StartsAProcessPolledToItsEnd) {
    StreamWorld w;
    add_partitions(w);
    // No entries: flag and count, then the message ends.
    const CvnReplRequest none{-1, 1, nullptr};
    // A count of -1 is the accepted way to say "no entries", which is why the NULL array passes
    // here; 0 and -2 are refused in the next test.
    ASSERT_EQ(CvnPartitionPutReplCells(w.ctx, &none), 0);
    // The call returns with the process still pending, and the connection has to stay open because
    // the poll below travels on it.
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    EXPECT_TRUE(w.connected());
    auto put = w.server().requests(kPutRepl);
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].service, "Acme");
    EXPECT_EQ(put[0].items_expected, 0xFFFF);
    // Two items are the flag byte and the count, with no strings behind them. The count is read as
    // unsigned 32 bits, so it is cast back before it is compared with -1.
    ASSERT_EQ(put[0].items.size(), 2u);
    EXPECT_EQ(put[0].items[0].type, 9);
    EXPECT_EQ(put[0].items[0].data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(put[0].items[1].type, 5);
    EXPECT_EQ(static_cast<std::int32_t>(put[0].items[1].u32()), -1);
    CvnProcessState st{};
    // One poll is enough with this server: it reports the process as ended, and that answer is
    // what returns the context to idle and closes the connection.
    ASSERT_EQ(CvnGetProcessState(w.ctx, &st), 0);
    EXPECT_EQ(val(st.running), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
    const auto polls = w.server().requests(10500);
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].connection, put[0].connection) << "polled on the starting connection";

    // Two entries from the partner: three strings each, in order.
    const CvnReplEntry entries[2] = {{"a", "b", "c"}, {"d", "e", "f"}};
    const CvnReplRequest two{2, 0, entries};
    // The first process has been polled to its end, so the context is idle again when this second
    // one starts.
    ASSERT_EQ(CvnPartitionGetReplCells(w.ctx, &two), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    const auto get = w.server().requests(kGetRepl);
    ASSERT_EQ(get.size(), 1u);
    // Flag and count, then 2 entries of 3 strings: 2 + 2 * 3 = 8 items. The strings fill items 2
    // to 7, so "a" comes first and "f" last.
    ASSERT_EQ(get[0].items.size(), 8u);
    EXPECT_EQ(get[0].items[1].u32(), 2u);
    EXPECT_EQ(get[0].items[2].str(), "a");
    EXPECT_EQ(get[0].items[7].str(), "f");
    ASSERT_EQ(CvnGetProcessState(w.ctx, &st), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

TEST(PartitionReplication, RefusalsLeaveTheContextIdleAndClosed) {
    StreamWorld w;
    add_partitions(w);
    // The gap sits in the second entry, so checking the first entry alone would not find it.
    const CvnReplEntry short_entry[2] = {{"a", "b", "c"}, {"d", "e", nullptr}};
    struct Case {
        const char* name;
        CvnReplRequest request;
        std::int32_t want;
    };
    const Case cases[] = {
        {"count 0", {0, 0, nullptr}, CVNAPI_PART_BAD_COUNT},
        {"count -2", {-2, 0, nullptr}, CVNAPI_PART_BAD_COUNT},
        {"no entry array", {1, 0, nullptr}, CVNAPI_PART_MISSING},
        {"second entry without its third string", {2, 0, short_entry}, CVNAPI_PART_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the comparison below proves exactly one message, carrying
        // the same number as the return code.
        w.capture.clear();
        EXPECT_EQ(CvnPartitionPutReplCells(w.ctx, &c.request), c.want);
        EXPECT_EQ(w.capture.numbers(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.want)});
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
        EXPECT_FALSE(w.connected());
    }
    EXPECT_EQ(CvnPartitionPutReplCells(w.ctx, nullptr), CVNAPI_MISSING_ARG);
    // The server refuses a database without partitions.
    w.server().model()->partitions.clear();
    const CvnReplRequest none{-1, 0, nullptr};
    // The request itself is valid here, so the error is the server's answer. The context must
    // still end idle and closed, as after a local refusal.
    EXPECT_EQ(CvnPartitionGetReplCells(w.ctx, &none), 1053040);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
}

TEST(PartitionList, MasksPickThePartitionsOfTheActiveDatabase) {
    StreamWorld w;
    add_partitions(w);
    struct Case {
        CvnPartitionSelector selector;
        std::vector<std::string> partners;
    };
    // A partition is listed when each of its three bits is in the matching mask. For {6, 1, 3},
    // "east" fails on kind 1 and "west" on its second value 2, which leaves "north" (4, 1, 2). {2,
    // 1, 1} picks the kind of "west" but not its second value, so nothing is left. "south" belongs
    // to another database and never appears.
    const Case cases[] = {
        {{7, 3, 3}, {"east:1", "west:2", "north:4"}},
        {{1, 3, 3}, {"east:1"}},
        {{6, 1, 3}, {"north:4"}},
        {{7, 3, 1}, {"east:1", "west:2"}},
        {{2, 1, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selector.kind_mask << "/" << c.selector.second_mask << "/"
                                        << c.selector.third_mask);
        // Count and pointer start with values no case expects, so an output left untouched is
        // noticed even when the result is empty. The pointer value 1 is never followed.
        std::uint16_t count = 9;
        CvnPartitionInfo* list = reinterpret_cast<CvnPartitionInfo*>(1);
        ASSERT_EQ(CvnPartitionGetList(w.ctx, &c.selector, &count, &list), 0);
        ASSERT_EQ(count, c.partners.size());
        std::vector<std::string> got;
        // Name and kind are joined into one string, such as "east:1", so a single comparison
        // covers both fields and the order of the list.
        for (std::uint16_t i = 0; i < count; ++i)
            got.push_back(std::string(list[i].name31_6) + ":" + std::to_string(val(list[i].word0)));
        EXPECT_EQ(got, c.partners);
        // An empty result is a success with a NULL list, so there is nothing to free.
        if (count == 0) {
            EXPECT_EQ(list, nullptr);
        } else {
            // Two cases return a single entry, so the count alone does not tell them apart: kind
            // mask 1 gives "east" of Sales, kind mask 6 gives "north" of Hr. The longer lists
            // start with "east".
            EXPECT_STREQ(list[0].application, count == 1 && c.selector.kind_mask == 6 ? "Hr" : "Sales");
            EXPECT_EQ(CvnFree(w.h, list), 0);
        }
        EXPECT_FALSE(w.connected());
    }
    const auto sent = w.server().requests(kList);
    // One request per case: the selector that matches nothing is also sent and answered by the
    // server.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].service, "Acme");
    ASSERT_EQ(sent[0].items.size(), 3u);
    for (const auto& item : sent[0].items) EXPECT_EQ(item.type, 4);
    EXPECT_EQ(sent[0].items[0].u16(), 7);
    EXPECT_EQ(sent[0].items[2].u16(), 3);
}

TEST(PartitionList, BadMasksAreRefusedBeforeAnythingIsSent) {
    StreamWorld w;
    struct Case {
        CvnPartitionSelector selector;
        std::int32_t want;
    };
    // Each mask is tried at 0 and at the first value above its range, which is 1 to 7 for the kind
    // and 1 to 3 for the other two. The last case keeps the first two masks at their upper limit,
    // so only the third can be the cause.
    const Case cases[] = {
        {{0, 1, 1}, CVNAPI_PART_KIND_MASK_ZERO},   {{8, 1, 1}, CVNAPI_PART_KIND_MASK_BIG},
        {{1, 0, 1}, CVNAPI_PART_SECOND_MASK_ZERO}, {{1, 4, 1}, CVNAPI_PART_SECOND_MASK_BIG},
        {{1, 1, 0}, CVNAPI_PART_THIRD_MASK_ZERO},  {{7, 3, 4}, CVNAPI_PART_THIRD_MASK_BIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        w.capture.clear();
        std::uint16_t count = 0;
        CvnPartitionInfo* list = nullptr;
        EXPECT_EQ(CvnPartitionGetList(w.ctx, &c.selector, &count, &list), c.want);
        EXPECT_EQ(w.capture.numbers(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.want)});
    }
    EXPECT_TRUE(w.server().requests(kList).empty());
    std::uint16_t count = 0;
    const CvnPartitionSelector all{7, 3, 3};
    EXPECT_EQ(CvnPartitionGetList(w.ctx, &all, &count, nullptr), CVNAPI_MISSING_ARG);
}

TEST(PartitionServer, AreaCellsLocalValidationAndReplacement) {
    StreamWorld w;
    add_partitions(w);
    std::uint8_t cells[8] = {};
    ASSERT_EQ(CvnPartitionGetAreaCellCount(w.ctx, "@IDESC(East)", cells), 0);
    // The seeded count 0x0102030405060708 with its lowest byte first.
    const std::uint8_t want[8] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(cells, want, 8), 0) << "the server's 8 bytes as they stand";
    // The area name is well formed but unknown to the server, so this code comes from the server,
    // while the NULL below is caught as a missing argument.
    EXPECT_EQ(CvnPartitionGetAreaCellCount(w.ctx, "@IDESC(Nowhere)", cells), 1053042);
    EXPECT_EQ(CvnPartitionGetAreaCellCount(w.ctx, nullptr, cells), CVNAPI_MISSING_ARG);

    std::uint16_t result = 0;
    ASSERT_EQ(CvnPartitionValidateLocal(w.ctx, &result), 0);
    EXPECT_EQ(result, 3);
    ASSERT_EQ(CvnPartitionReplaceDefFile(w.ctx), 0);
    // The model counts replacements under "application/database", so 1 means that the single call
    // above arrived once and for the active database.
    EXPECT_EQ(w.server().model()->partition_replacements["Acme/Plan"], 1);
    EXPECT_FALSE(w.connected());
    EXPECT_EQ(w.server().requests(15618).at(0).service, "Acme");
}

TEST(PartitionValidation, LocalFilesTravelAsTemporaryObjectsThatNeverStay) {
    StreamWorld w;
    const std::string first = w.sandbox.dir().path() + "/first.ddb";
    const std::string second = w.sandbox.dir().path() + "/second.ddb";
    // Different site counts, 2 and 0, make it possible to tell below which result entry belongs to
    // which file.
    make_definition(w, first, 2);
    make_definition(w, second, 0);
    CvnPartitionValidation req{CVN_PARTITION_DEF_LOCAL_FILE, first.c_str(), 7, 3, "one", "two", "three"};
    std::uint32_t count = 0;
    CvnPartitionCheck* entries = nullptr;
    // The two definitions enter by different ways: the first inside the request, the second as the
    // last argument. The result holds one entry for each, in that order.
    ASSERT_EQ(CvnPartitionValidateDefinition(w.ctx, &req, &count, &entries, second.c_str()), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(val(entries[0].word0), 0);
    EXPECT_EQ(val(entries[0].dword2), 2u) << "the server read the file's two sites";
    EXPECT_EQ(val(entries[1].dword2), 0u);
    EXPECT_STREQ(entries[1].detail, "Partition definition is valid");
    const auto sent = w.server().requests(kValidate);
    ASSERT_EQ(sent.size(), 1u);
    // The order is first object name, three strings, kind mask, second mask, second object name.
    ASSERT_EQ(sent[0].items.size(), 7u);
    EXPECT_EQ(sent[0].items[0].str(), entries[0].text) << "the temporary object's name stands for the path";
    EXPECT_EQ(sent[0].items[1].str(), "one");
    EXPECT_EQ(sent[0].items[3].str(), "three");
    EXPECT_EQ(sent[0].items[4].u16(), 7);
    EXPECT_EQ(sent[0].items[5].u16(), 3);
    EXPECT_EQ(sent[0].items[6].str(), entries[1].text);
    EXPECT_EQ(CvnFree(w.h, entries), 0);
    // Each of these four requests is expected twice, once for each local file.
    EXPECT_EQ(w.server().requests(11310).size(), 2u);
    EXPECT_EQ(w.server().requests(11303).size(), 2u);
    EXPECT_EQ(w.server().requests(11305).size(), 2u) << "unlocked";
    EXPECT_EQ(w.server().requests(11307).size(), 2u) << "deleted";
    EXPECT_EQ(partition_objects(w), 0u);

    // A failed validation cleans up the same way.
    w.sandbox.dir().write("plain.txt", "no definition");
    const std::string plain = w.sandbox.dir().path() + "/plain.txt";
    count = 5;
    // The first file is still a good definition, so the refusal is caused by the text file given
    // as the second one.
    EXPECT_EQ(CvnPartitionValidateDefinition(w.ctx, &req, &count, &entries, plain.c_str()), 1053041);
    EXPECT_EQ(count, 0u);
    // The variable still held the list freed above, so NULL here proves that the failing call
    // reset it.
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(partition_objects(w), 0u);
    // So does a local file that cannot be stored: only created, just deleted.
    const std::string missing = w.sandbox.dir().path() + "/missing.ddb";
    // Only the second file is missing. The first one's temporary object must be gone as well,
    // which the count of 0 below covers.
    EXPECT_NE(CvnPartitionValidateDefinition(w.ctx, &req, &count, &entries, missing.c_str()), 0);
    EXPECT_EQ(partition_objects(w), 0u);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

TEST(PartitionValidation, ServerObjectsAndRefusals) {
    StreamWorld w;
    const std::string path = w.sandbox.dir().path() + "/def.ddb";
    make_definition(w, path, 1);
    // The file's bytes are stored through begin and end rather than as a C string, because the
    // binary format contains zero bytes.
    const std::string text = w.sandbox.dir().read("def.ddb");
    {
        // The handle to the model ends with this block, before the client call that makes the
        // server work on the same model.
        auto m = w.server().model();
        cvn::testserver::StoredObject object;
        object.type = CVN_OBJ_PARTITION;
        object.app = "Acme";
        object.db = "Plan";
        object.name = "PartDef";
        object.content.assign(text.begin(), text.end());
        m->objects.push_back(object);
    }
    CvnPartitionValidation req{CVN_PARTITION_DEF_SERVER_OBJECT, "PartDef", 1, 1, "", "", ""};
    std::uint32_t count = 0;
    CvnPartitionCheck* entries = nullptr;
    // The same stored object serves as both definitions, so two entries come back although the
    // server holds one object.
    ASSERT_EQ(CvnPartitionValidateDefinition(w.ctx, &req, &count, &entries, "PartDef"), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(entries[0].text, "PartDef");
    EXPECT_EQ(val(entries[0].dword6), text.size());
    EXPECT_EQ(CvnFree(w.h, entries), 0);
    EXPECT_TRUE(w.server().requests(11310).empty()) << "server objects are sent by name";
    // The one object is the one stored above: the clean-up of temporary objects must not delete
    // what the caller named.
    EXPECT_EQ(partition_objects(w), 1u);

    struct Case {
        const char* name;
        CvnPartitionValidation request;
        std::int32_t want;
    };
    const Case cases[] = {
        {"no definition", {1, nullptr, 1, 1, "", "", ""}, CVNAPI_PART_MISSING},
        {"no third string", {1, "PartDef", 1, 1, "", "", nullptr}, CVNAPI_PART_MISSING},
        {"kind mask 0", {1, "PartDef", 0, 1, "", "", ""}, CVNAPI_PART_KIND_MASK_ZERO},
        {"kind mask 8", {1, "PartDef", 8, 1, "", "", ""}, CVNAPI_PART_KIND_MASK_BIG},
        {"second mask 4", {1, "PartDef", 1, 4, "", "", ""}, CVNAPI_PART_SECOND_MASK_BIG},
        {"place 2", {2, "PartDef", 1, 1, "", "", ""}, CVNAPI_PART_BAD_PLACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second definition is valid in every case, so only the request can cause the refusal.
        // The entries pointer was freed above and is not read again.
        EXPECT_EQ(CvnPartitionValidateDefinition(w.ctx, &c.request, &count, &entries, "PartDef"), c.want);
    }
    // The single request is the successful validation above; none of the refused cases added one.
    EXPECT_EQ(w.server().requests(kValidate).size(), 1u) << "refused before anything is sent";
    EXPECT_EQ(CvnPartitionValidateDefinition(w.ctx, &req, &count, &entries, nullptr), CVNAPI_MISSING_ARG);
}

TEST(PartitionDefFile, CallsCheckTheirArgumentsAndReport) {
    StreamWorld w;
    const std::string path = w.sandbox.dir().path() + "/def.ddb";
    make_definition(w, path, 1);
    std::int32_t fd = -1;
    CvnPartitionDefCtx* def = nullptr;
    // Opening already fills the header, which is checked before the read; the sites are only there
    // after CvnPartitionReadDefFile.
    ASSERT_EQ(CvnPartitionOpenDefFile(w.ctx, path.c_str(), &fd, &def), 0);
    EXPECT_STREQ(def->header.user, "admin") << "the context's user heads the file";
    EXPECT_STREQ(def->header.application, "Acme");
    ASSERT_EQ(CvnPartitionReadDefFile(w.ctx, fd, def), 0);
    ASSERT_EQ(val(def->site_count), 1);
    EXPECT_STREQ(def->sites[0].server, "east");
    EXPECT_STREQ(def->sites[0].password, "secret");
    EXPECT_EQ(CvnPartitionCloseDefFile(w.ctx, fd), 0);
    EXPECT_EQ(CvnPartitionFreeDefCtx(w.ctx, def), 0);
    // The context has just been freed and the variable is passed on to the calls below, so it must
    // not keep the old address.
    def = nullptr;

    struct Case {
        const char* name;
        std::int32_t rc;
        std::int32_t want;
    };
    const CvnPartitionOrigin bad_app{"srv", "Ac me", "Plan"};
    const CvnPartitionOrigin good{"srv", "Acme", "Plan"};
    const std::string nowhere = w.sandbox.dir().path() + "/no/such/def.ddb";
    // The calls run while this array is being initialised, in the order written, and share fd and
    // def as outputs. The loop below only compares the codes already stored, so a new case must
    // not depend on the loop.
    const Case cases[] = {
        {"close handle 0", CvnPartitionCloseDefFile(w.ctx, 0), CVNAPI_PART_BAD_FILE},
        {"read handle -1", CvnPartitionReadDefFile(w.ctx, -1, def), CVNAPI_PART_BAD_FILE},
        {"write without context", CvnPartitionWriteDefFile(w.ctx, 5, nullptr), CVNAPI_MISSING_ARG},
        {"open a missing file", CvnPartitionOpenDefFile(w.ctx, nowhere.c_str(), &fd, &def),
         CVNDDB_CANNOT_OPEN_DEF_FILE},
        {"new in a missing folder", CvnPartitionNewDefFile(w.ctx, nowhere.c_str(), &good, &fd, &def),
         CVNDDB_CANNOT_CREATE_DEF_FILE},
        {"new with a blank in the application",
         CvnPartitionNewDefFile(w.ctx, path.c_str(), &bad_app, &fd, &def), CVNAPI_NAME_BLANK},
        {"new without origin", CvnPartitionNewDefFile(w.ctx, path.c_str(), nullptr, &fd, &def),
         CVNAPI_MISSING_ARG},
        {"free nothing", CvnPartitionFreeDefCtx(w.ctx, nullptr), CVNAPI_MISSING_ARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rc, c.want);
    }
    // A local context may handle definition files, not server partitions.
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    const std::string local_path = w.sandbox.dir().path() + "/local.ddb";
    ASSERT_EQ(CvnPartitionNewDefFile(local, local_path.c_str(), &good, &fd, &def), 0);
    EXPECT_EQ(CvnPartitionCloseDefFile(local, fd), 0);
    EXPECT_EQ(CvnPartitionFreeDefCtx(local, def), 0);
    const CvnPartitionSelector all{7, 3, 3};
    std::uint16_t count = 0;
    CvnPartitionInfo* list = nullptr;
    // The selector is one that a server context accepts, so the refusal can only come from the
    // kind of context.
    EXPECT_EQ(CvnPartitionGetList(local, &all, &count, &list), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(CvnPartitionReplaceDefFile(local), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);

    // The path is named in the open and create messages.
    w.capture.clear();
    // Repeated after clearing the capture, because the table above looks only at the code. Exactly
    // one message may appear, and it has to contain the full path.
    EXPECT_EQ(CvnPartitionOpenDefFile(w.ctx, nowhere.c_str(), &fd, &def), CVNDDB_CANNOT_OPEN_DEF_FILE);
    ASSERT_EQ(w.capture.messages().size(), 1u);
    EXPECT_NE(w.capture.messages()[0].text.find(nowhere), std::string::npos);
    EXPECT_EQ(def, nullptr);
}
