// An allocation that throws deep inside an export, in the add-in, the host
// or the layer below it, comes back as the add-in's no-memory code (-13) in
// the export's own form; nothing reaches the host, nothing is left held, and
// the same call works once memory is there again.
#include "cvn/test/failing_new.hpp"
#include "vba_fixture.hpp"

namespace cvn::excel::test {
namespace {

using cvn::test::FailingNew;
using MacroFn3 = XlValue*(XlValue*, XlValue*, XlValue*);

class ExcelExportGuard : public VbaTest {
public:
    using VbaTest::fn;
    long allowed = 0;      // allocations allowed before one throws
    bool refused = false;  // an allocation of the last call was refused
};

// One export called with each allocation from the first on refused in
// turn: a refused run answers `refused`, the first run with enough memory
// answers `fine`.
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
             auto* f = t.fn<IntFn3>("CvnVRetrieve");
             Vars v;
             std::int32_t rc = 0;
             {
                 FailingNew fail(t.allowed, "libcvnexcel_seamed.");
                 rc = f(v.missing(), v.missing(), v.missing());
                 t.refused = FailingNew::refused();
             }
             return std::to_string(rc);
         },
         "-13", "0"},
        {"a VBA call answering a VARIANT",
         [](ExcelExportGuard& t) {
             auto* f = t.fn<VarFn1>("CvnVGetCurrency");
             Vars v;
             VARIANT out{};
             {
                 FailingNew fail(t.allowed, "libcvnexcel_seamed.");
                 out = f(v.missing());
                 t.refused = FailingNew::refused();
             }
             const std::string s = show(out);
             (void)VariantClear(&out);
             return s;
         },
         "I4 -13", "BSTR "},
        {"a macro function answering a value record",
         [](ExcelExportGuard& t) {
             auto* f = t.fn<MacroFn3>("mRetrieve");
             XlValue missing{};
             missing.kind = XLK_MISSING;
             XlValue* out = nullptr;
             {
                 FailingNew fail(t.allowed, "libcvnexcel_seamed.");
                 out = f(&missing, &missing, &missing);
                 t.refused = FailingNew::refused();
             }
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
        int refusals = 0;
        bool fine = false;
        for (allowed = 0; allowed < 400 && !fine; ++allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            spy::layer().calls.clear();
            spy::layer().messages.clear();
            const std::size_t results_held = host.outstanding_results();
            const std::size_t blocks_held = spy::layer().live.size();
            const std::string answer = row.call(*this);
            EXPECT_EQ(host.outstanding_results(), results_held) << "host results left";
            EXPECT_EQ(spy::layer().live.size(), blocks_held) << "layer blocks left";
            if (refused) {
                ++refusals;
                EXPECT_EQ(answer, row.refused);
            } else {
                EXPECT_EQ(answer, row.fine);
                fine = true;
            }
        }
        EXPECT_GT(refusals, 0);
        EXPECT_TRUE(fine);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, ExcelExportGuard, ::testing::Values("8.0"));

}  // namespace
}  // namespace cvn::excel::test
