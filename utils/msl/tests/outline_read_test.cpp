// The outline read behind the member selection object, over a fake outline:
// the dimensions in outline order with their dynamic-time-series flag, the
// statuses of failing calls, the release, a new context, and the name lists
// read on demand.
#include <gtest/gtest.h>

#include "msl_world.hpp"

namespace cvn::msl::test {
namespace {

// Joins name and flag into one string per dimension, so a single vector comparison checks order,
// count and dynamic-time-series flag together: Time with a nonzero dts becomes "Time dts".
std::vector<std::string> dims_of(const CMemberSelect& o) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < o.GetNumDimensions(); ++i) {
        const CDimInfo* d = o.GetDimInfoFromDimIndex(i);
        out.push_back(d->name + (d->dts != 0 ? " dts" : ""));
    }
    return out;
}

TEST(OutlineRead, DimensionsInOutlineOrder) {
    MslWorld w;
    // Taken before the object exists, so a later difference is what the object itself still holds.
    const std::size_t live = w.heap.live_blocks();
    {
        // The inner scope destroys the object at its closing brace; the checks after it look at
        // what the destructor released.
        auto o = w.object();
        EXPECT_EQ(dims_of(*o),
                  (std::vector<std::string>{"Year", "Measures", "Product", "Market", "Time dts"}));
        EXPECT_EQ(o->current_dim(), o->GetDimInfoFromDimIndex(0));
        EXPECT_EQ(o->default_dim(), "Year");
        EXPECT_EQ(o->GetActiveDim(), "Year");
        EXPECT_NE(o->outline_info(), nullptr);
        EXPECT_EQ(o->GetDimInfoFromDimName("Time")->alias_table, "Default");
        // The member records went back at once; the member array after the loop.
        EXPECT_EQ(w.fake().seen, (std::vector<std::string>{"open", "info", "query", "member", "member",
                                                           "member", "member", "member", "free"}));
        // One free call in the log gives back the array for all five members.
        EXPECT_EQ(w.fake().freed_members, 5u);
        EXPECT_EQ(w.heap.live_blocks(), live + 1) << "the outline information record";
        // The same context again reads nothing.
        EXPECT_EQ(o->SetContext(fake_context()).code(), 0);
        // Nine is the count already reached above: open, info, query, five member calls and free.
        // A second read would raise it.
        EXPECT_EQ(w.fake().seen.size(), 9u);
    }
    EXPECT_EQ(w.fake().seen.back(), "close");
    EXPECT_FALSE(w.fake().open);
    EXPECT_EQ(w.heap.live_blocks(), live);
}

TEST(OutlineRead, FailuresAreReturnedAndTheObjectStaysUsable) {
    MslWorld w;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and change the fake through
        // their parameter.
        void (*arrange)(FakeOutline&);
        std::int32_t want;
        // The dimensions still expected after the call. A failure partway keeps those read before
        // it: when the third member fails, Year and Measures stay.
        std::vector<std::string> dims;
    };
    const Case cases[] = {
        {"open refused", [](FakeOutline& f) { f.open_answer = 1030013; }, 1030013, {}},
        {"no outline information", [](FakeOutline& f) { f.info_answer = 1040004; }, 1040004, {}},
        {"member query refused", [](FakeOutline& f) { f.query_answer = 1060001; }, 1060001, {}},
        {"third member information fails",
         [](FakeOutline& f) {
             f.member_fail_at = 3;
             f.member_answer = 1130203;
         },
         1130203,
         {"Year", "Measures"}},
        {"no dimensions", [](FakeOutline& f) { f.dims.clear(); }, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::size_t live = w.heap.live_blocks();
        {
            // The fake's state is shared between cases, so it is reset first, which also wipes the
            // instance and the dimensions. Both are put back before arrange runs; otherwise the
            // case that clears the dimensions would be undone.
            FakeOutline::state() = FakeOutline{};
            FakeOutline::state().instance = w.h;
            FakeOutline::state().dims = sample_dims();
            k.arrange(w.fake());
            CMemberSelect5 o(FakeOutline::calls());
            o.SetInstance(w.h);
            EXPECT_EQ(o.SetContext(fake_context()).code(), k.want);
            EXPECT_EQ(dims_of(o), k.dims);
            EXPECT_EQ(o.GetNumDimensions(), k.dims.size());
            EXPECT_EQ(o.GetActiveDim(), k.dims.empty() ? "" : k.dims.front());
            // The current dimension is null exactly when no dimension was read, even if the call
            // itself succeeded.
            EXPECT_EQ(o.current_dim() == nullptr, k.dims.empty());
        }
        // Whatever was opened is closed, whatever was handed out is freed.
        EXPECT_FALSE(w.fake().open);
        EXPECT_EQ(w.heap.live_blocks(), live);
    }
}

TEST(OutlineRead, NewContextReplacesOutlineAndRules) {
    MslWorld w;
    auto o = w.object();
    const char* names[] = {"Jan"};
    ASSERT_EQ(o->SetList("Year", names, 1).code(), 0);
    ASSERT_EQ(o->SetDefaultDim("Market").code(), 0);
    // Year exists in both outlines, so the check below can tell whether its rule was wrongly
    // carried over by name.
    w.fake().dims = {{"Scenario", 0}, {"Year", 0}};
    int other;
    // The address of a local serves as a handle that merely has to differ from the first context.
    ASSERT_EQ(o->SetContext(reinterpret_cast<CVN_HCTX>(&other)).code(), 0);
    EXPECT_EQ(dims_of(*o), (std::vector<std::string>{"Scenario", "Year"}));
    EXPECT_TRUE(o->GetDimInfoFromDimName("Year")->rules.empty());
    // Market was the chosen default, but the new outline falls back to its own first dimension.
    EXPECT_EQ(o->default_dim(), "Scenario");
    // One close belongs to the replaced outline; the new one is still open here.
    EXPECT_EQ(std::count(w.fake().seen.begin(), w.fake().seen.end(), "close"), 1);
    // A null context releases the outline and reads nothing.
    ASSERT_EQ(o->SetContext(nullptr).code(), 0);
    EXPECT_EQ(o->GetNumDimensions(), 0u);
    EXPECT_FALSE(w.fake().open);
}

TEST(OutlineRead, NameListsAreReadOnceOnDemand) {
    MslWorld w;
    auto o = w.object();
    // Taken with the outline already open, so its information record is part of the baseline.
    const std::size_t live = w.heap.live_blocks();
    CDimInfo* time = o->GetDimInfoFromDimName("Time");
    time->LoadGenNames(o->calls(), w.h, o->outline());
    time->LoadGenNames(o->calls(), w.h, o->outline());
    // The first name contains a comma and must stay one entry.
    EXPECT_EQ(time->generation_names, (std::vector<std::string>{"Gen1,Time", "Quarter"}));
    EXPECT_EQ(w.fake().gen_calls, 1u);

    CDimInfo* market = o->GetDimInfoFromDimName("Market");
    market->LoadUserAttributes(o->calls(), w.h, o->outline());
    market->LoadUserAttributes(o->calls(), w.h, o->outline());
    EXPECT_EQ(market->user_attributes, (std::vector<std::string>{"Big", "Small"}));
    EXPECT_EQ(w.fake().attribute_calls, 1u);
    EXPECT_EQ(w.heap.live_blocks(), live) << "the arrays went back";

    // A failing call leaves the list empty and is asked again next time.
    w.fake().names_answer = 1060057;
    // A filled list counts as read, so it has to be emptied before the load will call the outline
    // again; the attribute call count then goes from 1 to 2.
    market->user_attributes.clear();
    market->LoadUserAttributes(o->calls(), w.h, o->outline());
    EXPECT_TRUE(market->user_attributes.empty());
    time->LoadLevelNames(o->calls(), w.h, o->outline());
    EXPECT_TRUE(time->level_names.empty());
    EXPECT_EQ(w.fake().attribute_calls, 2u);
    EXPECT_EQ(w.heap.live_blocks(), live);

    EXPECT_EQ(time->GetEscapedName(), "Time");
    time->name = R"(T\x)";
    // A backslash is doubled, so the three characters of the name become four; a name without one,
    // as above, comes back unchanged.
    EXPECT_EQ(time->GetEscapedName(), R"(T\\x)");
}

}  // namespace
}  // namespace cvn::msl::test
