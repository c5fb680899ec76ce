// Named shared memory: CvnSdSharedMemAlloc creates or opens a segment and
// maps all of it; CvnSdSharedMemFree unmaps and closes. The segment goes
// when its last holder closes it, so the next create starts zero-filled.
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "cvn/sys_paths.hpp"
#include "cvnsys_sync.h"
#include "guard.hpp"
#include "handle_table.hpp"
#include "named_segment.hpp"

using namespace cvn::sys;

namespace {

// Converted flag values: 2 write (read included) / read-only pages,
// 4 read / read-write pages, 0x08000000 commit, 0x04000000 reserve.
constexpr std::uint32_t kWrite = 2;
constexpr std::uint32_t kRead = 4;

// One rule converts both the access word and the protection word.
std::uint32_t convert_flags(std::uint32_t w) {
    std::uint32_t v = (w & 0x6u) ? 2u : (w & 0x1u) ? 4u : 0u;
    if (w & 0x40000000u) {
        v |= 4;
    } else if (w & 0x80000000u) {
        v |= 2;
    }
    if (w & 0x20000000u) {
        v |= 0x08000000u;
    } else if (w & 0x10000000u) {
        v |= 0x04000000u;
    }
    return v;
}

// The segments this process could not make, in the order first asked for.
struct NotMade {
    std::mutex lock;
    std::vector<SegmentNotMade> list;
};

NotMade& not_made() {
    static NotMade* n = new NotMade;  // used from unload routines: never destroyed
    return *n;
}

// Notes that the segment could not be made (error) or was (0). False when
// there was no memory to note it by: the segment then goes unnamed.
bool note_segment(const char* name, int error) noexcept {
    try {
        NotMade& n = not_made();
        std::lock_guard<std::mutex> hold(n.lock);
        auto it = std::find_if(n.list.begin(), n.list.end(),
                               [&](const SegmentNotMade& s) { return s.name == name; });
        if (error == 0) {
            if (it != n.list.end()) n.list.erase(it);
        } else if (it != n.list.end()) {
            it->error = error;
        } else {
            n.list.push_back({name, error});
        }
        return true;
    } catch (...) {
        return false;
    }
}

class SharedMemory final : public HandleObject {
public:
    SharedMemory() : HandleObject(HandleKind::SharedMemory) {}
    std::unique_ptr<NamedSegment> segment;
};

}  // namespace

CVNSYS_API int32_t CvnSdSharedMemAlloc(CvnSdStatus* st, const char* name, uint32_t size, uint32_t access,
                                       uint32_t protection, CvnSdHandle* out_segment, void** out_address) {
    if (name == nullptr || out_segment == nullptr || out_address == nullptr)
        return set_status(st, CVNSD_BAD_ARG);
    *out_segment = 0;
    return guarded(st, CVNSD_SHM_CREATE, [&] {
        const std::uint32_t acc = convert_flags(access);
        const std::uint32_t prot = convert_flags(protection);
        const bool writable = (acc & kWrite) != 0;
        if (!writable && (acc & kRead) == 0) return set_status(st, CVNSD_SHM_CREATE, EACCES);
        const bool create = (access & CVNSD_SHM_BIT_CREATE) != 0;
        // Pages made read-only cannot be mapped for writing.
        if (create && writable && (prot & kRead) == 0) return set_status(st, CVNSD_SHM_CREATE, EACCES);

        NamedSegment::Request req;
        if (int err = named_object_path(name, req.path); err != 0) {
            if (create) (void)note_segment(name, err);
            return set_status(st, CVNSD_SHM_CREATE, static_cast<std::uint32_t>(err));
        }
        req.kind = SegmentKind::Memory;
        req.payload_size = size;
        req.create = create;
        req.exclusive = create && (access & CVNSD_SHM_BIT_EXCLUSIVE) != 0;
        req.writable = writable;
        auto shm = std::make_shared<SharedMemory>();
        if (int err = NamedSegment::open(req, shm->segment); err != 0) {
            // An exclusive create of a segment that is there fails as asked:
            // the segment is not missing.
            if (create && !(req.exclusive && err == EEXIST)) (void)note_segment(name, err);
            return set_status(st, CVNSD_SHM_CREATE, static_cast<std::uint32_t>(err));
        }
        (void)note_segment(name, 0);
        void* address = shm->segment->payload();
        *out_segment = add_handle(std::move(shm));
        *out_address = address;
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdSharedMemFree(CvnSdStatus* st, CvnSdHandle segment, void* address) {
    auto shm = find_as<SharedMemory>(segment, HandleKind::SharedMemory);
    if (!shm) return set_status(st, CVNSD_SHM_RELEASE, EBADF);
    if (address != nullptr && address != shm->segment->payload())
        return set_status(st, CVNSD_SHM_RELEASE, EINVAL);
    shm = remove_as<SharedMemory>(segment, HandleKind::SharedMemory);
    if (!shm) return set_status(st, CVNSD_SHM_RELEASE, EBADF);  // closed meanwhile by another thread
    if (address == nullptr) {
        // Only the handle closes: a view still in use stays mapped (and keeps
        // the segment alive) until the process ends.
        (void)shm->segment.release();
        return set_status(st, CVNSD_OK);
    }
    if (int err = shm->segment->close(); err != 0)
        return set_status(st, CVNSD_SHM_RELEASE, static_cast<std::uint32_t>(err));
    return set_status(st, CVNSD_OK);
}

namespace cvn::sys {

std::vector<SegmentNotMade> segments_not_made() {
    NotMade& n = not_made();
    std::lock_guard<std::mutex> hold(n.lock);
    return n.list;
}

}  // namespace cvn::sys
