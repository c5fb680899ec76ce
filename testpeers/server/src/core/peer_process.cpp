// The stop signals of a test peer's program and the wait for them.
#include "cvn/testserver/peer_process.hpp"

#include <sys/prctl.h>

#include <ctime>

namespace cvn::testserver {

sigset_t hold_stop_signals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    return stop_signals;
}

void wait_for_stop(const sigset_t& stop_signals, const std::function<bool()>& ended) {
    const timespec tick{0, 200 * 1000 * 1000};
    while (!ended()) {
        if (sigtimedwait(&stop_signals, nullptr, &tick) >= 0) break;
    }
}

}  // namespace cvn::testserver
