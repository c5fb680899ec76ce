// One row per export of the applications, members, streams and loads
// families, run the three ways of export_rows.hpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "basic_records.hpp"
#include "export_rows.hpp"

namespace cvn::basic::test {
namespace {

// Fresh arguments for one call: names padded with blanks, a data text that
// must stay as it is, and out-parameters pre-filled with a pattern.
struct Args {
    // The two trailing blanks are the point of this value: rows that pass it list &A::acme and,
    // where they name texts, expect "Acme". Trimming could not be told from copying if the blanks
    // were dropped here. A changed name must be changed in the expected texts of the rows too.
    BasicString acme{"Acme  "};
    BasicString plan{"Plan  "};
    // The unload, delete, rename and copy rows for applications name this one as the application
    // to act on, while CreateApplication uses acme. That choice is what gets the calls refused; a
    // name that let one succeed would change the server for the runs that follow.
    BasicString gone{"Gone  "};
    // Plays the same part for databases: UnloadDatabase, DeleteDatabase and RenameDatabase pair it
    // with acme, so that the application part is the usual one and only the database differs.
    BasicString nodb{"Nodb  "};
    BasicString next{"Next  "};
    BasicString member{"Qtr1  "};
    BasicString dim{"Time  "};
    BasicString file{"arc.dat  "};
    // Ends in blanks like the names, but must keep them. SetDatabaseNote shows both rules in one
    // row: it expects "Acme" and "Plan" trimmed and "Keep  " with its two blanks. Without the
    // blanks a wrongly trimmed text would look right.
    BasicString data{"Keep  "};
    // Has no padding, so it reads the same trimmed or not, and no row lists it among the padded
    // names. The same holds for calc.
    BasicString script{"Sample"};
    BasicString calc{"CalcAll"};
    // Four letters long to match the Integer{4} that follows it in GetAlias, GetDefaultCalc,
    // GetDatabaseNote and GetMemberCalc. If the text gets shorter or longer, those lengths have to
    // follow.
    BasicString buf{"zzzz"};
    // Needed only by GetMemberCalc, which fills two texts. The letters differ from those of buf,
    // so one buffer cannot be mistaken for the other.
    BasicString buf2{"yyyy"};
    // Every byte starts as 0xEE, so a store of zeros is as visible as any other. The zero-handle
    // test builds a vector with the same size and fill, and both places must change together.
    Record record{1264, 0xEE};
    // Passed by address where an export hands back a number. The start value is not zero, because
    // a stored zero would otherwise go unnoticed.
    std::int16_t n = 0x5A5A;
};

using Row = ExportRow<Args>;

// Gives the one table that all three tests walk. A row holds the export's name, the call, the
// padded arguments as member pointers, the texts expected, the numbers expected, a code and a
// remark. Trailing parts can be left off, but a later part needs the earlier ones written out:
// Calc passes three empty lists just to reach its 10301.
const std::vector<Row>& rows() {
    using A = Args;
    using B = BasicCaller;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between tests. The lambdas capture nothing and work only on the caller, handle and
    // arguments they are given, which lets one row be run many times with fresh Args.
    static const std::vector<Row> kRows = {
        // Applications and databases.
        {"ListApplications", [](B& b, Long c, A& a) { return b.call(CvbListApplications, c, &a.n); }},
        {"ListDatabases",
         [](B& b, Long c, A& a) { return b.call(CvbListDatabases, c, a.acme, &a.n); },
         {&A::acme},
         {"Acme"}},
        {"ListCurrencyDatabases",
         [](B& b, Long c, A& a) { return b.call(CvbListCurrencyDatabases, c, a.acme, &a.n); },
         {&A::acme},
         {"Acme"}},
        {"LoadApplication",
         [](B& b, Long c, A& a) { return b.call(CvbLoadApplication, c, a.acme); },
         {&A::acme},
         {"Acme"}},
        {"UnloadApplication",
         [](B& b, Long c, A& a) { return b.call(CvbUnloadApplication, c, a.gone); },
         {&A::gone},
         {"Gone"}},
        // The calls that change the server are refused (the names exist or
        // do not), so that every run of a row meets the same server.
        {"CreateApplication",
         [](B& b, Long c, A& a) { return b.call(CvbCreateApplication, c, a.acme); },
         {&A::acme},
         {"Acme"}},
        {"DeleteApplication",
         [](B& b, Long c, A& a) { return b.call(CvbDeleteApplication, c, a.gone); },
         {&A::gone},
         {"Gone"}},
        {"LoadDatabase",
         [](B& b, Long c, A& a) { return b.call(CvbLoadDatabase, c, a.acme, a.plan); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"UnloadDatabase",
         [](B& b, Long c, A& a) { return b.call(CvbUnloadDatabase, c, a.acme, a.nodb); },
         {&A::acme, &A::nodb},
         {"Acme", "Nodb"}},
        {"DeleteDatabase",
         [](B& b, Long c, A& a) { return b.call(CvbDeleteDatabase, c, a.acme, a.nodb); },
         {&A::acme, &A::nodb},
         {"Acme", "Nodb"}},
        {"ValidateDB",
         [](B& b, Long c, A& a) { return b.call(CvbValidateDB, c, a.acme, a.plan); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"ArchiveBegin",
         [](B& b, Long c, A& a) { return b.call(CvbArchiveBegin, c, a.acme, a.plan, a.file); },
         {&A::acme, &A::plan, &A::file},
         {"Acme", "Plan", "arc.dat"}},
        {"ArchiveEnd",
         [](B& b, Long c, A& a) { return b.call(CvbArchiveEnd, c, a.acme, a.plan); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"RenameApplication",
         [](B& b, Long c, A& a) { return b.call(CvbRenameApplication, c, a.gone, a.next); },
         {&A::gone, &A::next},
         {"Gone", "Next"}},
        {"CopyApplication",
         [](B& b, Long c, A& a) { return b.call(CvbCopyApplication, c, Long{0}, a.gone, a.next); },
         {&A::gone, &A::next},
         {"Gone", "Next"}},
        {"CreateDatabase",
         [](B& b, Long c, A& a) { return b.call(CvbCreateDatabase, c, a.acme, a.plan, Integer{0}); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"RenameDatabase",
         [](B& b, Long c, A& a) { return b.call(CvbRenameDatabase, c, a.acme, a.nodb, a.next); },
         {&A::acme, &A::nodb, &A::next},
         {"Acme", "Nodb", "Next"}},
        {"CopyDatabase",
         [](B& b, Long c, A& a) {
             // Both applications come first, then both databases, not application and database in
             // pairs. Four different names make a swap show up against the expected order Acme,
             // Gone, Plan, Nodb.
             return b.call(CvbCopyDatabase, c, Long{0}, a.acme, a.gone, a.plan, a.nodb);
         },
         {&A::acme, &A::gone, &A::plan, &A::nodb},
         {"Acme", "Gone", "Plan", "Nodb"}},
        {"ClearDatabase", [](B& b, Long c, A&) { return b.call(CvbClearDatabase, c); }},
        {"CommitDatabase", [](B& b, Long c, A&) { return b.call(CvbCommitDatabase, c); }},
        {"QueryDatabaseMembers", [](B& b, Long c, A& a) { return b.call(CvbQueryDatabaseMembers, c, a.data); }},
        {"Archive",
         [](B& b, Long c, A& a) { return b.call(CvbArchive, c, a.acme, a.plan, a.data, Integer{-1}); },
         {&A::acme, &A::plan}},
        {"Restore",
         [](B& b, Long c, A& a) { return b.call(CvbRestore, c, a.acme, a.plan, a.data, Integer{0}); },
         {&A::acme, &A::plan}},
        {"Export",
         [](B& b, Long c, A& a) { return b.call(CvbExport, c, a.acme, a.plan, a.calc, Integer{7}, Integer{-1}); },
         {&A::acme, &A::plan},
         {"CalcAll"},
         {7, 1}},
        {"GetApplicationState",
         [](B& b, Long c, A& a) { return b.call(CvbGetApplicationState, c, a.acme, a.record); },
         {&A::acme},
         {"Acme"}},
        {"SetApplicationState",
         [](B& b, Long c, A& a) { return b.call(CvbSetApplicationState, c, a.acme, a.record); },
         {&A::acme},
         {"Acme"}},
        {"GetApplicationInfo",
         [](B& b, Long c, A& a) { return b.call(CvbGetApplicationInfo, c, a.acme, a.record, &a.n); },
         {&A::acme},
         {"Acme"}},
        {"GetApplicationInfoEx",
         [](B& b, Long c, A& a) { return b.call(CvbGetApplicationInfoEx, c, a.acme, &a.n); },
         {&A::acme},
         {"Acme"}},
        {"GetDatabaseState",
         [](B& b, Long c, A& a) { return b.call(CvbGetDatabaseState, c, a.acme, a.plan, a.record); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"SetDatabaseState",
         [](B& b, Long c, A& a) { return b.call(CvbSetDatabaseState, c, a.acme, a.plan, a.record); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"},
         {},
         0,
         "a failed read of the state starts from a cleared record"},
        {"GetDatabaseInfo",
         [](B& b, Long c, A& a) { return b.call(CvbGetDatabaseInfo, c, a.acme, a.plan, a.record, &a.n); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"GetDatabaseStats",
         [](B& b, Long c, A& a) { return b.call(CvbGetDatabaseStats, c, a.acme, a.plan, a.record, &a.n); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"},
         {},
         0,
         "the client API's status query around the active pair changes nothing when it fails"},
        {"GetDimensionInfo",
         [](B& b, Long c, A& a) { return b.call(CvbGetDimensionInfo, c, a.dim, &a.n); },
         {&A::dim},
         {"Time"}},
        {"GetDatabaseNote",
         [](B& b, Long c, A& a) { return b.call(CvbGetDatabaseNote, c, a.acme, a.plan, a.buf, Integer{4}); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"SetDatabaseNote",
         [](B& b, Long c, A& a) { return b.call(CvbSetDatabaseNote, c, a.acme, a.plan, a.data); },
         {&A::acme, &A::plan},
         {"Acme", "Plan", "Keep  "}},
        // Aliases, members and currency.
        {"LoadAlias", [](B& b, Long c, A& a) { return b.call(CvbLoadAlias, c, a.data, a.script); }},
        {"RemoveAlias", [](B& b, Long c, A& a) { return b.call(CvbRemoveAlias, c, a.data); }},
        {"SetAlias", [](B& b, Long c, A& a) { return b.call(CvbSetAlias, c, a.data); }},
        {"ClearAliases", [](B& b, Long c, A&) { return b.call(CvbClearAliases, c); }},
        {"ListAliases", [](B& b, Long c, A& a) { return b.call(CvbListAliases, c, &a.n); }},
        {"DisplayAlias", [](B& b, Long c, A& a) { return b.call(CvbDisplayAlias, c, a.data, &a.n); }},
        {"GetAlias", [](B& b, Long c, A& a) { return b.call(CvbGetAlias, c, a.buf, Integer{4}); }},
        {"GetMemberInfo",
         [](B& b, Long c, A& a) { return b.call(CvbGetMemberInfo, c, a.member, a.record); },
         {&A::member},
         {"Qtr1"}},
        {"GetMemberCalc",
         [](B& b, Long c, A& a) {
             // Each buffer is followed by its own length, 4 for "zzzz" and 4 for "yyyy".
             return b.call(CvbGetMemberCalc, c, a.member, a.buf, Integer{4}, a.buf2, Integer{4});
         },
         {&A::member},
         {"Qtr1"}},
        {"GetCurrencyRateInfo", [](B& b, Long c, A& a) { return b.call(CvbGetCurrencyRateInfo, c, &a.n); }},
        {"CheckMemberName",
         [](B& b, Long c, A& a) { return b.call(CvbCheckMemberName, c, a.member, &a.n); },
         {&A::member}},
        // Report, update and calculation streams.
        {"Report",
         [](B& b, Long c, A& a) { return b.call(CvbReport, c, Integer{0}, Integer{-1}, a.data); },
         {},
         {},
         {0, 1}},
        {"Update",
         [](B& b, Long c, A& a) { return b.call(CvbUpdate, c, Integer{-1}, Integer{0}, a.data); },
         {},
         {},
         {1, 0}},
        // A stream's first message is complete (and logged) at its end.
        {"BeginReport",
         [](B& b, Long c, A&) {
             // True in Basic is -1, so the flags -1 and 0 given here are expected as 1 and 0.
             const std::int32_t rc = b.call(CvbBeginReport, c, Integer{-1}, Integer{0});
             // The stream is ended only if it was begun. A failed begin returns its own code at
             // once; calling the end as well would hide that code behind a second one.
             return rc != 0 ? rc : b.call(CvbEndReport, c);
         },
         {},
         {},
         {1, 0}},
        {"BeginUpdate",
         [](B& b, Long c, A&) {
             // The flags are the reverse of those in BeginReport, giving 0 and 1. Between them the
             // two rows have each position both set and clear.
             const std::int32_t rc = b.call(CvbBeginUpdate, c, Integer{0}, Integer{-1});
             return rc != 0 ? rc : b.call(CvbEndUpdate, c);
         },
         {},
         {},
         {0, 1}},
        {"EndReport", [](B& b, Long c, A&) { return b.call(CvbEndReport, c); }},
        {"EndUpdate", [](B& b, Long c, A&) { return b.call(CvbEndUpdate, c); }},
        {"SendString", [](B& b, Long c, A& a) { return b.call(CvbSendString, c, a.data); }},
        {"Calc", [](B& b, Long c, A& a) { return b.call(CvbCalc, c, Integer{-1}, a.data); }, {}, {}, {}, 10301},
        {"BeginCalc",
         [](B& b, Long c, A&) {
             // The flag is 0 and the row's code is 10302, whereas Calc and CalcFile pass -1 and
             // carry 10301. Flag and code belong together when a row is edited.
             const std::int32_t rc = b.call(CvbBeginCalc, c, Integer{0});
             // Ends the calculation in the same call, so that a successful begin leaves no open
             // stream to the next row.
             return rc != 0 ? rc : b.call(CvbEndCalc, c);
         },
         {},
         {},
         {},
         10302},
        {"EndCalc", [](B& b, Long c, A&) { return b.call(CvbEndCalc, c); }},
        {"DefaultCalc", [](B& b, Long c, A&) { return b.call(CvbDefaultCalc, c); }},
        {"SetDefaultCalc", [](B& b, Long c, A& a) { return b.call(CvbSetDefaultCalc, c, a.data); }},
        {"GetDefaultCalc", [](B& b, Long c, A& a) { return b.call(CvbGetDefaultCalc, c, a.buf, Integer{4}); }},
        {"CancelProcess", [](B& b, Long c, A&) { return b.call(CvbCancelProcess, c); }},
        {"ReportFile",
         [](B& b, Long c, A& a) {
             // The handle is given twice, so a zero handle makes both of these arguments zero. The
             // flags -1 and 0 must arrive as 1 and 0.
             return b.call(CvbReportFile, c, c, a.acme, a.plan, a.script, Integer{-1}, Integer{0});
         },
         {&A::acme, &A::plan},
         {"Acme", "Plan", "Sample"},
         {1, 0}},
        {"UpdateFile",
         [](B& b, Long c, A& a) {
             // Same argument order as ReportFile with the flags turned round, so that a mix-up of
             // the two would fail in at least one of the rows.
             return b.call(CvbUpdateFile, c, c, a.acme, a.plan, a.script, Integer{0}, Integer{-1});
         },
         {&A::acme, &A::plan},
         {"Acme", "Plan"},
         {0, 1}},
        {"CalcFile",
         [](B& b, Long c, A& a) { return b.call(CvbCalcFile, c, c, a.acme, a.plan, a.calc, Integer{-1}); },
         {&A::acme, &A::plan},
         {"Acme", "Plan", "CalcAll"},
         {},
         10301},
        {"SetDefaultCalcFile",
         [](B& b, Long c, A& a) { return b.call(CvbSetDefaultCalcFile, c, c, a.acme, a.plan, a.calc); },
         {&A::acme, &A::plan},
         {"Acme", "Plan", "CalcAll"}},
        {"GetProcessState", [](B& b, Long c, A& a) { return b.call(CvbGetProcessState, c, a.record); }},
        // Loads and dimension builds.
        {"Import",
         [](B& b, Long c, A& a) {
             // Three arguments go as NullRef, which leaves the file name and the flag as the only
             // values. The file name is padded and therefore listed, as in ArchiveBegin.
             return b.call(CvbImport, c, NullRef{}, NullRef{}, NullRef{}, a.file, Integer{-1});
         },
         {&A::file}},
        {"BuildDimension",
         [](B& b, Long c, A& a) { return b.call(CvbBuildDimension, c, NullRef{}, NullRef{}, NullRef{}, a.data); }},
        {"BuildDimFile",
         [](B& b, Long c, A& a) {
             // Passes data where Import passes file, and so lists no padded name for trimming.
             return b.call(CvbBuildDimFile, c, NullRef{}, NullRef{}, NullRef{}, a.data, Integer{-1});
         }},
        {"BuildDimStart", [](B& b, Long c, A&) { return b.call(CvbBuildDimStart, c); }},
    };
    return kRows;
}

// Compares what each row sends with its expected lists. For Report the flags 0 and -1 must come
// out as 0 and 1.
TEST(BasicAppTable, NamesGoTrimmedBooleansAsOneOrZeroAndDataAsItIs) {
    check_rows_sent(rows());
}

// Looks at the out-parameters as well as the return code, since a refused call could still have
// cleared or filled them.
TEST(BasicAppTable, ZeroHandleReturnsTheNullHandleErrorAndWritesNothing) {
    // Only n, record, buf and buf2 are compared, being the members that the rows hand over to be
    // filled. A new out-parameter in Args needs its own line here. EXPECT is used so that one
    // mismatch does not hide the others.
    check_rows_zero_handle<Args>(rows(), [](const Args& a) {
        EXPECT_EQ(a.n, 0x5A5A);
        // Vector equality covers the length and every byte, so a single changed byte fails.
        EXPECT_EQ(a.record.bytes, std::vector<std::uint8_t>(1264, 0xEE));
        EXPECT_EQ(a.buf.whole(), "zzzz");
        EXPECT_EQ(a.buf2.whole(), "yyyy");
    });
}

// Repeats rows under failing allocations, which works only because a row can be run again with the
// same outcome. SetDatabaseState and GetDatabaseStats carry a remark on what a failure inside them
// leaves behind; their code before it stays 0.
TEST(BasicAppTable, EveryAllocationFailingInTurnIsAFailureThatLeavesNothing) {
    check_rows_allocation_failures(rows());
}

}  // namespace
}  // namespace cvn::basic::test
