// The debug dump of template-mode scripts: [Debug] OutputSpecs of
// CORvane.ini switches it on; every script and send text is written,
// before it is sent, to SpecRpt.out in the Windows directory.
#pragma once

#include <string>
#include <string_view>

namespace cvn::v2x {

// OutputSpecs read from the profile now (0 when missing).
bool read_output_specs();

// The dump file's path: SpecRpt.out in the Windows directory.
std::string dump_path();

// Writes text as the whole of a new file at path, owner-only. A symbolic
// link standing there is left alone and nothing is written. False when
// nothing was written.
bool write_dump(const std::string& path, std::string_view text) noexcept;

}  // namespace cvn::v2x
