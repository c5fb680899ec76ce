// The one waitable object behind the layer's semaphores, locks and events: a
// count with a maximum under a mutex and condition variable. A semaphore
// counts up to its maximum; a lock or event is the same object with maximum
// 1 where signalling an already signalled object is no error. Named objects
// keep their state in a named segment with process-shared, robust pthread
// objects, so a holder that dies inside a call does not block the others.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

#include "handle_table.hpp"
#include "named_segment.hpp"

namespace cvn::sys {

enum class WaitKind : std::uint32_t { Semaphore = 1, Event = 2 };

struct WaitState {
    pthread_mutex_t mu;
    pthread_cond_t cv;
    std::uint32_t kind;
    std::int32_t count;
    std::int32_t maximum;
};

enum class WaitResult { Signalled, TimedOut, Failed };

class Waitable final : public HandleObject {
public:
    Waitable() : HandleObject(HandleKind::Waitable) {}
    ~Waitable() override;

    // Makes an unnamed object, or creates / reaches a named one (create) or
    // opens an existing named one. Gives 0 or an errno (EINVAL for a name
    // held by an object of another kind).
    static int make(const char* name, bool create, WaitKind kind, std::int32_t initial, std::int32_t maximum,
                    std::shared_ptr<Waitable>& out);

    WaitKind kind() const noexcept { return static_cast<WaitKind>(state_->kind); }

    // Waits for one unit; timeout_ms 0xFFFFFFFF waits without limit. On
    // Failed, err holds the errno.
    WaitResult wait(std::uint32_t timeout_ms, int& err);
    // Adds units; EOVERFLOW (nothing added) past the maximum, EINVAL for a
    // count below 1. With saturate (events, locks) the count stops at the
    // maximum instead. Gives 0 or an errno.
    int release(std::int32_t count, bool saturate, std::int32_t* previous);
    // Drops the count to 0 (an event made non-signalled).
    int reset();

private:
    int lock();
    std::unique_ptr<WaitState> local_;      // unnamed object
    std::unique_ptr<NamedSegment> shared_;  // named object
    WaitState* state_ = nullptr;
};

}  // namespace cvn::sys
