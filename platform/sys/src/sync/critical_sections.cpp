// Critical sections: a recursive in-process lock kept in the caller's
// storage (CvnSdCritSec), set up, taken, left and torn down.
#include <pthread.h>

#include <new>

#include "cvnsys_sync.h"
#include "status_pair.hpp"

using namespace cvn::sys;

// Builds a pthread mutex inside the caller's own CvnSdCritSec, so no allocation or handle is
// involved. Init must come first and Delete last, with balanced Enter and Exit calls between them.
// These checks stop the build on a platform whose mutex would not fit the storage.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CvnSdCritSec), "critical-section storage holds a mutex");
static_assert(alignof(pthread_mutex_t) <= alignof(CvnSdCritSec),
              "critical-section storage is aligned for a mutex");

namespace {
// Valid only between Init and Delete, while a mutex lives in these bytes. The structure must not
// be copied or moved in that time.
pthread_mutex_t* mutex_of(CvnSdCritSec* cs) {
    return reinterpret_cast<pthread_mutex_t*>(cs->opaque);
}
}  // namespace

CVNSYS_API int32_t CvnSdCritSecInit(CvnSdStatus* st, CvnSdCritSec* cs) {
    if (cs == nullptr) return set_status(st, CVNSD_BAD_ARG);
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // Lets the owning thread enter again without blocking itself; each Enter then needs its own
    // Exit before another thread gets in.
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (cs->opaque) pthread_mutex_t, &a);
    pthread_mutexattr_destroy(&a);
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdCritSecDelete(CvnSdStatus* st, CvnSdCritSec* cs) {
    if (cs == nullptr) return set_status(st, CVNSD_BAD_ARG);
    pthread_mutex_destroy(mutex_of(cs));
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdCritSecEnter(CvnSdStatus* st, CvnSdCritSec* cs) {
    if (cs == nullptr) return set_status(st, CVNSD_BAD_ARG);
    pthread_mutex_lock(mutex_of(cs));
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdCritSecExit(CvnSdStatus* st, CvnSdCritSec* cs) {
    if (cs == nullptr) return set_status(st, CVNSD_BAD_ARG);
    pthread_mutex_unlock(mutex_of(cs));
    return set_status(st, CVNSD_OK);
}
