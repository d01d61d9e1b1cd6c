/*
 * Exercises SocketNotifier on real descriptors: a pipe, a socket pair and a loopback TCP
 * connection. Each test connects a handler to activated, makes the descriptor ready and turns the
 * current run loop, with runUntil to reach an expected count and runFor to let an unwanted event
 * show itself. The notifier does not own its descriptor, so the tests close the descriptors
 * themselves.
 */
#include "core/eventloop/socket_notifier.h"

#include "support/loop_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using KivoTest::runUntil;

namespace {

struct Pipe {
    // Non-blocking ends matter to the first test: its handler reads until the pipe is empty, and a
    // blocking read would hang there.
    Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

TEST(SocketNotifierTest, ReadableEmitsForEachArrivalAndLeavesTheDescriptorOpen)
{
    Pipe p;
    std::vector<std::pair<int, unsigned>> seen;
    auto notifier = std::make_unique<SocketNotifier>(p.fds[0], SocketNotifier::Readable);
    EXPECT_EQ(notifier->descriptor(), p.fds[0]);
    EXPECT_EQ(notifier->events(), 1u);
    notifier->activated.connect([&](int fd, unsigned event) {
        seen.emplace_back(fd, event);
        char buffer[16];
        // Bytes left behind would keep the pipe readable, while the counts below expect one event
        // for each write.
        while (read(fd, buffer, sizeof buffer) > 0) { }
    });
    ASSERT_EQ(write(p.fds[1], "a", 1), 1);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
    ASSERT_EQ(write(p.fds[1], "b", 1), 1);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0], std::make_pair(p.fds[0], 1u));
    EXPECT_EQ(seen[1], std::make_pair(p.fds[0], 1u));

    // The byte written after this stays in the pipe: seen keeps its two entries, and the direct
    // read still gets 'c'.
    notifier.reset();
    ASSERT_EQ(write(p.fds[1], "c", 1), 1);
    Platform::RunLoop::current()->runFor(2000000);
    EXPECT_EQ(seen.size(), 2u);
    char c = 0;
    EXPECT_EQ(read(p.fds[0], &c, 1), 1);
    EXPECT_EQ(c, 'c');
}

TEST(SocketNotifierTest, WritableEmitsWhileWritableAndMayDestroyItself)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    // Held by a plain pointer because the handler deletes it in the middle of an emission.
    auto* notifier = new SocketNotifier(pair[0], SocketNotifier::Writable | SocketNotifier::Readable);
    int writable = 0, readable = 0;
    notifier->activated.connect([&](int, unsigned event) {
        if (event == SocketNotifier::Readable)
            ++readable;
        // The increment runs for writable events alone, as && tests the event first. An idle
        // socket stays writable, so the count reaches 3 with nothing sent.
        if (event == SocketNotifier::Writable && ++writable == 3) {
            // Data waits, so a read would follow in this turn: it must not.
            ASSERT_EQ(write(pair[1], "x", 1), 1);
            delete notifier;
        }
    });
    ASSERT_TRUE(runUntil([&] { return writable == 3; }));
    Platform::RunLoop::current()->runFor(2000000);
    EXPECT_EQ(writable, 3);
    EXPECT_EQ(readable, 0);
    close(pair[0]);
    close(pair[1]);
}

TEST(SocketNotifierTest, ConnectedOnceWhenAConnectFinishes)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    // The port was bound as 0, which lets the system pick a free one; this reads the chosen port
    // back for connect.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    int rc = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // A non-blocking connect may finish at once or still be under way; the notifier has to report
    // both.
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);

    std::vector<unsigned> seen;
    {
        SocketNotifier notifier(client, SocketNotifier::Connected);
        notifier.activated.connect([&](int fd, unsigned event) {
            EXPECT_EQ(fd, client);
            seen.push_back(event);
        });
        ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
        // The connected socket stays writable, so a repeated event would show up in these extra
        // turns.
        Platform::RunLoop::current()->runFor(5000000);
    }
    EXPECT_EQ(seen, std::vector<unsigned>{4u});
    close(client);
    close(listener);
}

} // namespace
