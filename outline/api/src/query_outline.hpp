// The member query that the query exports share: the enabled DTS members
// of a query outline run it too.
#pragma once

#include "cvn/status.hpp"
#include "cvnoutline.h"

namespace cvn::otlapi {

// Runs a member query on the query outline (its prologue already passed;
// counts' out fields already 0, *out already NULL when given): 1060010 for
// a text over 80 bytes, before anything is sent; the server query's
// failure; or handles in *out (unless the query asks for counts only) and
// the counts filled. The server's records are released in every case; a
// failure leaves no array.
Status run_member_query(CVN_HOUTLINE outline, const char* member, const CvnMemberQueryRec& query,
                        CvnMemberQueryCounts& counts, CVN_HMEMBER** out);

// CvnOtlGetEnabledDTSMembers on a query outline (its prologue passed): the
// server's enabled DTS members by a member query of type 15.
Status query_enabled_dts_members(CVN_HOUTLINE outline, std::uint16_t* count, CvnOtlDtsRecord** out);

}  // namespace cvn::otlapi
