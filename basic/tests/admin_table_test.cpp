// One row per export of the security, variable, object and log, annexed
// object and partition families, run the three ways of export_rows.hpp.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "basic_records.hpp"
#include "export_rows.hpp"

namespace cvn::basic::test {
namespace {

// Fresh arguments for one call: names padded with blanks, a data text that
// must stay as it is, records going in, and out-parameters pre-filled with
// a pattern.
struct Args {
    // The offsets follow the packed layout of each record, so a field that moves in a record has
    // to move here too. Each put_fixed gives a start, a width and a text.
    Args() {
        // Five fields fill the record end to end: 30 + 8 + 8 + 80 + 256 = 382 bytes, the size the
        // member is made with. The first field is blank, and the variable itself is named at
        // offset 46.
        variable.put_fixed(0, 30, "");
        variable.put_fixed(30, 8, "Acme");
        variable.put_fixed(38, 8, "Plan");
        variable.put_fixed(46, 80, "CurQtr");
        variable.put_fixed(126, 256, "Qtr2");
        // One replication area is announced here, which matches the three texts in replicas; the
        // flag after it is 0.
        area.put_u32(0, 1);
        area.put_u16(4, 0);
        query.put_u16(0, 7);
        query.put_u16(2, 3);
        query.put_u16(4, 3);
        site.put_u16(0, 7);
        site.put_u16(2, 3);
        site.put_fixed(4, 30, "127.0.0.1");
        site.put_fixed(34, 8, "Acme");
        site.put_fixed(42, 8, "Plan");
        change.put_u16(0, 7);
        change.put_fixed(2, 30, "127.0.0.1");
        change.put_fixed(32, 8, "Acme");
        change.put_fixed(40, 8, "Plan");
        // Bytes 2 to 37 are left as the record was made; a successful add writes the member count,
        // the cell and the time there.
        note.put_u16(0, 0);
        note.put_fixed(38, 30, "admin");
        note.put_fixed(72, 600, "A note");
    }
    // The two trailing blanks are what the rows test: the call gets "Acme  " and the row expects
    // "Acme", so an export that forwarded its argument uncut would fail.
    BasicString acme{"Acme  "};
    BasicString plan{"Plan  "};
    BasicString viewer{"viewer  "};
    BasicString admin{"admin  "};
    BasicString planners{"planners  "};
    BasicString nobody{"Nobody  "};
    BasicString next{"Next  "};
    BasicString filter{"Flt  "};
    BasicString other{"Flt2  "};
    BasicString object{"Nothing"};
    BasicString sample{"Sample"};
    // The directory is not expected to exist, so no file can be opened or created there.
    // GetObject, PutObject and GetLogFile rely on this to stop before a request.
    BasicString path{"/nonexistent/cvb/file"};
    // Unlike a name, this text keeps its blanks: WriteToLogFile expects "Keep  " to arrive with
    // both of them.
    BasicString data{"Keep  "};
    // Names in one text are parted by CR LF, and the count passed beside it has to agree: the two
    // names here go with Integer{2}, the single one in calcs with Integer{1}.
    BasicString users{"viewer\r\nadmin"};
    BasicString calcs{"CalcAll"};
    BasicString members{"Qtr1\r\nSales"};
    BasicString replicas{"127.0.0.1\r\nAcme\r\nPlan"};
    BasicString files{"a.chg"};
    BasicString buf{"zzzz"};
    // 1264 bytes hold the largest record used here, the annexed object, so one buffer also serves
    // the exports that return shorter ones. The 0xEE filling shows whether a call wrote to it.
    Record record{1264, 0xEE};
    Record blank{1264, ' '};
    Record variable{382};
    Record area{6};
    Record query{6};
    Record site{50};
    Record change{64};
    Record note{1264};
    Record address{24};
    // A pattern instead of zero tells a written 0 from an untouched variable. The list test also
    // relies on it to find out whether a call used n or l.
    std::int16_t n = 0x5A5A;
    std::int16_t m = 0x5A5A;
    std::int32_t l = 0x5A5A5A5A;
};

using Row = ExportRow<Args>;

// The table is a function-local static, built on the first call and then shared by the four tests.
// After the name and the call, a row lists the arguments to be found trimmed, then the texts
// expected in the request, then the numbers expected there.
const std::vector<Row>& rows() {
    using A = Args;
    using B = BasicCaller;
    // The calls that would change the server are given names that exist (to
    // create) or do not (to change or delete), so every run meets the same
    // server. A local path that cannot be written is refused before anything
    // is sent.
    static const std::vector<Row> kRows = {
        // Security.
        {"ListUsers",
         [](B& b, Long c, A& a) { return b.call(CvbListUsers, c, a.acme, a.plan, &a.n); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"ListConnections", [](B& b, Long c, A& a) { return b.call(CvbListConnections, c, &a.n); }},
        {"ListGroups",
         [](B& b, Long c, A& a) { return b.call(CvbListGroups, c, a.acme, a.plan, &a.n); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"ListLocks",
         [](B& b, Long c, A& a) { return b.call(CvbListLocks, c, a.acme, a.plan, &a.n); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"RemoveLocks",
         [](B& b, Long c, A& a) { return b.call(CvbRemoveLocks, c, a.acme, a.plan, Long{0}); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"CreateUser",
         [](B& b, Long c, A& a) { return b.call(CvbCreateUser, c, a.viewer, a.next); },
         {&A::viewer},
         {"viewer"}},
        {"RenameUser",
         [](B& b, Long c, A& a) { return b.call(CvbRenameUser, c, a.nobody, a.next); },
         {&A::nobody, &A::next},
         {"Nobody", "Next"}},
        {"AddToGroup",
         [](B& b, Long c, A& a) { return b.call(CvbAddToGroup, c, a.nobody, a.planners); },
         {&A::nobody, &A::planners},
         {"Nobody", "planners"}},
        {"DeleteFromGroup",
         [](B& b, Long c, A& a) { return b.call(CvbDeleteFromGroup, c, a.nobody, a.planners); },
         {&A::nobody, &A::planners},
         {"Nobody", "planners"}},
        {"RenameGroup",
         [](B& b, Long c, A& a) { return b.call(CvbRenameGroup, c, a.nobody, a.next); },
         {&A::nobody, &A::next},
         {"Nobody", "Next"}},
        {"DeleteUser",
         [](B& b, Long c, A& a) { return b.call(CvbDeleteUser, c, a.nobody); },
         {&A::nobody},
         {"Nobody"}},
        {"CreateGroup",
         [](B& b, Long c, A& a) { return b.call(CvbCreateGroup, c, a.planners); },
         {&A::planners},
         {"planners"}},
        {"DeleteGroup",
         [](B& b, Long c, A& a) { return b.call(CvbDeleteGroup, c, a.nobody); },
         {&A::nobody},
         {"Nobody"}},
        {"GetUser",
         [](B& b, Long c, A& a) { return b.call(CvbGetUser, c, a.viewer, a.record); },
         {&A::viewer},
         {"viewer"}},
        {"GetGroup",
         [](B& b, Long c, A& a) { return b.call(CvbGetGroup, c, a.planners, a.record); },
         {&A::planners},
         {"planners"}},
        {"SetUser", [](B& b, Long c, A& a) { return b.call(CvbSetUser, c, a.blank); }},
        {"SetGroup", [](B& b, Long c, A& a) { return b.call(CvbSetGroup, c, a.blank); }},
        {"SetPassword",
         [](B& b, Long c, A& a) { return b.call(CvbSetPassword, c, a.nobody, a.next); },
         {&A::nobody, &A::next},
         {"Nobody"}},  // the log masks the password the server got
        {"GetGroupList",
         [](B& b, Long c, A& a) { return b.call(CvbGetGroupList, c, a.viewer, &a.n); },
         {&A::viewer},
         {"viewer"}},
        {"SetGroupList",
         [](B& b, Long c, A& a) { return b.call(CvbSetGroupList, c, a.nobody, a.users, Integer{2}); },
         {&A::nobody},
         {"Nobody"}},
        {"GetApplicationAccess",
         [](B& b, Long c, A& a) { return b.call(CvbGetApplicationAccess, c, a.viewer, a.acme, &a.n); },
         {&A::viewer, &A::acme},
         {"viewer", "Acme"}},
        {"SetApplicationAccess",
         [](B& b, Long c, A& a) { return b.call(CvbSetApplicationAccess, c, Long{7}, a.blank); }},
        {"GetDatabaseAccess",
         [](B& b, Long c, A& a) { return b.call(CvbGetDatabaseAccess, c, a.viewer, a.acme, a.plan, &a.n); },
         {&A::viewer, &A::acme, &A::plan},
         {"viewer", "Acme", "Plan"}},
        {"SetDatabaseAccess",
         [](B& b, Long c, A& a) { return b.call(CvbSetDatabaseAccess, c, Long{7}, a.blank); }},
        {"GetGlobalState", [](B& b, Long c, A& a) { return b.call(CvbGetGlobalState, c, a.record); }},
        // Sets the state it read, so the server stays as it was.
        {"SetGlobalState",
         [](B& b, Long c, A&) {
             // The state goes into a 20-byte record local to this row. If the read fails, its code
             // is returned and the set is not made, so a record that was not filled cannot replace
             // the server's state.
             Record state(20);
             const std::int32_t rc = b.call(CvbGetGlobalState, c, state);
             return rc != 0 ? rc : b.call(CvbSetGlobalState, c, state);
         },
         {},
         {},
         {},
         0,
         "a failed read of the state starts from a cleared record"},
        {"ListFilters",
         [](B& b, Long c, A& a) { return b.call(CvbListFilters, c, a.acme, a.plan, &a.n); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"GetFilter",
         [](B& b, Long c, A& a) { return b.call(CvbGetFilter, c, a.acme, a.plan, a.filter, &a.n, &a.m); },
         {&A::acme, &A::plan, &A::filter},
         {"Acme", "Plan", "Flt"}},
        {"GetFilterRow", [](B& b, Long c, A& a) { return b.call(CvbGetFilterRow, c, a.buf, Integer{4}, &a.n); }},
        {"SetFilter",
         [](B& b, Long c, A& a) {
             // Basic's True is -1 and has to reach the server as 1, which is why the row ends with
             // {1, 2}. The null row that follows closes the definition and is sent only if
             // SetFilter succeeded; Nobody is given as the database.
             const std::int32_t rc = b.call(CvbSetFilter, c, a.acme, a.nobody, a.filter, Integer{-1}, Integer{2});
             return rc != 0 ? rc : b.call(CvbSetFilterRow, c, NullRef{}, Integer{0});
         },
         {&A::acme, &A::nobody, &A::filter},
         {"Acme", "Nobody", "Flt"},
         {1, 2}},
        {"SetFilterRow", [](B& b, Long c, A& a) { return b.call(CvbSetFilterRow, c, a.data, Integer{2}); }},
        {"VerifyFilterRow", [](B& b, Long c, A& a) { return b.call(CvbVerifyFilterRow, c, a.data); }},
        {"GetFilterList",
         [](B& b, Long c, A& a) { return b.call(CvbGetFilterList, c, a.acme, a.plan, a.filter, &a.n); },
         {&A::acme, &A::plan, &A::filter},
         {"Acme", "Plan", "Flt"}},
        {"SetFilterList",
         [](B& b, Long c, A& a) {
             return b.call(CvbSetFilterList, c, a.acme, a.plan, a.other, a.users, Integer{2});
         },
         {&A::acme, &A::plan, &A::other},
         {"Acme", "Plan", "Flt2"}},
        {"DeleteFilter",
         [](B& b, Long c, A& a) { return b.call(CvbDeleteFilter, c, a.acme, a.plan, a.other); },
         {&A::acme, &A::plan, &A::other},
         {"Acme", "Plan", "Flt2"}},
        {"RenameFilter",
         [](B& b, Long c, A& a) { return b.call(CvbRenameFilter, c, a.acme, a.plan, a.other, a.next); },
         {&A::acme, &A::plan, &A::other, &A::next},
         {"Acme", "Plan", "Flt2", "Next"}},
        {"CopyFilter",
         [](B& b, Long c, A& a) {
             // Acme is both source and target application, so the row lists that argument once
             // although it is passed twice; the two databases differ, Plan and Nobody.
             return b.call(CvbCopyFilter, c, Long{0}, a.acme, a.plan, a.acme, a.nobody, a.other, a.next);
         },
         {&A::acme, &A::plan, &A::nobody, &A::other, &A::next},
         {"Acme", "Plan", "Nobody", "Flt2", "Next"}},
        {"VerifyFilter",
         [](B& b, Long c, A& a) { return b.call(CvbVerifyFilter, c, a.acme, a.plan); },
         {&A::acme, &A::plan}},
        {"GetCalcList",
         [](B& b, Long c, A& a) { return b.call(CvbGetCalcList, c, a.admin, a.acme, a.plan, &a.m, &a.n); },
         {&A::admin, &A::acme, &A::plan},
         {"admin", "Acme", "Plan"}},
        {"SetCalcList",
         [](B& b, Long c, A& a) {
             // The flag goes in as -1, Basic's True, and one script name is announced and given. A
             // count that differed from the text would be refused before sending.
             return b.call(CvbSetCalcList, c, a.nobody, a.acme, a.plan, Integer{-1}, a.calcs, Integer{1});
         },
         {&A::nobody, &A::acme, &A::plan},
         {"Nobody", "Acme", "Plan"}},
        // Substitution variables.
        {"CreateVariable", [](B& b, Long c, A& a) { return b.call(CvbCreateVariable, c, a.variable); }},
        {"DeleteVariable",
         [](B& b, Long c, A& a) {
             // The name CurQtr set by the constructor is replaced, so the call does not ask to
             // delete the variable that GetVariable reads. The arguments are made fresh for one
             // call, so the change does not reach other rows.
             a.variable.put_fixed(46, 80, "Nothing");
             return b.call(CvbDeleteVariable, c, a.variable);
         }},
        {"GetVariable", [](B& b, Long c, A& a) { return b.call(CvbGetVariable, c, a.variable); }},
        {"ListVariables", [](B& b, Long c, A& a) { return b.call(CvbListVariables, c, a.variable, &a.n); }},
        // Objects, the local store and logs.
        {"GetLocalPath",
         [](B& b, Long c, A& a) {
             return b.call(CvbGetLocalPath, c, Long{4}, a.acme, a.plan, a.sample, Integer{0}, a.buf, Integer{4});
         },
         {&A::acme, &A::plan}},
        {"ListObjects",
         [](B& b, Long c, A& a) { return b.call(CvbListObjects, c, Long{4}, a.acme, a.plan, &a.n); },
         {&A::acme, &A::plan},
         {"Acme", "Plan"}},
        {"GetObjectInfo",
         [](B& b, Long c, A& a) { return b.call(CvbGetObjectInfo, c, Long{4}, a.acme, a.plan, a.next, a.record); },
         {&A::acme, &A::plan, &A::next},
         {"Acme", "Plan", "Next"}},
        {"GetObject",
         [](B& b, Long c, A& a) {
             return b.call(CvbGetObject, c, Long{4}, a.acme, a.plan, a.object, a.path, Integer{0});
         },
         {&A::acme, &A::plan}},
        {"PutObject",
         [](B& b, Long c, A& a) {
             return b.call(CvbPutObject, c, Long{4}, a.acme, a.plan, a.object, a.path, Integer{-1});
         },
         {&A::acme, &A::plan}},
        {"LockObject",
         [](B& b, Long c, A& a) { return b.call(CvbLockObject, c, Long{4}, a.acme, a.plan, a.object); },
         {&A::acme, &A::plan},
         {"Acme", "Plan", "Nothing"}},
        {"UnlockObject",
         [](B& b, Long c, A& a) { return b.call(CvbUnlockObject, c, Long{4}, a.acme, a.plan, a.object); },
         {&A::acme, &A::plan},
         {"Acme", "Plan", "Nothing"}},
        {"CreateObject",
         [](B& b, Long c, A& a) { return b.call(CvbCreateObject, c, Long{4}, a.acme, a.plan, a.sample); },
         {&A::acme, &A::plan},
         {"Acme", "Plan", "Sample"}},
        {"DeleteObject",
         [](B& b, Long c, A& a) { return b.call(CvbDeleteObject, c, Long{4}, a.acme, a.plan, a.object); },
         {&A::acme, &A::plan},
         {"Acme", "Plan", "Nothing"}},
        {"RenameObject",
         [](B& b, Long c, A& a) {
             return b.call(CvbRenameObject, c, Long{4}, a.acme, a.plan, a.object, a.sample);
         },
         {&A::acme, &A::plan},
         {"Acme", "Plan", "Nothing", "Sample"}},
        {"CopyObject",
         [](B& b, Long c, A& a) {
             // One context stands for both source and target server. The object is Nothing, a name
             // that does not exist, so there is nothing to copy.
             return b.call(CvbCopyObject, c, c, Long{4}, a.acme, a.acme, a.plan, a.nobody, a.object, a.sample);
         },
         {&A::acme, &A::plan, &A::nobody},
         {"Acme", "Plan"}},
        {"GetLogFile",
         [](B& b, Long c, A& a) { return b.call(CvbGetLogFile, c, a.nobody, Long{0}, a.path); },
         {&A::nobody}},
        {"DeleteLogFile",
         [](B& b, Long c, A& a) { return b.call(CvbDeleteLogFile, c, a.nobody); },
         {&A::nobody},
         {"Nobody"}},
        {"WriteToLogFile",
         [](B& b, Long c, A& a) { return b.call(CvbWriteToLogFile, c, Long{1}, a.data); },
         {},
         {"Keep  "}},
        // Annexed cell objects: a note of kind 0 on an unknown cell, so no
        // object is ever made.
        {"ANXAddObject",
         [](B& b, Long c, A& a) { return b.call(CvbANXAddObject, c, Long{2}, a.members, Long{1}, a.note); }},
        {"ANXDeleteObject", [](B& b, Long c, A& a) { return b.call(CvbANXDeleteObject, c, a.address); }},
        {"ANXUpdateObject",
         [](B& b, Long c, A& a) { return b.call(CvbANXUpdateObject, c, a.address, Long{2}, a.note); }},
        {"ANXGetObject",
         [](B& b, Long c, A& a) {
             // Mode 2 makes the call fill the record as well, while mode 1 would read the file
             // alone and leave the record untouched.
             return b.call(CvbANXGetObject, c, a.address, a.path, Integer{2}, a.record);
         }},
        {"ANXGetCatalog",
         [](B& b, Long c, A& a) { return b.call(CvbANXGetCatalog, c, Long{2}, a.members, &a.l); }},
        {"ANXDeleteCellObjects",
         [](B& b, Long c, A& a) { return b.call(CvbANXDeleteCellObjects, c, Long{2}, a.members, &a.l); }},
        {"ANXListObjects",
         [](B& b, Long c, A& a) { return b.call(CvbANXListObjects, c, a.admin, Long{0}, &a.l); },
         {&A::admin},
         {"admin"}},
        {"ANXPurgeObjects",
         [](B& b, Long c, A& a) { return b.call(CvbANXPurgeObjects, c, a.nobody, Long{0}, &a.l); },
         {&A::nobody},
         {"Nobody"}},
        // Partitions.
        {"PartitionGetReplCells",
         [](B& b, Long c, A& a) { return b.call(CvbPartitionGetReplCells, c, a.area, a.replicas); }},
        {"PartitionPutReplCells",
         [](B& b, Long c, A& a) { return b.call(CvbPartitionPutReplCells, c, a.area, a.replicas); }},
        {"PartitionGetList", [](B& b, Long c, A& a) { return b.call(CvbPartitionGetList, c, a.query, &a.n); }},
        {"PartitionGetAreaCellCount",
         [](B& b, Long c, A& a) { return b.call(CvbPartitionGetAreaCellCount, c, a.nobody, a.record); },
         {&A::nobody}},
        {"PartitionApplyOtlChangeFile",
         [](B& b, Long c, A& a) { return b.call(CvbPartitionApplyOtlChangeFile, c, Integer{1}, a.files); }},
        {"PartitionGetOtlChanges",
         [](B& b, Long c, A& a) { return b.call(CvbPartitionGetOtlChanges, c, a.change, a.buf, Integer{4}); }},
        {"PartitionPurgeOtlChangeFile",
         [](B& b, Long c, A& a) { return b.call(CvbPartitionPurgeOtlChangeFile, c, a.site, Long{0}); }},
        {"PartitionResetOtlChangeTime",
         [](B& b, Long c, A& a) { return b.call(CvbPartitionResetOtlChangeTime, c, a.site, a.site); }},
    };
    return kRows;
}

// A row may expect more arguments trimmed than texts sent. SetPassword lists two arguments but
// only "Nobody" as a text, since the password does not show in the log.
TEST(BasicAdminTable, NamesGoTrimmedBooleansAsOneOrZeroAndDataAsItIs) {
    check_rows_sent(rows());
}

// The list exports and the kinds their lists are kept as: a count written
// is the number of elements CvbGetNextItem then hands out.
TEST(BasicAdminTable, ListsAreKeptUnderTheirKindWithTheCountWritten) {
    // Two exports share kind 30, because both list annexed objects. A list export added to the
    // table needs an entry here too, or the loop passes over it silently.
    const std::map<std::string, std::int16_t> kinds = {
        {"ListUsers", 1},      {"ListConnections", 1},      {"ListGroups", 2},        {"ListLocks", 5},
        {"GetGroupList", 11},  {"GetApplicationAccess", 3}, {"GetDatabaseAccess", 4}, {"ListFilters", 12},
        {"GetFilterList", 13}, {"GetCalcList", 14},         {"ListVariables", 29},    {"ListObjects", 6},
        {"ANXGetCatalog", 30}, {"ANXListObjects", 30},      {"PartitionGetList", 31},
    };
    TableWorld t;
    // A filter given to viewer, so that a filter list has something to hold.
    t.w.server().model()->filters.push_back(ts::Filter{"Acme", "Plan", "Flt", 0, 1, {}, {"viewer"}});
    const std::int32_t h = t.w.start();
    std::size_t nonempty = 0;
    for (const Row& row : rows()) {
        const auto kind = kinds.find(row.name);
        // Rows that keep no list are passed over. The lookup goes by the row's name, so renaming a
        // row without its entry in kinds would drop it from the test.
        if (kind == kinds.end()) continue;
        SCOPED_TRACE(row.name);
        // A list is kept on the context it was fetched with, so a new context for each row keeps
        // an earlier row's list from answering for this one.
        const std::int32_t ctx = t.context(h);
        Args a;
        // A refused call is skipped and not reported, so by itself the loop could pass without
        // checking anything. The floor on nonempty after the loop guards against that.
        if (row.call(t.w.basic, Long{ctx}, a) != 0) continue;
        // The annexed object exports count in 32 bits through l, the others in 16 bits through n.
        // If l still holds its pattern the call used n; a written count, even 0, replaces the
        // pattern.
        const std::int32_t count = a.l != 0x5A5A5A5A ? a.l : a.n;
        EXPECT_GE(count, 0);
        if (count > 0) ++nonempty;
        for (std::int32_t i = 0; i < count; ++i) {
            Record element(1264);
            EXPECT_EQ(t.w.basic.call(CvbGetNextItem, Long{ctx}, Integer{kind->second}, element), 0) << i;
        }
        Record element(1264);
        // Once count elements are out, one more request must return 1, the end of the list. This
        // catches a count that is too low, as the loop above catches one that is too high.
        if (count > 0)
            EXPECT_EQ(t.w.basic.call(CvbGetNextItem, Long{ctx}, Integer{kind->second}, element), 1);
    }
    // Of the 15 exports in the map, at least 8 must have given an element.
    EXPECT_GE(nonempty, 8u) << "most lists hold something on the sample";
}

// A handle of 0 has to be turned down before an out-parameter is touched. An export that cleared
// its count or buffer first would be caught, because the patterns would be gone.
TEST(BasicAdminTable, ZeroHandleReturnsTheNullHandleErrorAndWritesNothing) {
    check_rows_zero_handle<Args>(rows(), [](const Args& a) {
        EXPECT_EQ(a.n, 0x5A5A);
        EXPECT_EQ(a.m, 0x5A5A);
        EXPECT_EQ(a.l, 0x5A5A5A5A);
        // All 1264 bytes are compared, not just one field, so a stray terminator or a cleared tail
        // is found as well.
        EXPECT_EQ(a.record.bytes, std::vector<std::uint8_t>(1264, 0xEE));
        EXPECT_EQ(a.buf.whole(), "zzzz");
    });
}

// Rows must stand being called many times here. A call that changed the server on one run would
// meet another state on the next, which is why the names are chosen so that changes find nothing
// to change.
TEST(BasicAdminTable, EveryAllocationFailingInTurnIsAFailureThatLeavesNothing) {
    check_rows_allocation_failures(rows());
}

}  // namespace
}  // namespace cvn::basic::test
