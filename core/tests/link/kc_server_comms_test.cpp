#include "core/link/kc_server_comms.h"
#include "core/log/kc_packet_stream.h"

#include "support/loop_helpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

using KivoTest::runUntil;

namespace {

struct Received {
    int type;
    std::string payload;
    bool operator==(const Received&) const = default;
};

class Recorder : public KCServerComms {
public:
    std::vector<Received> packets;
    int connects = 0;
    int disconnects = 0;
    int progress = 0;

protected:
    void packet(const KCPacket& p) override
    {
        packets.push_back({p.type(), std::string(p.payload().constData(), size_t(p.payload().length()))});
    }
    void connected() override { ++connects; }
    void disconnected() override { ++disconnects; }
    void sendProgress() override { ++progress; }
};

std::string frame(int type, const std::string& payload)
{
    KCPacket p(type, KString(payload.data(), int(payload.size())));
    const KString f = p.frame();
    return std::string(f.constData(), size_t(f.length()));
}

std::string lengthOnly(uint32_t length)
{
    const char b[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    return std::string(b, 4);
}

void writeAll(int fd, const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        ASSERT_GT(n, 0);
        at += size_t(n);
    }
}

// Reads what is there now (the socket is non-blocking) and appends it.
bool drain(int fd, std::string* into)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            into->append(buffer, size_t(n));
            continue;
        }
        return n == 0; // true at end of stream
    }
}

bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

struct Pair {
    explicit Pair(int type = SOCK_STREAM) { EXPECT_EQ(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds), 0); }
    ~Pair()
    {
        if (fds[1] >= 0)
            close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

} // namespace

TEST(KCServerComms, AssemblesFramesHoweverTheyAreSplit)
{
    Recorder comms;
    Pair pair;
    ASSERT_TRUE(comms.attachDescriptor(pair.fds[0], true));
    EXPECT_TRUE(comms.isConnected());
    EXPECT_EQ(comms.connects, 0);

    const std::string big(200000, 'x');
    // One byte at a time, two frames in one write, lengths 0 to 3 between
    // (consumed, no packet), and a big frame over many reads.
    const std::string first = frame(17, "abcd");
    for (char c : first) {
        writeAll(pair.fds[1], std::string(1, c));
        usleep(200);
    }
    writeAll(pair.fds[1], frame(1, "") + frame(2, "ef") + lengthOnly(0) + lengthOnly(1) + "z" + lengthOnly(3) + "zzz");
    writeAll(pair.fds[1], frame(23, big));
    ASSERT_TRUE(runUntil([&] { return comms.packets.size() == 4; }));
    const std::vector<Received> expected = {{17, "abcd"}, {1, ""}, {2, "ef"}, {23, big}};
    EXPECT_EQ(comms.packets, expected);

    // A close in the middle of a frame: no packet, the link goes down.
    writeAll(pair.fds[1], frame(5, "12345678").substr(0, 9));
    close(pair.fds[1]);
    pair.fds[1] = -1;
    ASSERT_TRUE(runUntil([&] { return comms.disconnects == 1; }));
    EXPECT_EQ(comms.packets.size(), 4u);
    EXPECT_EQ(comms.state(), 0);
}

TEST(KCServerComms, WritesQueueInOrderWhileThePeerDoesNotRead)
{
    Recorder comms;
    comms.send(KCPacket(4)); // no peer yet: dropped
    EXPECT_EQ(comms.queuedBytes(), 0);

    Pair pair;
    ASSERT_TRUE(comms.attachDescriptor(pair.fds[0], true));
    const std::string big(3 << 20, 'b');
    KCPacket large(8, KString(big.data(), int(big.size())));
    KCPacket small(4);
    small << int32_t(7);
    comms.send(large);
    comms.send(small);
    EXPECT_EQ(comms.queuedBytes(), int64_t(big.size()) + 8 + 12);

    std::string got;
    const std::string want = frame(8, big) + frame(4, std::string("\x07\0\0\0", 4));
    ASSERT_TRUE(runUntil([&] {
        drain(pair.fds[1], &got);
        return got.size() >= want.size() && comms.queuedBytes() == 0;
    }));
    EXPECT_TRUE(got == want);
    EXPECT_GT(comms.progress, 0);
}

TEST(KCServerComms, ClosesOnOversizedFramesAndUnreadQueues)
{
    {
        Recorder comms;
        comms.setMaxQueuedBytes(1 << 20);
        Pair pair;
        ASSERT_TRUE(comms.attachDescriptor(pair.fds[0], true));
        const std::string big(4 << 20, 'q');
        comms.send(KCPacket(8, KString(big.data(), int(big.size()))));
        ASSERT_TRUE(runUntil([&] { return comms.disconnects == 1; }));
        EXPECT_EQ(comms.queuedBytes(), 0);
    }
    {
        Recorder comms;
        Pair pair;
        ASSERT_TRUE(comms.attachDescriptor(pair.fds[0], true));
        comms.setMaxFrameBytes(1000);
        writeAll(pair.fds[1], frame(3, std::string(996, 'a')) + lengthOnly(0xFFFFFFF0u));
        ASSERT_TRUE(runUntil([&] { return comms.disconnects == 1; }));
        ASSERT_EQ(comms.packets.size(), 1u);
        EXPECT_EQ(comms.packets[0].payload.size(), 996u);
        // The device closed its end.
        std::string rest;
        pollfd p{pair.fds[1], POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        EXPECT_TRUE(drain(pair.fds[1], &rest));
    }
}

TEST(KCServerComms, AttachTakesOnlyOneStreamSocket)
{
    Recorder comms;
    Pair packets(SOCK_SEQPACKET);
    EXPECT_FALSE(comms.attachDescriptor(packets.fds[0], true));
    EXPECT_TRUE(isOpen(packets.fds[0]));
    close(packets.fds[0]);
    EXPECT_EQ(comms.state(), 0);

    Pair first, second, third;
    ASSERT_TRUE(comms.attachDescriptor(first.fds[0], true));
    EXPECT_FALSE(comms.attachDescriptor(second.fds[0], false));
    EXPECT_TRUE(isOpen(second.fds[0]));
    close(second.fds[0]);
    EXPECT_FALSE(comms.attachDescriptor(third.fds[0], true));
    EXPECT_FALSE(isOpen(third.fds[0]));

    // disconnect closes the stream: the peer reads its end.
    comms.disconnect();
    ASSERT_TRUE(runUntil([&] { return comms.disconnects == 1; }));
    std::string rest;
    EXPECT_TRUE(drain(first.fds[1], &rest));
    EXPECT_EQ(comms.state(), 0);
}

TEST(KCServerComms, GreetingReadsOnePacketAtATime)
{
    Recorder comms;
    comms.setGreetingFrameLimit(4096);
    Pair pair;
    ASSERT_TRUE(comms.attachDescriptor(pair.fds[0], true));
    const std::string big(10000, 'p');
    writeAll(pair.fds[1], frame(9, "") + frame(1, "hello") + frame(23, big));
    ASSERT_TRUE(runUntil([&] { return comms.packets.size() == 1; }));
    runUntil([] { return false; }, 50);
    EXPECT_EQ(comms.packets.size(), 1u);
    comms.readNextGreetingPacket();
    ASSERT_TRUE(runUntil([&] { return comms.packets.size() == 2; }));
    EXPECT_EQ(comms.packets[1], (Received{1, "hello"}));
    // The big frame is judged by the limit given when the greeting ends.
    comms.endGreeting(1 << 20);
    ASSERT_TRUE(runUntil([&] { return comms.packets.size() == 3; }));
    EXPECT_EQ(comms.packets[2].payload, big);
    EXPECT_EQ(comms.disconnects, 0);

    // A new connection greets again: an oversized first frame closes it.
    comms.disconnect();
    ASSERT_TRUE(runUntil([&] { return comms.disconnects == 1; }));
    Pair again;
    ASSERT_TRUE(comms.attachDescriptor(again.fds[0], true));
    writeAll(again.fds[1], lengthOnly(5000));
    ASSERT_TRUE(runUntil([&] { return comms.disconnects == 2; }));
}

TEST(KCServerComms, ListensAcceptsAndConnects)
{
    Recorder server;
    server.setListenAddress(LinkAddress::ipv4(INADDR_LOOPBACK), 0);
    ASSERT_TRUE(server.enable());
    const int port = server.listeningPort();
    ASSERT_GT(port, 0);

    Recorder client;
    client.connectTo(LinkAddress::ipv4(INADDR_LOOPBACK), port);
    EXPECT_EQ(client.state(), 1);
    ASSERT_TRUE(runUntil([&] { return client.connects == 1 && server.connects == 1; }));
    EXPECT_EQ(client.state(), 2);
    EXPECT_EQ(server.peerAddress().toString(), KString("127.0.0.1"));
    KCPacket hello(1);
    hello << KString("internal") << KString("desk");
    client.send(hello);
    ASSERT_TRUE(runUntil([&] { return server.packets.size() == 1; }));
    KCPacketStream in(KCPacket(
        server.packets[0].type, KString(server.packets[0].payload.data(), int(server.packets[0].payload.size()))));
    KString version, name;
    in >> version >> name;
    EXPECT_EQ(version, KString("internal"));
    EXPECT_EQ(name, KString("desk"));

    // A second peer while one is served is closed at once.
    const int extra = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(extra, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::string rest;
    ASSERT_TRUE(runUntil([&] { return drain(extra, &rest); }));
    close(extra);
    EXPECT_EQ(server.connects, 1);

    server.disable();
    ASSERT_TRUE(runUntil([&] { return client.disconnects == 1 && server.disconnects == 1; }));
    EXPECT_EQ(server.listeningPort(), 0);

    // Nothing listens there now: the attempt fails back to state 0.
    client.connectTo(LinkAddress::ipv4(INADDR_LOOPBACK), port);
    EXPECT_EQ(client.state(), 1);
    ASSERT_TRUE(runUntil([&] { return client.disconnects == 2; }));
    EXPECT_EQ(client.state(), 0);
    EXPECT_EQ(client.connects, 1);
}
