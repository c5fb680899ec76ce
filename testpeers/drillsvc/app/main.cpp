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
#include <signal.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cvn/drillsvc/service.hpp"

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

    // The stop signals are taken with sigwait below; threads started later
    // inherit the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A test that dies must not leave its service behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);

    cvn::drillsvc::Service service(options);
    std::string error;
    if (!service.start(error)) {
        std::fprintf(stderr, "cvndrillsvc: %s\n", error.c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(service.port()));
    std::fflush(stdout);

    int signal = 0;
    while (sigwait(&stop_signals, &signal) != 0) {
    }
    service.stop();
    return 0;
}
