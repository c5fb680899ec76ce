// The life of a test peer run as a program, after its options are read:
// the stop signals held, the port announced on the first line of output,
// and serving until a stop signal, the parent's end or the peer's own end.
// The test server's and the drill-through service's programs share it.
#pragma once

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace cvn::testserver {

// Holds SIGTERM, SIGINT and SIGHUP for wait_for_stop (threads started from
// here on inherit the mask) and asks for SIGTERM when the parent process
// ends, so that a test that dies leaves no peer behind. The held set.
sigset_t hold_stop_signals();

// Waits until one of the held signals comes or, looked at five times a
// second, `ended` answers true.
void wait_for_stop(const sigset_t& stop_signals, const std::function<bool()>& ended);

// Starts the peer (1, with "program: reason" on the error output, when it
// cannot), prints port(peer) as the first line of output, serves until
// wait_for_stop returns and stops the peer: 0.
template <class Peer, class Port, class Ended>
int serve_until_stopped(const char* program, const sigset_t& stop_signals, Peer& peer, Port port,
                        Ended ended) {
    std::string error;
    if (!peer.start(error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(port(peer)));
    std::fflush(stdout);
    wait_for_stop(stop_signals, [&] { return ended(peer); });
    peer.stop();
    return 0;
}

}  // namespace cvn::testserver
