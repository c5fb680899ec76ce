// Runs the cvndrillsvc program as a child process through the test peers'
// one child runner: starts it, reads its port from its first line of output,
// and ends it (by its process id) when stopped or destroyed.
#pragma once

#include <string>

#include "cvn/testserver/child.hpp"

namespace cvn::drillsvc {

// The built cvndrillsvc program.
std::string executable_path();

class ChildService : public testserver::ChildServer {
public:
    ChildService() : ChildServer(executable_path()) {}
};

using testserver::read_port_line;

}  // namespace cvn::drillsvc
