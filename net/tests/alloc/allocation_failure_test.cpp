// An allocation that throws while the transport starts: nxNetInit answers the
// out-of-memory status and keeps nothing it made (the transport state, its
// message database, the names the settings file gave), so LeakSanitizer finds
// no block of a failed start. This file replaces the program's operator new.
#include <gtest/gtest.h>

#include <string>

#include "cvn/test/failing_new.hpp"
#include "cvnsys_base.h"
#include "transport_fixture.hpp"

using cvn::test::NetSession;
using cvn::test::state_of;

TEST(NetAllocationFailure, AStartThatRunsOutOfMemoryAnswersItAndKeepsNoTransport) {
    NetSession s;
    // Settings read after the transport is made: a failure there must end it.
    s.write_config("NetDelay 250\nAgentPort 2000\nNodeName host1\n");
    const int refusals = cvn::test::refuse_each_allocation(
        "libcvnnet.", [&] { return nxNetInit(&s.sb, CVN_MDB_FILE); },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(rc, refused ? CVNSD_NO_MEMORY : 0);
            EXPECT_EQ(state_of(s.sb) == nullptr, refused) << "a failed start keeps no transport";
        });
    EXPECT_GT(refusals, 0);
    const std::uint32_t delay = s.sb.delay;  // packed field, read by value
    EXPECT_EQ(delay, 250u) << "the clean run read the settings";
}
