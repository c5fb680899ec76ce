/* Data-load library (cvnshare): the dimension build.
 *
 * nxShrScanObject builds dimensions into an outline the caller has opened:
 * it reads a rules file, pulls records from the caller's record source
 * (cvnshare_apply.h: CvnShrSourceFunc), applies the rules to each record and
 * turns each accepted record into changes of the outline through the
 * outline engine's table of calls. Records that cannot be built are written
 * to the error file and passed over; members a record needs as existing
 * ones but the outline lacks are returned in the unknown member list.
 *
 * The error file, when a path is given, is opened for appending (created
 * when missing). Each report is one line "\\" ["Record #n - "] text CR LF,
 * followed by the current record's text and CR LF when there is one. A
 * file left empty at the end is removed. */
#ifndef CVNSHARE_BUILD_H
#define CVNSHARE_BUILD_H

#include "cvnshare_apply.h"

struct CvnOtlData;
struct CvnOtlEngine;

/* The source state of an SQL source starts with twelve text slots. With the
 * SQL flag the rules file's SQL source section fills slots 1 and 4 to 12
 * (indexes 0 and 3 to 11) with new blocks of the session's allocator, which
 * the caller frees; a text stored as absent leaves its slot as it was, and
 * slots 2 and 3 are never touched. */
#define CVNSHR_SQL_SLOTS 12
typedef struct CvnShrSqlSource {
    char* slots[CVNSHR_SQL_SLOTS];
} CvnShrSqlSource;

/* Builds dimensions from the records of the source into the outline after
 * the rules file at rules_path. sql_source nonzero: state is (or begins
 * with) a CvnShrSqlSource that receives the SQL source section. On success
 * *unknown receives the unknown member list (freed with
 * nxShrFreeMbrUnknown; NULL when empty). error_path may be NULL for a
 * build without an error file. 0 or a message number of group 1090 (also
 * reported at level 4 through the session's message function); the
 * outline keeps the changes of the records built before a failure. */
CVNSHARE_API int32_t nxShrScanObject(CvnSessionBlock* session, struct CvnOtlData* outline,
                                     const char* rules_path, int16_t sql_source, CvnShrSourceFunc source,
                                     void* state, CvnShrMbrUnknown** unknown, const char* error_path);

/* Installs the outline engine's table of calls (cvnapi_otl_engine.h) that
 * the dimension build uses; the table is copied, as far as its size field
 * says. NULL takes it away: a build then fails as it does when the outline
 * cannot be read (1090012). */
CVNSHARE_API void nxShrSetOutlineEngine(const struct CvnOtlEngine* engine);

#endif
