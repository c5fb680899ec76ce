// The one export, PerformV2XQuery, its ordinal table, and the dump switch
// read when the library is loaded. Kept apart from the internals, which the
// tests build into their own program.
#include <new>

#include "cvn/export_guard.hpp"
#include "cvn/status.hpp"
#include "cvnsys_base.h"
#include "perform_query.hpp"
#include "spec_dump.hpp"
#include "strings.hpp"

namespace cvn::v2x {

namespace {

// [Debug] OutputSpecs, read once when the library is loaded, inside the
// shared guard: when the profile cannot be read (the guard answers the
// fault's status), the dump stays off.
const bool g_output_specs = [] {
    bool on = false;
    const Status read(cvn::guard({CVNSD_NO_MEMORY, CVNSD_NOT_SUPPORTED}, [&] {
        on = read_output_specs();
        return Status();
    }));
    return read.ok() && on;
}();

}  // namespace

}  // namespace cvn::v2x

using namespace cvn::v2x;

CVNV2COMPAT_API int32_t PerformV2XQuery(CslSheetConnection* sheet, CVN_HINSTANCE instance, const char* text,
                                        CslRange* range, CslRange* origin, void* selection,
                                        CslSheetOptions* options, const char* condition, uint16_t code,
                                        char** remove, int32_t remove_count, char** answer) {
    // Out of memory, a half-made answer is given back.
    return cvn::guard(
        {V2X_NO_MEMORY, V2X_REFUSED},
        [&]() -> cvn::Status {
            QueryArgs a;
            a.text = text;
            a.range = range;
            a.origin = origin;
            a.selection = static_cast<const CslRange*>(selection);
            a.options = options;
            a.condition = condition;
            a.code = code;
            a.remove = remove;
            a.remove_count = remove_count;
            a.answer = answer;
            ApiStream stream(sheet != nullptr ? sheet->context : nullptr, instance);
            QueryServices services;
            services.stream = sheet != nullptr ? &stream : nullptr;
            services.dump = g_output_specs;
            if (services.dump) services.dump_file = dump_path();
            services.show = [](std::uint16_t id, std::uint16_t level) { show_string(id, level); };
            return perform_query(a, services);
        },
        [answer](std::int32_t code) noexcept {
            if (code == V2X_NO_MEMORY && answer != nullptr && *answer != nullptr) {
                (void)CSLHFree(*answer);
                *answer = nullptr;
            }
            return code;
        });
}

namespace cvn::v2x {

// The ordinal table: ordinal 1 is PerformV2XQuery; null for others.
struct OrdinalEntry {
    std::uint16_t ordinal;
    const char* name;
    void (*address)();
};
const OrdinalEntry* ordinal_entry(std::uint16_t ordinal) noexcept;

namespace {

const OrdinalEntry kOrdinals[] = {
    {1, "PerformV2XQuery", reinterpret_cast<void (*)()>(&PerformV2XQuery)},
};

}  // namespace

const OrdinalEntry* ordinal_entry(std::uint16_t ordinal) noexcept {
    for (const OrdinalEntry& e : kOrdinals)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}

}  // namespace cvn::v2x
