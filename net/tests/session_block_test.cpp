// The session block: field offsets, allocation in both allocator styles, name
// fields and the per-context copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cvn/session.hpp"
#include "cvnsys_mem.h"

using cvn::net::session_alloc;
using cvn::net::session_free;
using cvn::net::session_realloc;

namespace {

// A caller's allocator in the caller's form that records its calls.
struct CallerHeap {
    // Shared by every test in the process, so a test that compares the list clears it first. Sizes
    // are recorded for allocations and resizes, while a free leaves only its word.
    static inline std::vector<std::string> calls;
    // One-shot: the next alloc or realloc returns this value and std::exchange puts it back to 0,
    // so the call after that succeeds again. free doesn't look at it.
    static inline int fail_next = 0;  // status of the next allocation, 0 for success
    static std::int32_t alloc(std::uint32_t size, void** block) {
        calls.push_back("alloc " + std::to_string(size));
        // Returns before *block is written, so a caller can check that its out pointer kept its
        // value. The refused call is already in the list by then.
        if (fail_next != 0) return std::exchange(fail_next, 0);
        *block = std::malloc(size);
        return 0;
    }
    static std::int32_t realloc(std::uint32_t size, void** block) {
        calls.push_back("realloc " + std::to_string(size));
        // Leaving before std::realloc runs keeps the old block allocated and *block pointing at
        // it, so the caller still owns it and has to free it.
        if (fail_next != 0) return std::exchange(fail_next, 0);
        *block = std::realloc(*block, size);
        return 0;
    }
    static std::int32_t free(void* block) {
        calls.push_back("free");
        std::free(block);
        return 0;
    }
};

// gtest's comparison macros take their operands by reference; passing a field through here hands
// them an ordinary copy instead.
template <class T>
T read(T value) {
    return value;
}

// The style bytes stay 0 from the value initialisation, and style 0 selects the caller form of
// each slot. A slot is one pointer wide and shared by both forms, so a test that changes a style
// must also set the matching member.
CvnSessionBlock caller_session() {
    CvnSessionBlock s{};
    s.alloc_fn.caller = CallerHeap::alloc;
    s.realloc_fn.caller = CallerHeap::realloc;
    s.free_fn.caller = CallerHeap::free;
    return s;
}

}  // namespace

TEST(SessionBlock, FieldsSitAtTheirOffsets) {
    // Offsets of the 4-byte-pointer layout, each later one moved by the
    // pointers before it.
    const std::size_t x = sizeof(void*) - 4;
    struct Case {
        const char* field;
        std::size_t got;
        std::size_t want;
    };
    // With 8-byte pointers x is 4: the session node stays at 9, the owner moves from 13 to 17, the
    // server from 57 to 85 and the size from 158 to 190. The factor of x counts the pointers
    // before the field. Adding or widening a field shifts every later row.
    const Case cases[] = {
        {"side flag", offsetof(CvnSessionBlock, side_flag), 0},
        {"allocate style", offsetof(CvnSessionBlock, alloc_style), 2},
        {"reallocate style", offsetof(CvnSessionBlock, realloc_style), 3},
        {"free style", offsetof(CvnSessionBlock, free_style), 4},
        {"API version", offsetof(CvnSessionBlock, api_version), 5},
        {"session node", offsetof(CvnSessionBlock, session_node), 9},
        {"owner", offsetof(CvnSessionBlock, owner), 13 + x},
        {"user context", offsetof(CvnSessionBlock, user_context), 17 + 2 * x},
        {"transport state", offsetof(CvnSessionBlock, transport), 21 + 2 * x},
        {"buffer size", offsetof(CvnSessionBlock, buffer_size), 25 + 3 * x},
        {"delay", offsetof(CvnSessionBlock, delay), 29 + 3 * x},
        {"retry count", offsetof(CvnSessionBlock, retry_count), 33 + 3 * x},
        {"pipe time-out", offsetof(CvnSessionBlock, pipe_connect_timeout), 37 + 3 * x},
        {"allocate", offsetof(CvnSessionBlock, alloc_fn), 41 + 3 * x},
        {"reallocate", offsetof(CvnSessionBlock, realloc_fn), 45 + 4 * x},
        {"free", offsetof(CvnSessionBlock, free_fn), 49 + 5 * x},
        {"message callback", offsetof(CvnSessionBlock, message_fn), 53 + 6 * x},
        {"server", offsetof(CvnSessionBlock, server), 57 + 7 * x},
        {"application", offsetof(CvnSessionBlock, application), 88 + 7 * x},
        {"database", offsetof(CvnSessionBlock, database), 97 + 7 * x},
        {"user", offsetof(CvnSessionBlock, user), 106 + 7 * x},
        {"local output", offsetof(CvnSessionBlock, local_output), 137 + 7 * x},
        {"message lock", offsetof(CvnSessionBlock, message_lock), 138 + 7 * x},
        {"agent port", offsetof(CvnSessionBlock, agent_port), 142 + 7 * x},
        {"first server port", offsetof(CvnSessionBlock, server_port_begin), 144 + 7 * x},
        {"last server port", offsetof(CvnSessionBlock, server_port_end), 146 + 7 * x},
        {"port step", offsetof(CvnSessionBlock, port_step), 148 + 7 * x},
        {"status pair", offsetof(CvnSessionBlock, status_pair), 150 + 7 * x},
        {"locale handle", offsetof(CvnSessionBlock, locale_handle), 154 + 8 * x},
        {"size", sizeof(CvnSessionBlock), 158 + 8 * x},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(SessionBlock, BuiltInStyleUsesTheStatusPair) {
    // Starts at a non-zero value so that the 0 read after the allocation must have been written by
    // the call.
    CvnSdStatus pair{7, 7};
    CvnSessionBlock s{};
    cvn::net::use_builtin_allocator(s);
    s.status_pair = &pair;

    void* block = nullptr;
    ASSERT_EQ(session_alloc(s, 16, &block).code(), 0);
    EXPECT_EQ(pair.status, 0u);
    std::memset(block, 0xAB, 16);
    ASSERT_EQ(session_realloc(s, 4096, &block).code(), 0);
    // Byte 15 is the last one filled before the block grew from 16 to 4096 bytes, so this checks
    // that the content was carried over to its end.
    EXPECT_EQ(static_cast<unsigned char*>(block)[15], 0xAB);
    EXPECT_EQ(session_free(s, block).code(), 0);

    // Argument errors come back as the system layer's code, in the pair too.
    void* none = nullptr;
    EXPECT_EQ(CvnSdMemAlloc(&pair, 0, 0, &none), CVNSD_BAD_ARG);
    EXPECT_EQ(pair.status, static_cast<std::uint32_t>(CVNSD_BAD_ARG));
    // The system layer refuses a null block, whereas session_free answers 0 for one.
    EXPECT_EQ(CvnSdMemFree(&pair, nullptr), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdMemRealloc(&pair, 0, nullptr, &none), CVNSD_BAD_ARG);
    EXPECT_EQ(none, nullptr);

    // A style-1 block whose slots are empty still allocates (built-in heap).
    CvnSessionBlock bare{};
    // The value initialisation leaves status_pair null too, so these calls have to work with
    // neither a function nor a pair to write to.
    bare.alloc_style = bare.realloc_style = bare.free_style = CVN_ALLOC_BUILTIN;
    ASSERT_EQ(session_alloc(bare, 8, &block).code(), 0);
    EXPECT_EQ(session_free(bare, block).code(), 0);
}

TEST(SessionBlock, CallerStyleUsesTheCallersForm) {
    CallerHeap::calls.clear();
    CvnSessionBlock s = caller_session();
    void* block = nullptr;
    ASSERT_EQ(session_alloc(s, 10, &block).code(), 0);
    ASSERT_EQ(session_realloc(s, 20, &block).code(), 0);
    ASSERT_EQ(session_free(s, block).code(), 0);
    // Comparing the whole list also rules out extra calls, such as a resize done as a second
    // allocation plus a free.
    EXPECT_EQ(CallerHeap::calls, (std::vector<std::string>{"alloc 10", "realloc 20", "free"}));

    // The caller's error number comes back; the out pointer stays untouched.
    CallerHeap::fail_next = 12345;
    // After the free above, block still holds the old address; null gives the check below a known
    // value.
    block = nullptr;
    EXPECT_EQ(session_alloc(s, 10, &block).code(), 12345);
    EXPECT_EQ(block, nullptr);

    // A failed resize keeps the old block valid.
    ASSERT_EQ(session_alloc(s, 4, &block).code(), 0);
    void* old = block;
    CallerHeap::fail_next = 99;
    EXPECT_EQ(session_realloc(s, 40, &block).code(), 99);
    EXPECT_EQ(block, old);
    // The failure was used up by the resize, and the block it left alone is still the caller's to
    // release.
    EXPECT_EQ(session_free(s, block).code(), 0);

    // Styles are per function: a caller's allocate with the built-in free.
    s.free_style = CVN_ALLOC_BUILTIN;
    s.free_fn.builtin = CvnSdMemFree;
    CallerHeap::calls.clear();
    ASSERT_EQ(session_alloc(s, 3, &block).code(), 0);
    // The block came from std::malloc and goes to CvnSdMemFree, so this mix relies on both working
    // on the same heap.
    EXPECT_EQ(session_free(s, block).code(), 0);
    EXPECT_EQ(CallerHeap::calls, (std::vector<std::string>{"alloc 3"}));
}

TEST(SessionBlock, RefusesMissingFunctionsAndZeroSizes) {
    CvnSessionBlock s{};  // style 0 with no caller's functions
    void* block = nullptr;
    EXPECT_EQ(session_alloc(s, 8, &block).code(), CVNSD_BAD_ARG);
    EXPECT_EQ(session_realloc(s, 8, &block).code(), CVNSD_BAD_ARG);
    // The address of s is only a non-null value that never came from an allocator; the call must
    // refuse it without trying to release it.
    EXPECT_EQ(session_free(s, &s).code(), CVNSD_BAD_ARG);
    // Null is accepted even though no free function is set, so it can't be reported as a missing
    // function.
    EXPECT_EQ(session_free(s, nullptr).code(), 0);
    CvnSessionBlock c = caller_session();
    // This block has all its functions, so the refusal comes from the size alone.
    EXPECT_EQ(session_alloc(c, 0, &block).code(), CVNSD_BAD_ARG);
    EXPECT_EQ(block, nullptr);
}

TEST(SessionBlock, ContextCopyClearsTheNodeAndStandsAlone) {
    CvnSessionBlock templ{};
    cvn::net::use_builtin_allocator(templ);
    templ.api_version = 0x50100;
    // Any non-null address serves here, as the copy must clear the field without following it.
    templ.session_node = reinterpret_cast<CvnNetSession*>(&templ);
    ASSERT_TRUE(cvn::net::set_session_name(templ.server, sizeof templ.server, "olap1"));
    ASSERT_TRUE(cvn::net::set_session_name(templ.application, sizeof templ.application, "Sample"));

    CvnSessionBlock a{};
    // The second copy shows that a later change to the first reaches neither its sibling nor the
    // template.
    CvnSessionBlock b{};
    cvn::net::copy_session_block(templ, a);
    cvn::net::copy_session_block(templ, b);
    // Packed fields are read by value: a reference to one may be misaligned.
    EXPECT_EQ(read(a.session_node), nullptr);
    EXPECT_EQ(read(a.api_version), 0x50100u);
    EXPECT_EQ(read(a.alloc_fn.builtin), read(templ.alloc_fn.builtin));
    EXPECT_EQ(cvn::net::session_name(a.server, sizeof a.server), "olap1");

    ASSERT_TRUE(cvn::net::set_session_name(a.application, sizeof a.application, "Demo"));
    EXPECT_EQ(cvn::net::session_name(a.application, sizeof a.application), "Demo");
    EXPECT_EQ(cvn::net::session_name(b.application, sizeof b.application), "Sample");
    EXPECT_EQ(cvn::net::session_name(templ.application, sizeof templ.application), "Sample");
    // Only the copies lose the node; the template keeps its own.
    EXPECT_NE(read(templ.session_node), nullptr);
}

TEST(SessionBlock, NameFieldsKeepTheirWidth) {
    CvnSessionBlock s{};
    struct Case {
        const char* text;
        bool fits;
        const char* stored;
    };
    const Case cases[] = {
        {"Sample", true, "Sample"},
        {"12345678", true, "12345678"},  // 8 characters and the NUL fill 9 bytes
        {"123456789", false, ""},        // no room for the NUL: refused, field emptied
        {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The field isn't reset between cases: "123456789" needs 10 bytes with its NUL and finds
        // "12345678" still stored, so reading back an empty name proves that the refusal cleared
        // it.
        EXPECT_EQ(cvn::net::set_session_name(s.application, sizeof s.application, c.text), c.fits);
        EXPECT_EQ(cvn::net::session_name(s.application, sizeof s.application), c.stored);
    }
    // A field filled to its width without a NUL is read no further than its width.
    std::memset(s.database, 'x', sizeof s.database);
    // The database field spans offsets 97 to 106, 9 bytes, so the name read back is 9 characters
    // long and stops before the user field.
    EXPECT_EQ(cvn::net::session_name(s.database, sizeof s.database).size(), sizeof s.database);
}
