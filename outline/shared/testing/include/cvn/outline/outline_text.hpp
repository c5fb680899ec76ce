// Outlines as text for the engine's tests: a builder that makes an outline
// from indented lines, and a dump that shows every field, list and alias
// of an outline in the same words, so a failing test shows the tree.
//
// Text of the builder (one entry a line; words separated by blanks,
// "double quotes" keep blanks, also inside a word as in note="two words",
// escapes \" \\ \n; '#' outside quotes starts a comment):
//   outline WORD...       settings: case-sensitive, currency,
//                         auto-dense-sparse, read-only, tracking
//   aliastable NAME       the next alias table after "Default"
//   NAME [WORD...]        a dimension (no indentation)
//     NAME [WORD...]      a member, two spaces deeper than its parent
// Property words (the test server's sample data uses the same):
//   + - * / % ~                     consolidation operator (op=N any value)
//   dense sparse                    dense/sparse field (ds=N)
//   accounts time country currency-type currency-partition
//                                   dimension type (type=N)
//   never-share label-only shared dynamic-store dynamic-calc
//                                   storage kind (storage=N)
//   tb-first tb-last tb-average     time-balance code (tb=N)
//   skip-missing skip-zero skip-both skip code (skip=N)
//   flag-t flag-e                   the "T" and "E" flags (flag-t=N ...)
//   cc=N category=N currency=TEXT children=N mark=N
// Outline words:
//   alias.TABLE=TEXT                alias in a table
//   combo.TABLE=ALIAS=MEMBERS       alias combination
//   formula=TEXT last-formula=TEXT note=TEXT comment=TEXT
//   uda=TEXT                        user attribute, in order
//   gen.N=NAME lev.N=NAME           generation and level names
// Items are linked in text order with levels adjusted, so generations and
// levels come out as the engine computes them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnoutshr.h"

namespace cvn::outline::test {

// Builds the outline on the session into *out. A bad text gives 1060001
// with *error saying why; an allocation failure gives the allocator's
// status. Nothing remains after a failure.
Status build_outline(CvnSessionBlock& session, std::string_view text, CvnOtlData** out,
                     std::string* error = nullptr);

// Closes the outline when it goes.
struct OutlineClose {
    void operator()(CvnOtlData* outline) const noexcept { (void)nxShrOtlCloseOutline(outline); }
};
using OutlinePtr = std::unique_ptr<CvnOtlData, OutlineClose>;

// build_outline that fails the test on any error (and then gives NULL).
OutlinePtr build(CvnSessionBlock& session, std::string_view text);

// The outline as text: an "outline" line with every outline-wide field, a
// "tables" line, one "dts" line per slot that is not as created, then the
// root and every member in pre-order, indented two spaces per depth, with
// "gen=" and "lev=" and every field that is not zero or empty in builder
// words. A link that does not point back ("!! ..." line) is shown where it
// is found.
std::string dump(const CvnOtlData* outline);

// The dump's root and member lines alone (the outline-wide "outline",
// "tables" and "dts" lines left out).
std::string dump_members(const CvnOtlData* outline);

// One item alone: its name, "gen=", "lev=" and its non-zero fields.
std::string dump_item(const CvnOtlData* outline, const CvnOtlItem* item);

// The member named name (first in pre-order, the root included), or NULL.
CvnOtlItem* find(const CvnOtlData* outline, std::string_view name);

}  // namespace cvn::outline::test
