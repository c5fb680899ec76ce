// Machine reports: OS, processor, memory, swap, drives, the system folder
// and the OS resources record that gathers them all.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cvn/byte_codec.hpp"
#include "cvn/status.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnsys_machine.h"
#include "guard.hpp"
#include "machine_facts.hpp"

using namespace cvn::sys;

namespace {

// Turns the provider's facts into fixed-width C records, with sizes saturated to 32 bits and text
// padded with NULs. The fill functions each build one part and are shared by the single-report
// exports and by the combined resources record, which writes the parts one after another in a
// fixed order. No state is kept here, so each export asks the provider anew. A caller of the
// combined record first asks for its size, then passes a buffer of at least that size. Most
// exports run their body under guarded, so a provider's exception ends as a status.
const char* const kCpuNames[] = {"Unknown",
                                 "8086/8088",
                                 "80286",
                                 "80386",
                                 "80486",
                                 "Pentium",
                                 "MIPS R4000",
                                 "Alpha 21064",
                                 "HP Precision Architecture RISC Version 1.0",
                                 "HP Precision Architecture RISC Version 1.1",
                                 "Multi-chip POWER Classic",
                                 "Single-chip POWER Classic",
                                 "POWER 2",
                                 "PowerPC 601",
                                 "PowerPC 603",
                                 "PowerPC 604",
                                 "PowerPC 620"};
// Indexed by the drive type code, so the order must follow the codes; fill_drive brings an
// out-of-range code back to CVNSD_DRIVE_UNKNOWN before the lookup.
const char* const kDriveTypeNames[] = {"Unknown", "Removable", "Fixed", "RAM", "Remote"};

// Caps instead of wrapping: 8 GiB is 8589934592 bytes and gives 4294967295, where a plain cast
// would give 0.
std::uint32_t sat32(std::uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// Copies text into a fixed field, cut to leave room for its NUL.
void put_text(char* field, std::size_t width, const std::string& s) {
    // The whole field is cleared because the resources record copies fields at full width,
    // including the bytes after the text. The width must be at least 1, or width - 1 wraps.
    std::memset(field, 0, width);
    std::memcpy(field, s.data(), std::min(s.size(), width - 1));
}

// The result is also an index into kCpuNames, so a new code needs an entry there: 486 gives 4,
// which names "80486". Unlisted types give 0, "Unknown".
std::uint32_t cpu_code(std::uint32_t os_type) {
    switch (os_type) {
        case 386:
            return 3;
        case 486:
            return 4;
        case 586:
            return 5;
        case 4000:
            return 6;
        case 21064:
            return 7;
        default:
            return 0;
    }
}

// "%ld.%02ld" of the release's leading major and minor numbers.
std::string os_version(const std::string& release) {
    char* end = nullptr;
    // For "6.5.0-13-generic" this reads 6 and stops at the dot, then 5 is read, giving "6.05". An
    // empty release gives "0.00".
    const long major = std::strtol(release.c_str(), &end, 10);
    long minor = 0;
    if (end != nullptr && *end == '.') minor = std::strtol(end + 1, nullptr, 10);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%ld.%02ld", major, minor);
    return buf;
}

void fill_os(CvnSdOSInfo& o) {
    MachineFacts& m = machine_facts();
    put_text(o.name, sizeof o.name, m.os_name());
    put_text(o.version, sizeof o.version, os_version(m.os_release()));
}

void fill_cpu(CvnSdCPUInfo& c) {
    MachineFacts& m = machine_facts();
    std::memset(&c, 0, sizeof c);
    // A replaced provider may answer 0; the report still gives at least one processor.
    c.count = std::max<std::uint32_t>(m.cpu_count(), 1);
    c.type = cpu_code(m.cpu_os_type());
    put_text(c.name, sizeof c.name, kCpuNames[c.type]);
}

int fill_memory(CvnSdPhysMemInfo& p) {
    std::memset(&p, 0, sizeof p);
    MemoryFacts f;
    if (int err = machine_facts().memory(f); err != 0) return err;
    p.total = sat32(f.phys_total);
    p.free = sat32(f.phys_free);
    // Taken from the 64-bit values before capping, so it can differ from total minus free in the
    // record: 6 GiB total with 4.5 GiB free caps both of those, yet used is the exact 1610612736.
    // Free above total gives 0 rather than a wrapped value.
    p.used = sat32(f.phys_total >= f.phys_free ? f.phys_total - f.phys_free : 0);
    return 0;
}

// Fills the swap record; gives a status code and the system error.
std::uint32_t fill_swap(CvnSdSwapInfo& s, std::uint32_t& syserr) {
    std::memset(&s, 0, sizeof s);
    // Set at the start so that each early return leaves the totals marked as absent; it is cleared
    // once the list has been read.
    s.flags = CVNSD_SWAP_NO_TOTALS;
    syserr = 0;
    MachineFacts& m = machine_facts();
    std::vector<SwapFile> files;
    if (int err = m.swap_files(files); err != 0) {
        syserr = static_cast<std::uint32_t>(err);
        return CVNSD_SWAP_INFO;
    }
    if (files.empty()) {
        // An assignment, not an OR: it also clears CVNSD_SWAP_NO_TOTALS, because the totals are
        // still read below.
        s.flags = CVNSD_SWAP_EMPTY;
    } else {
        s.flags |= CVNSD_SWAP_LISTED;
        std::string names;
        for (const SwapFile& f : files) {
            // A swap file that no longer exists is passed over and does not fail the report.
            if (f.stat_error == ENOENT) continue;
            if (f.stat_error != 0) {
                s.flags |= CVNSD_SWAP_UNREADABLE;
                syserr = static_cast<std::uint32_t>(f.stat_error);
                // The names gathered before the unreadable file are still handed out with the
                // error.
                put_text(s.names, sizeof s.names, names);
                return CVNSD_SWAP_INFO;  // totals stay 0, flag 0x4 stays
            }
            std::string upper = f.path;
            for (char& c : upper) {
                // Only ASCII letters change, whatever the locale, so the bytes of UTF-8 names stay
                // intact.
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            // Each name takes its length plus a blank, 255 in all. With 250 used, "/SWAP" would
            // need 256 and is left out whole, while a later "/SW" still fits at 254.
            if (names.size() + upper.size() + 1 <= 255) names += upper + " ";
        }
        put_text(s.names, sizeof s.names, names);
        s.flags &= ~CVNSD_SWAP_NO_TOTALS;
    }
    MemoryFacts mem;
    if (int err = m.memory(mem); err != 0) {
        syserr = static_cast<std::uint32_t>(err);
        // The names and the listed flag stay; only the totals are marked absent again.
        s.flags |= CVNSD_SWAP_NO_TOTALS;
        return CVNSD_SWAP_INFO;
    }
    // Dividing before capping lets sizes just under 4 TiB through exactly. Used is then taken from
    // the capped values, unlike in the physical memory record.
    s.total_kb = sat32(mem.swap_total / 1024);
    s.free_kb = sat32(mem.swap_free / 1024);
    s.used_kb = s.total_kb >= s.free_kb ? s.total_kb - s.free_kb : 0;
    return CVNSD_OK;
}

int count_bits(std::uint32_t v) {
    return __builtin_popcount(v);
}

// Fills a drive record; gives a status code and the system error. A failed
// query leaves the number, the letter and "Unknown" names.
std::uint32_t fill_drive(std::uint32_t n, CvnSdDriveInfo& d, std::uint32_t& syserr) {
    std::memset(&d, 0, sizeof d);
    syserr = 0;
    d.number = n;
    // The drive mask has 32 bits, so numbers outside 1 to 32 cannot name a drive and the provider
    // is not asked.
    if (n == 0 || n > 32) {
        syserr = ENOENT;
        return CVNSD_NO_SUCH_DRIVE;
    }
    // 64 is the character before 'A', so 1 gives A and 3 gives C.
    d.name[0] = static_cast<char>(n + 64);
    DriveFacts f;
    const int err = machine_facts().drive(n, f);
    std::uint32_t code = CVNSD_OK;
    if (err == ENOENT) {
        // A drive that is not there is kept apart from one whose query failed, because the callers
        // see different status codes.
        code = CVNSD_NO_SUCH_DRIVE;
    } else if (err != 0) {
        code = CVNSD_DRIVE_INFO;
    }
    // After a failed query, whatever the provider did learn is not used; sizes, type and label
    // stay zero.
    if (code == CVNSD_OK) {
        put_text(d.label, sizeof d.label, f.label);
        d.total_kb = sat32(f.total_bytes / 1024);
        d.free_kb = sat32(f.free_bytes / 1024);
        d.used_kb = d.total_kb >= d.free_kb ? d.total_kb - d.free_kb : 0;
        d.type = f.type <= CVNSD_DRIVE_REMOTE ? f.type : CVNSD_DRIVE_UNKNOWN;
        put_text(d.file_system, sizeof d.file_system, f.file_system);
    } else {
        syserr = static_cast<std::uint32_t>(err);
    }
    put_text(d.type_name, sizeof d.type_name, code == CVNSD_OK ? kDriveTypeNames[d.type] : "Unknown");
    // Covers both a failed query and a provider that gave no file system name.
    if (d.file_system[0] == '\0') put_text(d.file_system, sizeof d.file_system, "Unknown");
    return code;
}

void put_fixed(cvn::ByteWriter& w, const char* field, std::size_t width) {
    w.raw(field, width);  // already NUL-padded to its width
}

// The order and widths here are the record's layout. Writing field by field keeps struct padding
// out of it; a change must be matched in os_resources_size, which sizes the buffer.
void write_drive(cvn::ByteWriter& w, const CvnSdDriveInfo& d) {
    w.u32(d.number);
    put_fixed(w, d.name, sizeof d.name);
    put_fixed(w, d.label, sizeof d.label);
    w.u32(d.type);
    put_fixed(w, d.type_name, sizeof d.type_name);
    put_fixed(w, d.file_system, sizeof d.file_system);
    w.u32(d.total_kb);
    w.u32(d.used_kb);
    w.u32(d.free_kb);
}

}  // namespace

// Counts the drives present now and sizes the record for them. Drives can appear before the record
// is fetched, so CvnSdOSResourcesGet counts again. On failure the output is left untouched.
CVNSYS_API int32_t CvnSdOSResourcesSizeGet(CvnSdStatus* st, uint32_t* out_size) {
    if (out_size == nullptr) return CVNSD_BAD_ARG;  // the pair is not written
    return guarded(st, CVNSD_OSRES_SIZE, [&] {
        std::uint32_t mask = 0, current = 0;
        if (int err = machine_facts().drives(mask, current); err != 0)
            return set_status(st, CVNSD_OSRES_SIZE, static_cast<std::uint32_t>(err));
        *out_size = os_resources_size(static_cast<std::uint32_t>(count_bits(mask)));
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdOSResourcesGet(CvnSdStatus* st, uint32_t size, CvnSdOSResources* record) {
    set_status(st, CVNSD_OK);
    if (record == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_OSRES_GET, [&] {
        // Clears as many bytes as the caller states, before any check of the needed size, so size
        // must not exceed the real buffer. Failures after this point leave a zeroed record.
        std::memset(record, 0, size);
        MachineFacts& m = machine_facts();
        std::uint32_t mask = 0, current = 0;
        if (int err = m.drives(mask, current); err != 0)
            return set_status(st, CVNSD_OSRES_GET, static_cast<std::uint32_t>(err));
        const std::uint32_t count = static_cast<std::uint32_t>(count_bits(mask));
        const std::uint32_t need = os_resources_size(count);
        // A buffer too small for the record is refused, not reported as filled.
        if (size < need) return set_status(st, CVNSD_BAD_ARG);

        const std::time_t t = m.now();
        std::tm tm{};
        if (::localtime_r(&t, &tm) == nullptr) return set_errno_status(st, CVNSD_OSRES_GET);
        // Each part is built in a local and the caller's record is copied to only at the end, so a
        // failure midway never leaves it half filled.
        CvnSdOSInfo os{};
        fill_os(os);
        CvnSdCPUInfo cpu{};
        fill_cpu(cpu);
        CvnSdPhysMemInfo mem{};
        if (int err = fill_memory(mem); err != 0)
            return set_status(st, CVNSD_OSRES_GET, static_cast<std::uint32_t>(err));
        CvnSdSwapInfo swap{};
        std::uint32_t ignored = 0;
        (void)fill_swap(swap, ignored);  // the swap part may fail silently

        cvn::ByteWriter w(need);
        put_fixed(w, os.name, sizeof os.name);
        put_fixed(w, os.version, sizeof os.version);
        w.u32(static_cast<std::uint32_t>(t));
        // The fields keep the tm conventions: the month counts from 0 and the year from 1900, so
        // March 2024 is written as 2 and 124.
        for (int v : {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, tm.tm_wday})
            w.u16(static_cast<std::uint16_t>(v));
        w.u32(static_cast<std::uint32_t>(m.uptime_ms() / 1000));
        w.u32(cpu.count);
        w.u32(cpu.type);
        put_fixed(w, cpu.name, sizeof cpu.name);
        w.u32(mem.total);
        w.u32(mem.used);
        w.u32(mem.free);
        w.u32(swap.flags);
        put_fixed(w, swap.names, sizeof swap.names);
        w.u32(swap.total_kb);
        w.u32(swap.used_kb);
        w.u32(swap.free_kb);
        w.u32(count);
        w.u32(current);
        w.u32(mask);
        // One record per present drive in letter order, from a fresh mask; a
        // drive whose query fails keeps the record that query left.
        std::uint32_t fresh = mask, fresh_current = 0;
        // The header already holds the first mask and count, so the first mask is used again if
        // this second query fails.
        if (m.drives(fresh, fresh_current) != 0) fresh = mask;
        std::uint32_t written = 0;
        // The bound on count keeps a drive that appeared since the first query from adding a
        // record beyond the computed size. If drives have gone, fewer records are written and the
        // rest of the buffer stays zero.
        for (std::uint32_t n = 1; n <= 32 && written < count; ++n) {
            if ((fresh & (1u << (n - 1))) == 0) continue;
            CvnSdDriveInfo d{};
            std::uint32_t syserr = 0;
            (void)fill_drive(n, d, syserr);
            write_drive(w, d);
            ++written;
        }
        if (CVN_NEVER(!w.ok())) return set_status(st, CVNSD_OSRES_GET);
        std::memcpy(record, w.bytes().data(), w.size());
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdOSInfoGet(CvnSdStatus* st, CvnSdOSInfo* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // An exception other than running out of memory is answered with CVNSD_BAD_ARG here, as it is
    // in the processor, physical memory and virtual memory calls below.
    return guarded(st, CVNSD_BAD_ARG, [&] {
        fill_os(*out);
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdCPUInfoGet(CvnSdStatus* st, CvnSdCPUInfo* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_BAD_ARG, [&] {
        fill_cpu(*out);
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdPhysMemInfoGet(CvnSdStatus* st, CvnSdPhysMemInfo* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_BAD_ARG, [&] {
        (void)fill_memory(*out);  // no code of its own: a failed query leaves zeros
        return set_status(st, CVNSD_OK);
    });
}

// The figure is free swap in bytes, without physical memory, capped at 4294967295. A failed query
// gives 0 with an OK status, so 0 does not prove that there is no swap.
CVNSYS_API int32_t CvnSdAvailVirtMemGet(CvnSdStatus* st, uint32_t* out_bytes) {
    if (out_bytes == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_BAD_ARG, [&] {
        MemoryFacts f;
        *out_bytes = machine_facts().memory(f) == 0 ? sat32(f.swap_free) : 0;
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdSwapInfoGet(CvnSdStatus* st, CvnSdSwapInfo* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_SWAP_INFO, [&] {
        std::uint32_t syserr = 0;
        const std::uint32_t code = fill_swap(*out, syserr);
        // The record is filled as far as it went even when the code is an error, so its flags tell
        // which parts hold.
        return set_status(st, code, syserr);
    });
}

CVNSYS_API int32_t CvnSdDrivesGet(CvnSdStatus* st, CvnSdDrives* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_DRIVES_GET, [&] {
        std::memset(out, 0, sizeof *out);
        std::uint32_t mask = 0, current = 0;
        if (int err = machine_facts().drives(mask, current); err != 0)
            return set_status(st, CVNSD_DRIVES_GET, static_cast<std::uint32_t>(err));
        out->count = static_cast<std::uint32_t>(count_bits(mask));
        out->current = current;
        out->mask = mask;
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdDriveInfoGet(CvnSdStatus* st, uint32_t drive, CvnSdDriveInfo* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_DRIVE_INFO, [&] {
        std::uint32_t syserr = 0;
        const std::uint32_t code = fill_drive(drive, *out, syserr);
        // fill_drive sets ENOENT for a drive that is not there, but this export reports that case
        // with system error 0; other failures keep theirs.
        return set_status(st, code, code == CVNSD_NO_SUCH_DRIVE ? 0 : syserr);
    });
}

CVNSYS_API int32_t CvnSdDriveRootPathGet(CvnSdStatus* st, const char* letter, char* out) {
    if (letter == nullptr || out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // The limit of 4 is three characters and the NUL, so out must hold 4 bytes. Only the first
    // character of letter is used, with its case kept: "c" gives c:\.
    std::snprintf(out, 4, "%c:%c", *letter, '\\');
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdHomePathGet(CvnSdStatus* st, uint32_t size, char* buffer) {
    if (buffer == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // No room even for a NUL, so nothing is written and the call still succeeds.
    if (size == 0) return set_status(st, CVNSD_OK);
    return guarded(st, CVNSD_HOME_PATH, [&] {
        const UserFolder folder = windows_folder();
        // No home and no runtime folder of the user's own, or a folder the
        // owner rule refuses: nothing to give.
        if (folder.path.empty() || !folder.usable()) {
            buffer[0] = '\0';
            return set_status(st, CVNSD_HOME_PATH,
                              static_cast<std::uint32_t>(folder.usable() ? ENOENT : folder.error));
        }
        const std::string& dir = folder.path;
        // The NUL needs a byte too: a path of 10 characters fits a size of 11, while 10 is refused
        // with ERANGE and an empty string rather than a cut path.
        if (dir.size() >= size) {
            buffer[0] = '\0';
            return set_status(st, CVNSD_HOME_PATH, ERANGE);
        }
        std::memcpy(buffer, dir.c_str(), dir.size() + 1);
        return set_status(st, CVNSD_OK);
    });
}
