// System and application config records (kinds 70 and 71): nxGetSysCfgSize,
// nxGetSysCfg, nxGetAppCfgSize, nxGetAppCfg.
#include "config_report.hpp"

#include <cstring>

#include "config_sources.hpp"
#include "cvn/byte_codec.hpp"
#include "module_record.hpp"
#include "util_guard.hpp"
#include "version_record.hpp"

namespace cvn::util {
namespace {

// Bytes in front of the module entries. System: version block 109, local time 18, running seconds
// 4, host area 65, variable count 4, three variable slots of 123 and module count 4 make 573.
// Application: names 40, local time 18, running seconds 4 and module count 4 make 66. A field
// added to a record must raise its constant too, or the size check before the copy leaves the
// record zero.
constexpr std::uint32_t kSysCfgHeader = 573;
constexpr std::uint32_t kAppCfgHeader = 66;
// Must equal the bytes written before the host area, 109 + 18 + 4 = 131; the size check does not
// cover it.
constexpr std::size_t kHostAreaOffset = 131;
constexpr std::size_t kHostAreaBytes = 65;
constexpr std::size_t kEnvSlots = 3;
constexpr std::size_t kEnvEntryBytes = 123;
const char* const kEnvNames[] = {"PEVRAPATH", "PEVRAMSGPATH"};

// Local-time record, 18 bytes: u32 calendar time, then seconds, minutes,
// hours, day, month, year, weekday as u16.
void write_now(cvn::ByteWriter& w) {
    std::uint32_t t = 0;
    (void)CvnSdTime(nullptr, &t);
    CvnSdLocalTime lt{};
    (void)CvnSdLocalTimeGet(nullptr, t, &lt);
    w.u32(lt.time);
    for (std::uint16_t v : {lt.sec, lt.min, lt.hour, lt.mday, lt.mon, lt.year, lt.wday}) w.u16(v);
}

// The count stays 0 when the blank entry is added, so a reader must go by the count and not by the
// record's size.
void write_modules(cvn::ByteWriter& w, const std::vector<std::uint8_t>& entries) {
    const std::size_t n = entries.size() / kInfoBytes;
    w.u32(static_cast<std::uint32_t>(n));
    w.raw(entries.data(), entries.size());
    if (n == 0) w.zeros(kInfoBytes);  // the record always has room for one entry
}

}  // namespace

// Zero and one module both give 573 + 238 = 811; two give 573 + 476 = 1049.
std::uint32_t sys_cfg_size(std::uint32_t module_count) {
    return module_count < 2 ? kSysCfgHeader + kInfoBytes : kSysCfgHeader + kInfoBytes * module_count;
}

std::uint32_t app_cfg_size(std::uint32_t module_count) {
    return module_count < 2 ? kAppCfgHeader + kInfoBytes : kAppCfgHeader + kInfoBytes * module_count;
}

void fill_sys_cfg(ModuleRegistry& registry, std::uint32_t size, std::uint8_t* record, NxSysCfgFill fill) {
    std::memset(record, 0, size);
    // One snapshot serves both the size check and the copy, so a module added after the caller
    // asked for the size can leave the buffer too small but cannot make the copy run past it.
    const std::vector<std::uint8_t> entries = registry.snapshot(true);
    const std::uint32_t need = sys_cfg_size(static_cast<std::uint32_t>(entries.size() / kInfoBytes));
    if (size < need) return;

    cvn::ByteWriter w(need);
    std::uint8_t version[kVersionBytes];
    encode_version(make_version(nullptr, nullptr), version);
    w.raw(version, sizeof version);
    write_now(w);
    w.u32(process_running_seconds());
    w.zeros(kHostAreaBytes);
    w.u32(static_cast<std::uint32_t>(std::size(kEnvNames)));
    for (const char* name : kEnvNames) {
        const EnvValue e = env_value(name);
        w.fixed_text(name, 61);
        w.fixed_text(e.value, 61);
        w.u8(e.is_default ? 1 : 0);
    }
    // Two names in three slots leave 123 zero bytes here, which keeps the module count at offset
    // 569.
    w.zeros((kEnvSlots - std::size(kEnvNames)) * kEnvEntryBytes);
    write_modules(w, entries);
    if (CVN_NEVER(!w.ok() || w.size() != need)) return;
    std::memcpy(record, w.bytes().data(), w.size());
    // Runs last, because the copy above would put zeros over the host's bytes. The host may fill
    // 65 bytes; the variable count follows at 196.
    if (fill != nullptr) fill(record + kHostAreaOffset);
}

// The caller must write the two names after this call, since the clearing wipes earlier ones.
void fill_app_cfg(ModuleRegistry& registry, std::uint32_t size, std::uint8_t* record) {
    std::memset(record, 0, size);
    const std::vector<std::uint8_t> entries = registry.snapshot(false);
    const std::uint32_t need = app_cfg_size(static_cast<std::uint32_t>(entries.size() / kInfoBytes));
    if (size < need) return;

    cvn::ByteWriter w(need);
    w.zeros(31 + 9);  // server and application names: the caller's
    write_now(w);
    w.u32(process_running_seconds());
    write_modules(w, entries);
    if (CVN_NEVER(!w.ok() || w.size() != need)) return;
    std::memcpy(record, w.bytes().data(), w.size());
}

}  // namespace cvn::util

using namespace cvn::util;

// These exports answer nothing, so a registry that cannot be read (out of
// memory) is met with what a caller can still use: a size without modules,
// or a record of zeros.
CVNUTIL_API void nxGetSysCfgSize(uint32_t* out_size) {
    if (out_size == nullptr) return;
    const std::int32_t rc = guarded([&] {
        *out_size = sys_cfg_size(process_registry().count(true));
        return cvn::Status();
    });
    if (rc != 0) *out_size = sys_cfg_size(0);
}

CVNUTIL_API void nxGetSysCfg(uint32_t size, NxSysCfg* record, NxSysCfgFill fill) {
    if (record == nullptr) return;
    const std::int32_t rc = guarded([&] {
        fill_sys_cfg(process_registry(), size, reinterpret_cast<std::uint8_t*>(record), fill);
        return cvn::Status();
    });
    // A failure in process_registry() comes before fill_sys_cfg has cleared anything, so the
    // buffer is cleared here as well.
    if (rc != 0) std::memset(record, 0, size);
}

CVNUTIL_API void nxGetAppCfgSize(uint32_t* out_size) {
    if (out_size == nullptr) return;
    const std::int32_t rc = guarded([&] {
        *out_size = app_cfg_size(process_registry().count(false));
        return cvn::Status();
    });
    // The fallback is 66 + 238 = 304 bytes, room for one module at most.
    if (rc != 0) *out_size = app_cfg_size(0);
}

CVNUTIL_API void nxGetAppCfg(uint32_t size, NxAppCfg* record) {
    if (record == nullptr) return;
    const std::int32_t rc = guarded([&] {
        fill_app_cfg(process_registry(), size, reinterpret_cast<std::uint8_t*>(record));
        return cvn::Status();
    });
    if (rc != 0) std::memset(record, 0, size);
}
