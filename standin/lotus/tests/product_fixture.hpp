// The stand-in 1-2-3 in a fresh folder, and a client that calls its product
// objects through the engine's service table as an extension does: one
// class message through the product class control of the object's class,
// strings and value arrays read back and released.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvn/lotus/app.hpp"
#include "cvn/test/support.hpp"

namespace cvn::lotus::test {

// The fixture plays the extension's part against a 1-2-3 in a temporary folder. Every request goes
// through send, which fills the class and member records and calls the control procedure that the
// service table gives for the object; get, call and object are short forms of it. Strings are
// owned by the test: results are released by text_of, arguments from engine_text are collected in
// made and released by release_made. TearDown then demands that no object and no string is left,
// so a test that forgets a release fails there.
inline const std::string kAddin = CVN123_TEST_ADDIN;

// The status starts at -1, so a request that never reached a control procedure does not look like
// success.
struct Answer {
    std::int32_t status = -1;
    LsxArg value{};
};

class ProductTest : public ::testing::Test {
protected:
    cvn::test::TempDir dir;
    // Declared after dir and before svc, because members are built in this order: the folder must
    // exist first, and svc is taken from app. Destruction runs backwards, so the application goes
    // before its folder.
    Lotus123 app{dir.path()};
    const LsxServices* svc = app.engine().services();

    // args is taken by value, so the block that mc.args points to lives until the procedure has
    // returned.
    Answer send(LsxObjectRef on, std::int32_t message, std::uint32_t member, std::vector<LsxArg> args = {}) {
        Answer a;
        LsxClassControlProc proc = svc->product_control(on);
        if (proc == nullptr) return a;
        LsxClassControlRecord rec{};
        rec.size = sizeof rec;
        rec.self = on;
        LsxMemberCall mc{};
        mc.size = sizeof mc;
        mc.member_id = member;
        mc.arg_count = static_cast<std::uint16_t>(args.size());
        mc.args = args.empty() ? nullptr : args.data();
        // Only these three messages concern a member. Others get a null member call, and their
        // answer keeps the zeroed result.
        const bool has_call = message == LSX_CM_GET || message == LSX_CM_PUT || message == LSX_CM_CALL;
        a.status = proc(app.instance(), message, &rec, has_call ? &mc : nullptr);
        a.value = mc.result;
        return a;
    }
    Answer get(LsxObjectRef on, std::uint32_t member) { return send(on, LSX_CM_GET, member); }
    Answer call(LsxObjectRef on, std::uint32_t member, std::vector<LsxArg> args = {}) {
        return send(on, LSX_CM_CALL, member, std::move(args));
    }
    // An object member's reference ({0, 0} when the call failed).
    LsxObjectRef object(LsxObjectRef on, std::int32_t message, std::uint32_t member,
                        std::vector<LsxArg> args = {}) {
        const Answer a = send(on, message, member, std::move(args));
        // The mask strips the flag bits, so only the base type is compared.
        if (a.status != 0 || (a.value.type & LSX_T_BASE_MASK) != LSX_T_OBJECT) return {0, 0};
        return a.value.value.ref;
    }
    // A string result's text, its string released.
    std::string text_of(const Answer& a) {
        if (a.status != 0 || (a.value.type & LSX_T_BASE_MASK) != LSX_T_STRING) return "<no text>";
        std::string out = app.engine().string_text(a.value.value.str).value_or("<dead>");
        // The text has been copied out before this. An answer's string is gone afterwards, so
        // text_of may be called once for each answer.
        svc->string_release(a.value.value.str);
        return out;
    }
    // A failure becomes a number unlikely to be an expected value: status 23 gives -1023.
    std::int64_t long_of(const Answer& a) { return a.status == 0 ? a.value.value.i32 : -1000 - a.status; }

    static LsxArg long_arg(std::int32_t v) {
        LsxArg a{};
        a.type = LSX_T_LONG;
        a.value.i32 = v;
        return a;
    }
    static LsxArg bool_arg(bool v) {
        LsxArg a{};
        a.type = LSX_T_BOOLEAN;
        // The engine's true is -1 in 16 bits.
        a.value.i16 = v ? -1 : 0;
        return a;
    }
    static LsxArg narrow(const char* text) {
        LsxArg a{};
        a.type = LSX_T_TEXTREF;
        // Only the pointer is passed on, so the text must stay alive until the call is over.
        // String literals do.
        a.value.ptr = const_cast<char*>(text);
        return a;
    }
    static LsxArg object_arg(LsxObjectRef r) {
        LsxArg a{};
        a.type = LSX_T_OBJECT;
        a.value.ref = r;
        return a;
    }
    static LsxArg array_arg(void* block) {
        LsxArg a{};
        a.type = LSX_T_ARRAY;
        a.value.ptr = block;
        return a;
    }
    // An engine string argument; the test releases it with release().
    LsxArg engine_text(const std::string& text) {
        LsxArg a{};
        a.type = LSX_T_STRING;
        a.value.str = app.engine().make_string(text);
        // Noted here so that release_made can release it, at the latest in TearDown.
        made.push_back(a.value.str);
        return a;
    }
    void release_made() {
        for (const LsxString s : made) svc->string_release(s);
        // Emptied so that a later call, TearDown's included, does not release the same strings
        // again.
        made.clear();
    }

    LsxObjectRef active_document() { return object(app.application(), LSX_CM_GET, member::kActiveDocument); }
    LsxObjectRef range(const std::string& address) {
        const LsxObjectRef ranges = object(active_document(), LSX_CM_GET, member::kRanges);
        LsxObjectRef r = object(ranges, LSX_CM_CALL, member::kItem, {engine_text(address)});
        // This releases everything in made, not just the address. Arguments built with engine_text
        // before a call to range are dead afterwards.
        release_made();
        return r;
    }
    // A range's extent as "r0 c0 r1 c1" through its six members.
    std::string extent(LsxObjectRef r) {
        std::string out;
        // The offsets 0 and 3 are left out, which leaves the four numbers of the result. A member
        // that fails shows up as its long_of failure number.
        for (const std::uint32_t m : {1u, 2u, 4u, 5u}) {
            if (!out.empty()) out += " ";
            out += std::to_string(long_of(get(r, member::kFirstSheet + m)));
        }
        return out;
    }

    // Writes one text element through 0x01300908 and answers the status.
    std::int32_t write_text(LsxObjectRef r, const std::string& text) {
        // The element has to follow the header directly in memory, as one block. The string is not
        // put into made, so it is released here after the call, whatever its status.
        struct {
            LsxValueArray header;
            LsxString element;
        } block{{sizeof(LsxValueArray), LSX_ARRAY_TEXT, 1, 1, 1, 1}, app.engine().make_string(text)};
        const std::int32_t status = call(r, member::kWriteArray, {array_arg(&block)}).status;
        svc->string_release(block.element);
        return status;
    }

    void TearDown() override {
        // Must come before the checks, or the test's own arguments would count as leftovers.
        release_made();
        EXPECT_THAT(app.leftovers(), ::testing::IsEmpty());
        EXPECT_THAT(app.engine().leftover_strings(), ::testing::IsEmpty());
    }

    std::vector<LsxString> made;
};

}  // namespace cvn::lotus::test
