// Golden texts of the diagnostic report writers, from fixture records, with
// and without the time callbacks, and their forms without a record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvnutil_diag.h"

namespace {

// Collects what a writer sends through its line callback. The text is joined without separators,
// so the goldens must hold each newline the writer sends, and calls tells how many pieces the text
// came in.
struct Capture {
    std::string text;
    int calls = 0;
};

// The user pointer must be the Capture that was passed beside this function in the writer call;
// the cast has no check. Returning 0 each time means these tests do not try a callback that
// reports something else.
int32_t capture_line(void* user, const char* text) {
    auto* c = static_cast<Capture*>(user);
    c->text += text;
    ++c->calls;
    return 0;
}

// Time text as "T<calendar time>", so the test sees which field was used.
int32_t fake_time_text(CvnSdStatus*, const CvnSdLocalTime* time, uint32_t size, char* buffer) {
    // The size given by the writer bounds the text, so a short buffer cuts it instead of
    // overflowing. The cast fits the %u, and a time of 970772770 becomes "T970772770".
    std::snprintf(buffer, size, "T%u", static_cast<unsigned>(time->time));
    return 0;
}

// Splits seconds by taking the remainder of the next larger unit first. For 90061: 90061 / 86400 =
// 1 day, the remaining 3661 / 3600 = 1 hour, the remaining 61 / 60 = 1 minute, and 1 second stays,
// which the writers print as 01:01:01:01.
int32_t fake_elapsed(uint32_t seconds, CvnDiagTimeParts* parts) {
    parts->days = seconds / 86400;
    parts->hours = seconds % 86400 / 3600;
    parts->minutes = seconds % 3600 / 60;
    parts->seconds = seconds % 60;
    return 0;
}

// A zeroed buffer for a record of size bytes (at least the struct).
template <class T>
std::vector<unsigned char> zeroed(std::size_t size) {
    // The larger of the two sizes wins, so writing any field of T stays inside the buffer even
    // when the header and table sizes a test adds up come out below sizeof(T). The caller must
    // keep the vector alive as long as it uses pointers cast from data().
    return std::vector<unsigned char>(size < sizeof(T) ? sizeof(T) : size, 0);
}

// Copies at most size - 1 characters and leaves the last byte alone, so the text is terminated
// only because the record was zeroed before. Setting a field again over a record in use would
// still end correctly, since that last byte stays zero.
void copy(char* field, std::size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
}
// The field must be a real array member: with a pointer, sizeof would give the pointer's size and
// cut the text to a few characters.
#define SET(field, text) copy(field, sizeof(field), text)

// Each writer is called with a null record and must still produce readable text. Most rows expect
// the section heading followed by a sentence that the data is not available; the file entry row
// has no heading, because that is written by the separate heading function.
TEST(DiagWriters, WithoutRecordWriteHeadingAndNotAvailable) {
    struct Case {
        const char* name;
        // The writers take different arguments, so each row wraps its own call in a lambda and the
        // loop needs to know only the Capture.
        std::function<void(Capture&)> run;
        const char* want;
    };
    // The last four rows cover the heading of the statistics. A null or an empty application name
    // becomes APP, and a null or an empty database name becomes DB, each on its own: "Sample" with
    // a null database gives "Sample:DB".
    const Case kCases[] = {
        {"os resources",
         [](Capture& c) { nxShrDiagWriteOSResources(nullptr, &c, capture_line, nullptr, nullptr); },
         "\n----- Operating System Resources -----\n\nOperating system resources not available.\n\n"},
        {"system config", [](Capture& c) { nxShrDiagWriteSysCfg(nullptr, &c, capture_line, nullptr); },
         "\n----- System-Wide Configuration -----\n\nSystem-wide configuration not available.\n\n"},
        {"app config", [](Capture& c) { nxShrDiagWriteAppCfg(nullptr, &c, capture_line, nullptr); },
         "\n----- Application-Wide Configuration -----\n\nApp-wide configuration not available.\n\n"},
        {"config values", [](Capture& c) { nxShrDiagWriteConfigValues(nullptr, &c, capture_line); },
         "\n----- CORVANE.CFG Configuration Values -----\n\nCORVANE.CFG configuration values not "
         "available.\n\n"},
        {"request activity",
         [](Capture& c) { nxShrDiagWriteReqActivity(nullptr, &c, capture_line, nullptr); },
         "\n----- Client Request Activity -----\n\nClient request activity not available.\n\n"},
        {"file heading", [](Capture& c) { nxShrDiagWriteFileInfoHdr(nullptr, 3, &c, capture_line); },
         "\n----- File Information -----\n\nFile information not available.\n\n"},
        {"file entry", [](Capture& c) { nxShrDiagWriteFileInfo(nullptr, 1, &c, capture_line); },
         "File information not available.\n\n"},
        {"database info",
         [](Capture& c) { nxShrDiagWriteDbInfo(nullptr, &c, capture_line, nullptr, nullptr); },
         "\n----- Database Information -----\n\nDatabase information not available.\n\n"},
        {"database stats",
         [](Capture& c) { nxShrDiagWriteDbStats(nullptr, "Sample", "Basic", &c, capture_line); },
         "\n-------Statistics of Sample:Basic -------\n\nDatabase statistics not available.\n\n"},
        {"stats without names",
         [](Capture& c) { nxShrDiagWriteDbStats(nullptr, nullptr, "", &c, capture_line); },
         "\n-------Statistics of APP:DB -------\n\nDatabase statistics not available.\n\n"},
        {"stats without db",
         [](Capture& c) { nxShrDiagWriteDbStats(nullptr, "Sample", nullptr, &c, capture_line); },
         "\n-------Statistics of Sample:DB -------\n\nDatabase statistics not available.\n\n"},
        {"stats without app",
         [](Capture& c) { nxShrDiagWriteDbStats(nullptr, "", "Basic", &c, capture_line); },
         "\n-------Statistics of APP:Basic -------\n\nDatabase statistics not available.\n\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh Capture for each row keeps the text of one writer out of the next comparison.
        Capture got;
        c.run(got);
        EXPECT_EQ(got.text, c.want);
    }
}

// With no callback there is nowhere to send text, so the call must return 0 without calling
// through the null pointer. The first call has a record and the other two have none, so both paths
// are covered.
TEST(DiagWriters, WithoutLineCallbackWriteNothing) {
    NxAppCfg cfg{};
    EXPECT_EQ(nxShrDiagWriteAppCfg(&cfg, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(nxShrDiagWriteDbStats(nullptr, "a", "b", nullptr, nullptr), 0);
    EXPECT_EQ(nxShrDiagWriteFileInfo(nullptr, 0, nullptr, nullptr), 0);
}

// Builds a record of 509 header bytes followed by two drive entries of 384 bytes each. The bytes
// are returned rather than a struct, since the drive table lies behind the header in the same
// block and would be lost in a copy of the struct alone.
std::vector<unsigned char> os_resources_fixture() {
    auto bytes = zeroed<CvnSdOSResources>(509 + 2 * 384);
    auto* r = reinterpret_cast<CvnSdOSResources*>(bytes.data());
    SET(r->os_name, "Linux");
    SET(r->os_version, "6.1");
    r->now.time = 970772770;
    r->uptime_seconds = 90061;  // 1 day, 1 hour, 1 minute, 1 second
    r->cpu_count = 4;
    SET(r->cpu_name, "x86_64");
    // 5000000 KB is 5120000000 bytes, above the 32-bit limit of 4294967295, so the golden fails if
    // the writer multiplies in 32 bits.
    r->mem_total = 5000000;  // times 1024 passes 32 bits
    r->mem_used = 3000;
    r->mem_free = 2000;
    // Two bits are set, yet the golden has a Y only at Enabled; Disabled, File Found and Denied
    // all print N. A change to how these bits are read shows up in those four lines.
    r->swap.flags = 0x1 | 0x4;
    SET(r->swap.names, "/swapfile");
    r->swap.total_kb = 100;
    r->swap.used_kb = 40;
    r->swap.free_kb = 60;
    // Must match the number of entries filled in below and the 2 in the buffer size, because the
    // writer goes through this many entries behind the header.
    r->drive_count = 2;
    r->current_drive = 3;
    // The drive table begins directly after the 509 header bytes. The offset has to agree with the
    // one the writer uses, otherwise the drive lines would show shifted bytes.
    auto* d = reinterpret_cast<CvnSdDriveInfo*>(bytes.data() + 509);
    d[0].number = 3;
    SET(d[0].name, "C:");
    SET(d[0].label, "ROOT");
    SET(d[0].type_name, "FIXED");
    SET(d[0].file_system, "ext4");
    d[0].total_kb = 10;
    d[0].used_kb = 7;
    d[0].free_kb = 3;
    // The second drive has just a number and a name. Its other fields stay zero, so the golden
    // shows that empty texts still get their label and that sizes print as 0 KB. The number 12
    // also shows that the heading takes the drive's own number, not its position, padded to two
    // columns.
    d[1].number = 12;
    SET(d[1].name, "L:");
    return bytes;
}

TEST(DiagWriters, OSResourcesGolden) {
    const auto bytes = os_resources_fixture();
    const auto* r = reinterpret_cast<const CvnSdOSResources*>(bytes.data());
    // The part that does not depend on the callbacks, shared by both runs below. Free space is
    // printed before used space, although the fixture sets them the other way round.
    const std::string body =
        "OS Name & Version:     Linux 6.1\n"
        "CPU Count:             4\n"
        "CPU Type:              x86_64\n"
        "Total Physical Memory: 5000000 KB (5120000000)\n"
        "Free Physical Memory:  2000 KB (2048000)\n"
        "Used Physical Memory:  3000 KB (3072000)\n"
        "Swap Flags: \n"
        "   Enabled:            Y\n"
        "   Disabled:           N\n"
        "   File Found:         N\n"
        "   Denied:             N\n"
        "Swap file(s):          /swapfile\n"
        "Total Swap Space:      100 KB (102400)\n"
        "Free Swap Space:       60 KB (61440)\n"
        "Used Swap Space:       40 KB (40960)\n"
        "Total Drives:          2\n"
        "Current Drive:         3\n"
        "Drive  3:\n"
        "   Drive Name:         C:\n"
        "   Volume Label:       ROOT\n"
        "   Drive Type:         FIXED\n"
        "   File System:        ext4\n"
        "   Total Drive Space:  10 KB\n"
        "   Free Drive Space:   3 KB\n"
        "   Used Drive Space:   7 KB\n"
        "Drive 12:\n"
        "   Drive Name:         L:\n"
        "   Volume Label:       \n"
        "   Drive Type:         \n"
        "   File System:        \n"
        "   Total Drive Space:  0 KB\n"
        "   Free Drive Space:   0 KB\n"
        "   Used Drive Space:   0 KB\n";
    Capture with;
    nxShrDiagWriteOSResources(r, &with, capture_line, fake_time_text, fake_elapsed);
    EXPECT_EQ(with.text,
              "\n----- Operating System Resources -----\n\n"
              "System Date & Time:    T970772770\n"
              "Elapsed OS Time:       01:01:01:01\n" +
                  body);
    // Without callbacks the two time values fall back to eight uppercase hex digits: 970772770 is
    // 0x39DCD122 and 90061 is 0x00015FCD. The rest of the report must not change.
    Capture without;
    nxShrDiagWriteOSResources(r, &without, capture_line, nullptr, nullptr);
    EXPECT_EQ(without.text,
              "\n----- Operating System Resources -----\n\n"
              "System Date & Time:    0x39DCD122\n"
              "Elapsed OS Time:       0x00015FCD\n" +
                  body);
    // The heading with its blank lines counts as one call. Then come 2 time lines, 17 lines up to
    // the current drive and 8 lines for each of the two drives: 1 + 2 + 17 + 16 = 36.
    EXPECT_EQ(without.calls, 36);  // one callback call a line
}

TEST(DiagWriters, SysCfgGolden) {
    // The size leaves room for one module entry of 238 bytes. zeroed raises it to the size of the
    // struct if that is larger, so modules[0] can be filled in either way.
    auto bytes = zeroed<NxSysCfg>(573 + 238 * 1);
    auto* r = reinterpret_cast<NxSysCfg*>(bytes.data());
    r->version.major = 5;
    r->version.minor = 0;
    r->version.release = 2;
    // 60 characters: only the first 55 are printed.
    SET(r->version.text, "Corvane OLAP Server - 5.0.2 Patch13 (10/05/00) build 123456");
    // 59 seconds prints as 00:00:00:59 with the callback and as 0x0000003B without it.
    r->process_seconds = 59;
    SET(r->host_area.network_type, "TCP/IP");
    // Two environment entries, one with the default mark and one without, so both the Y and the N
    // of the Default Value line are in the golden. Names are padded to 25 columns before the
    // equals sign.
    r->env_count = 2;
    SET(r->env[0].name, "PEVRAPATH");
    SET(r->env[0].value, "C:\\PEVRA");
    r->env[0].is_default = 1;
    SET(r->env[1].name, "PEVRAMSGPATH");
    SET(r->env[1].value, "C:\\PEVRA\\bin");
    r->module_count = 1;
    SET(r->modules[0].path, "C:\\PEVRA\\BIN\\CVNUTIL.DLL");
    r->modules[0].version.major = 5;
    r->modules[0].version.minor = 0;
    r->modules[0].version.release = 2;
    r->modules[0].version.module_number = 34;
    SET(r->modules[0].version.text, "5.0.2 Patch13 (10/05/00)");
    r->modules[0].use_count = 3;
    // Everything after the elapsed time line. It is the same in both runs, so a difference between
    // them can come only from the elapsed time callback.
    const std::string rest =
        "Corvane Version:       5.0.2\n"
        "Corvane Description:   Corvane OLAP Server - 5.0.2 Patch13 (10/05/00) build 12\n"
        "Network Type:          TCP/IP\n"
        "Environment Variable:  PEVRAPATH                 = C:\\PEVRA\n"
        "   Default Value:      Y\n"
        "Environment Variable:  PEVRAMSGPATH              = C:\\PEVRA\\bin\n"
        "   Default Value:      N\n"
        "Module Count:          1\n"
        "Module  0:\n"
        "   Module Name:        C:\\PEVRA\\BIN\\CVNUTIL.DLL\n"
        "   Module Version:     5.0.2.34\n"
        "   Module Description: 5.0.2 Patch13 (10/05/00)\n"
        "   Module Use Count:   3\n";
    Capture with;
    nxShrDiagWriteSysCfg(r, &with, capture_line, fake_elapsed);
    EXPECT_EQ(with.text,
              "\n----- System-Wide Configuration -----\n\nElapsed Corvane Time:  00:00:00:59\n" + rest);
    Capture without;
    nxShrDiagWriteSysCfg(r, &without, capture_line, nullptr);
    EXPECT_EQ(without.text,
              "\n----- System-Wide Configuration -----\n\nElapsed Corvane Time:  0x0000003B\n" + rest);
}

// Runs the writer twice over the same record, first with two modules and then with the count set
// to zero.
TEST(DiagWriters, AppCfgGoldenWithModulesAndWithNone) {
    auto bytes = zeroed<NxAppCfg>(66 + 238 * 2);
    auto* r = reinterpret_cast<NxAppCfg*>(bytes.data());
    // The module entries of 238 bytes begin after 66 header bytes, and the buffer holds exactly
    // the two that module_count announces, unless the struct itself is larger.
    auto* modules = reinterpret_cast<NxModuleInfo*>(bytes.data() + 66);
    SET(r->server, "olap1");
    SET(r->application, "Sample");
    r->process_seconds = 3600;
    r->module_count = 2;
    modules[0].marker = 0x10001234;
    SET(modules[0].path, "CVNUTIL.DLL");
    // A marker with its highest bit set must print as 0xFEDCBA98, eight uppercase digits without a
    // sign.
    modules[1].marker = 0xFEDCBA98u;
    SET(modules[1].path, "CVNNET.DLL");
    Capture got;
    nxShrDiagWriteAppCfg(r, &got, capture_line, fake_elapsed);
    EXPECT_EQ(got.text,
              "\n----- Application-Wide Configuration -----\n\n"
              "Server Name:           olap1\n"
              "Application Name:      Sample\n"
              "Elapsed App Time:      00:01:00:00\n"
              "Module Count:          2\n"
              "Module  0:             0x10001234 = CVNUTIL.DLL\n"
              "Module  1:             0xFEDCBA98 = CVNNET.DLL\n");
    // The entries are still in the buffer, so the missing module lines prove that the count, not
    // the contents, ends the list. This run also has no elapsed callback, and 3600 seconds print
    // as 0x00000E10.
    r->module_count = 0;
    Capture none;
    nxShrDiagWriteAppCfg(r, &none, capture_line, nullptr);
    EXPECT_EQ(none.text,
              "\n----- Application-Wide Configuration -----\n\n"
              "Server Name:           olap1\n"
              "Application Name:      Sample\n"
              "Elapsed App Time:      0x00000E10\n"
              "Module Count:          0\n");
}

// The record is a 4-byte count followed by entries of 287 bytes. Keys are padded to 25 columns, so
// the equals signs line up for the 8 letters of NETDELAY and the 21 of ExceptionLogOverwrite.
TEST(DiagWriters, ConfigValuesGolden) {
    auto bytes = zeroed<CvnUtilConfigValues>(4 + 287 * 2);
    auto* r = reinterpret_cast<CvnUtilConfigValues*>(bytes.data());
    auto* entries = reinterpret_cast<CvnUtilConfigValue*>(bytes.data() + 4);
    r->count = 2;
    SET(entries[0].key, "NETDELAY");
    SET(entries[0].value, "200");
    SET(entries[1].key, "ExceptionLogOverwrite");
    SET(entries[1].value, "FALSE");
    Capture got;
    nxShrDiagWriteConfigValues(r, &got, capture_line);
    EXPECT_EQ(got.text,
              "\n----- CORVANE.CFG Configuration Values -----\n\n"
              "Configuration Value:   NETDELAY                  = 200\n"
              "Configuration Value:   ExceptionLogOverwrite     = FALSE\n");
    // A record with no entries gives the heading alone. This differs from a null record, which
    // adds the sentence that the values are not available.
    r->count = 0;
    Capture none;
    nxShrDiagWriteConfigValues(r, &none, capture_line);
    EXPECT_EQ(none.text, "\n----- CORVANE.CFG Configuration Values -----\n\n");
}

TEST(DiagWriters, ReqActivityGoldenPendingWithAndWithoutTimeText) {
    // A header of 110 bytes and two request entries of 143 bytes. The entries are reached through
    // the offset, so this number has to follow any change to the header.
    auto bytes = zeroed<CvnReqActivity>(110 + 143 * 2);
    auto* r = reinterpret_cast<CvnReqActivity*>(bytes.data());
    auto* e = reinterpret_cast<CvnReqStatusEntry*>(bytes.data() + 110);
    SET(r->server, "olap1");
    SET(r->application, "Sample");
    r->threads_total = 2;
    r->threads_available = 1;
    // The total and the last minute are whole numbers and print as 10, while average, minimum and
    // maximum print with six decimals as 10.000000, although all of them are given the value 10
    // here.
    r->requests_total = 10;
    r->requests_last_minute = 10;
    r->min_per_minute = 10;
    r->max_per_minute = 10;
    r->average = 10;
    r->weighted_average = 1.55;
    r->entry_count = 2;
    SET(e[0].database, "Basic");
    SET(e[0].user, "admin");
    SET(e[0].request, "SpreadsheetOperation");
    e[0].thread_id = 7;
    e[0].start.time = 100;
    e[0].end.time = 160;
    // Database and request stay empty in this entry, so the golden shows their labels with nothing
    // behind them.
    SET(e[1].user, "joe");
    e[1].thread_id = 11;
    e[1].start.time = 200;
    // The largest 32-bit value marks a request that has not ended. It prints as Pending both with
    // and without the time callback, and so must be caught before the callback or the hex form is
    // chosen.
    e[1].end.time = 0xFFFFFFFF;
    // The common part runs through the user name of the first entry, since the next line is the
    // first one that depends on the time callback.
    const std::string head =
        "\n----- Client Request Activity -----\n\n"
        "Server Name:           olap1\n"
        "Application Name:      Sample\n"
        "Total Request Threads: 2\n"
        "Avail Request Threads: 1\n"
        "Total Requests:        10\n"
        "Average Requests:      10.000000\n"
        "Weighted Average:      1.550000\n"
        "Statistics Per Minute:\n"
        "   Current Requests:   10\n"
        "   Minimum Requests:   10.000000\n"
        "   Maximum Requests:   10.000000\n"
        "Thread Count:          2\n"
        "Thread Id  7:\n"
        "   Request Name:        SpreadsheetOperation\n"
        "   Database Name:       Basic\n"
        "   User Name:           admin\n";
    Capture with;
    nxShrDiagWriteReqActivity(r, &with, capture_line, fake_time_text);
    EXPECT_EQ(with.text, head +
                             "   Start Time:          T100\n"
                             "   End Time:            T160\n"
                             "Thread Id 11:\n"
                             "   Request Name:        \n"
                             "   Database Name:       \n"
                             "   User Name:           joe\n"
                             "   Start Time:          T200\n"
                             "   End Time:            Pending\n");
    // Here each time that is not pending falls back to hex: 100 is 0x00000064, 160 is 0x000000A0
    // and 200 is 0x000000C8.
    Capture without;
    nxShrDiagWriteReqActivity(r, &without, capture_line, nullptr);
    EXPECT_EQ(without.text, head +
                                "   Start Time:          0x00000064\n"
                                "   End Time:            0x000000A0\n"
                                "Thread Id 11:\n"
                                "   Request Name:        \n"
                                "   Database Name:       \n"
                                "   User Name:           joe\n"
                                "   Start Time:          0x000000C8\n"
                                "   End Time:            Pending\n");
}

// Spells the record out byte by byte instead of filling a struct, so the test pins the layout
// itself: a field that moves in the struct changes the text even if the writer and the struct
// still agree with each other.
TEST(DiagWriters, FileInfoFromHandBuiltEntry) {
    // Two hex digits a byte for the 108 bytes left after the 12 characters of the name and its
    // terminating zero, which fills the field to 121 bytes.
    const std::string name_rest(2 * (121 - 13), '0');
    const auto bytes = cvn::test::hex(
        "53 61 6d 70 6c 65 00 00 00"                // off 0   name: "Sample"
        "42 61 73 69 63 00 00 00 00"                // off 9   name: "Basic"
        "01 00 00 00"                               // off 18  type flags: data file
        "0a 00 00 00"                               // off 22  state flags: open 0x2, not found 0x8
        "65 73 73 30 30 30 30 31 2e 70 61 67 00" +  // off 26  file name "ess00001.pag"
        name_rest +                                 //         rest of the 121-byte name
        "00 30 00 00"                               // off 147 size 12288 bytes
        "02 00 00 00"                               // off 151 file number 2
        "03 00 00 00");                             // off 155 of 3 files
    // The bytes add up to 9 + 9 + 4 + 4 + 121 + 4 + 4 + 4 = 159. Any padding in the struct would
    // make it larger and stop the test here, before the cast reads fields from wrong places.
    ASSERT_EQ(bytes.size(), sizeof(CvnUtilFileInfo));
    const auto* entry = reinterpret_cast<const CvnUtilFileInfo*>(bytes.data());
    Capture got;
    // The heading and the entry go into one Capture, as a full report would call them: the heading
    // once with the number of files, then the entry function for each file.
    nxShrDiagWriteFileInfoHdr(entry, 3, &got, capture_line);
    nxShrDiagWriteFileInfo(entry, 2, &got, capture_line);
    // Numbers are stored low byte first, so 00 30 00 00 is 0x3000 = 12288 bytes, which is 12 KB.
    // The state 0x0a holds both 0x2 and 0x8, so the file is reported as opened and at the same
    // time as not found.
    EXPECT_EQ(got.text,
              "\n----- File Information -----\n\n"
              "File Count:            3\n"
              "File   2:\n"
              "   File Name:          ess00001.pag\n"
              "   File Type:          DATA\n"
              "   File Number:        2 of 3\n"
              "   File Size:          12 KB (12288)\n"
              "   File Found:         N\n"
              "   File Opened:        Y\n");

    // Works on a copy, since the original bytes are const. Changing the lowest byte at offsets 18
    // and 22 is enough because the higher bytes of both flag fields are zero.
    auto index = bytes;
    index[18] = 2;  // kind 2: index file
    index[22] = 0;  // found, not open
    Capture idx;
    nxShrDiagWriteFileInfo(reinterpret_cast<const CvnUtilFileInfo*>(index.data()), 1, &idx, capture_line);
    // Only the lines that depend on the changed bytes are searched for; the rest of the entry is
    // covered by the golden above.
    EXPECT_NE(idx.text.find("   File Type:          INDEX\n"), std::string::npos);
    EXPECT_NE(idx.text.find("   File Found:         Y\n   File Opened:        N\n"), std::string::npos);
    // The entry has seven printed lines: the file heading, name, type, number, size, found and
    // opened. The type takes two calls, which makes eight.
    EXPECT_EQ(idx.calls, 8);  // the type label and its value are two lines
}

// Returned by value, since the requests lie inside the struct and no table follows it. The braces
// zero all fields first, which the SET calls below rely on for their terminators.
CvnUtilDbInfo db_info_fixture() {
    CvnUtilDbInfo r{};
    SET(r.app_name, "Sample");
    SET(r.db_name, "Basic");
    r.db_type = 1;
    r.status = 2;
    r.users_connected = 3;
    r.blocks_locked = 4;
    r.dimension_count = 5;
    r.data_status = 1;
    SET(r.country_member, "Country");
    SET(r.partition_member, "Part");
    // One day and seven seconds: 01:00:00:07 with the elapsed callback, 86407 = 0x00015187 without
    // it.
    r.elapsed_seconds = 86400 + 7;
    r.data_cache_size = 3072000;
    r.index_cache_size = 1024000;
    r.index_page_size = 1024;
    r.requests[0].type = 0;
    SET(r.requests[0].user, "admin");
    r.requests[0].start.time = 10;
    r.requests[0].end.time = 20;
    // The same request type has two names. With flag 0x2 it prints as Customized Calculation, and
    // without it as Default Calculation, which the table in DbInfoTypesAndStatuses checks.
    r.requests[1].type = 1;
    r.requests[1].flags = 0x2;
    r.requests[1].start.time = 30;
    r.requests[1].end.time = 0xFFFFFFFF;
    // A type without a name, which prints as Unknown. Its times stay zero and print as T0, so zero
    // is an ordinary time here and not a sign for a missing one.
    r.requests[2].type = 9;
    return r;
}

// The elapsed time line stands between two fixed parts, so the expected text is put together from
// head, that line, middle and the request lines.
TEST(DiagWriters, DbInfoGoldenWithAndWithoutCallbacks) {
    const CvnUtilDbInfo r = db_info_fixture();
    const std::string head =
        "\n----- Database Information -----\n\n"
        "Name             : Basic\n"
        "Application Name : Sample\n"
        "Database Type    : CURRENCY\n"
        "Status           : Loaded\n";
    const std::string middle =
        "Users Connected  : 3\n"
        "Blocks Locked    : 4\n"
        "Dimensions       : 5\n"
        "Data Status      : Data has been modified since last calculation\n"
        "Data Cache Size  : 3072000\n"
        "Index Cache Size : 1024000\n"
        "Index Page Size  : 1024\n"
        "\n--Currency Info--\n\n"
        "Currency Country Dimension Member    : Country\n"
        "Currency Time Dimension Member       : \n"
        "Currency Category Dimension Member   : \n"
        "Currency Type Dimension Member       : \n"
        "Currency Partition Member            : Part\n"
        "\n--Request Info--\n\n";
    Capture with;
    nxShrDiagWriteDbInfo(&r, &with, capture_line, fake_time_text, fake_elapsed);
    EXPECT_EQ(with.text, head + "Elapsed Db Time  : 01:00:00:07\n" + middle +
                             "Request Type     : Data Load\n"
                             "User Name        : admin\n"
                             "Start Time       : T10\n"
                             "End Time         : T20\n"
                             "Request Type     : Customized Calculation\n"
                             "User Name        : \n"
                             "Start Time       : T30\n"
                             "End Time         : Pending\n"
                             "Request Type     : Unknown\n"
                             "User Name        : \n"
                             "Start Time       : T0\n"
                             "End Time         : T0\n");
    // Without callbacks this writer differs from the request activity writer: the start and end
    // lines are left out entirely, even the Pending one, instead of falling back to hex. The
    // elapsed line stays but its label changes, with the colon directly after the words.
    Capture without;
    nxShrDiagWriteDbInfo(&r, &without, capture_line, nullptr, nullptr);
    EXPECT_EQ(without.text, head + "Elapsed Db Time:       0x00015187\n" + middle +
                                "Request Type     : Data Load\n"
                                "User Name        : admin\n"
                                "Request Type     : Customized Calculation\n"
                                "User Name        : \n"
                                "Request Type     : Unknown\n"
                                "User Name        : \n");
}

// Covers the values the golden fixture does not reach. Each row replaces the type and status
// fields of that fixture and its first request, leaving the other two requests as they are.
TEST(DiagWriters, DbInfoTypesAndStatuses) {
    struct Case {
        uint16_t db_type, status, data_status;
        uint32_t request_type, flags;
        const char* want_type;
        const char* want_status;  // "" where the value has no line
        const char* want_data;
        const char* want_request;
    };
    // The values past the known ones behave differently: database type 7 prints UNKNOWN, while
    // status 4 and data status 3 print no line at all. The third row also shows that flag 0x2
    // changes nothing for request type 0, which stays Data Load.
    const Case kCases[] = {
        {0, 0, 0, 1, 0, "Database Type    : NORMAL\n", "Status           : Not loaded\n",
         "Data Status      : No Data\n", "Request Type     : Default Calculation\n"},
        {7, 1, 2, 2, 0, "Database Type    : UNKNOWN\n", "Status           : Loading\n",
         "Data Status      : Data has not been modified since last calculation\n",
         "Request Type     : Outline Update\n"},
        {1, 3, 3, 0, 2, "Database Type    : CURRENCY\n", "Status           : Unloading\n", "",
         "Request Type     : Data Load\n"},
        {1, 4, 0, 1, 2, "Database Type    : CURRENCY\n", "", "Data Status      : No Data\n",
         "Request Type     : Customized Calculation\n"},
    };
    for (const Case& c : kCases) {
        // The request text differs in each row, so it is enough to tell which row failed.
        SCOPED_TRACE(c.want_request);
        CvnUtilDbInfo r = db_info_fixture();
        r.db_type = c.db_type;
        r.status = c.status;
        r.data_status = c.data_status;
        r.requests[0].type = c.request_type;
        r.requests[0].flags = c.flags;
        Capture got;
        nxShrDiagWriteDbInfo(&r, &got, capture_line, nullptr, nullptr);
        // The line before and the start of the line after are part of the searched text. With an
        // empty want_status the type line must be followed directly by the elapsed time, so an
        // unexpected status line fails the test too.
        EXPECT_NE(got.text.find(std::string("Application Name : Sample\n") + c.want_type + c.want_status +
                                "Elapsed Db Time:"),
                  std::string::npos);
        EXPECT_NE(got.text.find(std::string("Dimensions       : 5\n") + c.want_data + "Data Cache Size"),
                  std::string::npos);
        // Tied to the section heading, so a match in the second or third request, which are the
        // same in each row, cannot pass for the first.
        EXPECT_NE(got.text.find(std::string("\n--Request Info--\n\n") + c.want_request), std::string::npos);
    }
}

// Pins the column widths and number forms of the statistics, including the odd trailing blanks
// after the leaf block count and the compression ratio, which are part of the expected text.
TEST(DiagWriters, DbStatsGolden) {
    auto bytes = zeroed<CvnUtilDbStats>(158 + 91 * 2);
    auto* r = reinterpret_cast<CvnUtilDbStats*>(bytes.data());
    // The dimension entries of 91 bytes follow 158 header bytes, and dimension_count tells the
    // writer how many to read.
    auto* dims = reinterpret_cast<CvnUtilDimStats*>(bytes.data() + 158);
    r->index_type = 1;
    r->dimension_count = 2;
    r->declared_block_size = 100;
    r->actual_block_size = 60;
    // The two block counts show where the number form changes: 123456789012 is written out with
    // all twelve digits, while 1e15 becomes 1E+15.
    r->declared_max_blocks = 123456789012.0;
    r->actual_max_blocks = 1e15;
    r->leaf_blocks = 42;
    r->nonleaf_blocks = 0.5;
    r->total_blocks = 42.5;
    // Rounded to seven significant digits, 12.3456789 prints as 12.34568. Short values such as
    // 0.001 and 1 get no zeros added.
    r->block_density = 12.3456789;
    r->sparse_density = 0.001;
    r->compression_ratio = 1;
    SET(dims[0].name, "Year");
    // Kind 2 prints as DENSE and kind 1 as SPARSE, so the two entries cover both words.
    dims[0].kind = 2;
    dims[0].declared_size = 17;
    dims[0].actual_size = 12;
    SET(dims[1].name, "Market");
    dims[1].kind = 1;
    dims[1].declared_size = 25;
    dims[1].actual_size = 25;
    Capture got;
    nxShrDiagWriteDbStats(r, "Sample", "Basic", &got, capture_line);
    EXPECT_EQ(got.text,
              "\n-------Statistics of Sample:Basic -------\n\n"
              "Dimension Name                   Type    Declared Size  Actual Size\n"
              "===================================================================\n"
              "Year                             DENSE   17             12\n"
              "Market                           SPARSE  25             25\n"
              "\nNumber of dimensions                                 : 2\n"
              "Declared Block Size                                  : 100\n"
              "Actual Block Size                                    : 60\n"
              "Declared Maximum Blocks                              : 123456789012\n"
              "Actual Maximum Blocks                                : 1E+15\n"
              "Number of Non Missing Leaf Blocks                    : 42 \n"
              "Number of Non Missing Non Leaf Blocks                : 0.5\n"
              "Number of Total Blocks                               : 42.5\n"
              "Index Type                                           : B+ TREE\n"
              "Average Block Density                                : 12.34568\n"
              "Average Sparse Density                               : 0.001\n"
              "Block Compression Ratio                              : 1  \n");
    // Both dimension entries remain in the buffer, and only the count says there are none. Index
    // type 0 is changed in the same step to cover ARRAY beside the B+ TREE above.
    r->dimension_count = 0;
    r->index_type = 0;
    Capture empty;
    nxShrDiagWriteDbStats(r, "Sample", "Basic", &empty, capture_line);
    // The last equals sign of the table rule is followed directly by the blank line and the
    // totals, so nothing was printed between them.
    EXPECT_NE(empty.text.find("=\n\nNumber of dimensions                                 : 0\n"),
              std::string::npos);
    // The search respects case, so the "Density" labels of the totals do not match; a hit could
    // come only from a dimension row.
    EXPECT_EQ(empty.text.find("DENSE"), std::string::npos);
    EXPECT_NE(empty.text.find(": ARRAY\n"), std::string::npos);
}

}  // namespace
