// Sessions, the name table and the transport's lifetime: node making and
// freeing, nxNetSetName's replace-and-create rules (a failed replacement
// keeps the old entry), nxNetCreateName's ports, the server side's listen
// and accept, and nxNetTerm freeing every block it made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "socket_driver.hpp"
#include "transport_fixture.hpp"

using cvn::test::LoopbackListener;
using cvn::test::NetSession;
using cvn::test::node_of;
using cvn::test::state_of;

namespace {

// Exercises the nxNet calls over real loopback sockets and checks both the return codes and the
// state left behind. A session test builds a NetSession, sets fields of its block, calls init
// where the case needs it, and then reads the transport state's linked lists, directly or through
// the helpers that flatten them. Those helpers follow the state pointer without a check, so they
// may run only between a successful init and nxNetTerm. The counting allocator serves the lifetime
// test, whose balance must return to zero.
struct Entry {
    std::string service;
    std::string host;  // "*" for any
    std::uint16_t port;
    bool operator==(const Entry&) const = default;
};

// Copies the name list front to back, so comparisons against it check the order of entries as well
// as their content. A null host is shown as "*".
std::vector<Entry> table(const CvnSessionBlock& sb) {
    std::vector<Entry> out;
    for (const cvn::net::NameEntry* e = state_of(sb)->names; e != nullptr; e = e->next)
        out.push_back({e->service, e->host != nullptr ? e->host : "*", e->port});
    return out;
}

std::size_t list_length(const CvnSessionBlock& sb) {
    std::size_t n = 0;
    for (const CvnNetSession* node = state_of(sb)->sessions; node != nullptr; node = node->next) ++n;
    return n;
}

// Caller-style allocator that counts live blocks.
std::atomic<long> g_live{0};
// Counts only after malloc has succeeded, so a refused request leaves the balance unchanged.
std::int32_t count_alloc(std::uint32_t size, void** block) {
    *block = std::malloc(size);
    if (*block == nullptr) return CVNSD_NO_MEMORY;
    ++g_live;
    return 0;
}
// Growing a block leaves the count alone; only a null *block, which realloc treats as a first
// allocation, adds one. On failure the old block is still valid and still counted, so *block must
// not be overwritten.
std::int32_t count_realloc(std::uint32_t size, void** block) {
    void* grown = std::realloc(*block, size);
    if (grown == nullptr) return CVNSD_NO_MEMORY;
    if (*block == nullptr) ++g_live;
    *block = grown;
    return 0;
}
// Freeing null is allowed and must not lower the count, or the balance could reach zero with a
// block still live.
std::int32_t count_free(void* block) {
    if (block != nullptr) --g_live;
    std::free(block);
    return 0;
}

}  // namespace

TEST(TransportInfo, DriverAndKind) {
    std::uint16_t driver = 0;
    EXPECT_EQ(nxNetGetDriver(&driver), 0);
    EXPECT_EQ(driver, 1);
    CvnNetInfo info{};
    EXPECT_EQ(nxNetGetInfo(&info), 0);
    EXPECT_EQ(info.kind, 2u);
    EXPECT_STREQ(info.name, "Windows Sockets");
    // A null record is accepted and answered with 0, not with an error.
    EXPECT_EQ(nxNetGetInfo(nullptr), 0);
}

TEST(TransportSession, NewSessionMakesTheNodeOnceAndFreeSessionUnlinksIt) {
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    ASSERT_EQ(nxNetNewSession(&s.sb), 0);
    CvnNetSession* node = node_of(s.sb);
    ASSERT_NE(node, nullptr);
    // A block that already has a node keeps it: same pointer, and still one node in the list.
    EXPECT_EQ(nxNetNewSession(&s.sb), 0);
    EXPECT_EQ(node_of(s.sb), node);
    EXPECT_EQ(list_length(s.sb), 1u);

    CvnSessionBlock other{};
    // The copy shares the transport state but gets a node of its own, which is why the list seen
    // through s.sb grows to two.
    cvn::net::copy_session_block(s.sb, other);
    ASSERT_EQ(nxNetNewSession(&other), 0);
    EXPECT_EQ(state_of(s.sb)->sessions, node_of(other)) << "newest first";
    EXPECT_EQ(list_length(s.sb), 2u);

    EXPECT_EQ(nxNetFreeSession(&s.sb), 0);
    EXPECT_EQ(node_of(s.sb), nullptr);
    EXPECT_EQ(list_length(s.sb), 1u);
    // Freeing a session whose node is already gone answers 0 and leaves the other block's node
    // linked.
    EXPECT_EQ(nxNetFreeSession(&s.sb), 0);
    EXPECT_EQ(nxNetFreeSession(&other), 0);
    EXPECT_EQ(state_of(s.sb)->sessions, nullptr);
}

TEST(TransportSession, ConnectWithoutNewSessionMakesACompleteNode) {
    LoopbackListener peer([](int) {});
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    // Must come before nxNetSetName, which stores the agent port in the entry; the connect below
    // then reaches this peer.
    s.sb.agent_port = peer.port();
    ASSERT_EQ(nxNetSetName(&s.sb, nullptr, "CORVANE0", nullptr, 0), 0);
    ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);

    const CvnNetSession* node = node_of(s.sb);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->owner, &s.sb);
    EXPECT_STREQ(node->host, "127.0.0.1");
    EXPECT_STREQ(node->service, "CORVANE0");
    EXPECT_EQ(node->packet_size, 2048);
    EXPECT_NE(node->send_buffer, nullptr);
    // Both cursors start at the beginning of their buffers, so nothing is pending in either
    // direction on a fresh node.
    EXPECT_EQ(node->write_cursor, node->send_buffer);
    EXPECT_NE(node->receive_buffer, nullptr);
    EXPECT_EQ(node->read_cursor, node->receive_buffer);
    EXPECT_EQ(node->items_expected, 0);
    EXPECT_NE(cvn::net::node_socket(*node), -1);
    EXPECT_EQ(state_of(s.sb)->sessions, node);
    // A service name is cut to the width of the node's field; a host name
    // too long is refused before the node changes (cut, it could resolve to
    // another machine).
    s.fake_resolver({});
    // The resolver table is empty, so this 30-character host passes the length check and fails in
    // resolution. The node has by then taken the new host and the service cut from 11 characters
    // to 8.
    EXPECT_EQ(nxNetConnect(&s.sb, std::string(30, 'h').c_str(), "CORVANE0123"), CVNNET_SOCK_RESOLVE);
    EXPECT_EQ(std::string(node->host), std::string(30, 'h'));
    EXPECT_STREQ(node->service, "CORVANE0");
    EXPECT_EQ(nxNetConnect(&s.sb, std::string(31, 'h').c_str(), "CORVANE0"), CVNNET_SOCK_RESOLVE);
    EXPECT_EQ(std::string(node->host), std::string(30, 'h'));
    // Both refusals carry the same code; the recorded calls tell them apart. Only the 30-character
    // name reached the resolver, so the 31-character one was turned away earlier.
    EXPECT_EQ(s.resolved, std::vector<std::string>{std::string(30, 'h')});
}

TEST(NameTable, SetNameReplacesOrAdds) {
    struct Step {
        const char* host;
        const char* service;
        std::uint16_t port;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Entry> want;
    };
    // Entries are matched by service and host together. In the last case One is stored, then Two,
    // and the second One removes the first and is appended, leaving Two before One.
    const Case kCases[] = {
        {"same service and host: one entry, second port",
         {{"srv", "Sample", 33000}, {"srv", "Sample", 33005}},
         {{"Sample", "srv", 33005}}},
        {"same service, other host: two entries",
         {{"srv", "Sample", 33000}, {"other", "Sample", 33005}},
         {{"Sample", "srv", 33000}, {"Sample", "other", 33005}}},
        {"agent name always takes the agent port", {{nullptr, "CORVANE0", 999}}, {{"CORVANE0", "*", 4000}}},
        {"names compare exactly",
         {{"srv", "Sample", 1}, {"srv", "SAMPLE", 2}},
         {{"Sample", "srv", 1}, {"SAMPLE", "srv", 2}}},
        {"a replacement goes to the end",
         {{"a", "One", 1}, {"a", "Two", 2}, {"a", "One", 3}},
         {{"Two", "a", 2}, {"One", "a", 3}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NetSession s;
        ASSERT_EQ(s.init(), 0);
        // Differs from both the default agent port and the 999 passed in the agent case, so a
        // stored 4000 can only have come from this field.
        s.sb.agent_port = 4000;
        for (const Step& step : c.steps)
            EXPECT_EQ(nxNetSetName(&s.sb, step.host, step.service, &step.port, 0), 0);
        EXPECT_EQ(table(s.sb), c.want);
    }
}

// With no port set by the test, the agent entry shows the default 1423. Any other service needs a
// port pointer, and the two refused calls must leave the table at one entry.
TEST(NameTable, AgentNameWithoutPortPointerStoresTheAgentPort) {
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    EXPECT_EQ(nxNetSetName(&s.sb, nullptr, "CORVANE0", nullptr, 0), 0);
    EXPECT_EQ(table(s.sb), (std::vector<Entry>{{"CORVANE0", "*", 1423}}));
    EXPECT_EQ(nxNetSetName(&s.sb, nullptr, "Sample", nullptr, 0), CVNSD_BAD_ARG);
    EXPECT_EQ(nxNetSetName(&s.sb, nullptr, nullptr, nullptr, 0), CVNSD_BAD_ARG);
    EXPECT_EQ(table(s.sb).size(), 1u);
}

TEST(NameTable, FailedReplacementKeepsTheOldEntryAndItsSocket) {
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    // With this flag set nxNetSetName also opens a socket for the entry, which gives the test
    // something to lose in a failed replacement.
    s.sb.side_flag = 1;
    s.sb.retry_count = 3;
    // A port held by a listener of its own cannot be bound again.
    std::uint16_t taken = 0;
    const int holder = cvn::test::bound_loopback_socket(taken);
    ASSERT_GE(holder, 0);
    // Listening matters: on Linux, address reuse can let a second socket bind a port that is
    // merely bound, but not one with a listener.
    ASSERT_EQ(::listen(holder, 1), 0);
    const std::uint16_t free_port = cvn::test::refused_port();

    ASSERT_EQ(nxNetSetName(&s.sb, nullptr, "Sample", &free_port, 0), 0);
    const std::int32_t old_socket = state_of(s.sb)->names->socket;
    ASSERT_NE(old_socket, -1);

    EXPECT_EQ(nxNetSetName(&s.sb, nullptr, "Sample", &taken, 0), CVNNET_SOCK_NO_PORT);
    // The fixture records the pauses between tries, so three retries cost no real time.
    EXPECT_EQ(s.sleeps.size(), 3u) << "bind tried retry-count times";
    EXPECT_EQ(table(s.sb), (std::vector<Entry>{{"Sample", "*", free_port}}));
    EXPECT_EQ(state_of(s.sb)->names->socket, old_socket);
    // Three failed tries produce one message, and it names the port that was refused, not the one
    // the entry keeps.
    ASSERT_EQ(s.capture.size(), 1u);
    EXPECT_NE(s.capture.messages()[0].text.find("port " + std::to_string(taken)), std::string::npos);

    // The same port again keeps the listening socket rather than binding twice.
    EXPECT_EQ(nxNetSetName(&s.sb, nullptr, "Sample", &free_port, 0), 0);
    EXPECT_EQ(state_of(s.sb)->names->socket, old_socket);
    ::close(holder);
}

TEST(NameTable, CreateNameHandsOutAgentPortThenServerPortsSkippingBusyOnes) {
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    // A run of ports below the system's ephemeral range, so that no client
    // connection of a test running beside this one takes one of them: begin is
    // free, begin + 5 is held by another socket and must be skipped.
    const auto bindable = [](std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = cvn::test::loopback_address();
        sa.sin_port = htons(port);
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        return ok;
    };
    std::uint16_t begin = 0;
    // The start depends on the process id so that parallel runs tend to probe different ranges: id
    // 1234 gives 1234 % 97 = 70, hence 27000. Starts lie between 20000 and 29600, and the search
    // gives up at 32000.
    for (unsigned base = 20000 + static_cast<unsigned>(::getpid()) % 97 * 100; begin == 0 && base < 32000;
         base += 101) {
        const auto b = static_cast<std::uint16_t>(base);
        bool free_run = true;
        // Probes begin, begin + 5, begin + 10 and begin + 15, the four server ports the test
        // relies on.
        for (int step = 0; step <= 15; step += 5)
            free_run = free_run && bindable(static_cast<std::uint16_t>(b + step));
        if (free_run) begin = b;
    }
    ASSERT_NE(begin, 0) << "no free run of ports below 32000";
    s.sb.agent_port = cvn::test::refused_port();
    s.sb.server_port_begin = begin;
    s.sb.server_port_end = static_cast<std::uint16_t>(begin + 100);
    s.sb.port_step = 5;

    // Returns the port handed out, or 0 when none was. The port arrives in a block from the
    // session's allocator, so its value is read before the block is freed.
    const auto create = [&](const char* service, std::int32_t want_rc) {
        std::uint16_t* port = nullptr;
        std::uint16_t length = 0;
        EXPECT_EQ(nxNetCreateName(&s.sb, service, &port, &length), want_rc);
        if (port == nullptr) return std::uint16_t{0};
        EXPECT_EQ(length, 2);
        const std::uint16_t value = *port;
        EXPECT_EQ(cvn::net::session_free(s.sb, port).code(), 0);
        return value;
    };
    EXPECT_EQ(create("Agent", 0), s.sb.agent_port);
    EXPECT_EQ(create("Sample", 0), begin);
    EXPECT_EQ(create("Sample", 0), begin) << "a name present answers its port";

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = cvn::test::loopback_address();
    sa.sin_port = htons(static_cast<std::uint16_t>(begin + 5));
    // The test's own listeners take their ports as the library's do (address
    // reuse), so a port left in TIME-WAIT by earlier loopback tests still binds;
    // a listening socket keeps the port busy either way.
    const int on = 1;
    const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::setsockopt(busy, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    // Sample owns begin and the socket above holds begin + 5, so the next step of 5 that can be
    // had is begin + 10.
    EXPECT_EQ(create("Demo", 0), begin + 10);
    ::close(busy);

    // No port left below the last server port.
    s.sb.server_port_end = static_cast<std::uint16_t>(begin + 10);
    // The step after Demo's port is begin + 15, held here and past the new end. begin + 5 is free
    // again by now, yet the name is still refused: the search does not go back to it.
    const int last = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::setsockopt(last, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    sa.sin_port = htons(static_cast<std::uint16_t>(begin + 15));
    ASSERT_EQ(::bind(last, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(last, 1), 0);
    EXPECT_EQ(create("Full", CVNNET_SOCK_NO_PORT), 0);
    ::close(last);
    // The three are Agent, Sample and Demo; asking for Sample twice added no second entry.
    EXPECT_EQ(table(s.sb).size(), 3u) << "a failed name leaves no entry";
}

TEST(ServerSide, ListenAcceptsAClientOfTheService) {
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    s.sb.side_flag = 1;
    const std::uint16_t port = cvn::test::refused_port();
    ASSERT_EQ(nxNetSetName(&s.sb, nullptr, "Sample", &port, 0), 0);

    // The name's socket already listens when this thread starts, so a connection made before
    // nxNetListen runs waits in the backlog and is not refused.
    std::thread client([port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = cvn::test::loopback_address();
        sa.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
            cvn::test::write_all(fd, {'h', 'i'});
        ::close(fd);
    });
    EXPECT_EQ(nxNetListen(&s.sb, "Sample"), 0);
    // The client has closed its end by now, but the two bytes it sent stay readable in the
    // accepted socket.
    client.join();
    ASSERT_NE(node_of(s.sb), nullptr);
    EXPECT_EQ(node_of(s.sb)->send_buffer, nullptr) << "a listening node gets its send buffer later";
    EXPECT_STREQ(node_of(s.sb)->service, "Sample");
    std::uint8_t got[2] = {};
    EXPECT_EQ(cvn::net::receive_bytes(s.sb, *node_of(s.sb), got).code(), 0);
    EXPECT_EQ(got[1], 'i');
    // Stopping closes the socket but keeps the node, which is still read on the next line.
    EXPECT_EQ(nxNetStopListen(&s.sb), 0);
    EXPECT_EQ(cvn::net::node_socket(*node_of(s.sb)), -1);

    EXPECT_EQ(nxNetListen(&s.sb, "Missing"), CVNNET_SOCK_NO_SERVICE);
}

TEST(TransportLifetime, TermFreesNodesEntriesAndState) {
    LoopbackListener peer([](int) {});
    g_live = 0;
    {
        NetSession s;
        // Set before init, because blocks that init makes through the fixture's built-in allocator
        // would escape the count.
        s.sb.alloc_style = s.sb.realloc_style = s.sb.free_style = CVN_ALLOC_CALLER;
        s.sb.alloc_fn.caller = &count_alloc;
        s.sb.realloc_fn.caller = &count_realloc;
        s.sb.free_fn.caller = &count_free;
        ASSERT_EQ(s.init(), 0);
        s.sb.agent_port = peer.port();
        ASSERT_EQ(nxNetSetName(&s.sb, nullptr, "CORVANE0", nullptr, 0), 0);
        const std::uint16_t app_port = 33000;
        ASSERT_EQ(nxNetSetName(&s.sb, "srv", "Sample", &app_port, 0), 0);
        ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);  // left connected
        // Adds a second node owned by another block. Ending s.sb must free it too, so context's
        // node must not be used after nxNetTerm.
        CvnSessionBlock context{};
        cvn::net::copy_session_block(s.sb, context);
        ASSERT_EQ(nxNetNewSession(&context), 0);
        // Proves the counting allocator is really in use; without it the later zero would mean
        // nothing.
        EXPECT_GT(g_live.load(), 0);

        EXPECT_EQ(nxNetTerm(&s.sb), 0);
        EXPECT_EQ(state_of(s.sb), nullptr);
        EXPECT_EQ(g_live.load(), 0);
        EXPECT_EQ(nxNetTerm(&s.sb), 0) << "a second end is left alone";
    }
}

// After a refused init there is no transport state, so nxNetNewSession has no list to link a node
// into and answers CVNNET_FIRST. The fixture's destructor still calls nxNetTerm on such a block.
TEST(TransportLifetime, InitWithoutMessageDatabaseMakesNothing) {
    NetSession s;
    EXPECT_EQ(nxNetInit(&s.sb, ""), CVNNET_NO_MSGDB_NAME);
    EXPECT_EQ(state_of(s.sb), nullptr);
    EXPECT_EQ(nxNetNewSession(&s.sb), CVNNET_FIRST);
    EXPECT_EQ(nxNetInit(nullptr, CVN_MDB_FILE), CVNNET_NULL_SESSION);
}
