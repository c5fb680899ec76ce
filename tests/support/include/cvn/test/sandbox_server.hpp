// A test server for a sandbox: starts the server on loopback and points the
// sandbox's corvane.cfg at its agent port, which every client API instance
// started afterwards reads.
#pragma once

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"

namespace cvn::test {

// Starts `server` and writes its agent port as the only setting of the
// sandbox's corvane.cfg. When the server does not start, the result fails
// with the server's error and the file is left as it was.
::testing::AssertionResult start_server_for(cvn::testserver::Server& server, const Sandbox& sandbox);

}  // namespace cvn::test
