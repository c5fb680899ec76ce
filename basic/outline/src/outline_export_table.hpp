// cvboutline's export table: every export under its plain and stdcall name
// with its address (not exported: the library's tests link it as a part).
#pragma once

#include <span>

#include "cvn/basic/export_table.hpp"

namespace cvn::basic {

std::span<const ExportEntry> outline_export_table() noexcept;

}  // namespace cvn::basic
