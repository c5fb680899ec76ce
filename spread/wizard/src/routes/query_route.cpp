// The query's way to and from its location: written into a temporary
// query file and stored by the close; read through the file the open
// gives.
#include "query_route.hpp"

#include "query_file.hpp"
#include "query_location.hpp"

namespace cvn::wizard {

namespace {

// The locked location names nothing any more. Its context stays while the
// query location uses it too (the run ends it then); a local context of
// the locked location alone is deleted, so that every open with the lock
// does not leave one behind.
void forget_lock(QueryModel& model) {
    const CVN_HCTX context = model.locked.context;
    model.locked = QueryLocation{};
    if (context != nullptr && context != model.login && context != model.location.context) {
        (void)CvnDeleteLocalContext(context);
        return;
    }
    model.locked.context = context;
}

}  // namespace

Status save_query(const QueryModel& model, const QueryLocation* loc) {
    QueryFileHandle* h = nullptr;
    if (Status s = create_query_file(model.memory, &h); !s.ok()) return s;
    const Status written = write_query(model, h->file);
    return close_query_file(model.memory, loc, h, written);
}

Status open_query(QueryModel& model) {
    give_back_open_lock(model);
    QueryFileHandle* h = nullptr;
    const bool lock = model.lock_on_open != 0;
    if (Status s = open_query_for_reading(model.memory, model.location, lock, &h); !s.ok()) return s;
    if (lock) model.locked = model.location;
    const Status read = read_query(model, h->file);
    const Status closed = close_query_file(model.memory, &model.location, h);
    return read.ok() ? closed : read;
}

void give_back_open_lock(QueryModel& model) {
    if (is_object_location(model.locked)) unlock_query_object(model.locked);
    forget_lock(model);
}

Status save_at_location(QueryModel& model) {
    const Status s = save_query(model, &model.location);
    if (s.ok() && is_object_location(model.locked) && same_place(model.locked, model.location))
        forget_lock(model);
    return s;
}

Status save_chosen_query(QueryModel& model) {
    const Status s = save_at_location(model);
    if (s.ok()) model.saved = 1;
    return s;
}

}  // namespace cvn::wizard
