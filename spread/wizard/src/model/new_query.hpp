// A new query from the login's database, as step 1 starts one: every
// dimension placed by its dimension tag, with fresh alias options.
#pragma once

#include "cvn/status.hpp"
#include "cvnapi.h"
#include "query_model.hpp"

namespace cvn::wizard {

// Sets the dirty flag, then reads the database's dimensions
// (CvnGetDimensionInfo): tag 3 goes to the columns, tag 1 to the rows,
// any other to the page; each joins the all-dimensions list with options
// of its own (no aliases, "Default", shared members shown, no selection).
// Restrictions are joined by AND, destination 0, report-script flag 1.
// An empty row area then takes the last page dimension, and an empty
// column area the next. A failing read answers its status and adds
// nothing. The model is expected empty (step 1 resets it when shown).
Status build_new_query(QueryModel& model, CVN_HCTX context);

}  // namespace cvn::wizard
