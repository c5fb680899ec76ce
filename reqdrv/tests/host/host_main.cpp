// The test host as a program: --driver <absolute path> names the driver
// (without it the host does not start); --mdb <file> the message database.
// Prints "port N" once it listens, "refused: ..." when it cannot start.
#include <cstdio>
#include <cstring>
#include <string>

#include "request_host.hpp"

int main(int argc, char** argv) {
    cvn::reqdrv::HostOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--driver") == 0) options.driver = argv[i + 1];
        if (std::strcmp(argv[i], "--mdb") == 0) options.message_db = argv[i + 1];
    }
    options.on_port = [](std::uint16_t port) {
        std::printf("port %u\n", static_cast<unsigned>(port));
        std::fflush(stdout);
    };
    const cvn::reqdrv::HostResult r = cvn::reqdrv::run_host(options);
    if (!r.started) {
        std::printf("refused: %s\n", r.error.c_str());
        return 2;
    }
    return 0;
}
