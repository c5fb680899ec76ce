// An allocation that throws deep inside an export, in the add-in, the host
// or the layer below it, comes back as the add-in's no-memory code (-13) in
// the export's own form; nothing reaches the host, nothing is left held, and
// the same call works once memory is there again.
#include "cvn/test/failing_new.hpp"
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

INSTANTIATE_TEST_SUITE_P(Versions, ExcelExportGuard, ::testing::Values("8.0"));

}  // namespace
}  // namespace cvn::excel::test
