// The shared export guard: a body's status passes through, and whatever it
// throws becomes the library's out-of-memory or internal-fault number, handed
// to the library's hook, which may look at the exception itself.
#include "cvn/export_guard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Runs small bodies through cvn::guard and checks the number that comes out. The first code of
// this pair answers for memory failures and the second for anything else thrown. A hook, when
// given, receives the chosen code and its return value becomes the answer, so it can replace that
// code with one taken from the exception.
constexpr cvn::GuardCodes kCodes{-6, -10};

struct LibraryError {
    std::int32_t number;
};

TEST(ExportGuard, AnswersTheBodyStatusOrTheCodeOfWhatItThrew) {
    struct Case {
        const char* name;
        std::function<cvn::Status()> body;
        std::int32_t want;
    };
    // std::bad_array_new_length derives from std::bad_alloc, so it gets -6 too. The thrown 7 is no
    // std::exception and still has to be caught.
    const Case kCases[] = {
        {"success", [] { return cvn::Status(); }, 0},
        {"a failure status", [] { return cvn::Status(1130001); }, 1130001},
        {"out of memory", []() -> cvn::Status { throw std::bad_alloc(); }, -6},
        {"an array too long", []() -> cvn::Status { throw std::bad_array_new_length(); }, -6},
        {"any other exception", []() -> cvn::Status { throw std::runtime_error("bug"); }, -10},
        {"a thrown number", []() -> cvn::Status { throw 7; }, -10},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cvn::guard(kCodes, c.body), c.want);
    }
}

TEST(ExportGuard, TheHookRecordsTheFaultAndMayLookAtTheException) {
    std::string seen;
    auto hook = [&seen](std::int32_t code) noexcept {
        try {
            // Rethrows the exception being handled to learn its type. This works only while guard
            // is still inside its handler; with none active, a bare throw ends the program.
            throw;
        } catch (const LibraryError& e) {
            seen = "library";
            return e.number;
        } catch (...) {
            seen = "other";
            return code;
        }
    };
    EXPECT_EQ(cvn::guard(
                  kCodes, []() -> std::int32_t { throw LibraryError{900003}; }, hook),
              900003);
    EXPECT_EQ(seen, "library");
    EXPECT_EQ(cvn::guard(
                  kCodes, []() -> std::int32_t { throw std::bad_alloc(); }, hook),
              -6);
    EXPECT_EQ(seen, "other");
    // Cleared so that an empty string afterwards proves the hook was not called.
    seen.clear();
    EXPECT_EQ(cvn::guard(
                  kCodes, [] { return 5; }, hook),
              5);
    EXPECT_EQ(seen, "") << "the hook runs only for a fault";
}

}  // namespace
