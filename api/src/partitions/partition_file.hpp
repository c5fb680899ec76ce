// The site list of a partition definition file (the data of record 4510):
// decoding it into a partition definition context, encoding a context
// into it, the password letters, and freeing what a context owns. The
// file operations around it are in partition_file.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cvn/byte_codec.hpp"
#include "cvn/status.hpp"
#include "cvnapi_partition.h"

namespace cvn::api::ddb {

// Mapping layouts: the current one carries the mapping value, the older
// one (record 4510 version 1) does not.
enum class Layout { Current, Older };

// Decodes the site count, the sites and the trailing value from r into
// ctx, which holds no sites. Everything is allocated through sb; on
// failure whatever was read stays hung on ctx for free_sites. Returns 0,
// 1090023 to 1090026, CVN_PARTITION_BAD_DATA for a bad password letter, or
// CVN_OPCODE_SHORT_FILE when a count or length passes the data.
Status decode_sites(const CvnSessionBlock& sb, ByteReader& r, Layout layout, CvnPartitionDefCtx& ctx);

// Encodes ctx as the data of record 4510 (current layout). 1090023 for a
// string above its maximum (or a fixed field without its NUL), 1090024 and
// 1090026 for a bad kind or form, CVNSD_BAD_ARG for a list whose count
// names entries it has no array for.
Status encode_sites(const CvnPartitionDefCtx& ctx, ByteWriter& w);

// Frees every site of ctx with all it owns, and the site array; leaves ctx
// with no sites.
void free_sites(const CvnSessionBlock& sb, CvnPartitionDefCtx& ctx) noexcept;

// Password bytes (up to the first NUL) as letters, two per byte, and back.
// letters_to_password answers CVN_PARTITION_BAD_DATA for an odd count or a
// letter outside the alphabet; out must hold letters.size() / 2 + 1 bytes.
std::string password_to_letters(std::string_view password);
Status letters_to_password(std::span<const std::uint8_t> letters, char* out);

}  // namespace cvn::api::ddb
