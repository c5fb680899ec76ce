/* Basic binding of the outline API (cvboutline): entry points for 32-bit
 * Basic programs over cvnoutline, with the conventions of cvbapi.h (handle
 * numbers, Integers, texts, the message stack). An instance started by
 * cvbapi's CvbInit serves both libraries: lists kept by this library are read
 * with cvbapi's list reader and its messages with CvbGetMessage. */
#ifndef CVBOUTLINE_H
#define CVBOUTLINE_H

#include <stdint.h>

#if defined(CVBOUTLINE_BUILDING)
#define CVBOUTLINE_EXPORT __attribute__((visibility("default")))
#else
#define CVBOUTLINE_EXPORT
#endif
#ifdef __cplusplus
#define CVBOUTLINE_API extern "C" CVBOUTLINE_EXPORT
#else
#define CVBOUTLINE_API CVBOUTLINE_EXPORT
#endif

#ifdef __cplusplus
#include <span>

#include "cvn/basic/export_table.hpp"

namespace cvn::basic {
/* The export table of cvboutline. */
CVBOUTLINE_EXPORT std::span<const ExportEntry> outline_export_table() noexcept;
}  // namespace cvn::basic
#endif

#endif
