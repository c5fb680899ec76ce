// The records a broken connection took out of their instance: kept for the
// operation that may still hold them and freed when its outermost scope
// ends, or when the instance ends.
#include <mutex>

#include "instance_hooks.hpp"
#include "sheets.hpp"

namespace cvn::sheet {

namespace {

// Chained through the records' own next field (they are out of every
// instance's list); guarded by its own lock, since a message may come on
// any thread that called the client API.
std::mutex detached_mutex;
CslSheetConnection* detached_head = nullptr;
thread_local int operation_depth = 0;

}  // namespace

void keep_detached(CslSheetConnection& record) {
    std::lock_guard guard(detached_mutex);
    record.next = detached_head;
    detached_head = &record;
}

void free_detached(const CslInstance* inst) {
    CslSheetConnection* doomed = nullptr;
    {
        std::lock_guard guard(detached_mutex);
        CslSheetConnection* kept = nullptr;
        for (CslSheetConnection* s = detached_head; s != nullptr;) {
            CslSheetConnection* next = s->next;
            if (inst == nullptr || s->owner == inst) {
                s->next = doomed;
                doomed = s;
            } else {
                s->next = kept;
                kept = s;
            }
            s = next;
        }
        detached_head = kept;
    }
    while (CslSheetConnection* s = doomed) {
        doomed = s->next;
        free_sheet_record(s);
    }
}

std::size_t detached_count(const CslInstance* inst) {
    std::lock_guard guard(detached_mutex);
    std::size_t n = 0;
    for (const CslSheetConnection* s = detached_head; s != nullptr; s = s->next)
        if (inst == nullptr || s->owner == inst) ++n;
    return n;
}

OperationScope::OperationScope() {
    ++operation_depth;
}

OperationScope::~OperationScope() {
    if (--operation_depth == 0) free_detached(nullptr);
}

namespace {

// An instance that ends frees its sheet and database records, then the
// records a broken connection left of it.
const bool kHooked = register_instance_hook(InstanceEvent::Freeing, [](CslInstance* inst, std::int32_t) {
    free_sheets(*inst);
    free_detached(inst);
});

}  // namespace

}  // namespace cvn::sheet
