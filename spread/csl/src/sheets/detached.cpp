// The records a broken connection took out of their instance: kept for the
// operation that may still hold them and freed when the outermost scope of
// the thread that detached them ends, or when the instance ends.
#include <mutex>
#include <thread>
#include <vector>

#include "instance_hooks.hpp"
#include "layer_state.hpp"
#include "sheets.hpp"

namespace cvn::sheet {

namespace {

// A record taken out of its instance, with the thread whose operation
// detached it: only that thread's operation may still hold it. Kept under
// their own lock, since a message may come on any thread that called the
// client API.
struct Detached {
    CslSheetConnection* record;
    std::thread::id thread;
};
std::mutex detached_mutex;
// Lasting: the end of the process still frees the records of its
// instances.
std::vector<Detached>& detached() {
    return lasting<std::vector<Detached>>();
}
thread_local int operation_depth = 0;

// Frees the kept records that `doomed` picks.
template <class Pick>
void free_kept(Pick doomed) {
    std::vector<CslSheetConnection*> freeing;
    {
        std::lock_guard guard(detached_mutex);
        std::vector<Detached>& list = detached();
        for (auto it = list.begin(); it != list.end();) {
            if (doomed(*it)) {
                freeing.push_back(it->record);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (CslSheetConnection* s : freeing) free_sheet_record(s);
}

}  // namespace

void keep_detached(CslSheetConnection& record) {
    record.next = nullptr;
    std::lock_guard guard(detached_mutex);
    detached().push_back(Detached{&record, std::this_thread::get_id()});
}

void free_detached(const CslInstance* inst) {
    free_kept([&](const Detached& d) { return inst == nullptr || d.record->owner == inst; });
}

std::size_t detached_count(const CslInstance* inst) {
    std::lock_guard guard(detached_mutex);
    std::size_t n = 0;
    for (const Detached& d : detached())
        if (inst == nullptr || d.record->owner == inst) ++n;
    return n;
}

OperationScope::OperationScope() {
    ++operation_depth;
}

OperationScope::~OperationScope() {
    // The outermost operation of the thread ends: the records its thread
    // detached are read no more. Other threads' operations keep theirs.
    if (--operation_depth != 0) return;
    const std::thread::id me = std::this_thread::get_id();
    free_kept([&](const Detached& d) { return d.thread == me; });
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
