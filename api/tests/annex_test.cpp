// Annexed cell objects against the test server on loopback: attaching
// notes, files and URLs, reading, changing, listing and deleting them, the
// two sort orders, the size limit and the checks made before anything is
// sent, the file objects the server's store holds afterwards (also after
// injected failures), and the bytes of the records as they travel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cvnapi_annex.h"
#include "cvnapi_srvobj.h"
#include "cvn/api/dbinfo_fixture.hpp"

using cvn::test::hex;
using cvn::test::val;
using cvn::testserver::AnnexedObject;
using cvn::testserver::Fault;
using cvn::testserver::ScriptedMessage;

namespace {

// The server model holds objects of several types in one list. store() picks the annexed files out
// by this type, so an object that a test inserts by hand must carry it to be seen there.
constexpr std::uint32_t kAnnexType = CVN_OBJ_ANNEX;
// The time the test server stamps on an attached object. The attach test expects it back in the
// descriptor, and seeded() uses it as the default modification time.
constexpr std::uint32_t kClock = 1000000000;
// The message number injected faults answer with. The calls are expected to return it unchanged,
// which tells the scripted failure apart from a refusal by the API or by the server itself.
constexpr std::uint32_t kScriptedFailure = 1059999;

// One member of each of the sample database's five dimensions.
using Cell = std::vector<std::array<char, CVN_ANX_MEMBER_LEN>>;
// The array starts zeroed and at most size - 1 characters are copied, so a name keeps its NUL even
// when it is cut. Names must come in the order of the database's dimensions.
Cell cell(std::initializer_list<const char*> names) {
    Cell c;
    for (const char* n : names) {
        std::array<char, CVN_ANX_MEMBER_LEN> a{};
        std::strncpy(a.data(), n, a.size() - 1);
        c.push_back(a);
    }
    return c;
}
// The API takes a pointer to rows of fixed width, and the arrays of a Cell lie one after the other
// in the vector, so its storage is passed as it is. The pointer is good only while the Cell lives
// and does not grow. A call given a smaller count uses just the first rows, which is how the tests
// pass four or three names of kJan.
const char (*names(const Cell& c))[CVN_ANX_MEMBER_LEN] {
    return reinterpret_cast<const char(*)[CVN_ANX_MEMBER_LEN]>(c.data());
}
const Cell kJan = cell({"Jan", "Revenue", "Boston", "Tools", "Actual"});
const Cell kFeb = cell({"Feb", "Revenue", "Boston", "Tools", "Actual"});

// Copies at most the size of the field into a zeroed descriptor. A text of 599 characters leaves
// one zero byte of the 600 as its end, while a text of 600 or more would fill the field with no
// terminator.
CvnAnxDescriptor note(const std::string& text) {
    CvnAnxDescriptor d{};
    d.kind = CVN_ANX_NOTE;
    std::memcpy(d.text.note, text.data(), std::min(text.size(), sizeof d.text.note));
    return d;
}
// Builds a descriptor that has a text and a description, which are two separate fields, unlike the
// single text of a note. The kind is not checked, so tests can also build kinds the API must
// refuse, such as 3. Like note(), it leaves no terminator when a string fills its field.
CvnAnxDescriptor linked(std::uint16_t kind, const std::string& text, const std::string& description) {
    CvnAnxDescriptor d{};
    d.kind = kind;
    std::memcpy(d.text.parts.text, text.data(), std::min(text.size(), sizeof d.text.parts.text));
    std::memcpy(d.text.parts.description, description.data(),
                std::min(description.size(), sizeof d.text.parts.description));
    return d;
}

// Reads in binary so that no line end is translated. A file that cannot be opened gives an empty
// string, so a comparison with non-empty content also proves that the file was written.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A world with a running test server and an admin context on Acme/Plan. Tests act through ctx and
// then look into the server's model, which shows what was really stored instead of what the API
// says was stored. Tests that run several faults or limits build a new world for each, so no state
// carries over.
class AnnexWorld : public cvn::test::DbInfoWorld {
public:
    AnnexWorld() { ctx = active_admin(); }

    // Writes the file on the client's side and returns the path to hand to the API. Nothing
    // reaches the server before a call uses that path.
    std::string local(const std::string& name, const std::string& content) {
        sandbox.dir().write("work/" + name, content);
        return sandbox.dir().file("work/" + name);
    }
    // Gives only the path and creates nothing; used for files a call is expected to write.
    std::string local_path(const std::string& name) { return sandbox.dir().file("work/" + name); }

    // The annexed file objects of Acme/Plan: name and content.
    std::map<std::string, std::string> store() {
        // Keyed by name, so two objects with the same name show up as one entry, the later one
        // winning. An unexpected leftover of this type appears as an extra entry, which is why
        // tests compare the whole map and not just the entry they expect.
        std::map<std::string, std::string> out;
        auto m = server().model();
        for (const auto& o : m->objects)
            if (o.type == kAnnexType) out[o.name] = std::string(o.content.begin(), o.content.end());
        return out;
    }
    // Counts the descriptors of the whole model, without looking at application, database or cell.
    std::size_t descriptors() { return server().model()->annexes.size(); }
    // The unit is 1024 bytes and 0 means no limit: with 2, a file of 2048 bytes passes and one of
    // 2049 is refused.
    void set_limit_kb(std::uint32_t kb) {
        server().model()->find_application("Acme")->state.attach_limit_kb = kb;
    }

    // A file attached to the cell; its descriptor.
    CvnAnxDescriptor attach_file(const Cell& c, const std::string& name, const std::string& content) {
        // Returns the descriptor as the call filled it in, because its address is what later calls
        // need to reach the object. The check is an EXPECT since the ASSERT macros work only in
        // functions returning void; after a failure the test goes on with a descriptor that has no
        // valid address.
        CvnAnxDescriptor d = linked(CVN_ANX_FILE, local(name, content), "file " + name);
        EXPECT_EQ(
            CvnANXAddObject(ctx, static_cast<std::uint32_t>(c.size()), names(c), CVN_ANX_STORE_FILE, &d), 0);
        return d;
    }
    // The descriptor is taken by value because the call writes the number, user and time into it;
    // the caller's own stays as it was. The default flag suits notes and URLs, while files go
    // through attach_file().
    CvnAnxDescriptor attach(const Cell& c, CvnAnxDescriptor d, std::uint16_t flags = CVN_ANX_STORE_TEXT) {
        EXPECT_EQ(CvnANXAddObject(ctx, static_cast<std::uint32_t>(c.size()), names(c), flags, &d), 0);
        return d;
    }

    // Puts descriptors straight into the server's model (and, for stored
    // files, their file objects), in the order given.
    void seed(const std::vector<AnnexedObject>& objects) {
        // Bypasses the API, so a test can choose numbers, coordinates, users and times that the
        // server would otherwise assign. The order given is kept, which lets the sort tests start
        // from an unsorted model.
        auto m = server().model();
        // Each object is copied because application, database and missing members are filled in
        // here.
        for (AnnexedObject o : objects) {
            o.app = "Acme";
            o.db = "Plan";
            if (o.members.empty()) o.members = {"Jan", "Revenue", "Boston", "Tools", "Actual"};
            // A stored file needs its file object as well, named by the decimal object number:
            // number 9 gives an object "9" with the content "x". Without it, a later deletion
            // through the API would fail on the missing object.
            if ((o.storage_flags & CVN_ANX_STORE_FILE) != 0) {
                m->objects.push_back({kAnnexType, "Acme", "Plan", std::to_string(o.number), {'x'}, {}});
            }
            m->annexes.push_back(o);
        }
    }

    // Counts requests in the server's log, so a test that wants only those of one call has to
    // clear the log just before it.
    std::size_t count_of(std::uint16_t code) { return server().requests(code).size(); }

    // The catalog gives each descriptor its own block of member names, which must be freed before
    // the array that holds the pointers. The other lists leave these pointers null, and an empty
    // list is a null array; both are skipped.
    void free_list(std::uint32_t n, CvnAnxDescriptor* list) {
        for (std::uint32_t i = 0; i < n; ++i) {
            if (list[i].member_names != nullptr) {
                EXPECT_EQ(CvnFree(h, list[i].member_names), 0);
            }
        }
        if (list != nullptr) {
            EXPECT_EQ(CvnFree(h, list), 0);
        }
    }

    CVN_HCTX ctx = nullptr;
};

// Makes an object for seed() from the values the sort orders and selections look at.
AnnexedObject seeded(std::int32_t number, double c0, double c1, std::uint32_t part, std::uint16_t flags = 1,
                     const char* user = "admin", std::uint32_t modified = kClock) {
    AnnexedObject o;
    o.number = number;
    // The offset keeps the sum from going below zero for the small negative numbers used here: -3
    // gives 5097 and 7 gives 5107.
    o.id = 5000 + static_cast<std::uint32_t>(number + 100);
    // The kind follows from the flags, so a seeded object is either a file with file storage or a
    // URL kept as text.
    o.kind = (flags & CVN_ANX_STORE_FILE) != 0 ? CVN_ANX_FILE : CVN_ANX_URL;
    o.storage_flags = flags;
    o.coord0 = c0;
    o.coord1 = c1;
    o.object_part = part;
    o.user = user;
    o.modified = modified;
    o.text = "object " + std::to_string(number);
    return o;
}

// Keeps the order of the list, so comparing the result checks the sorting together with the
// selection.
std::vector<std::int32_t> numbers_of(std::uint32_t n, const CvnAnxDescriptor* list) {
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(val(list[i].address.number));
    return out;
}

// ---- Attaching and reading back ----

TEST(AnnexAttach, NotesFilesAndUrlsAreStoredAndReadBack) {
    AnnexWorld w;
    // The longest note that still leaves room for its NUL in the field of 600 bytes.
    const std::string note599(599, 'n');
    // 2504 bytes with an end unlike the rest, so content cut short or mixed up at the end would
    // not compare equal.
    const std::string content = std::string(2500, 'a') + "tail";
    struct Case {
        const char* name;
        CvnAnxDescriptor d;
        std::uint16_t flags;
        std::uint16_t stored_flags;
        bool file;
    };
    // The flags passed and the flags read back are separate columns because a note comes back as
    // stored text whatever was asked for, here file storage and the value 7. The URL case fills
    // both fields to their last usable byte: 7 + 504 = 511 characters of text and 79 of
    // description.
    const Case cases[] = {
        {"note of 599 characters", note(note599), CVN_ANX_STORE_TEXT, CVN_ANX_STORE_TEXT, false},
        {"note given file storage keeps its text", note("see me"), CVN_ANX_STORE_FILE, CVN_ANX_STORE_TEXT,
         false},
        {"note with odd flags", note("odd"), 7, CVN_ANX_STORE_TEXT, false},
        {"URL with longest text and description",
         linked(CVN_ANX_URL, "http://" + std::string(504, 'u'), std::string(79, 'd')), CVN_ANX_STORE_TEXT,
         CVN_ANX_STORE_TEXT, false},
        {"file", linked(CVN_ANX_FILE, w.local("plan.txt", content), "the plan"), CVN_ANX_STORE_FILE,
         CVN_ANX_STORE_FILE, true},
    };
    // Filled in as the cases run, since the names of the file objects are numbers known only after
    // each attach.
    std::map<std::string, std::string> want_store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call writes into the descriptor it is given, so it gets a copy and c.d remains as
        // the expected value.
        CvnAnxDescriptor d = c.d;
        ASSERT_EQ(CvnANXAddObject(w.ctx, 5, names(kJan), c.flags, &d), 0);
        EXPECT_GT(val(d.address.number), 0);
        EXPECT_STREQ(d.user, "admin");
        EXPECT_EQ(val(d.modified), kClock);
        EXPECT_EQ(val(d.attributes), 0x0101);
        // The final name of a file object is the decimal object number; notes and URLs must add
        // nothing to the store.
        if (c.file) want_store[std::to_string(d.address.number)] = content;

        // A null path is accepted in this mode, because no file is to be written.
        CvnAnxDescriptor got{};
        ASSERT_EQ(CvnANXGetObject(w.ctx, &d.address, nullptr, CVN_ANX_MODE_DESCRIPTOR, &got), 0);
        EXPECT_EQ(val(got.kind), c.d.kind);
        EXPECT_EQ(val(got.storage_flags), c.stored_flags);
        EXPECT_EQ(val(got.address.number), val(d.address.number));
        // Reading one object hands out no member names, so there is nothing to free here.
        EXPECT_EQ(val(got.member_names), nullptr);
        if (c.d.kind == CVN_ANX_NOTE) {
            EXPECT_STREQ(got.text.note, c.d.text.note);
        } else {
            EXPECT_STREQ(got.text.parts.text, c.d.text.parts.text);
            EXPECT_STREQ(got.text.parts.description, c.d.text.parts.description);
        }
        if (c.file) {
            // This mode must both fill the descriptor and write the content to the path. The path
            // is reused under one name, but only one case is a file.
            const std::string out = w.local_path("fetched.txt");
            CvnAnxDescriptor both{};
            ASSERT_EQ(CvnANXGetObject(w.ctx, &d.address, out.c_str(), CVN_ANX_MODE_BOTH, &both), 0);
            EXPECT_EQ(read_file(out), content);
        }
    }
    // Only the file has a file object, under its final name; no temporary
    // object is left and every lock is given back.
    EXPECT_EQ(w.store(), want_store);
    for (const auto& o : w.server().model()->objects) EXPECT_TRUE(o.locked_by.empty()) << o.name;
}

TEST(AnnexAttach, ChecksRefuseBeforeAnythingIsSent) {
    AnnexWorld w;
    // A real file, so that no case can be refused because its file is missing.
    const std::string file = w.local("f.txt", "abc");
    CvnAnxDescriptor long_note{};
    long_note.kind = CVN_ANX_NOTE;
    std::memset(long_note.text.note, 'n', sizeof long_note.text.note);  // 600 characters, no room for the NUL
    CvnAnxDescriptor long_text = linked(CVN_ANX_URL, "x", "d");
    // Fills the whole field and overwrites the NUL that linked() had left, which makes the text
    // 512 characters with no end inside its field.
    std::memset(long_text.text.parts.text, 't', sizeof long_text.text.parts.text);
    CvnAnxDescriptor long_description = linked(CVN_ANX_URL, "http://a", "");
    std::memset(long_description.text.parts.description, 'd', sizeof long_description.text.parts.description);
    struct Case {
        const char* name;
        std::uint32_t count;
        std::uint16_t flags;
        CvnAnxDescriptor d;
        std::int32_t want;
        std::uint16_t level;  // 0: reported at level 6, which is shown only in debug reports
    };
    // Each case breaks one rule and keeps the rest valid, so the expected code can come from that
    // rule alone. The flags are checked for files and URLs but not for notes: 0x11 and 0 are
    // refused here, while the attach test stores a note given 7.
    const Case cases[] = {
        {"member count 0", 0, CVN_ANX_STORE_TEXT, note("n"), CVNAPI_ANX_MEMBER_COUNT, 4},
        {"file with bad flags", 5, 0x11, linked(CVN_ANX_FILE, file, ""), CVNAPI_ANX_STORAGE_FLAGS, 4},
        {"URL with flags 0", 5, 0, linked(CVN_ANX_URL, "http://a", ""), CVNAPI_ANX_STORAGE_FLAGS, 4},
        {"kind 3", 5, CVN_ANX_STORE_TEXT, linked(3, "x", ""), CVNAPI_ANX_KIND, 4},
        {"partition link", 5, CVN_ANX_STORE_TEXT, linked(CVN_ANX_PARTITION, "x", ""), CVNAPI_ANX_KIND, 4},
        {"file kept as text", 5, CVN_ANX_STORE_TEXT, linked(CVN_ANX_FILE, file, ""), CVNAPI_ANX_FILE_STORAGE,
         4},
        {"URL kept as file", 5, CVN_ANX_STORE_FILE, linked(CVN_ANX_URL, "http://a", ""), CVNAPI_ANX_URL_MODE,
         4},
        {"empty URL", 5, CVN_ANX_STORE_TEXT, linked(CVN_ANX_URL, "", "d"), CVNAPI_ANX_URL_EMPTY, 4},
        {"empty note", 5, CVN_ANX_STORE_TEXT, note(""), CVNAPI_ANX_NOTE_EMPTY, 4},
        {"note of 600 characters", 5, CVN_ANX_STORE_TEXT, long_note, CVNNET_RECORD_FIELD_TYPE, 0},
        {"text of 512 characters", 5, CVN_ANX_STORE_TEXT, long_text, CVNNET_RECORD_FIELD_TYPE, 0},
        {"description of 80 characters", 5, CVN_ANX_STORE_TEXT, long_description, CVNNET_RECORD_FIELD_TYPE,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records are emptied for each case, so neither a report nor a request of an earlier
        // case can decide the result.
        w.capture.clear();
        w.server().clear_request_log();
        CvnAnxDescriptor d = c.d;
        EXPECT_EQ(CvnANXAddObject(w.ctx, c.count, names(kJan), c.flags, &d), c.want);
        if (c.level != 0) {
            EXPECT_TRUE(w.reported(static_cast<std::uint32_t>(c.want), c.level));
        }
        // An empty log is the point of the test: the refusal has to come from the client side,
        // before any request, and not from the server.
        EXPECT_TRUE(w.server().request_log().empty());
    }
    // The descriptor is valid, so each of these calls fails for its missing argument or context
    // only.
    CvnAnxDescriptor d = note("n");
    EXPECT_EQ(CvnANXAddObject(w.ctx, 5, nullptr, 1, &d), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnANXAddObject(w.ctx, 5, names(kJan), 1, nullptr), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnANXAddObject(nullptr, 5, names(kJan), 1, &d), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(w.descriptors(), 0u);
}

TEST(AnnexAttach, MemberCountIsBoundByTheInstancesBufferLimit) {
    AnnexWorld w;
    // The limit must be in init before the instance starts. The 80 bytes left after three names
    // are not enough for a fourth, which makes four the smallest count refused.
    w.init.max_buffer_size = 3 * CVN_ANX_MEMBER_LEN + 80;  // room for three names
    // The world's own context belongs to an instance with the usual limit, so the test logs in
    // again through the small one and uses the local ctx from here on.
    CVN_HINSTANCE small = w.start_ok();
    char server[32] = "127.0.0.1";
    char user[32] = "admin";
    std::uint16_t n = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(CvnLogin(small, server, user, cvn::test::kSecAdminPassword, &n, &pairs, &ctx), 0);
    (void)CvnFree(small, pairs);
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);
    CvnAnxDescriptor d = note("n");
    // This refusal comes from the client's limit on the count. The next call gets past that limit
    // and receives a different code, which shows that the two checks are separate.
    EXPECT_EQ(CvnANXAddObject(ctx, 4, names(kJan), 1, &d), CVNAPI_ANX_MEMBER_COUNT);
    // Three names pass the check; the server refuses a cell of three.
    EXPECT_EQ(CvnANXAddObject(ctx, 3, names(kJan), 1, &d), CVNAPI_ANX_REFUSED);
}

TEST(AnnexAttach, RefusedAttachLeavesNoFileObject) {
    AnnexWorld w;
    CvnAnxDescriptor d = linked(CVN_ANX_FILE, w.local("f.txt", "content"), "");
    // Kept to show that a refused attach writes nothing into the caller's descriptor, not even the
    // number -1 the server answered.
    const CvnAnxDescriptor before = d;
    // Four names for five dimensions: the server answers number -1.
    EXPECT_EQ(CvnANXAddObject(w.ctx, 4, names(kJan), CVN_ANX_STORE_FILE, &d), CVNAPI_ANX_REFUSED);
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
    // The content must not stay on the server when the attach is refused, neither under a
    // temporary nor under a final name.
    EXPECT_TRUE(w.store().empty());
    EXPECT_EQ(w.descriptors(), 0u);
}

TEST(AnnexAttach, FileSizeLimitOfTheApplication) {
    struct Case {
        const char* name;
        std::uint32_t limit_kb;
        std::size_t bytes;
        std::int32_t want;
    };
    const Case cases[] = {
        {"no limit", 0, 5000, 0},
        {"exactly the limit", 2, 2048, 0},
        {"one byte over", 2, 2049, CVNAPI_ANX_FILE_TOO_BIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so the store holds at most the one file attached here.
        AnnexWorld w;
        w.set_limit_kb(c.limit_kb);
        CvnAnxDescriptor d = linked(CVN_ANX_FILE, w.local("f.bin", std::string(c.bytes, 'b')), "");
        EXPECT_EQ(CvnANXAddObject(w.ctx, 5, names(kJan), CVN_ANX_STORE_FILE, &d), c.want);
        // The file object exists exactly when the attach succeeded.
        EXPECT_EQ(w.store().size(), c.want == 0 ? 1u : 0u);
        if (c.want != 0) {
            EXPECT_TRUE(w.reported(CVNAPI_ANX_FILE_TOO_BIG, 4));
            // Neither request may be sent for a file that is too big: the size is compared before
            // the attach is tried.
            EXPECT_EQ(w.count_of(15401), 0u);
            EXPECT_EQ(w.count_of(11310), 0u);
        }
    }
}

TEST(AnnexAttach, FailureAfterTheUploadLeavesNothingBehind) {
    // 11303: the upload into the temporary object; 15401: the attach
    // itself; 11305: the unlock of the temporary object after the attach;
    // 11309: its rename to the final name.
    for (const std::uint16_t code :
         {std::uint16_t{11303}, std::uint16_t{15401}, std::uint16_t{11305}, std::uint16_t{11309}}) {
        SCOPED_TRACE(code);
        // Each fault gets its own world, so what is left over after one failure cannot hide or
        // cause another.
        AnnexWorld w;
        const std::string path = w.local("f.txt", "content");
        // The fault makes the server answer a request of this code with the scripted message,
        // while requests of other codes are handled as usual. The cleanup after the failure can
        // therefore still reach the server.
        w.server().add_fault(Fault{code, 1, ScriptedMessage{kScriptedFailure, 4, "", "", 0}, {}, {}});
        CvnAnxDescriptor d = linked(CVN_ANX_FILE, path, "");
        EXPECT_EQ(CvnANXAddObject(w.ctx, 5, names(kJan), CVN_ANX_STORE_FILE, &d),
                  static_cast<std::int32_t>(kScriptedFailure));
        EXPECT_TRUE(w.store().empty());
        // For 11305 and 11309 the attach itself had already succeeded when the failure came, so
        // the client also has to take the new descriptor back, not only the file object.
        EXPECT_EQ(w.descriptors(), 0u);
    }
}

TEST(AnnexContext, EveryCallRefusesAMissingOrLocalContext) {
    AnnexWorld w;
    // A valid handle of the wrong sort: a local context exists but must not be usable for annexed
    // objects, and it gets a code different from that of a null handle.
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    CvnAnxDescriptor d = note("n");
    CvnCellAddress a{};
    std::uint32_t n = 0;
    CvnAnxDescriptor* list = nullptr;
    // An existing file, so the calls that read one cannot fail over the path before the context is
    // judged.
    const std::string path = w.local("p.txt", "p");
    struct Call {
        const char* name;
        // Wraps calls with different parameters into one form that takes just the context. The
        // lambdas capture the locals above by reference, so the table must not outlive them.
        std::function<std::int32_t(CVN_HCTX)> call;
    };
    const Call calls[] = {
        {"CvnPutANX", [&](CVN_HCTX c) { return CvnPutANX(c, path.c_str(), 1, 1); }},
        {"CvnGetANX", [&](CVN_HCTX c) { return CvnGetANX(c, path.c_str(), &a); }},
        {"CvnANXAddObject", [&](CVN_HCTX c) { return CvnANXAddObject(c, 5, names(kJan), 1, &d); }},
        {"CvnANXDeleteObject", [&](CVN_HCTX c) { return CvnANXDeleteObject(c, &a); }},
        {"CvnANXUpdateObject", [&](CVN_HCTX c) { return CvnANXUpdateObject(c, &a, 2, &d); }},
        {"CvnANXGetObject", [&](CVN_HCTX c) { return CvnANXGetObject(c, &a, nullptr, 2, &d); }},
        {"CvnANXGetCatalog", [&](CVN_HCTX c) { return CvnANXGetCatalog(c, 5, names(kJan), &n, &list); }},
        {"CvnANXDeleteCellObjects",
         [&](CVN_HCTX c) { return CvnANXDeleteCellObjects(c, 5, names(kJan), &n, &list); }},
        {"CvnANXListObjects", [&](CVN_HCTX c) { return CvnANXListObjects(c, "", 0, &n, &list); }},
        {"CvnANXPurgeObjects", [&](CVN_HCTX c) { return CvnANXPurgeObjects(c, "", 0, &n, &list); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        w.capture.clear();
        EXPECT_EQ(c.call(nullptr), CVNAPI_BAD_CONTEXT);
        EXPECT_EQ(c.call(local), CVNAPI_LOCAL_CONTEXT);
    }
    // CvnPutANX had a readable file and a number, so an object here would mean that it went ahead
    // in spite of its context.
    EXPECT_EQ(w.store().size(), 0u);
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);
}

// ---- Reading ----

TEST(AnnexGet, ModesAndTheirRefusals) {
    AnnexWorld w;
    const CvnAnxDescriptor url = w.attach(kJan, linked(CVN_ANX_URL, "http://acme", "site"));
    const CvnAnxDescriptor file = w.attach_file(kJan, "g.txt", "file body");
    const std::string out = w.local_path("out.txt");
    CvnAnxDescriptor got{};

    // Drops the requests of the two attaches, so the counts below belong to the reads alone.
    w.server().clear_request_log();
    ASSERT_EQ(CvnANXGetObject(w.ctx, &file.address, out.c_str(), CVN_ANX_MODE_DESCRIPTOR, &got), 0);
    EXPECT_EQ(w.count_of(11311), 0u) << "mode 2 fetches no file";
    const auto sent = w.only(15404);
    ASSERT_EQ(sent.items.size(), 3u);
    // The path is sent to the server even in the mode that fetches no file.
    EXPECT_EQ(sent.items[1].str(), out);
    EXPECT_EQ(sent.items[2].u16(), 2);

    // Cleared so that kind 0 after the next call proves the descriptor was left alone; otherwise
    // it would still hold the values of the call before.
    got = {};
    ASSERT_EQ(CvnANXGetObject(w.ctx, &file.address, out.c_str(), CVN_ANX_MODE_FILE, &got), 0);
    EXPECT_EQ(read_file(out), "file body");
    EXPECT_EQ(val(got.kind), 0) << "mode 1 leaves the descriptor alone";

    w.server().clear_request_log();
    // The address does not tell the kind of the object. The client learns that it is a URL only
    // from the reply, so this refusal has to cost one exchange, as the count of 15404 shows.
    EXPECT_EQ(CvnANXGetObject(w.ctx, &url.address, out.c_str(), CVN_ANX_MODE_FILE, &got), CVNAPI_ANX_MODE);
    EXPECT_EQ(w.count_of(15404), 1u) << "refused after the exchange";
    // 0 and 4 are the values just outside the valid modes 1 to 3.
    EXPECT_EQ(CvnANXGetObject(w.ctx, &url.address, out.c_str(), 0, &got), CVNAPI_ANX_MODE);
    EXPECT_EQ(CvnANXGetObject(w.ctx, &url.address, out.c_str(), 4, &got), CVNAPI_ANX_MODE);
    // A path is required as soon as the mode includes the file. In descriptor mode the path may be
    // null, but the descriptor may not.
    EXPECT_EQ(CvnANXGetObject(w.ctx, &url.address, nullptr, CVN_ANX_MODE_BOTH, &got), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnANXGetObject(w.ctx, &url.address, nullptr, CVN_ANX_MODE_DESCRIPTOR, nullptr),
              CVNAPI_MISSING_ARG);

    // A zeroed address with a number that belongs to neither of the two objects.
    CvnCellAddress nowhere{};
    nowhere.number = 999;
    EXPECT_EQ(CvnANXGetObject(w.ctx, &nowhere, nullptr, CVN_ANX_MODE_DESCRIPTOR, &got), CVNAPI_ANX_NOT_FOUND);
}

// ---- Changing ----

TEST(AnnexUpdate, DescriptorAndFileReplacement) {
    AnnexWorld w;
    const CvnAnxDescriptor n = w.attach(kJan, note("first"));
    const CvnAnxDescriptor u = w.attach(kJan, linked(CVN_ANX_URL, "http://old", "old"));
    const CvnAnxDescriptor f = w.attach_file(kJan, "v1.txt", "version one");
    // The name of the file object comes from the object number, so it has to stay the same through
    // both replacements below.
    const std::string fname = std::to_string(f.address.number);

    CvnAnxDescriptor changed = note("second");
    ASSERT_EQ(CvnANXUpdateObject(w.ctx, &n.address, CVN_ANX_MODE_DESCRIPTOR, &changed), 0);
    changed = linked(CVN_ANX_URL, "http://new", "new");
    ASSERT_EQ(CvnANXUpdateObject(w.ctx, &u.address, CVN_ANX_MODE_DESCRIPTOR, &changed), 0);

    // Mode 1: the file only, the descriptor is not sent.
    w.server().clear_request_log();
    // The text names the new local file to upload. The file is taken from there although the
    // descriptor itself does not travel in this mode.
    changed = linked(CVN_ANX_FILE, w.local("v2.txt", "version two"), "ignored");
    ASSERT_EQ(CvnANXUpdateObject(w.ctx, &f.address, CVN_ANX_MODE_FILE, &changed), 0);
    EXPECT_EQ(w.only(15403).items.size(), 2u);
    // The content is replaced under the old name, and the single entry shows that no second object
    // was left beside it.
    EXPECT_EQ(w.store(), (std::map<std::string, std::string>{{fname, "version two"}}));

    // Mode 3: both.
    changed = linked(CVN_ANX_FILE, w.local("v3.txt", "version three"), "third");
    // The same file object is replaced again, and this time the new description has to arrive too.
    ASSERT_EQ(CvnANXUpdateObject(w.ctx, &f.address, CVN_ANX_MODE_BOTH, &changed), 0);
    EXPECT_EQ(w.store(), (std::map<std::string, std::string>{{fname, "version three"}}));

    // Read back from the server, because the calls above only show that they returned 0.
    CvnAnxDescriptor got{};
    ASSERT_EQ(CvnANXGetObject(w.ctx, &n.address, nullptr, CVN_ANX_MODE_DESCRIPTOR, &got), 0);
    EXPECT_STREQ(got.text.note, "second");
    ASSERT_EQ(CvnANXGetObject(w.ctx, &u.address, nullptr, CVN_ANX_MODE_DESCRIPTOR, &got), 0);
    EXPECT_STREQ(got.text.parts.text, "http://new");
    EXPECT_STREQ(got.text.parts.description, "new");
    ASSERT_EQ(CvnANXGetObject(w.ctx, &f.address, nullptr, CVN_ANX_MODE_DESCRIPTOR, &got), 0);
    EXPECT_STREQ(got.text.parts.description, "third");
}

TEST(AnnexUpdate, ModeChecks) {
    AnnexWorld w;
    CvnCellAddress a{};
    // The world holds no objects, so this number points to nothing. That does not matter for the
    // cases, which must be refused before the server could notice.
    a.number = 1;
    struct Case {
        const char* name;
        std::uint16_t mode;
        CvnAnxDescriptor d;
        std::int32_t want;
    };
    // Notes and URLs have no file, so any mode that includes the file is refused for them, each
    // kind with its own code. Only the descriptor mode is left for these kinds.
    const Case cases[] = {
        {"mode 0", 0, linked(CVN_ANX_FILE, "x", ""), CVNAPI_ANX_MODE},
        {"mode 4", 4, linked(CVN_ANX_FILE, "x", ""), CVNAPI_ANX_MODE},
        {"note, file only", CVN_ANX_MODE_FILE, note("n"), CVNAPI_ANX_NOTE_MODE},
        {"note, both", CVN_ANX_MODE_BOTH, note("n"), CVNAPI_ANX_NOTE_MODE},
        {"URL, file only", CVN_ANX_MODE_FILE, linked(CVN_ANX_URL, "u", ""), CVNAPI_ANX_URL_MODE},
        {"URL, both", CVN_ANX_MODE_BOTH, linked(CVN_ANX_URL, "u", ""), CVNAPI_ANX_URL_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server().clear_request_log();
        EXPECT_EQ(CvnANXUpdateObject(w.ctx, &a, c.mode, &c.d), c.want);
        EXPECT_TRUE(w.reported(static_cast<std::uint32_t>(c.want), 4));
        EXPECT_TRUE(w.server().request_log().empty());
    }
    // The descriptor and mode are valid from here on, so the last call passes the client's checks
    // and is the only one to get the server's answer.
    const CvnAnxDescriptor d = note("n");
    EXPECT_EQ(CvnANXUpdateObject(w.ctx, nullptr, 2, &d), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnANXUpdateObject(w.ctx, &a, 2, nullptr), CVNAPI_MISSING_ARG);
    // A missing object: the server's refusal.
    EXPECT_EQ(CvnANXUpdateObject(w.ctx, &a, 2, &d), 1053020);
}

TEST(AnnexUpdate, InjectedFailureKeepsTheOldFileAndLeavesNoTemporaryObject) {
    // 15403 the update itself, 11308 the copy of the new content into place,
    // 11303 the upload of the new content, 11305 the unlock before the copy.
    for (const std::uint16_t code :
         {std::uint16_t{15403}, std::uint16_t{11308}, std::uint16_t{11303}, std::uint16_t{11305}}) {
        SCOPED_TRACE(code);
        AnnexWorld w;
        const CvnAnxDescriptor f = w.attach_file(kJan, "v1.txt", "old content");
        // Name and content of the store before the failing call; comparing the whole map
        // afterwards catches changed content as well as an extra object.
        const auto before = w.store();
        w.server().add_fault(Fault{code, 1, ScriptedMessage{kScriptedFailure, 4, "", "", 0}, {}, {}});
        CvnAnxDescriptor changed = linked(CVN_ANX_FILE, w.local("v2.txt", "new content"), "");
        EXPECT_EQ(CvnANXUpdateObject(w.ctx, &f.address, CVN_ANX_MODE_FILE, &changed),
                  static_cast<std::int32_t>(kScriptedFailure));
        // The old content has to survive a failure at each of the four steps, so the new content
        // must not replace it before everything ahead of the copy has succeeded.
        EXPECT_EQ(w.store(), before);
        // A lock left behind would block later work on the object even though its content is
        // right.
        for (const auto& o : w.server().model()->objects) EXPECT_TRUE(o.locked_by.empty()) << o.name;
    }
}

// ---- Deleting one object ----

TEST(AnnexDelete, RemovesTheDescriptorAndOnlyAFilesObject) {
    AnnexWorld w;
    const CvnAnxDescriptor n = w.attach(kJan, note("bye"));
    const CvnAnxDescriptor f = w.attach_file(kJan, "f.txt", "x");
    // A file in another cell, which must outlive both deletions and shows that only the addressed
    // object is removed.
    const CvnAnxDescriptor keep = w.attach_file(kFeb, "k.txt", "kept");

    // Attaching a file sends requests of its own, so the log is cleared to count only those of the
    // deletion.
    w.server().clear_request_log();
    ASSERT_EQ(CvnANXDeleteObject(w.ctx, &n.address), 0);
    EXPECT_EQ(w.count_of(11307), 0u) << "a note has no file object";
    ASSERT_EQ(CvnANXDeleteObject(w.ctx, &f.address), 0);
    EXPECT_EQ(w.store(), (std::map<std::string, std::string>{{std::to_string(keep.address.number), "kept"}}));
    EXPECT_EQ(w.descriptors(), 1u);
    // Deleting the same object twice is reported as not found and does not pass as a success.
    EXPECT_EQ(CvnANXDeleteObject(w.ctx, &f.address), CVNAPI_ANX_NOT_FOUND);
    EXPECT_EQ(CvnANXDeleteObject(w.ctx, nullptr), CVNAPI_MISSING_ARG);
}

// ---- Lists ----

TEST(AnnexCatalog, ObjectsOfOneCellByNumberWithTheirMembers) {
    AnnexWorld w;
    // Stored out of order, two cells.
    w.seed({seeded(7, 1, 2, 0), seeded(-3, 1, 2, 0), seeded(4, 1, 2, 0)});
    // Number 5 lies between 4 and 7, so an object of the wrong cell would show up in the middle of
    // the expected list.
    AnnexedObject other = seeded(5, 9, 9, 0);
    other.members = {"Feb", "Revenue", "Boston", "Tools", "Actual"};
    w.seed({other});
    // Starts at a wrong value, so that a count the call did not set cannot pass.
    std::uint32_t n = 99;
    CvnAnxDescriptor* list = nullptr;
    ASSERT_EQ(CvnANXGetCatalog(w.ctx, 5, names(kJan), &n, &list), 0);
    ASSERT_EQ(n, 3u);
    // The numbers are compared as signed values, so -3 comes first, whatever the order in the
    // model.
    EXPECT_EQ(numbers_of(n, list), (std::vector<std::int32_t>{-3, 4, 7}));
    for (std::uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(val(list[i].member_count), 5u);
        ASSERT_NE(val(list[i].member_names), nullptr);
        EXPECT_STREQ(list[i].member_names[0], "Jan");
        EXPECT_STREQ(list[i].member_names[4], "Actual");
    }
    w.free_list(n, list);

    const Cell empty = cell({"Mar", "Revenue", "Boston", "Tools", "Actual"});
    // Both outputs start with values that are wrong but not null. An empty cell is a success that
    // must set them to 0 and null; the made-up pointer is only overwritten and compared, not
    // followed.
    n = 99;
    list = reinterpret_cast<CvnAnxDescriptor*>(&n);
    ASSERT_EQ(CvnANXGetCatalog(w.ctx, 5, names(empty), &n, &list), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(CvnANXGetCatalog(w.ctx, 0, names(empty), &n, &list), CVNAPI_ANX_MEMBER_COUNT);
}

TEST(AnnexList, SortedByCellThenPartThenNumber) {
    AnnexWorld w;
    // The arguments are number, first coordinate, second coordinate and part. Objects 0, 4, 6 and
    // 3 share the cell (1, 2); object 3 comes after 6 in spite of its lower number, because its
    // part 9 is compared before the number.
    w.seed({seeded(1, 5, 2, 0), seeded(2, 1, 3, 0), seeded(3, 1, 2, 9), seeded(4, 1, 2, 0),
            seeded(5, -1, 2, 0), seeded(6, 1, 2, 0), seeded(0, 1, 2, 0), seeded(8, 0, 0.5, 0)});
    std::uint32_t n = 0;
    CvnAnxDescriptor* list = nullptr;
    ASSERT_EQ(CvnANXListObjects(w.ctx, "", 0, &n, &list), 0);
    // coord1 0.5 first; within coord1 2 by coord0 (-1, 1, 5), then part,
    // then number; coord1 3 last.
    EXPECT_EQ(numbers_of(n, list), (std::vector<std::int32_t>{8, 5, 0, 4, 6, 3, 1, 2}));
    w.free_list(n, list);
}

TEST(AnnexList, SelectionByUserAndTime) {
    AnnexWorld w;
    // The last two arguments are the user and the modification time, so each object differs from
    // the others in at least one of them.
    w.seed({seeded(1, 1, 1, 0, 1, "admin", 100), seeded(2, 1, 2, 0, 1, "viewer", 100),
            seeded(3, 1, 3, 0, 1, "admin", 300)});
    struct Case {
        const char* user;
        std::uint32_t time;
        std::vector<std::int32_t> want;
    };
    // An empty user and the time 0 select without limit. A time of 200 picks the objects modified
    // at 100 and drops the one at 300, so it selects the older ones. "ADMIN" finds the objects of
    // "admin", so case is ignored, and both conditions must hold together: only object 1 meets
    // them.
    const Case cases[] = {{"", 0, {1, 2, 3}}, {"admin", 0, {1, 3}}, {"", 200, {1, 2}}, {"ADMIN", 200, {1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.time));
        std::uint32_t n = 0;
        CvnAnxDescriptor* list = nullptr;
        ASSERT_EQ(CvnANXListObjects(w.ctx, c.user, c.time, &n, &list), 0);
        EXPECT_EQ(numbers_of(n, list), c.want);
        w.free_list(n, list);
    }
    EXPECT_EQ(w.descriptors(), 3u) << "listing deletes nothing";
}

// ---- Deleting several ----

TEST(AnnexDeleteSeveral, CellAndPurgeRemoveFileObjectsOfStoredFilesOnly) {
    AnnexWorld w;
    // A stored file in another cell; it has to survive the deletion of the cell and the purge by
    // user, and goes only with the last purge.
    AnnexedObject other = seeded(9, 7, 7, 0, CVN_ANX_STORE_FILE);
    other.members = {"Feb", "Revenue", "Boston", "Tools", "Actual"};
    // Number 2 is kept as text and has no file object. Trying to remove one for it would end the
    // call with an error, as the next test shows for a missing object.
    w.seed({seeded(6, 1, 2, 0, CVN_ANX_STORE_FILE), seeded(2, 1, 2, 0, CVN_ANX_STORE_TEXT),
            seeded(4, 1, 2, 0, CVN_ANX_STORE_FILE), other});

    std::uint32_t n = 0;
    CvnAnxDescriptor* list = nullptr;
    ASSERT_EQ(CvnANXDeleteCellObjects(w.ctx, 5, names(kJan), &n, &list), 0);
    EXPECT_EQ(numbers_of(n, list), (std::vector<std::int32_t>{2, 4, 6}));
    // Unlike the catalog, the lists of deleted objects carry no member names, so only the array
    // has to be freed.
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(val(list[i].member_names), nullptr);
    w.free_list(n, list);
    EXPECT_EQ(w.store(), (std::map<std::string, std::string>{{"9", "x"}}));
    EXPECT_EQ(w.descriptors(), 1u);

    // Again one file and one text object, now owned by another user, so that the purge has to
    // select by user and leave number 9 alone.
    w.seed({seeded(12, 3, 1, 0, CVN_ANX_STORE_FILE, "viewer"),
            seeded(11, 3, 1, 0, CVN_ANX_STORE_TEXT, "viewer")});
    ASSERT_EQ(CvnANXPurgeObjects(w.ctx, "viewer", 0, &n, &list), 0);
    EXPECT_EQ(numbers_of(n, list), (std::vector<std::int32_t>{11, 12}));
    w.free_list(n, list);
    EXPECT_EQ(w.store(), (std::map<std::string, std::string>{{"9", "x"}}));

    // With no user and no time the purge takes everything that is left.
    ASSERT_EQ(CvnANXPurgeObjects(w.ctx, "", 0, &n, &list), 0);
    EXPECT_EQ(numbers_of(n, list), (std::vector<std::int32_t>{9}));
    w.free_list(n, list);
    EXPECT_TRUE(w.store().empty());
    EXPECT_EQ(w.descriptors(), 0u);
}

TEST(AnnexDeleteSeveral, MissingFileObjectEndsTheLoopAndHandsBackTheArray) {
    AnnexWorld w;
    // Two stored files in the same place, sorted by number, so object 1 is the first whose file
    // object is to be removed.
    w.seed({seeded(1, 1, 1, 0, CVN_ANX_STORE_FILE), seeded(2, 1, 1, 0, CVN_ANX_STORE_FILE)});
    {
        auto m = w.server().model();
        // Takes away only the file object and leaves its descriptor, so the purge finds object 1
        // but fails when it removes the file.
        std::erase_if(m->objects, [](const auto& o) { return o.type == kAnnexType && o.name == "1"; });
    }
    std::uint32_t n = 0;
    CvnAnxDescriptor* list = nullptr;
    // The server's error is returned, yet the count and the array are still set. The caller must
    // free the array after this failure too.
    EXPECT_EQ(CvnANXPurgeObjects(w.ctx, "", 0, &n, &list), 1053014);
    EXPECT_EQ(numbers_of(n, list), (std::vector<std::int32_t>{1, 2}));
    w.free_list(n, list);
    EXPECT_EQ(w.store().size(), 1u) << "the loop stopped at the first failure";
    // The server had already removed both descriptors when the loop over the file objects began,
    // so the file object "2" stays without one.
    EXPECT_EQ(w.descriptors(), 0u);
}

// ---- Bytes on the wire ----

// A packed descriptor (kind 85) as a peer answers it: a file object.
constexpr std::string_view kPackedFile =
    "ff 00 55 00 09 03"                    // marker, kind 85, size 677 + 100
    "06 00 04 00 44 33 22 11"              // object identifier 0x11223344
    "04 00 02 00 01 00"                    // kind 1: file
    "04 00 02 00 10 00"                    // storage flags 0x10
    "06 00 04 00 07 00 00 00"              // object identifier part 7
    "08 00 08 00 00 00 00 00 00 00 f8 3f"  // first coordinate 1.5
    "08 00 08 00 00 00 00 00 00 00 00 c0"  // second coordinate -2.0
    "05 00 04 00 2a 00 00 00"              // object number 42
    "0a 00 04 00 62 6f 62 00"              // user "bob"
    "06 00 04 00 78 56 34 12"              // modification time
    "04 00 02 00 03 02"                    // attribute word 0x0203
    "06 00 04 00 02 00 00 00"              // member count 2
    "06 00 04 00 ef be ad de"              // member names: the peer's value
    "0a 00 06 00 61 2e 74 78 74 00"        // text "a.txt"
    "0a 00 05 00 70 6c 61 6e 00";          // description "plan"

// Checks the values of kPackedFile after unpacking. Each item there is a type and a length of two
// bytes each, then the data, low byte first: 78 56 34 12 becomes 0x12345678, and the header's 09
// 03 is 0x0309 = 777 = 677 + 100.
void expect_packed_file(const CvnAnxDescriptor& d) {
    EXPECT_EQ(val(d.id), 0x11223344u);
    EXPECT_EQ(val(d.kind), CVN_ANX_FILE);
    EXPECT_EQ(val(d.storage_flags), CVN_ANX_STORE_FILE);
    EXPECT_EQ(val(d.address.object_part), 7u);
    EXPECT_EQ(val(d.address.coord0), 1.5);
    EXPECT_EQ(val(d.address.coord1), -2.0);
    EXPECT_EQ(val(d.address.number), 42);
    EXPECT_STREQ(d.user, "bob");
    EXPECT_EQ(val(d.modified), 0x12345678u);
    EXPECT_EQ(val(d.attributes), 0x0203);
    EXPECT_EQ(val(d.member_count), 2u);
    EXPECT_EQ(val(d.member_names), nullptr) << "the peer's value is no address here";
    EXPECT_STREQ(d.text.parts.text, "a.txt");
    EXPECT_STREQ(d.text.parts.description, "plan");
}

TEST(AnnexWire, ReceivedDescriptorsDropThePeersMemberNamesValue) {
    AnnexWorld w;
    const auto rec = cvn::test::record_item(kPackedFile);
    // A list reply starts with the number of descriptors that follow, here 1.
    const auto one = cvn::testserver::make_u32(cvn::testserver::kLong6, 1);
    // These replies are scripted, so they do not depend on what the model holds, and the objects
    // they name need not exist there as descriptors.
    w.reply_with(15404, {rec});
    w.reply_with(15406, {one, rec});
    w.reply_with(15408, {one, rec});
    // The file objects the deletions remove.
    w.server().model()->objects.push_back({kAnnexType, "Acme", "Plan", "42", {}, {}});
    w.server().model()->objects.push_back({kAnnexType, "Acme", "Plan", "42", {}, {}});

    CvnCellAddress a{};
    CvnAnxDescriptor got{};
    // Set to a pointer that is not null, so the null expected afterwards shows that the call
    // cleared it.
    got.member_names = reinterpret_cast<char(*)[CVN_ANX_MEMBER_LEN]>(&got);
    ASSERT_EQ(CvnANXGetObject(w.ctx, &a, nullptr, CVN_ANX_MODE_DESCRIPTOR, &got), 0);
    expect_packed_file(got);

    std::uint32_t n = 0;
    CvnAnxDescriptor* list = nullptr;
    ASSERT_EQ(CvnANXDeleteCellObjects(w.ctx, 5, names(kJan), &n, &list), 0);
    ASSERT_EQ(n, 1u);
    expect_packed_file(list[0]);
    EXPECT_EQ(CvnFree(w.h, list), 0);
    ASSERT_EQ(CvnANXPurgeObjects(w.ctx, "", 0, &n, &list), 0);
    ASSERT_EQ(n, 1u);
    expect_packed_file(list[0]);
    EXPECT_EQ(CvnFree(w.h, list), 0);
    // store() merges equal names, but an empty result still proves that both objects were removed.
    EXPECT_TRUE(w.store().empty());
}

TEST(AnnexWire, ShortListRepliesGiveNothingBack) {
    AnnexWorld w;
    const auto rec = cvn::test::record_item(kPackedFile);
    const auto two = cvn::testserver::make_u32(cvn::testserver::kLong6, 2);
    // The record states two members, so its names block needs 162 bytes, 81 for each. The short
    // block of 100 bytes holds one whole name and only part of the second.
    const auto names_block =
        cvn::testserver::make_item(cvn::testserver::kByte1, std::vector<std::uint8_t>(162, 'm'));
    const auto short_block =
        cvn::testserver::make_item(cvn::testserver::kByte1, std::vector<std::uint8_t>(100, 'm'));
    struct Case {
        const char* name;
        std::vector<cvn::testserver::Item> reply;
    };
    // A complete reply is the count, then a descriptor and its names block in turn. The cases
    // break off after the first pair, break off after the second descriptor, shorten the first
    // block, or announce 0xFFFFFFFF descriptors and send one pair. In each, something valid has
    // already been read and must be released before the call returns.
    const Case cases[] = {
        {"second descriptor missing", {two, rec, names_block}},
        {"second names block missing", {two, rec, names_block, rec}},
        {"names block shorter than its members", {two, rec, short_block, rec, names_block}},
        {"count far above what came",
         {cvn::testserver::make_u32(cvn::testserver::kLong6, 0xFFFFFFFFu), rec, names_block}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.reply_with(15405, c.reply);
        // Wrong starting values, so the test sees whether the failing call really resets both
        // outputs.
        std::uint32_t n = 99;
        CvnAnxDescriptor* list = reinterpret_cast<CvnAnxDescriptor*>(&n);
        EXPECT_EQ(CvnANXGetCatalog(w.ctx, 5, names(kJan), &n, &list), CVNAPI_ANX_LIST_SHORT);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(list, nullptr);  // and nothing leaks (the sanitizer checks)
    }
}

TEST(AnnexWire, AttachSendsTheDescriptorAsKind88) {
    AnnexWorld w;
    CvnAnxDescriptor d = linked(CVN_ANX_URL, "http://a", "d");
    d.member_count = 5;
    // A caller's pointer never travels.
    d.member_names = reinterpret_cast<char(*)[CVN_ANX_MEMBER_LEN]>(&d);
    // Names of different lengths, which makes any padding between them visible in the packed item.
    const Cell c = cell({"Jan", "Profit", "Boston", "Tools", "Plan"});
    ASSERT_EQ(CvnANXAddObject(w.ctx, 5, names(c), CVN_ANX_STORE_TEXT, &d), 0);
    const auto sent = w.only(15401);
    // The items are the member count, the length of the packed names, the names, the storage flags
    // and the descriptor record.
    ASSERT_EQ(sent.items.size(), 5u);
    EXPECT_EQ(sent.service, "Acme");
    EXPECT_EQ(sent.items[0].type, 6);
    EXPECT_EQ(sent.items[0].u32(), 5u);
    // Each name with its NUL, packed.
    const std::string packed("Jan\0Profit\0Boston\0Tools\0Plan\0", 29);
    EXPECT_EQ(sent.items[1].u32(), packed.size());
    EXPECT_EQ(sent.items[2].type, 1);
    EXPECT_EQ(std::string(sent.items[2].data.begin(), sent.items[2].data.end()), packed);
    EXPECT_EQ(sent.items[3].type, 4);
    // The storage flags asked for travel as an item of their own, with the value 1, while the
    // field inside the record below keeps the 0 of the descriptor.
    EXPECT_EQ(sent.items[3].u16(), 1);
    EXPECT_EQ(sent.items[4].type, 50);
    EXPECT_EQ(cvn::test::to_hex(sent.items[4].data),
              cvn::test::to_hex(hex("ff 00 58 00 09 03"                    // marker, kind 88, size 677 + 100
                                    "06 00 04 00 00 00 00 00"              // object identifier
                                    "04 00 02 00 02 00"                    // kind 2: URL
                                    "04 00 02 00 00 00"                    // storage flags of the record
                                    "06 00 04 00 00 00 00 00"              // object identifier part
                                    "08 00 08 00 00 00 00 00 00 00 00 00"  // first coordinate
                                    "08 00 08 00 00 00 00 00 00 00 00 00"  // second coordinate
                                    "05 00 04 00 00 00 00 00"              // object number
                                    "0a 00 01 00 00"                       // user ""
                                    "06 00 04 00 00 00 00 00"              // modification time
                                    "04 00 02 00 00 00"                    // attribute word
                                    "06 00 04 00 05 00 00 00"              // member count 5
                                    "06 00 04 00 00 00 00 00"              // member names: always 0
                                    "0a 00 09 00 68 74 74 70 3a 2f 2f 61 00"  // text "http://a"
                                    "0a 00 02 00 64 00")));                   // description "d"
}

TEST(AnnexWire, NoteTravelsAsOneTextAndAddressAsKind89) {
    AnnexWorld w;
    CvnAnxDescriptor d = note("hi");
    // A note may fill the description's bytes; only the note travels.
    ASSERT_EQ(CvnANXAddObject(w.ctx, 5, names(kJan), CVN_ANX_STORE_TEXT, &d), 0);
    // The record is the last of the five items of an attach.
    const auto linked_rec = w.only(15401).items[4].data;
    // The last 11 bytes are 4 of the member names value and 7 of the note: type, length 3, and
    // "hi" with its NUL. A description item after the note would push these bytes forward and the
    // comparison would fail.
    const std::string tail =
        cvn::test::to_hex(std::vector<std::uint8_t>(linked_rec.end() - 11, linked_rec.end()));
    EXPECT_EQ(tail, cvn::test::to_hex(hex("00 00 00 00"               // end of the member names item
                                          "0a 00 03 00 68 69 00")));  // the note "hi", nothing after it

    // The stored object gets the same address that is built below, so the deletion finds it and
    // the values can be recognised in the record.
    w.server().model()->annexes[0].coord0 = 1.0;
    w.server().model()->annexes[0].coord1 = 2.0;
    w.server().model()->annexes[0].object_part = 3;
    w.server().model()->annexes[0].number = 3;
    CvnCellAddress a{};
    a.coord0 = 1.0;
    a.coord1 = 2.0;
    a.object_part = 3;
    a.number = 3;
    std::memset(a.gap20, 0xAA, sizeof a.gap20);  // gaps never travel
    std::memset(a.gap28, 0xAA, sizeof a.gap28);
    ASSERT_EQ(CvnANXDeleteObject(w.ctx, &a), 0);
    const auto sent = w.only(15402);
    ASSERT_EQ(sent.items.size(), 1u);
    // The size counts the data of the four items without their headers: 4 + 8 + 8 + 4 = 24, plus
    // 100 is 124 or 0x7c. The 0xAA bytes of the gaps appear nowhere.
    EXPECT_EQ(cvn::test::to_hex(sent.items[0].data),
              cvn::test::to_hex(hex("ff 00 59 00 7c 00"                    // marker, kind 89, size 24 + 100
                                    "06 00 04 00 03 00 00 00"              // object identifier part 3
                                    "08 00 08 00 00 00 00 00 00 00 f0 3f"  // first coordinate 1.0
                                    "08 00 08 00 00 00 00 00 00 00 00 40"  // second coordinate 2.0
                                    "05 00 04 00 03 00 00 00")));          // object number 3
}

// ---- File objects directly ----

TEST(AnnexFiles, PutAndGetByObjectNumber) {
    AnnexWorld w;
    const std::string src = w.local("src.txt", "payload");
    // The last argument 1 asks for a new object and 0 replaces an existing one. The number becomes
    // the name as it is, so -7 gives "-7".
    ASSERT_EQ(CvnPutANX(w.ctx, src.c_str(), -7, 1), 0);
    EXPECT_EQ(w.store(), (std::map<std::string, std::string>{{"-7", "payload"}}));
    EXPECT_EQ(CvnPutANX(w.ctx, src.c_str(), -7, 1), 1053016) << "create of an existing object fails";
    const std::string again = w.local("again.txt", "second");
    // The replacement uses a different content, so the read below can tell it from the first one.
    ASSERT_EQ(CvnPutANX(w.ctx, again.c_str(), -7, 0), 0);
    // Only the number is set; fetching the file needs nothing else of the address.
    CvnCellAddress a{};
    a.number = -7;
    const std::string out = w.local_path("out.txt");
    ASSERT_EQ(CvnGetANX(w.ctx, out.c_str(), &a), 0);
    EXPECT_EQ(read_file(out), "second");
    // Checked after a create, a refused create, a replacement and a read, none of which may leave
    // the object locked.
    for (const auto& o : w.server().model()->objects) EXPECT_TRUE(o.locked_by.empty()) << o.name;
    EXPECT_EQ(CvnPutANX(w.ctx, nullptr, 1, 0), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnGetANX(w.ctx, out.c_str(), nullptr), CVNAPI_MISSING_ARG);
}

}  // namespace
