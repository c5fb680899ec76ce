// cvntestserver: the test server as a program. Prints the agent port on its
// first line of output, then serves until SIGTERM or SIGINT, until a client
// with the right shuts it down, or until its parent process ends.
//
//   cvntestserver [--port N] [--data FILE | --data -] [--first-login-key N] [--big-endian]
//                 [--table-echo]
//
// User passwords come from the data file's password settings (environment
// variables named there, else the documented defaults); none is taken on
// the command line, where other users could read it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cvn/testserver/peer_process.hpp"
#include "cvn/testserver/server.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: cvntestserver [--port N] [--data FILE | --data -] [--first-login-key N] "
                 "[--big-endian] [--table-echo]\n");
    return 2;
}

bool number(const char* s, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoul(s, &end, 0);
    return *s != '\0' && *end == '\0' && errno == 0 && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
    cvn::testserver::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        unsigned long v = 0;
        if (a == "--port" && has_value && number(argv[i + 1], 65535, v)) {
            options.agent_port = static_cast<std::uint16_t>(v);
            ++i;
        } else if (a == "--data" && has_value) {
            options.data_file = argv[++i];
        } else if (a == "--first-login-key" && has_value && number(argv[i + 1], 0xFFFFFFFFul, v)) {
            options.first_login_key = static_cast<std::uint32_t>(v);
            ++i;
        } else if (a == "--big-endian") {
            options.big_endian_replies = true;
        } else if (a == "--table-echo") {
            options.table_echo = true;
        } else {
            return usage();
        }
    }

    // The signals are held before the server starts its threads.
    const sigset_t stop_signals = cvn::testserver::hold_stop_signals();
    cvn::testserver::Server server(options);
    // Serves until a stop signal, or until a client's shutdown request has
    // ended the server.
    return cvn::testserver::serve_until_stopped(
        "cvntestserver", stop_signals, server, [](const auto& s) { return s.agent_port(); },
        [](const auto& s) { return s.shut_down(); });
}
