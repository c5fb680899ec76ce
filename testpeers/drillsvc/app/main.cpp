// cvndrillsvc: the drill-through test service as a program. Serves the
// built-in sample catalogue on 127.0.0.1, prints its port on its first line
// of output, then serves until SIGTERM or SIGINT, or until its parent
// process ends.
//
//   cvndrillsvc [--port N]
//
// The sample user's password comes from the environment variable
// CVNDS_DRILL_PASSWORD, else the documented default; none is taken on the
// command line, where other users could read it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cvn/drillsvc/service.hpp"
#include "cvn/testserver/peer_process.hpp"

int main(int argc, char** argv) {
    cvn::drillsvc::ServiceOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            const unsigned long v = std::strtoul(argv[i + 1], &end, 10);
            if (*argv[i + 1] == '\0' || *end != '\0' || errno != 0 || v > 65535) {
                std::fprintf(stderr, "cvndrillsvc: bad port '%s'\n", argv[i + 1]);
                return 2;
            }
            options.port = static_cast<std::uint16_t>(v);
            ++i;
        } else {
            std::fprintf(stderr, "usage: cvndrillsvc [--port N]\n");
            return 2;
        }
    }

    // The signals are held before the service starts its threads.
    const sigset_t stop_signals = cvn::testserver::hold_stop_signals();
    cvn::drillsvc::Service service(options);
    return cvn::testserver::serve_until_stopped(
        "cvndrillsvc", stop_signals, service, [](const auto& s) { return s.port(); },
        [](const auto&) { return false; });
}
