// What goes in: text lists cut into C arrays, and the object definition and
// SQL login records built from their Basic records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <functional>
#include <string>
#include <vector>

#include "basic_world.hpp"
#include "checked_alloc.hpp"
#include "cvnapi_instance.h"
#include "load_records.hpp"
#include "login_texts.hpp"
#include "text_lists.hpp"

namespace cvn::basic::test {
namespace {

// The instance takes its memory from heap, so a test can count live blocks and make a chosen
// allocation fail. The destructor body ends the instance through its Basic number while heap and
// world are still alive, so blocks a test gets from the instance have to be freed before hi goes
// out of scope.
struct HeapInstance {
    HeapInstance() { h = heap_instance(inst); }
    ~HeapInstance() { EXPECT_EQ(world.basic.call(CvbTerm, Long{h}), 0); }
    BasicWorld world;
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    std::int32_t h = 0;
};

// Takes an explicit byte count because the arrays hold NULs between names, where a C string
// comparison would stop. The caller must pass no more than count times width.
std::string slots(const void* array, std::size_t bytes) {
    return std::string(static_cast<const char*>(array), bytes);
}

// Sizes from a caller's count: worked out at full width and refused (0)
// past what one allocation can be, never wrapped.
TEST(BasicTextLists, SizesFromACountNeverWrap) {
    struct Case {
        std::uint64_t count;
        std::size_t width;
        std::size_t extra;
        std::uint32_t size;
    };
    // The limit is 4,294,967,295. One name more than the second row adds 81 to 4,294,967,247 and
    // passes it by 33. The extra bytes count towards the limit too: 0xFFFFFFFF bytes fit alone but
    // not with 1 more. With a count of 0 the extra is still returned, as in the last row.
    const Case cases[] = {
        {2, 81, 0, 162},
        {53'024'287, 81, 0, 4'294'967'247u},  // the largest count of 81-byte names that fits
        {53'024'288, 81, 0, 0},
        {53'024'617, 81, 0, 0},  // 4,294,993,977 bytes: wraps to 26,681 at 32 bits
        {0xFFFFFFFFull, 81, 0, 0},
        {0xFFFFFFFFull + 1, 8, 0, 0},
        {0xFFFFFFFFull, 1, 0, 0xFFFFFFFFu},
        {0xFFFFFFFFull, 1, 1, 0},
        {1, 10, 0xFFFFFFFFull, 0},
        {0, 81, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.width) + " + " +
                     std::to_string(c.extra));
        EXPECT_EQ(checked_size(c.count, c.width, c.extra), c.size);
    }
    HeapInstance hi;
    // Taken once the instance exists, so its own blocks are part of the baseline.
    const std::size_t live = hi.heap.live_blocks();
    // Starts as a non-null address, so the null check below shows that the refusal itself cleared
    // the output.
    void* block = &hi;
    EXPECT_EQ(alloc_cleared(*hi.inst, 53'024'617, 81, &block).code(), CVNSD_NO_MEMORY);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(hi.heap.live_blocks(), live) << "nothing allocated";
}

TEST(BasicTextLists, RunsOfSeparatorsAreOneAndElementsAreCutToTheirSlot) {
    // CR and LF each separate on their own, in either order, so leading, doubled and trailing ones
    // yield no empty elements.
    EXPECT_EQ(text_list_elements("\r\nA\r\n\r\nB\n\rC\r"), (std::vector<std::string_view>{"A", "B", "C"}));
    EXPECT_TRUE(text_list_elements("\r\n\n").empty());

    HeapInstance hi;
    void* array = nullptr;
    // A slot of 9 holds 8 characters and a NUL: "calc1" is padded with 4 NULs and "verylongname"
    // is cut to "verylong", 2 x 9 = 18 bytes in all. The array belongs to the caller, who frees it
    // through the same instance.
    ASSERT_TRUE(build_name_array(*hi.inst, "calc1\r\nverylongname", 2, 9, CountRule::Exact, &array).ok());
    EXPECT_EQ(slots(array, 18), std::string("calc1\0\0\0\0verylong\0", 18));
    ASSERT_EQ(CvnFree(hi.inst, array), 0);

    // The group and calculation lists: another number of names than the
    // count is refused, with no array.
    EXPECT_EQ(build_name_array(*hi.inst, "g1\r\ng2", 3, 31, CountRule::Exact, &array).code(),
              CVNAPI_MISSING_ARG);
    // array still held the address freed above, so null here means the refused call overwrote it
    // and a caller cannot free it twice.
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(build_name_array(*hi.inst, "g1\r\ng2\r\ng3", 2, 31, CountRule::Exact, &array).code(),
              CVNAPI_MISSING_ARG);

    // An at-most list fills the smaller of its count and the names its text
    // holds (a huge count names no more); an exact list fills its count.
    struct Taken {
        const char* text;
        std::uint32_t count;
        CountRule rule;
        std::uint32_t slots;
    };
    // Two names with a count of 5 take 2 slots, three names with a count of 2 also take 2. The
    // exact row gives 3 for a single name: this step does not compare the two, and it is
    // build_name_array that refuses the mismatch.
    const Taken taken[] = {
        {"u1\r\nu2", 5, CountRule::AtMost, 2},
        {"u1\r\nu2\r\nu3", 2, CountRule::AtMost, 2},
        {"u1\r\n\r\n", 0x7FFFFFFF, CountRule::AtMost, 1},
        {"", 3, CountRule::AtMost, 0},
        {nullptr, 3, CountRule::AtMost, 0},
        {"g1", 3, CountRule::Exact, 3},
    };
    for (const Taken& t : taken) EXPECT_EQ(slots_taken(t.text, t.count, t.rule), t.slots) << t.count;

    // Given more slots than names, the array is refused: the slots left
    // over would go out as blank names.
    ASSERT_TRUE(build_name_array(*hi.inst, "u1\r\nu2\r\nu3", 2, 31, CountRule::AtMost, &array).ok());
    EXPECT_EQ(slots(array, 62), "u1" + std::string(29, '\0') + "u2" + std::string(29, '\0'));
    ASSERT_EQ(CvnFree(hi.inst, array), 0);
    EXPECT_EQ(build_name_array(*hi.inst, "u1", 2, 31, CountRule::AtMost, &array).code(), CVNAPI_MISSING_ARG);
    EXPECT_EQ(array, nullptr);
    // Zero names asked for and none given is a success with a null array, so callers have to tell
    // failure by the code and not by the pointer.
    ASSERT_TRUE(build_name_array(*hi.inst, "", 0, 31, CountRule::Exact, &array).ok());
    EXPECT_EQ(array, nullptr);

    hi.heap.fail_at(1, CVNSD_NO_MEMORY);
    EXPECT_EQ(build_name_array(*hi.inst, "a", 1, 31, CountRule::Exact, &array).code(), CVNSD_NO_MEMORY);
    EXPECT_EQ(array, nullptr);
}

// The names are not copied: the text is cut in place and the array points into it. The text must
// therefore be writable and outlive the array, and CvnFree on the array releases the pointers
// alone.
TEST(BasicTextLists, ChangeFilesPointIntoTheBasicText) {
    HeapInstance hi;
    // The first name loses its two trailing blanks, while the leading blank of the second is kept.
    // That name starts at offset 13: 7 characters, 2 blanks and 4 separator characters come before
    // it. The third name lies past the count of 2 and is left out.
    std::string text = "one.chg  \r\n\r\n two.chg\r\nthree.chg";
    char** files = nullptr;
    ASSERT_TRUE(point_into_text(*hi.inst, text.data(), 2, &files).ok());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files[0], text.data());
    EXPECT_STREQ(files[0], "one.chg");
    EXPECT_STREQ(files[1], " two.chg");
    EXPECT_EQ(files[1], text.data() + 13);
    // The array has one entry more than the count, and that entry is null as the end mark.
    EXPECT_EQ(files[2], nullptr);
    ASSERT_EQ(CvnFree(hi.inst, files), 0);

    // With fewer names than the count, the unused entries are null as well, up to the end mark at
    // index 3.
    std::string one = "only";
    ASSERT_TRUE(point_into_text(*hi.inst, one.data(), 3, &files).ok());
    EXPECT_STREQ(files[0], "only");
    EXPECT_EQ(files[1], nullptr);
    EXPECT_EQ(files[3], nullptr);
    ASSERT_EQ(CvnFree(hi.inst, files), 0);
}

TEST(BasicTextLists, ObjectDefinitionAndSqlLogin) {
    HeapInstance hi;
    const std::size_t before = hi.heap.live_blocks();
    BasicObjectDef def;
    // Basic's fixed-length strings are padded with blanks and carry no NUL. The fill also runs
    // over the numeric fields, so context and type have to be set after it.
    std::memset(&def, ' ', sizeof def);
    def.context = hi.h;  // an instance's number: no context
    def.type = 2;
    std::memcpy(def.database, "Plan", 4);
    std::memcpy(def.name, "data.txt", 8);
    {
        ObjectDefIn in(*hi.inst);
        ASSERT_TRUE(in.build(def).ok());
        const CvnObjectDef* c = in.get();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(val(c->context), nullptr);
        EXPECT_EQ(val(c->type), 2u);
        EXPECT_EQ(val(c->application), nullptr) << "empty: NULL";
        EXPECT_STREQ(c->database, "Plan");
        EXPECT_STREQ(c->object, "data.txt");
        // Two blocks for database and object; the blank application becomes NULL and costs no
        // allocation.
        EXPECT_EQ(hi.heap.live_blocks(), before + 2);
    }
    EXPECT_EQ(hi.heap.live_blocks(), before);
    std::memset(def.name, ' ', sizeof def.name);
    {
        // The database is still filled in here, so it is the name alone that decides whether there
        // is a record. Success with a null get() is a valid outcome that callers must expect.
        ObjectDefIn in(*hi.inst);
        ASSERT_TRUE(in.build(def).ok());
        EXPECT_EQ(in.get(), nullptr) << "an all-blank name: no record";
    }
    std::memcpy(def.name, "x", 1);
    {
        // The second copy fails after the first was made, so the first has to be released again;
        // the block count after this scope checks that.
        hi.heap.fail_at(2, CVNSD_NO_MEMORY);
        ObjectDefIn in(*hi.inst);
        EXPECT_EQ(in.build(def).code(), CVNSD_NO_MEMORY);
        EXPECT_EQ(in.get(), nullptr);
    }
    EXPECT_EQ(hi.heap.live_blocks(), before);

    BasicSqlLogin login;
    std::memset(&login, ' ', sizeof login);
    {
        SqlLoginIn in(*hi.inst);
        ASSERT_TRUE(in.build(login).ok());
        EXPECT_EQ(in.get(), nullptr) << "no user: no record";
    }
    std::memcpy(login.user, "sa", 2);
    {
        SqlLoginIn in(*hi.inst);
        ASSERT_TRUE(in.build(login).ok());
        ASSERT_NE(in.get(), nullptr);
        EXPECT_STREQ(in.get()->user, "sa");
        // A blank password becomes an empty string, not NULL, unlike the blank application of an
        // object definition.
        EXPECT_STREQ(in.get()->password, "");
    }
    EXPECT_EQ(hi.heap.live_blocks(), before);
}

// An instance allocator that keeps each block's size and looks, as a block
// is freed, for a text in it.
struct SecretWatch {
    // Static because the allocator callbacks are plain functions with no argument for state. The
    // values outlast a test, so a test sets secret and found before it creates its instance.
    static inline std::string secret;
    static inline std::map<void*, std::size_t> sizes;
    static inline int found = 0;
    static std::int32_t allocate(std::uint32_t size, void** block) {
        *block = std::malloc(size != 0 ? size : 1);
        if (*block == nullptr) return CVNSD_NO_MEMORY;
        sizes[*block] = size;
        return 0;
    }
    static std::int32_t reallocate(std::uint32_t size, void** block) {
        void* moved = std::realloc(*block, size != 0 ? size : 1);
        if (moved == nullptr) return CVNSD_NO_MEMORY;
        // On success the old address is dropped before the new one is recorded, which also works
        // when the block did not move. On failure the old block stays valid and keeps its entry.
        sizes.erase(*block);
        sizes[moved] = size;
        *block = moved;
        return 0;
    }
    static std::int32_t release(void* block) {
        if (const auto it = sizes.find(block); it != sizes.end()) {
            // The view spans the whole recorded size, since a password may lie behind a NUL. The
            // search has to come before the free, while the bytes may still be read.
            const std::string_view bytes(static_cast<const char*>(block), it->second);
            // An empty secret would be found in every block, so it is ruled out first.
            if (!secret.empty() && bytes.find(secret) != std::string_view::npos) ++found;
            sizes.erase(it);
        }
        std::free(block);
        return 0;
    }
};

// The copies that may hold a password leave nothing of it behind: the SQL
// login's copies on the instance are wiped before they are freed, and a
// login text's buffer (CvbLogin, CvbAutoLogin, CvbLoginSetPassword) when it
// goes.
TEST(BasicTextLists, PasswordCopiesAreWipedBeforeTheyGo) {
    BasicWorld world;  // the message database
    SecretWatch::secret = "Hesl0-tajne";
    SecretWatch::found = 0;
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    init.alloc_fn = &SecretWatch::allocate;
    init.realloc_fn = &SecretWatch::reallocate;
    init.free_fn = &SecretWatch::release;
    CVN_HINSTANCE inst = nullptr;
    ASSERT_EQ(CvnInit(&init, &inst), 0);
    BasicSqlLogin login;
    std::memset(&login, ' ', sizeof login);
    std::memcpy(login.user, "sa", 2);
    std::memcpy(login.password, "Hesl0-tajne", 11);
    {
        SqlLoginIn in(*inst);
        ASSERT_TRUE(in.build(login).ok());
        ASSERT_NE(in.get(), nullptr);
        EXPECT_STREQ(in.get()->password, "Hesl0-tajne");
    }
    // Read after the scope has closed, so the blocks freed by the SqlLoginIn destructor are
    // counted.
    EXPECT_EQ(SecretWatch::found, 0) << "a freed copy still held the password";
    EXPECT_EQ(CvnTerm(inst), 0);

    for (const LoginText::Mode mode : {LoginText::Mode::InPlace, LoginText::Mode::Copied}) {
        // The object is built in raw storage so that its bytes can still be looked at once the
        // destructor has run.
        alignas(LoginText) unsigned char storage[sizeof(LoginText)];
        char password[] = "Hesl0-tajne   ";
        auto* text = new (storage) LoginText(password, kPasswordWidth, mode);
        ASSERT_STREQ(text->sent(), "Hesl0-tajne");
        text->~LoginText();
        // Looks for the first 5 characters only, so a wipe that left just the start of the
        // password would also be noticed.
        const std::string_view left(reinterpret_cast<const char*>(storage), sizeof storage);
        EXPECT_EQ(left.find("Hesl0"), std::string_view::npos) << "the buffer was not wiped";
    }
}

TEST(BasicTextLists, DimensionBuildPassesTheLoginOnlyWithBothObjects) {
    const CvnObjectDef rules{};
    const CvnObjectDef data{};
    const CvnSqlLogin login{};
    struct Case {
        const CvnObjectDef* rules;
        const CvnObjectDef* data;
        const CvnSqlLogin* login;
        BuildRecords passed;
    };
    const Case kCases[] = {
        {&rules, &data, &login, {&rules, &data, &login}},
        {&rules, &data, nullptr, {&rules, &data, nullptr}},
        {nullptr, &data, &login, {nullptr, &data, nullptr}},
        {&rules, nullptr, &login, {&rules, nullptr, nullptr}},
        {nullptr, nullptr, &login, {nullptr, nullptr, nullptr}},
    };
    // Addresses are compared, not contents: the object definitions pass through unchanged, and the
    // login becomes null as soon as either of them is.
    for (const Case& c : kCases) {
        const BuildRecords b = for_build(c.rules, c.data, c.login);
        EXPECT_EQ(b.rules, c.passed.rules);
        EXPECT_EQ(b.data, c.passed.data);
        EXPECT_EQ(b.login, c.passed.login);
    }
}

TEST(BasicTextLists, LoadsFailingAnAllocationCallNothingAndLeaveNothing) {
    // Each copy of the object definitions and the login failing in turn:
    // its number comes back, nothing is sent, nothing stays.
    BasicWorld w;
    cvn::testserver::ServerOptions options;
    options.request_log = cvn::testserver::kTestRequestLog;
    w.server(std::move(options));
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    const std::int32_t h = heap_instance(inst);
    const std::int32_t ctx = w.login(h);
    ASSERT_NE(ctx, 0);
    BasicObjectDef rules;
    std::memset(&rules, ' ', sizeof rules);
    std::memcpy(rules.application, "Acme", 4);
    std::memcpy(rules.database, "Plan", 4);
    std::memcpy(rules.name, "rules", 5);
    rules.context = ctx;
    rules.type = 0x8;
    BasicObjectDef data = rules;
    data.type = 0x800;
    // The fifth character, a blank, overwrites the "s" left from "rules"; copying 4 would give
    // "datas".
    std::memcpy(data.name, "data ", 5);
    BasicSqlLogin login;
    std::memset(&login, ' ', sizeof login);
    std::memcpy(login.user, "sa", 2);
    Record r(sizeof rules), d(sizeof data), l(sizeof login);
    std::memcpy(r.bytes.data(), &rules, sizeof rules);
    std::memcpy(d.bytes.data(), &data, sizeof data);
    std::memcpy(l.bytes.data(), &login, sizeof login);
    BasicString errors("");
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
    };
    const Case kCases[] = {
        {"Import", [&] { return w.basic.call(CvbImport, Long{ctx}, r, d, l, errors, Integer{0}); }},
        {"BuildDimension", [&] { return w.basic.call(CvbBuildDimension, Long{ctx}, r, d, l, errors); }},
        {"BuildDimFile",
         [&] { return w.basic.call(CvbBuildDimFile, Long{ctx}, r, d, l, errors, Integer{0}); }},
    };
    // Name, application and database of each object definition, user and
    // password of the login: the allocations made before the call.
    constexpr std::size_t kCopies = 8;
    const std::size_t before = heap.live_blocks();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Rounds 1 to 8 hit the copies made before the call. Round 9 fails a later allocation,
        // when a request may already have gone out, so it is held only to a nonzero result and no
        // block left behind.
        for (std::size_t n = 1; n <= kCopies + 1; ++n) {
            SCOPED_TRACE(n);
            // The login and earlier rounds may have logged requests, which would spoil the check
            // for an empty log.
            w.server().clear_request_log();
            heap.fail_at(n, CVNSD_NO_MEMORY);
            const std::int32_t rc = c.call();
            // Disarmed so that a failure point the call did not reach cannot strike in the next
            // round or in the logout.
            heap.fail_at(0);
            EXPECT_NE(rc, 0);
            EXPECT_EQ(heap.live_blocks(), before);
            if (n <= kCopies) {
                EXPECT_EQ(rc, CVNSD_NO_MEMORY);
                EXPECT_TRUE(w.server().request_log().empty()) << "nothing sent";
            }
        }
    }
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
    EXPECT_EQ(w.basic.call(CvbTerm, Long{h}), 0);
}

}  // namespace
}  // namespace cvn::basic::test
