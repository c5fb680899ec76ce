// Pending lists through the Basic caller: each list kind's C element read
// as its Basic element, the reader's answers (wrong kind, past the end, no
// context, no slot), the producer helper, annexed member combinations and
// the login's own list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basic_records.hpp"
#include "basic_world.hpp"
#include "cvnapi_instance.h"
#include "pending_lists.hpp"

namespace cvn::basic::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns text into the hex notation that padded() parses back, so the tables can mix readable names
// with raw bytes.
std::string text_hex(std::string_view text) {
    return cvn::test::to_hex(text.data(), text.size());
}

// An array of count copies of element, allocated on the context's instance
// as the client API allocates the lists it returns.
void* c_array(CvnContextRec* ctx, const Bytes& element, std::size_t count = 1) {
    void* block = nullptr;
    // The block must come from the context's own instance because produce_list takes it over: it
    // is freed with the list, or at once when the list is not kept. The tests therefore never free
    // it themselves.
    EXPECT_EQ(CvnAlloc(ctx->instance, static_cast<std::uint32_t>(element.size() * count), &block), 0);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(static_cast<std::uint8_t*>(block) + i * element.size(), element.data(), element.size());
    return block;
}

// Makes the list the context's pending list as every list export does.
std::uint32_t produce(CvnContextRec* ctx, std::uint16_t kind, const Bytes& element, std::size_t count = 1) {
    // 99 matches no count used here, so a call that leaves the count unwritten shows up in the
    // caller's comparison.
    std::uint32_t answer = 99;
    EXPECT_EQ(
        produce_list(*ctx, 0, kind, static_cast<std::uint32_t>(count), c_array(ctx, element, count), &answer),
        0);
    return answer;
}

// Parses the hex and fills up with zeros to size, so a table row spells out only its leading
// bytes. A longer string would be cut to size without notice.
Bytes padded(std::size_t size, std::string_view hex) {
    Bytes b = cvn::test::hex(hex);
    b.resize(size, 0);
    return b;
}

// One instance with one local context, seen from both sides: number is what Basic callers pass,
// ctx is the C record behind it that the producer needs. The world is held by reference, so it has
// to be declared first and outlive this object.
struct LocalContext {
    explicit LocalContext(BasicWorld& w) : world(w) {
        h = w.start();
        EXPECT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &number), 0);
        ctx = BasicWorld::context(number);
    }
    // Answers 0 when an element was delivered, 1 when the list has no more, and -1 when the
    // pending list is of another kind.
    std::int32_t next(std::int16_t kind, Record& element) {
        return world.basic.call(CvbGetNextItem, Long{number}, Integer{kind}, element);
    }
    BasicWorld& world;
    std::int32_t h = 0;
    std::int32_t number = 0;
    CvnContextRec* ctx = nullptr;
};

TEST(BasicLists, EachKindGivesItsBasicElement) {
    // c is the whole C element, head included. basic is only the start of the expected Basic
    // element; the comparison pads it with zeros to the kind's Basic size.
    struct Case {
        std::uint16_t kind;
        Bytes c;
        std::string basic;
    };
    std::string zeros24;
    for (int i = 0; i < 24; ++i) zeros24 += "00 ";
    // Many rows show a text losing its terminator's byte. In kind 7 two 9-byte texts become two
    // 8-byte ones, so Plan moves from C 9 to Basic 8. In kind 8 ABCDEFGH fills all eight bytes and
    // Z follows directly, with no zero between. Kind 9 is copied whole, even the FF bytes behind
    // the terminator, while kind 13 stops at the terminator and fills with spaces: 4 letters and
    // 26 spaces make 30.
    const std::vector<Case> kCases = {
        // User: the text at C 152 lands at Basic 150; kind 2 leaves both
        // 80-character texts empty.
        {1, padded(234, "41 00"), zeros24 + "41"},
        {7, padded(18, text_hex("Acme") + " 00 00 00 00 00" + text_hex("Plan") + " 00"),
         text_hex("Acme") + " 00 00 00 00" + text_hex("Plan") + " 00 00 00 00"},
        {8, padded(18, text_hex("ABCDEFGH") + " 00" + text_hex("Z")), text_hex("ABCDEFGH") + text_hex("Z")},
        {9, cvn::test::hex("41 63 6D 65 00 FF FF FF FF"), "41 63 6d 65 00 ff ff ff ff"},
        {11, padded(31, "75 00 EE"), "75 00 ee"},
        {13, padded(31, "75 73 65 72 00 EE"), text_hex("user" + std::string(26, ' '))},
        {14, padded(9, "43 00"), "43"},
        {17, padded(18, text_hex("Acme") + " 00 00 00 00 00" + text_hex("Plan")),
         text_hex("Acme") + " 00 00 00 00" + text_hex("Plan")},
        {18, padded(31, "44 65 66 00"), "44 65 66"},
        {19, padded(162, text_hex("Jan") + " 00"), text_hex("Jan")},
        {20, padded(405, ""), ""},
        // The outline information record kept whole: its names follow a
        // 6-byte head.
        {21, padded(37, "01 00 00 00 01 00 " + text_hex(std::string(30, 'x'))),
         text_hex(std::string(30, 'x'))},
        {22, cvn::test::hex("01 00 00 00 02 00 00 00"), "01 00 00 00 02 00 00 00"},
        {23, padded(81, "41 74 00 EE"), "41 74 00 ee"},
        {28, padded(83, "03 00 47 65 6E 00 EE"), "03 00 47 65 6e 00 ee"},
        {32, padded(83, "48 2D 54 2D 44 00 EE"), "48 2d 54 2d 44 00 ee"},
        {33, padded(81, "42 00"), "42"},
    };
    BasicWorld w;
    LocalContext l(w);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        const ListKind* k = list_kind(c.kind);
        ASSERT_NE(k, nullptr);
        // A row must have exactly the length the kind table gives, otherwise the array handed over
        // would not match the sizes the kind is read with.
        ASSERT_EQ(c.c.size(), k->head + k->c_size);
        EXPECT_EQ(produce(l.ctx, c.kind, c.c), 1u);
        // The 0xEE fill makes every byte the reader fails to write visible, since the comparison
        // below covers the full Basic size, zero tail included.
        Record element(k->basic_size, 0xEE);
        ASSERT_EQ(l.next(static_cast<std::int16_t>(c.kind), element), 0);
        EXPECT_EQ(cvn::test::to_hex(element.bytes), cvn::test::to_hex(padded(k->basic_size, c.basic)));
        // Each list holds one element, so the second read must report the end. The next row's list
        // then replaces this one on the same context.
        EXPECT_EQ(l.next(static_cast<std::int16_t>(c.kind), element), 1);
    }
    // The pairs of kinds 17 and 20 in full.
    Bytes rates(405, 0);
    // Five 81-byte texts holding 1 to 5 make the 405 C bytes. Each shrinks to 80 in Basic, so the
    // third moves from 162 to 160; a wrong step would show more with each text.
    for (int i = 0; i < 5; ++i) rates[static_cast<std::size_t>(i * 81)] = static_cast<std::uint8_t>('1' + i);
    produce(l.ctx, 20, rates);
    Record five(400, 0xEE);
    ASSERT_EQ(l.next(20, five), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(five.bytes[static_cast<std::size_t>(i * 80)], '1' + i);
        EXPECT_EQ(five.bytes[static_cast<std::size_t>(i * 80 + 1)], 0);
    }
}

TEST(BasicLists, UserListsAndAnnexedObjects) {
    BasicWorld w;
    LocalContext l(w);
    CvnUserInfo user{};
    std::memcpy(user.name, "admin", 5);
    std::memcpy(user.text72, "first", 5);
    std::memcpy(user.text152, "second", 6);
    user.flag233 = 1;
    const Bytes ubytes(reinterpret_cast<const std::uint8_t*>(&user),
                       reinterpret_cast<const std::uint8_t*>(&user) + sizeof user);
    // Both kinds read the same C bytes. Kind 2 must blank the two long texts but still deliver the
    // name and the integer made from flag233.
    for (std::int16_t kind : {1, 2}) {
        produce(l.ctx, static_cast<std::uint16_t>(kind), ubytes);
        Record b(sizeof(BasicUser), 0xEE);
        ASSERT_EQ(l.next(kind, b), 0);
        BasicUser got;
        std::memcpy(&got, b.bytes.data(), sizeof got);
        EXPECT_EQ(std::string(got.name, 6), std::string("admin\0", 6));
        EXPECT_EQ(std::string(got.text70, 6), kind == 1 ? std::string("first\0", 6) : std::string(6, '\0'));
        EXPECT_EQ(std::string(got.text150, 7), kind == 1 ? std::string("second\0", 7) : std::string(7, '\0'));
        EXPECT_EQ(val(got.int232), 1);
    }

    // Two annexed objects, the first with two member names of its own.
    CvnAnxDescriptor d{};
    d.kind = 0;
    std::memcpy(d.text.note, "note", 4);
    d.member_count = 2;
    Bytes dbytes(sizeof d);
    std::memcpy(dbytes.data(), &d, sizeof d);
    // Both copies say member_count 2, but only the first gets a names array below. The second
    // keeps its null pointer and serves as the case without names.
    void* array = c_array(l.ctx, dbytes, 2);
    void* names = nullptr;
    // The names are allocated on the same instance as the array because they are released together
    // with the list. Member 2 starts at byte 81.
    ASSERT_EQ(CvnAlloc(l.ctx->instance, 2 * 81, &names), 0);
    std::memset(names, 0, 2 * 81);
    std::memcpy(static_cast<char*>(names), "Jan", 3);
    std::memcpy(static_cast<char*>(names) + 81, "Sales", 5);
    static_cast<CvnAnxDescriptor*>(array)[0].member_names = static_cast<char(*)[81]>(names);
    std::uint32_t count = 0;
    ASSERT_EQ(produce_list(*l.ctx, 0, 30, 2, array, &count), 0);
    EXPECT_EQ(count, 2u);
    Record member(81, 0xEE);
    // The member call works on the element read last, so before the first read there is nothing to
    // look in, although the list is already pending.
    EXPECT_EQ(w.basic.call(CvbANXGetMemberCombo, Long{l.number}, Long{1}, member), 1) << "nothing read yet";
    Record object(sizeof(BasicAnnex), 0xEE);
    ASSERT_EQ(l.next(30, object), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(object.bytes.data()) + 72, 5),
              std::string("note\0", 5));
    // Members are numbered from 1, so 2 is Sales; 0, 3 and -1 fall outside the two members and
    // answer 1.
    EXPECT_EQ(w.basic.call(CvbANXGetMemberCombo, Long{l.number}, Long{2}, member), 0);
    EXPECT_EQ(cvn::test::to_hex(member.bytes), cvn::test::to_hex(padded(81, text_hex("Sales"))));
    for (std::int32_t index : {0, 3, -1})
        EXPECT_EQ(w.basic.call(CvbANXGetMemberCombo, Long{l.number}, Long{index}, member), 1) << index;
    ASSERT_EQ(l.next(30, object), 0);
    EXPECT_EQ(w.basic.call(CvbANXGetMemberCombo, Long{l.number}, Long{1}, member), 1) << "no names";
    // Without a context this call answers -1, unlike CvbGetNextItem, which answers 1.
    EXPECT_EQ(w.basic.call(CvbANXGetMemberCombo, Long{0}, Long{1}, member), -1);
    produce(l.ctx, 9, padded(9, "41"));
    EXPECT_EQ(w.basic.call(CvbANXGetMemberCombo, Long{l.number}, Long{1}, member), -1) << "not kind 30";
    // The names went with the list (ASan's leak check).
}

TEST(BasicLists, ReaderAnswers) {
    BasicWorld w;
    LocalContext l(w);
    Bytes three(27, 0);
    std::memcpy(three.data(), "App1", 4);
    std::memcpy(three.data() + 9, "App2", 4);
    std::memcpy(three.data() + 18, "App3", 4);
    ASSERT_EQ(produce(l.ctx, 9, three, 1), 1u);
    // One array of three names.
    std::uint32_t count = 0;
    // One 27-byte block, passed on as three 9-byte elements. It replaces the one-element list made
    // above.
    void* names = c_array(l.ctx, three);
    ASSERT_EQ(produce_list(*l.ctx, 0, 9, 3, names, &count), 0);
    EXPECT_EQ(count, 3u);

    Record pair(16, 0xEE);
    EXPECT_EQ(l.next(7, pair), -1) << "another kind";
    EXPECT_EQ(pair.bytes, Bytes(16, 0xEE)) << "nothing written";
    Record name(9, 0);
    std::vector<std::string> got;
    while (l.next(9, name) == 0) got.emplace_back(reinterpret_cast<const char*>(name.bytes.data()));
    EXPECT_EQ(got, (std::vector<std::string>{"App1", "App2", "App3"})) << "the position stayed";
    EXPECT_EQ(l.next(9, name), 1);
    EXPECT_EQ(l.next(9, name), 1) << "past the end, every time";

    // A producer's error keeps the old list (its own array is freed).
    ASSERT_EQ(produce_list(*l.ctx, 0, 9, 3, c_array(l.ctx, three), &count), 0);
    // Reads App1, so that getting App2 after the failed producer proves that both the list and its
    // position survived.
    ASSERT_EQ(l.next(9, name), 0);
    count = 7;
    EXPECT_EQ(produce_list(*l.ctx, CVNAPI_BAD_CONTEXT, 11, 1, c_array(l.ctx, Bytes(31, 0)), &count),
              CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(count, 7u) << "no count on an error";
    ASSERT_EQ(l.next(9, name), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(name.bytes.data()), "App2");

    // Count 0 or no array: the answer is 0 and nothing is kept, unless the
    // export keeps its list even when empty.
    EXPECT_EQ(produce_list(*l.ctx, 0, 31, 0, c_array(l.ctx, Bytes(69, 0)), &count), 0);
    EXPECT_EQ(count, 0u);
    // App1 and App2 were read above, so this delivers App3, the last of the three.
    EXPECT_EQ(l.next(9, name), 0) << "the old list stays";
    // With the last argument true the empty list does replace the old one: kind 31 now answers the
    // end, and kind 9 has become another kind.
    EXPECT_EQ(produce_list(*l.ctx, 0, 31, 0, c_array(l.ctx, Bytes(69, 0)), &count, true), 0);
    Record partition(70, 0);
    EXPECT_EQ(l.next(31, partition), 1) << "kept, empty";
    EXPECT_EQ(l.next(9, name), -1);

    // A kind without a conversion only advances.
    ASSERT_EQ(produce_list(*l.ctx, 0, 16, 2, c_array(l.ctx, Bytes(4, 1), 2), &count), 0);
    Record untouched(4, 0xEE);
    EXPECT_EQ(l.next(16, untouched), 0);
    EXPECT_EQ(untouched.bytes, Bytes(4, 0xEE));

    // No context, an ended one, a number of another kind: 1, as an empty slot.
    EXPECT_EQ(w.basic.call(CvbGetNextItem, Long{0}, Integer{9}, name), 1);
    // The instance's number is valid, but it does not name a context.
    EXPECT_EQ(w.basic.call(CvbGetNextItem, Long{l.h}, Integer{9}, name), 1);
    std::int32_t ended = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{l.h}, Long{0}, Long{0}, &ended), 0);
    ASSERT_EQ(w.basic.call(CvbDeleteLocalContext, Long{ended}), 0);
    EXPECT_EQ(w.basic.call(CvbGetNextItem, Long{ended}, Integer{9}, name), 1);
}

TEST(BasicLists, ContextWithoutASlotBehavesAsAnEmptySlot) {
    BasicWorld w;
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    const std::int32_t h = heap_instance(inst);
    w.forget(h);
    // Set only after the instance exists, so that the failing allocation falls into the creation
    // of the context. That call still answers 0; the context merely has no slot.
    heap.fail_at(1, CVNSD_NO_MEMORY);
    std::int32_t number = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &number), 0);
    CvnContextRec* ctx = BasicWorld::context(number);
    ASSERT_EQ(cvn::api::context_basic_slot(ctx), nullptr);
    // Counted before the array is allocated, so an equal count afterwards proves that produce_list
    // freed it.
    const std::size_t before = heap.live_blocks();
    std::uint32_t count = 0;
    EXPECT_EQ(produce_list(*ctx, 0, 9, 2, c_array(ctx, Bytes(9, 'a'), 2), &count), 0);
    EXPECT_EQ(count, 2u) << "the count is reported";
    EXPECT_EQ(heap.live_blocks(), before) << "the list is not kept";
    Record name(9, 0);
    EXPECT_EQ(w.basic.call(CvbGetNextItem, Long{number}, Integer{9}, name), 1);
    EXPECT_EQ(w.basic.call(CvbDeleteLocalContext, Long{number}), 0);
    // The heap is declared after the world and destroyed before it, so the instance is ended here,
    // while the heap still exists, and its blocks can be counted down to zero.
    EXPECT_EQ(w.basic.call(CvbTerm, Long{h}), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(BasicLists, LoginKeepsItsApplicationDatabasePairs) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    BasicString server("127.0.0.1");
    BasicString user("admin");
    BasicString password(kAdminPassword);
    std::int16_t count = 0;
    std::int32_t ctx = 0;
    ASSERT_EQ(w.basic.call(CvbLogin, Long{h}, server, user, password, &count, &ctx), 0);
    // With a count of 0 the loop below would check nothing.
    ASSERT_GT(count, 0);
    Record pair(16, 0xEE);
    std::vector<std::string> got;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(w.basic.call(CvbGetNextItem, Long{ctx}, Integer{17}, pair), 0);
        // An 8-byte name may fill its field without a terminator, so the text is taken by length
        // and then cut at the first zero; if there is none, find gives npos and all eight bytes
        // stay.
        const std::string app(reinterpret_cast<const char*>(pair.bytes.data()), 8);
        const std::string db(reinterpret_cast<const char*>(pair.bytes.data()) + 8, 8);
        got.push_back(app.substr(0, app.find('\0')) + "/" + db.substr(0, db.find('\0')));
    }
    // The count the login reported and the length of the pending list must agree: after count
    // reads the next one is the end.
    EXPECT_EQ(w.basic.call(CvbGetNextItem, Long{ctx}, Integer{17}, pair), 1);
    EXPECT_NE(std::find(got.begin(), got.end(), "Acme/Plan"), got.end());
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
}

}  // namespace
}  // namespace cvn::basic::test
