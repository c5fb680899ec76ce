// The report sections of the exception log: application and system
// configuration, operating system resources, configuration file values,
// client request activity, database files, database information and
// statistics, each printed by the diagnostic writers. Records are carved
// from an arena reserved before any fault, so no section allocates.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "file_info.hpp"
#include "cvnsys.h"
#include "cvnutil_config.h"
#include "cvnutil_env.h"
#include "cvnutil_time.h"
#include "xcpt_reports.hpp"

namespace cvn::util::xcpt {
namespace {

// Room for every report record of one log.
constexpr std::size_t kArenaBytes = 512 * 1024;
// The 16-byte alignment here and the rounding of sizes in arena_take together keep each carved
// record aligned to 16; changing one without the other would break that.
alignas(16) unsigned char g_arena[kArenaBytes];
std::size_t g_arena_used = 0;

// Bump allocation with no release: a request is rounded up to a multiple of 16 (100 becomes 112),
// and the cleared block starts where the last one ended. Comparing with the space left, rather
// than adding to the used count, keeps g_arena_used from passing kArenaBytes. A refused request
// leaves the arena as it was, so a later, smaller section can still fit.
void* arena_take(std::size_t size) {
    size = (size + 15) & ~std::size_t{15};
    if (size > kArenaBytes - g_arena_used) return nullptr;  // the section is skipped
    void* p = g_arena + g_arena_used;
    g_arena_used += size;
    std::memset(p, 0, size);
    return p;
}

// Goes through a local CvnUtilTimeParts and copies the bytes across, because the two part types
// are distinct and only their equal size is checked at compile time. Reordering the fields of
// either one would still compile.
int32_t time_parts(uint32_t seconds, CvnDiagTimeParts* parts) {
    static_assert(sizeof(CvnDiagTimeParts) == sizeof(CvnUtilTimeParts), "one layout of time parts");
    CvnUtilTimeParts p{};
    nxGetTimeParts(seconds, &p);
    if (parts != nullptr) std::memcpy(parts, &p, sizeof p);
    return 0;
}

void fill_names(char* server, std::size_t server_size, char* application, std::size_t app_size,
                const ReportNames& n) {
    // Only an empty field is filled, so a name the report supplied itself wins. A name of 30
    // characters or more gets no terminator from strncpy; in a larger field the zero after it
    // comes from the cleared arena record.
    if (server[0] == '\0' && n.server != nullptr) {
        std::strncpy(server, n.server, 30 < server_size - 1 ? 30 : server_size - 1);
        server[server_size - 1] = '\0';
    }
    if (application[0] == '\0' && n.application != nullptr) {
        std::strncpy(application, n.application, 8 < app_size - 1 ? 8 : app_size - 1);
        application[app_size - 1] = '\0';
    }
}

// Module entries by marker word, ascending (insertion sort: no allocation).
void sort_by_marker(NxModuleInfo* modules, std::uint32_t n) {
    for (std::uint32_t i = 1; i < n; ++i) {
        NxModuleInfo moving;
        std::memcpy(&moving, &modules[i], sizeof moving);
        std::uint32_t j = i;
        // The strict comparison leaves entries with equal markers in their order. Markers 30, 10,
        // 20 become 10, 30, 20 after the first pass and 10, 20, 30 after the second.
        while (j > 0 && modules[j - 1].marker > moving.marker) {
            std::memcpy(&modules[j], &modules[j - 1], sizeof moving);
            --j;
        }
        std::memcpy(&modules[j], &moving, sizeof moving);
    }
}

// Size first; 0 gives the "not available" form; an allocation failure
// skips the section (nullptr and false).
template <class Record>
bool take_record(void (*size_of)(uint32_t*), Record*& record, uint32_t& size) {
    record = nullptr;
    size = 0;
    if (size_of != nullptr) size_of(&size);
    // True with a null record means the caller still prints the section, in its "not available"
    // form; false means it prints nothing.
    if (size == 0) return true;
    // The block is never smaller than Record, so its fixed fields can be read even when a smaller
    // size is reported. The caller still hands the filler the reported size.
    record = static_cast<Record*>(arena_take(size < sizeof(Record) ? sizeof(Record) : size));
    return record != nullptr;
}

void app_cfg_section(Sink& out, const ReportNames& n) {
    const ReportSources& src = report_sources();
    NxAppCfg* rec = nullptr;
    uint32_t size = 0;
    // Withholding the size function when the filler is missing forces size 0 and a null record. A
    // non-null record therefore implies a filler that can be called; the operating system and
    // system configuration sections rely on the same rule.
    if (!take_record(src.app_cfg ? src.app_cfg_size : nullptr, rec, size)) return;
    if (rec != nullptr) {
        src.app_cfg(size, rec);
        fill_names(rec->server, sizeof rec->server, rec->application, sizeof rec->application, n);
        if (const std::uint32_t count = rec->module_count; count > 1) sort_by_marker(rec->modules, count);
    }
    nxShrDiagWriteAppCfg(rec, &out.fd, xcpt_write_log_line, time_parts);
}

void os_section(Sink& out) {
    const ReportSources& src = report_sources();
    CvnSdOSResources* rec = nullptr;
    uint32_t size = 0;
    if (!take_record(src.os_resources ? src.os_resources_size : nullptr, rec, size)) return;
    if (rec != nullptr) src.os_resources(size, rec);
    nxShrDiagWriteOSResources(rec, &out.fd, xcpt_write_log_line, CvnSdTimeStrGet, time_parts);
}

void sys_cfg_section(Sink& out, const State& st) {
    const ReportSources& src = report_sources();
    NxSysCfg* rec = nullptr;
    uint32_t size = 0;
    if (!take_record(src.sys_cfg ? src.sys_cfg_size : nullptr, rec, size)) return;
    if (rec != nullptr) src.sys_cfg(size, rec, st.proc.host_area_fill);
    nxShrDiagWriteSysCfg(rec, &out.fd, xcpt_write_log_line, time_parts);
}

void config_values_section(Sink& out) {
    CvnUtilConfigValues* rec = nullptr;
    uint32_t size = 0;
    if (!take_record(nxGetConfigValuesSize, rec, size)) return;
    if (rec != nullptr) nxGetConfigValues(size, rec);
    nxShrDiagWriteConfigValues(rec, &out.fd, xcpt_write_log_line);
}

void activity_section(Sink& out, const ReportNames& n) {
    CvnReqActivity* rec = nullptr;
    uint32_t size = 0;
    // Without a process state only an agent has activity to query, so other processes get the null
    // form before any arena space is taken.
    if (n.process_state == nullptr && !n.agent) {
        nxShrDiagWriteReqActivity(nullptr, &out.fd, xcpt_write_log_line, CvnSdTimeStrGet);
        return;
    }
    if (!take_record(nxGetReqActivitySize, rec, size)) return;
    if (rec != nullptr) {
        nxGetReqActivity(size, rec, n.process_state, n.agent ? nxGetReqStatusArrAgt : nxGetReqStatusArrSvr);
        fill_names(rec->server, sizeof rec->server, rec->application, sizeof rec->application, n);
    }
    nxShrDiagWriteReqActivity(rec, &out.fd, xcpt_write_log_line, CvnSdTimeStrGet);
}

// Asks the host for the file list of kind 1, then kind 2. An empty or failed list prints a header
// with count 0, while a full arena prints nothing for that kind. Either way a list that was handed
// out goes back to the host.
void file_sections(Sink& out, const State& st, const ReportNames& n) {
    if (st.proc.file_list == nullptr) return;
    for (std::uint32_t kind = 1; kind <= 2; ++kind) {
        char** paths = nullptr;
        std::uint16_t count = 0;
        const int32_t rc = st.proc.file_list(n.request_context, &paths, &count, kind);
        if (rc == 0 && paths != nullptr && count > 0) {
            auto* entries = static_cast<CvnUtilFileInfo*>(arena_take(sizeof(CvnUtilFileInfo) * count));
            if (entries != nullptr) {
                cvn::util::fill_file_info(paths, count, kind, entries);
                nxShrDiagWriteFileInfoHdr(entries, count, &out.fd, xcpt_write_log_line);
                for (std::uint16_t i = 0; i < count; ++i)
                    nxShrDiagWriteFileInfo(&entries[i], static_cast<std::uint16_t>(i + 1), &out.fd,
                                           xcpt_write_log_line);
            }
        } else {
            nxShrDiagWriteFileInfoHdr(nullptr, 0, &out.fd, xcpt_write_log_line);
        }
        // Release depends on the pointer alone, so a list returned with an error code or a zero
        // count is also given back. It has to follow fill_file_info, which reads the paths.
        if (paths != nullptr && st.proc.file_list_release != nullptr)
            st.proc.file_list_release(n.request_context, paths);
        // A failure on kind 1 ends the loop, leaving one empty header rather than two.
        if (rc != 0) break;
    }
}

void db_info_section(Sink& out, const State& st, const ReportNames& n) {
    CvnUtilDbInfo* rec = nullptr;
    if (n.request_context != nullptr && report_sources().db_info != nullptr) {
        rec = static_cast<CvnUtilDbInfo*>(arena_take(sizeof(CvnUtilDbInfo)));
        // A full arena skips the section, whereas a missing context, a missing source or a false
        // answer prints the null form.
        if (rec == nullptr) return;
        if (!report_sources().db_info(n.request_context, rec, st.proc.db_info_arg)) rec = nullptr;
    }
    nxShrDiagWriteDbInfo(rec, &out.fd, xcpt_write_log_line, CvnSdTimeStrGet, time_parts);
}

void db_stats_section(Sink& out, const State& st, const ReportNames& n) {
    CvnUtilDbStats* rec = nullptr;
    // A failing call may have set the pointer already, so it is cleared again before printing.
    if (st.proc.db_stats != nullptr && st.proc.db_stats(n.request_context, &rec) != 0) rec = nullptr;
    // The host's record is not freed here: its allocator may be what
    // faulted, and the process is ending.
    nxShrDiagWriteDbStats(rec, n.application, n.database, &out.fd, xcpt_write_log_line);
}

}  // namespace

namespace {
// In an application process the host's database information argument is
// the member lookup function of nxGetDbInfo. The record stays as cleared
// when the host gives no lookup function: the section still prints it.
bool db_info_fill(CvnHostRequestContext* context, CvnUtilDbInfo* record, void* host_arg) {
    CvnUtilMemberLookup lookup = nullptr;
    static_assert(sizeof lookup == sizeof host_arg, "the argument holds a function address");
    std::memcpy(&lookup, &host_arg, sizeof lookup);
    nxGetDbInfo(context, record, lookup);
    return true;
}
}  // namespace

// Returns a modifiable reference to one shared table, so replacing an entry affects each later
// report.
ReportSources& report_sources() {
    static ReportSources sources{nxGetAppCfgSize, nxGetAppCfg, nxGetOSResourcesSize, nxGetOSResources,
                                 nxGetSysCfgSize, nxGetSysCfg, db_info_fill};
    return sources;
}

void write_reports(Sink& out, State& st, const ReportNames& names) {
    // Each log starts with the whole arena, which invalidates records of an earlier log. Two logs
    // written at once would overwrite each other's records.
    g_arena_used = 0;
    app_cfg_section(out, names);
    os_section(out);
    sys_cfg_section(out, st);
    config_values_section(out);
    activity_section(out, names);
    if (!names.agent) {
        file_sections(out, st, names);
        db_info_section(out, st, names);
        db_stats_section(out, st, names);
    }
}

void log_root(char* out, std::size_t size) {
    nxGetEnvVal("PEVRAPATH", static_cast<uint32_t>(size), out, nullptr);
}

void time_text_now(char* out, std::size_t size) {
    std::uint32_t now = 0;
    CvnSdTime(nullptr, &now);
    CvnSdLocalTime local{};
    CvnSdLocalTimeGet(nullptr, now, &local);
    CvnSdTimeStrGet(nullptr, &local, static_cast<uint32_t>(size), out);
}

namespace {
// Moves the caller's pointer to the first character that is not a lowercase hex digit: "7f-" gives
// 7 * 16 + 15 = 127 and stops at the dash. Without digits it returns 0 and does not move.
std::uintptr_t parse_hex(const char*& p) {
    std::uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
        else
            return v;
    }
}

// One line of the process's map: "lo-hi perms ..."; true when it holds addr.
bool line_holds(const char* line, std::uintptr_t addr, bool* usable, std::uintptr_t* end) {
    const char* p = line;
    const std::uintptr_t lo = parse_hex(p);
    if (*p++ != '-') return false;
    const std::uintptr_t hi = parse_hex(p);
    if (*p++ != ' ') return false;
    // The upper bound is exclusive: for "1000-2000 rw-p", 0x1fff is inside and 0x2000 is not. By
    // now p stands on the permissions, so p[0] is 'r' and p[3] is 'p'.
    if (addr < lo || addr >= hi) return false;
    *usable = p[0] == 'r' && p[3] == 'p';  // readable and private
    *end = hi;
    return true;
}
}  // namespace

// Scans the map with plain reads and static buffers, avoiding heap use and large stack arrays;
// calls must therefore not overlap. *end is also set when the mapping is found but not usable, and
// stays untouched when no line matches.
bool readable_private_region(std::uintptr_t addr, std::uintptr_t* end) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static char chunk[4096];
    static char line[512];
    std::size_t len = 0;
    bool found = false, usable = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (chunk[i] != '\n') {
                // A line may straddle two reads, so len carries over between chunks. Lines beyond
                // 511 characters lose their tail, which is harmless because the range and
                // permissions come first.
                if (len + 1 < sizeof line) line[len++] = chunk[i];
                continue;
            }
            line[len] = '\0';
            len = 0;
            found = line_holds(line, addr, &usable, end);
        }
        if (found) break;
    }
    ::close(fd);
    return found && usable;
}

void copy_session_block(const void* session_block, CvnSessionBlockCopy& copy, CvnHostRequestContext* owner) {
    // Copies the full size of CvnSessionBlock, so the source must be non-null and at least that
    // long. The copy is shallow: apart from the owner, pointers in it still refer to the process's
    // own data.
    std::memcpy(copy.bytes, session_block, sizeof copy.bytes);
    // The copy's owner is the log's request context; its 32-bit user
    // context field cannot hold an address here and keeps the process's.
    void* owner_ptr = owner;
    std::memcpy(copy.bytes + offsetof(CvnSessionBlock, owner), &owner_ptr, sizeof owner_ptr);
}

}  // namespace cvn::util::xcpt
