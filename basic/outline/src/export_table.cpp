// cvboutline's export table: each export's plain and stdcall name and
// address. The library's entry needs no work at load on this platform.
#include "cvboutline.h"
#include "export_entry.hpp"

namespace cvn::basic {

std::span<const ExportEntry> outline_export_table() noexcept {
    return {};
}

}  // namespace cvn::basic
