// The query's way to and from its location: written into a temporary
// query file and stored by the close; read through the file the open
// gives.
#include "query_file.hpp"

namespace cvn::wizard {

Status save_query(const QueryModel& model, const QueryLocation* loc) {
    QueryFileHandle* h = nullptr;
    if (Status s = create_query_file(model.memory, &h); !s.ok()) return s;
    const Status written = write_query(model, h->file);
    return close_query_file(model.memory, loc, h, written);
}

Status open_query(QueryModel& model) {
    QueryFileHandle* h = nullptr;
    const bool lock = model.lock_on_open != 0;
    if (Status s = open_query_for_reading(model.memory, model.location, lock, &h); !s.ok()) return s;
    if (lock) model.locked = model.location;
    const Status read = read_query(model, h->file);
    const Status closed = close_query_file(model.memory, &model.location, h);
    return read.ok() ? closed : read;
}

}  // namespace cvn::wizard
