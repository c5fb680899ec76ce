// The spreadsheet add-ins' start in the settings folders users really have
// (cvn/test/settings_shapes.hpp), shared by the Excel and 1-2-3 add-ins'
// tests: a probe program loads the add-in in the host stand-in, connects
// through the menu and retrieves, in a child of its own for each shape,
// against a test server on loopback.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cvn/test/settings_shapes.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"

namespace cvn::excel {

// Runs the probe in each shape; each must start the add-in, connect and
// retrieve (exit 0), and every box the user saw while it started must name
// the settings folder in the way.
inline void expect_start_in_every_shape(const std::string& probe) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "the shapes need the tests to run as root";
    const std::string password = "Pw-shapes-e2e-7";
    for (const cvn::test::SettingsShape shape : cvn::test::kSettingsShapes) {
        cvn::test::TempDir dir;
        const cvn::test::ShapeSetup s = cvn::test::make_shape(shape, dir);
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.ok);
        cvn::testserver::ServerOptions opts;
        opts.passwords.passwords = {{"admin", password}};
        cvn::testserver::Server server(opts);
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        // The client's installation folder, readable by the second user.
        dir.write("pevra/bin/corvane.cfg", "AgentPort " + std::to_string(server.agent_port()) + "\n");
        ASSERT_EQ(::chmod(dir.file("pevra").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.file("pevra/bin").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.file("pevra/bin/corvane.cfg").c_str(), 0644), 0);
        cvn::test::ScopedEnv pevra("PEVRAPATH", dir.file("pevra"));
        cvn::test::ScopedEnv secret("CVN_PASSWORD", password);
        // The host unloads the add-in and the layer before the probe ends
        // (the leak check must not walk their thread-local blocks then).
        cvn::test::ScopedEnv leaks("LSAN_OPTIONS", std::string("use_tls=0"));
        const std::string output = dir.file("probe.out");
        const int rc = cvn::test::run_in_shape(s, {probe}, output);
        // A machine that gives the child no file system of its own has no
        // full home to show.
        if (rc == cvn::test::kNoSmallDisk && shape == cvn::test::SettingsShape::FullHome) continue;
        const std::string said = dir.read("probe.out");
        EXPECT_EQ(rc, 0) << said;
        for (std::size_t at = said.find("start box: "); at != std::string::npos;
             at = said.find("start box: ", at + 1)) {
            const std::string line = said.substr(at, said.find('\n', at) - at);
            EXPECT_NE(line.find(s.settings_folder), std::string::npos) << line;
        }
    }
}

}  // namespace cvn::excel
