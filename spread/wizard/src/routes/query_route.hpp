// The query's way to and from its location: written into a temporary
// query file and stored by the close, read through the file the open
// gives, and the lock an open took given back.
#pragma once

#include "cvn/status.hpp"
#include "query_model.hpp"

namespace cvn::wizard {

// Writes the query into a new temporary query file and closes it against
// the location (null: stored nowhere): stored as the location's object or
// copied over its file only when the whole query was written. 0, or the
// failure of creating, writing or storing.
Status save_query(const QueryModel& model, const QueryLocation* loc);
// Reads the query from the model's location, with the lock when the
// model's lock-on-open is 1 (the location is then copied into the locked
// location). A lock an earlier open took is given back first: the model
// holds one query, and at most the lock of that one. 0, 1 damaged, or the
// failure of opening, reading or closing.
Status open_query(QueryModel& model);
// Gives back the lock an open with the lock option took (the locked
// location names an object), once: the locked location then names
// nothing. Its context stays while the query location uses it, for the
// run to end it; a local context only the locked location used is deleted.
void give_back_open_lock(QueryModel& model);
// The query saved at the model's location (save_query). A save back to
// the locked object (the same place: same context, same names) gave its
// lock back with the put: nothing is left to give back at the end of the
// run. A save under the same names elsewhere (the server's object saved
// into the local store) leaves the lock to be given back.
Status save_at_location(QueryModel& model);
// The finish page's save, once the open/save dialog chose the model's
// location: the query written there (save_query); the saved flag is set
// only when the write succeeded, so that a failed save still asks the
// finish question, stores no script and gives back the open lock.
Status save_chosen_query(QueryModel& model);

}  // namespace cvn::wizard
