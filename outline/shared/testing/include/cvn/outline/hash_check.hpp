// The hash invariant: the entries of an outline's name hash are exactly
// those its tree calls for (every item but the root: its name at index 0,
// its alias of table k and its combinations' aliases at k + 1, each the
// item's own text), each in its own bucket, in ignore-case order, within
// the bucket's capacity. Outline tests run it after every change.
#pragma once

#include <string>

#include "cvnoutshr.h"

namespace cvn::outline::test {

// "" when the hash is as the tree calls for, else one line per fault.
// It also runs check_tails, since every test that changes a tree runs it.
std::string check_hash(const CvnOtlData* outline);

// "" when every item's tail link (the root's included) is its last child
// found by walking the siblings, else one line per fault.
std::string check_tails(const CvnOtlData* outline);

}  // namespace cvn::outline::test
