// The diagnostic report writers: one function per report section, each
// formatting its lines into a stack buffer and handing them one by one to
// the caller's line callback. No allocation and no lock: the exception log
// runs them inside its fault handler.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cvn/export_guard.hpp"
#include "cvnsys_base.h"
#include "cvnutil_base.h"
#include "cvnutil_diag.h"

namespace {

constexpr std::uint32_t kPending = 0xFFFFFFFFu;  // end time of a running request
constexpr std::size_t kLineBytes = 512;          // longest line: two 256-byte texts

// Formats one line and hands it to the callback.
class Lines {
public:
    // Neither pointer is owned. The callback must not be null, as put() calls it without a test;
    // each writer checks it before building this object.
    Lines(void* user, CvnDiagLineProc line) : user_(user), line_(line) {}

    // The attribute lets the compiler check arguments against the format; the format is parameter
    // 2 because the implicit this is parameter 1. Text longer than 511 characters is cut. The text
    // lives on this call's stack, so a callback that wants to keep it must copy it.
    __attribute__((format(printf, 2, 3))) void put(const char* format, ...) {
        char text[kLineBytes];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        line_(user_, text);
    }

private:
    // Handed back to the callback as it came; nothing here looks behind it.
    void* user_;
    CvnDiagLineProc line_;
};

// Character fields hold NUL-terminated text within their width; a field
// without its NUL is printed up to its width.
int width(const char* field, std::size_t size) {
    // The result is an int because the .* precision of printf takes one.
    return static_cast<int>(strnlen(field, size));
}
// Expands to two arguments, the width and the field, which together feed one %.*s. It works on
// arrays only: for a pointer, sizeof would give the size of the pointer and cut the text there.
#define FIELD(f) width(f, sizeof(f)), (f)

// The %lu and %lX conversions need an unsigned long, which can be wider than 32 bits; passing the
// 32-bit value straight through the variable arguments would not match them.
unsigned long ul(std::uint32_t v) {
    return v;
}
// Callers pass masked flags, and the conversion to bool turns any nonzero result into true: 0x8 &
// 0x8 is 8 and gives Y.
char yes_no(bool set) {
    return set ? 'Y' : 'N';
}

// "Elapsed ...:  dd:hh:mm:ss" through the callback, else the raw seconds.
void put_elapsed(Lines& out, const char* label, const char* raw_format, std::uint32_t seconds,
                 CvnDiagElapsedProc elapsed) {
    // The raw format carries its own label and must hold exactly one unsigned long conversion; the
    // label argument is used only when there is a callback.
    if (elapsed == nullptr) {
        out.put(raw_format, ul(seconds));
        return;
    }
    // Zeroed first, so a callback that fills nothing yields 00:00:00:00 and not stack contents.
    CvnDiagTimeParts parts{};
    elapsed(seconds, &parts);
    // Each part has at least two digits. If the callback splits 93784 seconds into 1 day, 2 hours,
    // 3 minutes and 4 seconds, the line ends in 01:02:03:04.
    out.put("%s%.2lu:%.2lu:%.2lu:%.2lu\n", label, ul(parts.days), ul(parts.hours), ul(parts.minutes),
            ul(parts.seconds));
}

// Time text of a local-time record through the callback, into text[256].
void time_text_of(CvnDiagTimeTextProc time_text, const CvnSdLocalTime* time, char (&text)[256]) {
    // An empty string to begin with, so that a callback which writes nothing still leaves
    // printable text.
    text[0] = '\0';
    // The record and the system layer's local-time record share one layout.
    time_text(nullptr, reinterpret_cast<const CvnSdLocalTime*>(time), sizeof text, text);
    // Ends the text inside the buffer even when the callback filled all 256 bytes without a NUL.
    text[sizeof text - 1] = '\0';
}

// Every writer runs in this guard: the caller's callbacks may throw (a C++
// caller's operator new running out of memory), and nothing thrown leaves
// the library. The out-of-memory number is the library's own: the data-load
// library's copy answers the system layer's, the utility library's its own.
template <class Body>
std::int32_t diag_guarded(Body&& body) noexcept {
#if defined(CVNUTIL_DIAG_BUILDING)
    // Which number a thrown allocation failure is reported as depends on this build macro, so the
    // same source can answer differently in each library it is built into.
    return cvn::guard({CVNSD_NO_MEMORY, CVNSD_NO_MEMORY}, std::forward<Body>(body));
#else
    return cvn::guard({NXUTIL_NO_MEMORY, NXUTIL_NO_MEMORY}, std::forward<Body>(body));
#endif
}

}  // namespace

// Sets the pattern the other writers follow: no line callback means nothing is written and 0 is
// returned, and a null record gives the heading, a notice and also 0. Only something thrown leads
// to another result, and lines already handed over by then stay delivered.
CVNUTIL_DIAG_API int32_t nxShrDiagWriteOSResources(const CvnSdOSResources* record, void* user,
                                                   CvnDiagLineProc line, CvnDiagTimeTextProc time_text,
                                                   CvnDiagElapsedProc elapsed) {
    return diag_guarded([&]() -> std::int32_t {
        if (line == nullptr) return 0;
        Lines out(user, line);
        // The heading comes before the record test, so the section shows up in the report even
        // when its data could not be had.
        out.put("\n----- Operating System Resources -----\n\n");
        if (record == nullptr) {
            out.put("Operating system resources not available.\n\n");
            return 0;
        }
        const CvnSdOSResources& r = *record;
        // Without a time callback the raw time value is printed instead, as eight hexadecimal
        // digits: 43981 becomes 0x0000ABCD.
        if (time_text != nullptr) {
            char text[256];
            time_text_of(time_text, &r.now, text);
            out.put("System Date & Time:    %s\n", text);
        } else {
            out.put("System Date & Time:    0x%8.8lX\n", ul(r.now.time));
        }
        // Two texts are passed because the raw form is a complete format while the other is only
        // the label in front of dd:hh:mm:ss.
        put_elapsed(out, "Elapsed OS Time:       ", "Elapsed OS Time:       0x%8.8lX\n", r.uptime_seconds,
                    elapsed);
        out.put("OS Name & Version:     %.*s %.*s\n", FIELD(r.os_name), FIELD(r.os_version));
        out.put("CPU Count:             %lu\n", ul(r.cpu_count));
        out.put("CPU Type:              %.*s\n", FIELD(r.cpu_name));
        // Printed as kilobytes and that figure times 1024, in 64 bits so that
        // the second figure does not wrap.
        const unsigned long total = r.mem_total, free_kb = r.mem_free, used = r.mem_used;
        // For 8388608 KB the figure in brackets is 8589934592, which no longer fits 32 bits.
        out.put("Total Physical Memory: %lu KB (%lu)\n", total, total * 1024);
        out.put("Free Physical Memory:  %lu KB (%lu)\n", free_kb, free_kb * 1024);
        out.put("Used Physical Memory:  %lu KB (%lu)\n", used, used * 1024);
        // Each bit is reported by itself, so Enabled and Disabled are not derived from one
        // another. Bit 0x4 is inverted, as it marks a file that was not found. Flags of 0x5 print
        // Enabled Y, Disabled N, File Found N and Denied N.
        const std::uint32_t flags = r.swap.flags;
        out.put("Swap Flags: \n");
        out.put("   Enabled:            %c\n", yes_no(flags & 0x1));
        out.put("   Disabled:           %c\n", yes_no(flags & 0x2));
        out.put("   File Found:         %c\n", yes_no(!(flags & 0x4)));
        out.put("   Denied:             %c\n", yes_no(flags & 0x8));
        out.put("Swap file(s):          %.*s\n", FIELD(r.swap.names));
        const unsigned long swap_total = r.swap.total_kb, swap_free = r.swap.free_kb,
                            swap_used = r.swap.used_kb;
        out.put("Total Swap Space:      %lu KB (%lu)\n", swap_total, swap_total * 1024);
        out.put("Free Swap Space:       %lu KB (%lu)\n", swap_free, swap_free * 1024);
        out.put("Used Swap Space:       %lu KB (%lu)\n", swap_used, swap_used * 1024);
        // The count is taken from the record as it stands and drives the loop below, so the
        // caller's memory must really hold that many entries after the head.
        const std::uint32_t drives = r.drive_count;
        out.put("Total Drives:          %lu\n", ul(drives));
        out.put("Current Drive:         %lu\n", ul(r.current_drive));
        const CvnSdDriveInfo* drive_list = r.drives;  // n entries follow the record's head
        for (std::uint32_t i = 0; i < drives; ++i) {
            const CvnSdDriveInfo& d = drive_list[i];
            // The number shown comes from the entry and not from the loop, so the numbers need not
            // start at 0 or be consecutive.
            out.put("Drive %2lu:\n", ul(d.number));
            out.put("   Drive Name:         %.*s\n", FIELD(d.name));
            out.put("   Volume Label:       %.*s\n", FIELD(d.label));
            out.put("   Drive Type:         %.*s\n", FIELD(d.type_name));
            out.put("   File System:        %.*s\n", FIELD(d.file_system));
            out.put("   Total Drive Space:  %lu KB\n", ul(d.total_kb));
            out.put("   Free Drive Space:   %lu KB\n", ul(d.free_kb));
            out.put("   Used Drive Space:   %lu KB\n", ul(d.used_kb));
        }
        return 0;
    });
}

// Follows the same null rules as the operating system section. The environment entries and the
// modules are bounded differently: the first by a fixed limit, the second by the record's own
// count alone.
CVNUTIL_DIAG_API int32_t nxShrDiagWriteSysCfg(const NxSysCfg* record, void* user, CvnDiagLineProc line,
                                              CvnDiagElapsedProc elapsed) {
    return diag_guarded([&]() -> std::int32_t {
        if (line == nullptr) return 0;
        Lines out(user, line);
        out.put("\n----- System-Wide Configuration -----\n\n");
        if (record == nullptr) {
            out.put("System-wide configuration not available.\n\n");
            return 0;
        }
        const NxSysCfg& r = *record;
        put_elapsed(out, "Elapsed Corvane Time:  ", "Elapsed Corvane Time:  0x%8.8lX\n", r.process_seconds,
                    elapsed);
        out.put("Corvane Version:       %hu.%hu.%hu\n", r.version.major, r.version.minor, r.version.release);
        // The width is given as 55 here and for the module description below, where other fields
        // use FIELD and take the whole array.
        out.put("Corvane Description:   %.*s\n", width(r.version.text, 55), r.version.text);
        out.put("Network Type:          %.*s\n", FIELD(r.host_area.network_type));
        // The record always carries three environment entries, whatever its
        // count says.
        const std::uint32_t env_count = r.env_count < 3 ? r.env_count : 3;
        // With a count of 7 only entries 0 to 2 are printed; with a count of 1, only entry 0.
        for (std::uint32_t i = 0; i < env_count; ++i) {
            const NxEnvEntry& e = r.env[i];
            // The name is padded on the right to 25 columns so the equals signs line up: a
            // 10-character name gets 15 blanks. The precision limits how much is read, the 25 only
            // how much is padded.
            out.put("Environment Variable:  %-25.*s = %.*s\n", FIELD(e.name), FIELD(e.value));
            out.put("   Default Value:      %c\n", yes_no(e.is_default != 0));
        }
        // Unlike the environment count this one has no ceiling, so the record must be allocated
        // with all its modules behind the head.
        const std::uint32_t modules = r.module_count;
        const NxModuleInfo* module_list = r.modules;  // n entries follow the record's head
        out.put("Module Count:          %lu\n", ul(modules));
        for (std::uint32_t i = 0; i < modules; ++i) {
            const NxModuleInfo& m = module_list[i];
            // Modules are numbered by their position in the record, starting at 0.
            out.put("Module %2lu:\n", ul(i));
            out.put("   Module Name:        %.*s\n", FIELD(m.path));
            out.put("   Module Version:     %hu.%hu.%hu.%hu\n", m.version.major, m.version.minor,
                    m.version.release, m.version.module_number);
            out.put("   Module Description: %.*s\n", width(m.version.text, 55), m.version.text);
            // Going through 32 bits first keeps a negative count from being sign-extended into a
            // wider unsigned long; -1 would print as 4294967295.
            out.put("   Module Use Count:   %lu\n",
                    static_cast<unsigned long>(static_cast<std::uint32_t>(m.use_count)));
        }
        return 0;
    });
}

// Reports each module on a single line, with its marker and path, where the system-wide section
// spends several lines on one.
CVNUTIL_DIAG_API int32_t nxShrDiagWriteAppCfg(const NxAppCfg* record, void* user, CvnDiagLineProc line,
                                              CvnDiagElapsedProc elapsed) {
    return diag_guarded([&]() -> std::int32_t {
        if (line == nullptr) return 0;
        Lines out(user, line);
        out.put("\n----- Application-Wide Configuration -----\n\n");
        if (record == nullptr) {
            out.put("App-wide configuration not available.\n\n");
            return 0;
        }
        const NxAppCfg& r = *record;
        out.put("Server Name:           %.*s\n", FIELD(r.server));
        out.put("Application Name:      %.*s\n", FIELD(r.application));
        put_elapsed(out, "Elapsed App Time:      ", "Elapsed App Time:      0x%8.8lX\n", r.process_seconds,
                    elapsed);
        const std::uint32_t modules = r.module_count;
        const NxModuleInfo* module_list = r.modules;  // n entries follow the record's head
        out.put("Module Count:          %lu\n", ul(modules));
        for (std::uint32_t i = 0; i < modules; ++i) {
            const NxModuleInfo& m = module_list[i];
            // The marker is padded to eight hexadecimal digits, so 0x1A prints as 0x0000001A and
            // the paths stay aligned.
            out.put("Module %2lu:             0x%8.8lX = %.*s\n", ul(i), ul(m.marker), FIELD(m.path));
        }
        return 0;
    });
}

// Prints a record laid out as a count followed by its entries, in the order they are stored. It
// filters nothing and looks up nothing; the choice of keys was made when the record was filled.
CVNUTIL_DIAG_API int32_t nxShrDiagWriteConfigValues(const CvnUtilConfigValues* record, void* user,
                                                    CvnDiagLineProc line) {
    return diag_guarded([&]() -> std::int32_t {
        if (line == nullptr) return 0;
        Lines out(user, line);
        out.put("\n----- CORVANE.CFG Configuration Values -----\n\n");
        if (record == nullptr) {
            out.put("CORVANE.CFG configuration values not available.\n\n");
            return 0;
        }
        // A count of 0 prints the heading and nothing more, which differs from the notice given
        // for a null record.
        const std::uint32_t count = record->count;
        const CvnUtilConfigValue* values = record->entries;  // n entries follow the count
        for (std::uint32_t i = 0; i < count; ++i) {
            const CvnUtilConfigValue& e = values[i];
            // An entry with an empty value still gets its line, ending after the equals sign.
            out.put("Configuration Value:   %-25.*s = %.*s\n", FIELD(e.key), FIELD(e.value));
        }
        return 0;
    });
}

// Writes the totals first and then one block per thread. Times go through the callback when there
// is one and are printed raw otherwise, with the running request recognised in both cases.
CVNUTIL_DIAG_API int32_t nxShrDiagWriteReqActivity(const CvnReqActivity* record, void* user,
                                                   CvnDiagLineProc line, CvnDiagTimeTextProc time_text) {
    return diag_guarded([&]() -> std::int32_t {
        if (line == nullptr) return 0;
        Lines out(user, line);
        out.put("\n----- Client Request Activity -----\n\n");
        if (record == nullptr) {
            out.put("Client request activity not available.\n\n");
            return 0;
        }
        const CvnReqActivity& r = *record;
        out.put("Server Name:           %.*s\n", FIELD(r.server));
        out.put("Application Name:      %.*s\n", FIELD(r.application));
        out.put("Total Request Threads: %lu\n", ul(r.threads_total));
        out.put("Avail Request Threads: %lu\n", ul(r.threads_available));
        out.put("Total Requests:        %lu\n", ul(r.requests_total));
        // Braces allow only a conversion to double that cannot lose anything, as %f expects. It
        // prints six decimals, so 2.5 appears as 2.500000.
        out.put("Average Requests:      %f\n", double{r.average});
        out.put("Weighted Average:      %f\n", double{r.weighted_average});
        out.put("Statistics Per Minute:\n");
        out.put("   Current Requests:   %lu\n", ul(r.requests_last_minute));
        out.put("   Minimum Requests:   %f\n", double{r.min_per_minute});
        out.put("   Maximum Requests:   %f\n", double{r.max_per_minute});
        // This is the number of entries in the record and bounds the loop; threads_total above is
        // only printed.
        const std::uint32_t threads = r.entry_count;
        const CvnReqStatusEntry* entries = r.entries;  // n entries follow the record's head
        out.put("Thread Count:          %lu\n", ul(threads));
        for (std::uint32_t i = 0; i < threads; ++i) {
            const CvnReqStatusEntry& e = entries[i];
            out.put("Thread Id %2ld:\n", static_cast<long>(e.thread_id));
            out.put("   Request Name:        %.*s\n", FIELD(e.request));
            out.put("   Database Name:       %.*s\n", FIELD(e.database));
            out.put("   User Name:           %.*s\n", FIELD(e.user));
            // Must be settled before the end time is formatted: kPending is a marker and not a
            // time, so neither the callback nor the raw form should be given it.
            const bool pending = e.end.time == kPending;
            if (time_text != nullptr) {
                // One buffer serves both times. That works because the start line is handed over
                // before the end time overwrites the text.
                char text[256];
                time_text_of(time_text, &e.start, text);
                out.put("   Start Time:          %s\n", text);
                if (pending) {
                    out.put("   End Time:            %s\n", "Pending");
                } else {
                    time_text_of(time_text, &e.end, text);
                    out.put("   End Time:            %s\n", text);
                }
            } else {
                // Only the time member is printed in raw form; the rest of the local-time record
                // is left out.
                out.put("   Start Time:          0x%8.8lX\n", ul(e.start.time));
                if (pending)
                    out.put("   End Time:            Pending\n");
                else
                    out.put("   End Time:            0x%8.8lX\n", ul(e.end.time));
            }
        }
        return 0;
    });
}

// Writes only the heading and the count. The entries pointer is tested for null but not read; the
// lines for each file come from nxShrDiagWriteFileInfo, which the caller runs once per entry after
// this.
CVNUTIL_DIAG_API int32_t nxShrDiagWriteFileInfoHdr(const CvnUtilFileInfo* entries, uint16_t count, void* user,
                                                   CvnDiagLineProc line) {
    return diag_guarded([&]() -> std::int32_t {
        if (line == nullptr) return 0;
        Lines out(user, line);
        out.put("\n----- File Information -----\n\n");
        if (entries == nullptr)
            out.put("File information not available.\n\n");
        else
            out.put("File Count:            %hu\n", count);
        return 0;
    });
}

// Has no section heading, as it is meant to be called repeatedly beneath the one written by
// nxShrDiagWriteFileInfoHdr.
CVNUTIL_DIAG_API int32_t nxShrDiagWriteFileInfo(const CvnUtilFileInfo* entry, uint16_t index, void* user,
                                                CvnDiagLineProc line) {
    return diag_guarded([&]() -> std::int32_t {
        if (line == nullptr) return 0;
        Lines out(user, line);
        if (entry == nullptr) {
            out.put("File information not available.\n\n");
            return 0;
        }
        const CvnUtilFileInfo& f = *entry;
        const std::uint32_t state = f.status_bits;
        // The index is printed as the caller gave it and is not compared with any count.
        out.put("File %3hu:\n", index);
        out.put("   File Name:          %.*s\n", FIELD(f.path));
        // This text has no newline: the line is finished by the next call. A callback therefore
        // must not add line ends of its own or take each call for a complete line.
        out.put("   File Type:          ");
        // Only bit 0x1 of the kind decides; with it clear the file is reported as INDEX whatever
        // the other bits say.
        out.put((f.kind & 0x1) ? "DATA\n" : "INDEX\n");
        out.put("   File Number:        %lu of %lu\n", ul(f.number), ul(f.count));
        // The size is held in bytes and the division drops the remainder, so 1536 prints as 1 KB
        // (1536) and anything under 1024 as 0 KB.
        out.put("   File Size:          %lu KB (%lu)\n", ul(f.size / 1024), ul(f.size));
        // Bit 0x8 means the file is missing, hence the negation, while bit 0x2 is read directly. A
        // state of 0x2 prints Found Y and Opened Y; 0x8 prints N for both.
        out.put("   File Found:         %c\n", yes_no(!(state & 0x8)));
        out.put("   File Opened:        %c\n", yes_no(state & 0x2));
        return 0;
    });
}

// Prints the kind of record nxGetDbInfo fills: the database's state, then its currency members,
// then its requests.
CVNUTIL_DIAG_API int32_t nxShrDiagWriteDbInfo(const CvnUtilDbInfo* record, void* user, CvnDiagLineProc line,
                                              CvnDiagTimeTextProc time_text, CvnDiagElapsedProc elapsed) {
    return diag_guarded([&]() -> std::int32_t {
        // Indexed by the status value, so the order of the texts is part of the record's meaning.
        // nxGetDbInfo stores 2, which selects Loaded. The tables are static constants and need no
        // setup when the writer is called.
        static const char* const kStatus[] = {"Status           : Not loaded\n",
                                              "Status           : Loading\n", "Status           : Loaded\n",
                                              "Status           : Unloading\n"};
        // Also indexed by value, from 0 for No Data to 2 for data not modified; the bound of 3
        // used below must follow any change in length.
        static const char* const kDataStatus[] = {
            "Data Status      : No Data\n",
            "Data Status      : Data has been modified since last calculation\n",
            "Data Status      : Data has not been modified since last calculation\n"};
        if (line == nullptr) return 0;
        Lines out(user, line);
        out.put("\n----- Database Information -----\n\n");
        if (record == nullptr) {
            out.put("Database information not available.\n\n");
            return 0;
        }
        const CvnUtilDbInfo& r = *record;
        out.put("Name             : %.*s\n", FIELD(r.db_name));
        out.put("Application Name : %.*s\n", FIELD(r.app_name));
        const std::uint16_t type = r.db_type;
        // The chosen literal is itself the format. It holds no conversions, so no arguments go
        // with it; a percent sign added to one of these texts would need doubling.
        out.put(type == 0   ? "Database Type    : NORMAL\n"
                : type == 1 ? "Database Type    : CURRENCY\n"
                            : "Database Type    : UNKNOWN\n");
        // A status or data status outside the known values has no line.
        if (const std::uint16_t status = r.status; status < 4) out.put("%s", kStatus[status]);
        // The raw form has a label of its own, spaced differently from the one used with the
        // callback.
        put_elapsed(out, "Elapsed Db Time  : ", "Elapsed Db Time:       0x%8.8lX\n", r.elapsed_seconds,
                    elapsed);
        // The 16-bit counts are widened to unsigned explicitly, as the default promotion would
        // make them int while %u expects unsigned.
        out.put("Users Connected  : %u\n", unsigned{r.users_connected});
        out.put("Blocks Locked    : %u\n", unsigned{r.blocks_locked});
        out.put("Dimensions       : %u\n", unsigned{r.dimension_count});
        // The table text is passed as an argument and not as the format, so its characters are
        // printed as they are.
        if (const std::uint16_t data = r.data_status; data < 3) out.put("%s", kDataStatus[data]);
        out.put("Data Cache Size  : %lu\n", ul(r.data_cache_size));
        out.put("Index Cache Size : %lu\n", ul(r.index_cache_size));
        out.put("Index Page Size  : %lu\n", ul(r.index_page_size));
        out.put("\n--Currency Info--\n\n");
        out.put("Currency Country Dimension Member    : %.*s\n", FIELD(r.country_member));
        out.put("Currency Time Dimension Member       : %.*s\n", FIELD(r.time_member));
        out.put("Currency Category Dimension Member   : %.*s\n", FIELD(r.category_member));
        out.put("Currency Type Dimension Member       : %.*s\n", FIELD(r.type_member));
        out.put("Currency Partition Member            : %.*s\n", FIELD(r.partition_member));
        out.put("\n--Request Info--\n\n");
        // Goes through the whole fixed array, as the record has no count of used slots. A slot
        // that is all zero is still printed, as a Data Load with an empty user name.
        for (const CvnUtilDbRequest& q : r.requests) {
            // The flags matter for type 1 only, where bit 0x2 separates a customized calculation
            // from the default one: flags of 0x3 give Customized, flags of 0x1 give Default.
            const std::uint32_t kind = q.type;
            if (kind == 0)
                out.put("Request Type     : Data Load\n");
            else if (kind == 1)
                out.put((q.flags & 0x2) ? "Request Type     : Customized Calculation\n"
                                        : "Request Type     : Default Calculation\n");
            else if (kind == 2)
                out.put("Request Type     : Outline Update\n");
            else
                out.put("Request Type     : Unknown\n");
            out.put("User Name        : %.*s\n", FIELD(q.user));
            // Without the callback both time lines are left out here, where the request activity
            // section prints raw values instead.
            if (time_text != nullptr) {
                char text[256];
                time_text_of(time_text, &q.start, text);
                out.put("Start Time       : %s\n", text);
                // A request still running carries the marker in place of an end time, so the
                // callback is called only for its start.
                if (q.end.time == kPending) {
                    out.put("End Time         : %s\n", "Pending");
                } else {
                    time_text_of(time_text, &q.end, text);
                    out.put("End Time         : %s\n", text);
                }
            }
        }
        return 0;
    });
}

// The application and database names come as arguments and not from the record, so the heading can
// name the database even when there are no statistics.
CVNUTIL_DIAG_API int32_t nxShrDiagWriteDbStats(const CvnUtilDbStats* record, const char* app, const char* db,
                                               void* user, CvnDiagLineProc line) {
    return diag_guarded([&]() -> std::int32_t {
        if (line == nullptr) return 0;
        Lines out(user, line);
        // A null name and an empty one are treated alike, and each is replaced separately: with
        // only the application given as Sample, the heading reads Sample:DB.
        const bool has_app = app != nullptr && app[0] != '\0';
        const bool has_db = db != nullptr && db[0] != '\0';
        out.put("\n-------Statistics of %s:%s -------\n\n", has_app ? app : "APP", has_db ? db : "DB");
        if (record == nullptr) {
            out.put("Database statistics not available.\n\n");
            return 0;
        }
        const CvnUtilDbStats& r = *record;
        out.put("Dimension Name                   Type    Declared Size  Actual Size\n");
        out.put("===================================================================\n");
        // Bounds the table and is printed again beneath it; the caller must have that many entries
        // behind the head.
        const std::uint32_t dims = r.dimension_count;
        const CvnUtilDimStats* dim_list = r.dimensions;  // n entries follow the record's head
        for (std::uint32_t i = 0; i < dims; ++i) {
            const CvnUtilDimStats& d = dim_list[i];
            // The name column is padded to 31 so the rows sit under the header printed above. Kind
            // 1 is SPARSE, and any other value is shown as DENSE.
            out.put("%-31.*s  %-6s  %-10lu     %lu\n", FIELD(d.name), d.kind == 1 ? "SPARSE" : "DENSE",
                    ul(d.declared_size), ul(d.actual_size));
        }
        out.put("\nNumber of dimensions                                 : %lu\n", ul(dims));
        out.put("Declared Block Size                                  : %lu\n", ul(r.declared_block_size));
        out.put("Actual Block Size                                    : %lu\n", ul(r.actual_block_size));
        // Block counts are printed from double with up to 12 significant digits: 1000000 appears
        // in full, while 1000000000000 becomes 1E+12. The 3 is a minimum width, so a single digit
        // is followed by two blanks.
        out.put("Declared Maximum Blocks                              : %-3.12G\n",
                double{r.declared_max_blocks});
        out.put("Actual Maximum Blocks                                : %-3.12G\n",
                double{r.actual_max_blocks});
        out.put("Number of Non Missing Leaf Blocks                    : %-3.12G\n", double{r.leaf_blocks});
        out.put("Number of Non Missing Non Leaf Blocks                : %-3.12G\n", double{r.nonleaf_blocks});
        out.put("Number of Total Blocks                               : %-3.12G\n", double{r.total_blocks});
        // Only 0 means ARRAY; every other value is reported as B+ TREE.
        out.put("Index Type                                           : %s\n",
                r.index_type == 0 ? "ARRAY" : "B+ TREE");
        // The densities and the ratio get 7 significant digits, so 0.123456789 prints as
        // 0.1234568.
        out.put("Average Block Density                                : %-3.7G\n", double{r.block_density});
        out.put("Average Sparse Density                               : %-3.7G\n", double{r.sparse_density});
        out.put("Block Compression Ratio                              : %-3.7G\n",
                double{r.compression_ratio});
        return 0;
    });
}
