// An allocation that throws deep inside an export, in the add-in, the host
// or the layer below it, comes back as the add-in's no-memory code (-13) in
// the export's own form; nothing reaches the host, nothing is left held, and
// the same call works once memory is there again.
#include <cstring>

#include "cvn/test/failing_new.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "vba_fixture.hpp"

namespace cvn::excel::test {
namespace {

using MacroFn3 = XlValue*(XlValue*, XlValue*, XlValue*);

class ExcelExportGuard : public VbaTest {
public:
    using VbaTest::fn;
};

// One export's call, what it answers when an allocation of the add-in was
// refused, and what it answers with enough memory.
struct GuardRow {
    const char* what;
    std::function<std::string(ExcelExportGuard&)> call;
    std::string refused;
    std::string fine;
};

TEST_P(ExcelExportGuard, AThrownAllocationAnswersTheNoMemoryCodeInTheExportsForm) {
    open_book(GetParam());
    const GuardRow rows[] = {
        {"a VBA call answering a number",
         [](ExcelExportGuard& t) {
             Vars v;
             return std::to_string(t.fn<IntFn3>("CvnVRetrieve")(v.missing(), v.missing(), v.missing()));
         },
         "-13", "0"},
        {"a VBA call answering a VARIANT",
         [](ExcelExportGuard& t) {
             Vars v;
             VARIANT out = t.fn<VarFn1>("CvnVGetCurrency")(v.missing());
             const std::string s = show(out);
             (void)VariantClear(&out);
             return s;
         },
         "I4 -13", "BSTR "},
        {"a macro function answering a value record",
         [](ExcelExportGuard& t) {
             XlValue missing{};
             missing.kind = XLK_MISSING;
             const XlValue* out = t.fn<MacroFn3>("mRetrieve")(&missing, &missing, &missing);
             if (out == nullptr) return std::string("null");
             if (out->kind == XLK_ERR)
                 return "error " + std::to_string(static_cast<std::int16_t>(out->val.err));
             if (out->kind == XLK_NUM) return "number " + std::to_string(static_cast<int>(out->val.num));
             return "kind " + std::to_string(out->kind);
         },
         "error -13", "number 0"},
    };
    for (const GuardRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t results_held = host.outstanding_results();
        const std::size_t blocks_held = spy::layer().live.size();
        const int refusals = cvn::test::refuse_each_allocation(
            "libcvnexcel.",
            [&] {
                spy::layer().calls.clear();
                spy::layer().messages.clear();
                return row.call(*this);
            },
            [&](const std::string& answer, bool refused, long allowed) {
                SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
                EXPECT_EQ(answer, refused ? row.refused : row.fine);
                EXPECT_EQ(host.outstanding_results(), results_held) << "host results left";
                EXPECT_EQ(spy::layer().live.size(), blocks_held) << "layer blocks left";
            });
        EXPECT_GT(refusals, 0);
    }
}

// The hook commands are not exports but sit in the layer's callback table:
// a refused allocation inside an announce answers -13 too and leaves the host
// as it was (no procedure registered, no menu item), so that the run allowed
// all it needs adds the one item, which the next announce of the name finds.
TEST_P(ExcelExportGuard, AThrownAllocationInAHookCommandAnswersTheNoMemoryCode) {
    open_book(GetParam());
    ASSERT_TRUE(spy::layer().init.has_value());
    const CslCallbacks cb = spy::layer().init->callbacks;
    CslHookRecord hook{};
    std::strcpy(hook.menu_text, "Hook &One");
    std::strcpy(hook.custom_function, "hookFirst");
    std::strcpy(hook.library_path, CVNEXCEL_TEST_HOOK);
    hook.installed = 1;
    const auto items = [&] {
        const MenuInfo* m = menu(1, "Cor&vane");
        return m != nullptr ? m->items.size() : 0u;
    };
    const std::size_t own_items = items();
    ASSERT_GT(own_items, 0u);
    const int refusals = cvn::test::refuse_each_allocation(
        "libcvnexcel.", [&] { return cb.installAddinFunction(&hook, 1); },
        [&](std::int32_t answer, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(answer, refused ? -13 : 0);
            EXPECT_EQ(items(), refused ? own_items : own_items + 1);
            EXPECT_EQ(host.is_registered("hookFirst"), !refused);
        });
    EXPECT_GT(refusals, 0);
    EXPECT_EQ(cb.runAddinCommand(0), 0);
    (void)cvn::winui::pump_messages();
    EXPECT_EQ(cb.installAddinFunction(&hook, 1), -10) << "the hook command was kept once";
    hook.installed = 0;
    EXPECT_EQ(cb.installAddinFunction(&hook, 1), 0);
    EXPECT_EQ(items(), own_items);
    EXPECT_FALSE(host.is_registered("hookFirst"));
    host.clear_errors();
}

INSTANTIATE_TEST_SUITE_P(Versions, ExcelExportGuard, ::testing::Values("8.0"));

}  // namespace
}  // namespace cvn::excel::test
