// The prologue of every export, as one table: a NULL outline answers
// 1060000 before anything else (a NULL context, for the exports that take
// one first, the context check's 1030001); each listed pointer position
// given NULL answers 1060001 with a message naming the export and the
// position; an outline whose context has ended answers 1030001. No case
// reaches the engine: the arguments it would get are scratch bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvnapi_context.h"
#include "cvnoutline.h"

namespace {

using cvn::test::ApiWorld;

// What a pointer argument points at when it must not be NULL: never read
// (the prologue stops first).
alignas(16) unsigned char g_scratch[4096];

// An argument of type T at `position`: NULL where the case wants it, else
// scratch (pointers) or 0.
template <class T>
T argument(int position, int null_position) {
    // The type of the argument picks the branch at compile time. The discarded branches are not
    // instantiated, so the pointer cast below need not compile for an integer T.
    if constexpr (std::is_pointer_v<T>) {
        if constexpr (std::is_function_v<std::remove_pointer_t<T>>) {
            // A function pointer is NULL in every case, whatever null_position says, because
            // g_scratch is data and not something to call.
            return nullptr;
        } else {
            return position == null_position ? nullptr : reinterpret_cast<T>(g_scratch);
        }
    } else {
        // Value initialisation gives 0 for integers. Such a position cannot be made NULL, so
        // null_position has no effect on it.
        return T{};
    }
}

// Calls fn with `first` as its first argument and the others made by
// argument().
using Invoke = std::function<std::int32_t(void* first, int null_position)>;

template <class First, class... A, std::size_t... I>
std::int32_t call_with(std::int32_t (*fn)(First, A...), void* first, [[maybe_unused]] int null_position,
                       std::index_sequence<I...>) {
    // The cast from void* is unchecked, so the caller must pass a pointer of the very type that
    // the export takes first: a context or an outline.
    return fn(static_cast<First>(first), argument<A>(static_cast<int>(I) + 2, null_position)...);
}

// Hides the signature of an export behind Invoke, so that functions with different parameter lists
// fit in one table. The parameter types are deduced from fn, and a changed signature needs no edit
// here.
template <class First, class... A>
Invoke invoker(std::int32_t (*fn)(First, A...)) {
    return [fn](void* first, int null_position) {
        return call_with(fn, first, null_position, std::index_sequence_for<A...>{});
    };
}

// One row of the table. The tests loop over the rows, so a new export gets all the prologue checks
// by being added to exports().
struct Export {
    const char* name;
    Invoke call;
    std::vector<int> checked;  // positions that must not be NULL
    // True when the first argument is a context. It decides both which handle a test passes and
    // which status a NULL handle must give.
    bool context_first = false;
};

// Takes the name from the identifier itself, so the text looked for in the messages cannot differ
// from the function called. With no positions given, the list is empty and the export is only
// tested through its handle.
#define EXPORT(fn, ...)      \
    Export {                 \
#fn, invoker(&fn), { \
            __VA_ARGS__      \
        }                    \
    }
// The same row for an export whose first argument is a context; the final true sets context_first.
#define CONTEXT_EXPORT(fn, ...)                 \
    Export {                                    \
#fn, invoker(&fn), {__VA_ARGS__ }, true \
    }

// Every export this library holds but the query exports, with the
// positions its rules list.
const std::vector<Export>& exports() {
    // Built on the first call and shared by the tests of this program, which only read it.
    static const std::vector<Export> table = {
        CONTEXT_EXPORT(CvnOtlNewOutline, 2, 3),
        EXPORT(CvnOtlCloseOutline),
        EXPORT(CvnOtlGetOutlineInfo, 2),
        EXPORT(CvnOtlSetOutlineInfo, 2),
        EXPORT(CvnOtlAddMember, 2, 5),
        EXPORT(CvnOtlAddDimension, 2, 5),
        EXPORT(CvnOtlDeleteMember, 2),
        EXPORT(CvnOtlDeleteDimension, 2),
        EXPORT(CvnOtlRenameMember, 2, 3),
        EXPORT(CvnOtlMoveMember, 2),
        EXPORT(CvnOtlFindMember, 2, 3),
        EXPORT(CvnOtlFindAlias, 2, 4),
        EXPORT(CvnOtlGetMemberInfo, 2, 3),
        EXPORT(CvnOtlSetMemberInfo, 2, 3),
        EXPORT(CvnOtlGetFirstMember, 2),
        EXPORT(CvnOtlGetChild, 2, 3),
        EXPORT(CvnOtlGetParent, 2, 3),
        EXPORT(CvnOtlGetNextSibling, 2, 3),
        EXPORT(CvnOtlGetPrevSibling, 2, 3),
        EXPORT(CvnOtlGetNextSharedMember, 2, 3),
        EXPORT(CvnOtlGetMemberCommentEx, 2, 3),
        EXPORT(CvnOtlSetMemberCommentEx, 2, 3),
        EXPORT(CvnOtlGetMemberFormula, 2, 3),
        EXPORT(CvnOtlGetMemberLastFormula, 2, 3),
        EXPORT(CvnOtlSetMemberFormula, 2, 3),
        EXPORT(CvnOtlDeleteMemberFormula, 2),
        EXPORT(CvnOtlGetMemberAlias, 2, 4),
        EXPORT(CvnOtlSetMemberAlias, 2, 4),
        EXPORT(CvnOtlDeleteMemberAlias, 2),
        EXPORT(CvnOtlAddAliasCombination, 2, 4, 5),
        EXPORT(CvnOtlDeleteAliasCombination, 2, 4),
        EXPORT(CvnOtlGetNextAliasCombination, 2, 4, 5),
        EXPORT(CvnOtlCreateAliasTable, 2),
        EXPORT(CvnOtlCopyAliasTable),
        EXPORT(CvnOtlRenameAliasTable),
        EXPORT(CvnOtlClearAliasTable),
        EXPORT(CvnOtlDeleteAliasTable),
        EXPORT(CvnOtlGenerateCurrencyOutline, 2),
        EXPORT(CvnOtlSetGenName, 2, 4),
        EXPORT(CvnOtlGetGenName, 2, 4),
        EXPORT(CvnOtlGetGenNames, 2, 4, 5),
        EXPORT(CvnOtlDeleteGenName, 2),
        EXPORT(CvnOtlSetLevelName, 2, 4),
        EXPORT(CvnOtlGetLevelName, 2, 4),
        EXPORT(CvnOtlGetLevelNames, 2, 4, 5),
        EXPORT(CvnOtlDeleteLevelName, 2),
        EXPORT(CvnOtlGetDimensionUserAttributes, 2, 3, 4),
        EXPORT(CvnOtlSortChildren),
        EXPORT(CvnOtlGetUserAttributes, 2, 3, 4),
        EXPORT(CvnOtlSetUserAttribute, 2, 3),
        EXPORT(CvnOtlDeleteUserAttribute, 2, 3),
        EXPORT(CvnOtlVerifyOutline, 2, 3, 4),
        CONTEXT_EXPORT(CvnOtlOpenOutline, 2, 5),
        EXPORT(CvnOtlWriteOutline, 2),
        CONTEXT_EXPORT(CvnOtlRestructure),
        EXPORT(CvnOtlEnableDTSMember, 2),
        EXPORT(CvnOtlGetEnabledDTSMembers, 2, 3),
        EXPORT(CvnOtlGetDTSMemberAlias, 2, 4),
        EXPORT(CvnOtlSetDTSMemberAlias, 2, 3),
        EXPORT(CvnOtlDeleteDTSMemberAlias, 2, 3),
        EXPORT(CvnOtlGetMemberField, 2, 4),
    };
    return table;
}

class Prologue : public ::testing::Test {
protected:
    // Gives each test a live context and an empty outline of its own. The outline must be real,
    // since the prologue reads its context before it looks at the other arguments.
    void SetUp() override {
        h_ = world_.start_ok();
        ASSERT_EQ(CvnCreateLocalContext(h_, nullptr, nullptr, &ctx_), 0);
        CvnOutlineInfo info{};
        ASSERT_EQ(CvnOtlNewOutline(ctx_, &info, &outline_), 0);
        ASSERT_NE(outline_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after an ASSERT in SetUp has failed, when there may be no outline to
        // close. The close happens while world_ is still alive.
        if (outline_ != nullptr) {
            EXPECT_EQ(CvnOtlCloseOutline(outline_), 0);
        }
    }

    ApiWorld world_;
    CVN_HINSTANCE h_ = nullptr;
    CVN_HCTX ctx_ = nullptr;
    CVN_HOUTLINE outline_ = nullptr;
};

TEST_F(Prologue, TheTableHoldsEveryExportButTheQueries) {
    // 67 exports less the 6 for queries leaves 61 rows. An added export needs its row and a higher
    // total here, otherwise this test fails.
    EXPECT_EQ(exports().size(), 67u - 6u);
}

TEST_F(Prologue, ANullOutlineOrContextComesFirst) {
    for (const Export& e : exports()) {
        SCOPED_TRACE(e.name);
        // Every other argument NULL too: the handle is tested before them.
        world_.capture.clear();
        // The expected status depends on the kind of handle: the context check has its own number,
        // apart from the one for a missing outline.
        const std::int32_t expected =
            e.context_first ? std::int32_t{CVNAPI_BAD_CONTEXT} : std::int32_t{CVNOTL_NO_OUTLINE};
        // Position 2 is NULL together with the handle. For an export that lists position 2,
        // testing the pointers first would give the wrong status here.
        EXPECT_EQ(e.call(nullptr, 2), expected);
        // Messages with other numbers are accepted; only a report of a NULL argument would show
        // that the check went past the handle.
        for (const auto& m : world_.capture.messages()) EXPECT_NE(m.number, CVNOTL_NULL_ARG);
    }
}

TEST_F(Prologue, EachListedPositionNullIsReportedWithItsNumberAndTheExportsName) {
    for (const Export& e : exports()) {
        // Both handles are cast to void* because the conditional operator needs one common type.
        void* first = e.context_first ? static_cast<void*>(ctx_) : static_cast<void*>(outline_);
        // One position is NULL at a time. A row with an empty list makes no call, which matters
        // for CvnOtlCloseOutline: with a valid handle it would release the outline that the later
        // rows still use.
        for (int position : e.checked) {
            SCOPED_TRACE(std::string(e.name) + " position " + std::to_string(position));
            world_.capture.clear();
            EXPECT_EQ(e.call(first, position), CVNOTL_NULL_ARG);
            const auto messages = world_.capture.messages();
            // Stops the test here when no message came, since the lines below read messages[0].
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].number, CVNOTL_NULL_ARG);
            EXPECT_EQ(messages[0].level, 4);
            // The trailing " is" closes the name, so a message about CvnOtlGetGenNames cannot pass
            // for one about CvnOtlGetGenName.
            EXPECT_NE(messages[0].text.find("Argument " + std::to_string(position) + " of " + e.name + " is"),
                      std::string::npos)
                << messages[0].text;
        }
    }
}

TEST_F(Prologue, TheFirstNullPositionIsTheOneReported) {
    CVN_HMEMBER member = nullptr;
    world_.capture.clear();
    // Positions 2 and 5 are listed for this export and both are NULL, so the lower one must be
    // named. With position 2 filled below, the report moves on to 5; positions 3 and 4 stay NULL
    // and are not reported.
    EXPECT_EQ(CvnOtlAddMember(outline_, nullptr, nullptr, nullptr, nullptr), CVNOTL_NULL_ARG);
    ASSERT_EQ(world_.capture.messages().size(), 1u);
    EXPECT_NE(world_.capture.messages()[0].text.find("Argument 2 of CvnOtlAddMember"), std::string::npos);
    CvnMemberInfo info{};
    world_.capture.clear();
    EXPECT_EQ(CvnOtlAddMember(outline_, &info, nullptr, nullptr, nullptr), CVNOTL_NULL_ARG);
    EXPECT_NE(world_.capture.messages()[0].text.find("Argument 5 of CvnOtlAddMember"), std::string::npos);
    EXPECT_EQ(member, nullptr);
}

TEST_F(Prologue, AnOutlineWhoseContextEndedAnswers1030001) {
    CVN_HCTX other = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h_, nullptr, nullptr, &other), 0);
    CVN_HOUTLINE orphan = nullptr;
    CvnOutlineInfo info{};
    ASSERT_EQ(CvnOtlNewOutline(other, &info, &orphan), 0);
    // The outline outlives its context from here on, and its context field still names the ended
    // one.
    ASSERT_EQ(CvnDeleteLocalContext(other), 0);
    for (const Export& e : exports()) {
        SCOPED_TRACE(e.name);
        // Position 0 matches no argument, so the data pointers are all scratch and a NULL argument
        // cannot be what stops the call. CvnOtlCloseOutline is refused too, which is why the
        // orphan still exists after the loop.
        EXPECT_EQ(e.call(e.context_first ? static_cast<void*>(other) : static_cast<void*>(orphan), 0),
                  CVNAPI_BAD_CONTEXT);
    }
    // The outline's blocks came from the instance's allocator, which the
    // live context shares: close it through that context's session.
    orphan->session = ctx_->session;
    // The engine's close is called directly, because the export has just refused this outline for
    // its context.
    EXPECT_EQ(nxShrOtlCloseOutline(orphan), 0);
}

TEST_F(Prologue, ANewOutlineCarriesItsContext) {
    EXPECT_EQ(outline_->context, ctx_);
    EXPECT_EQ(outline_->session, ctx_->session);
    CvnOutlineInfo info{};
    // Starts out non-NULL, so that the NULL found after the refusal proves the export cleared the
    // output.
    CVN_HOUTLINE bad = reinterpret_cast<CVN_HOUTLINE>(g_scratch);
    info.outline_type = 7;
    EXPECT_EQ(CvnOtlNewOutline(ctx_, &info, &bad), CVNOTL_BAD_OUTLINE_TYPE);
    EXPECT_EQ(bad, nullptr);
}

TEST_F(Prologue, FindMemberRefusesAReadOnlyOutlineItself) {
    CVN_HMEMBER member = nullptr;
    // The flag is set on the block directly, which makes an ordinary outline look read-only to the
    // export. It is cleared again so that the second lookup can succeed.
    outline_->read_only = 1;
    EXPECT_EQ(CvnOtlFindMember(outline_, "Database (undefined)", &member), CVNOTL_READ_ONLY);
    outline_->read_only = 0;
    EXPECT_EQ(CvnOtlFindMember(outline_, "Corvane Universe Member", &member), 0);
    EXPECT_EQ(member, outline_->root);
}

}  // namespace
