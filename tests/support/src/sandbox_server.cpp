// A test server for a sandbox.
#include "cvn/test/sandbox_server.hpp"

#include <string>

namespace cvn::test {

::testing::AssertionResult start_server_for(cvn::testserver::Server& server, const Sandbox& sandbox) {
    std::string error;
    if (!server.start(error)) return ::testing::AssertionFailure() << "test server not started: " << error;
    // The port is asked for only after start() has succeeded; the file gets one line such as
    // "AgentPort 5000", replacing any earlier content.
    sandbox.dir().write("pevra/bin/corvane.cfg", "AgentPort " + std::to_string(server.agent_port()) + "\n");
    return ::testing::AssertionSuccess();
}

}  // namespace cvn::test
