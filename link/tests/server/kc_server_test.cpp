/*
 * Drives a KCServer as a peer at the far end of its link would, and checks what the server sends
 * back and what its canvas shows. The fixture joins Peer to the server by a socket pair, and a
 * test of the pairing code dials over TCP instead. Server and peer share one thread, so answers
 * arrive only while runUntil turns the loop. The link tests first wait for the device's two
 * opening packets and then say hello. Later tests follow canvas.mainRoot() as programs from
 * bundles or a share replace the startup program.
 */
#include "link/server/kc_server.h"

#include "compiler/components/compiler.h"
#include "core/device/device_info.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/log/kc_packet_stream.h"
#include "core/share/share_id.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/module_fonts.h"

#include "support/http_test_server.h"
#include "support/loop_helpers.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using KivoTest::runUntil;

namespace {

// The environment's end of a link: writes frames, reads the device's.
struct Peer {
    int fd = -1;
    // Bytes received but not yet cut into packets; a frame may arrive in pieces, so the tail stays
    // here between polls.
    std::string buffer;
    std::vector<KCPacket> packets;
    std::vector<KCPacket> reports;
    // Set when recv returns 0, which means the other end closed the stream. An empty but open
    // socket gives -1 and leaves this false.
    bool ended = false;

    ~Peer()
    {
        if (fd >= 0)
            close(fd);
    }
    void send(const KCPacket& packet)
    {
        const KString frame = packet.frame();
        // MSG_NOSIGNAL turns a write to a closed link into a failed assertion; without it SIGPIPE
        // could end the whole test run.
        ASSERT_EQ(::send(fd, frame.constData(), size_t(frame.length()), MSG_NOSIGNAL), ssize_t(frame.length()));
    }
    void hello(const char* version, const char* code = "")
    {
        // The field order is the wire order: version, name, pairing code. The name "desk" comes
        // back later as the server's connected_name property.
        KCPacket p(1);
        p << KString(version) << KString("desk") << KString(code);
        send(p);
    }
    void poll()
    {
        char chunk[65536];
        // Drains whatever has arrived without blocking. This must not wait, since the server that
        // would write more runs on this same thread.
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0)
                ended = true;
            if (n <= 0)
                break;
            buffer.append(chunk, size_t(n));
        }
        while (buffer.size() >= 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
            // A frame is a big-endian length, a big-endian type, then the payload. The length
            // counts the type but not itself: a packet with 3 payload bytes has length 7 and takes
            // 11 bytes on the wire, which is why the payload is length - 4 and the erase is 4 +
            // length.
            const uint32_t length = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
            // The frame is not complete yet; its bytes stay in the buffer for the next poll.
            if (buffer.size() < 4 + size_t(length))
                break;
            const int type = int(uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7]);
            // The inspector's reports come on their own; kept apart.
            const bool inspector = type == 47 || type == 48 || type == 61 || type == 62;
            (inspector ? reports : packets).emplace_back(type, KString(buffer.data() + 8, int(length - 4)));
            buffer.erase(0, 4 + size_t(length));
        }
    }
    // Runs the loop until n packets have come.
    bool waitFor(size_t n)
    {
        // The count covers everything in packets since it was last cleared, not just new arrivals,
        // so after two earlier packets a test waits for 3 to see one more. Inspector reports do
        // not count.
        return runUntil([&] {
            poll();
            return packets.size() >= n;
        });
    }
    std::vector<int> types() const
    {
        std::vector<int> out;
        for (const KCPacket& p : packets)
            out.push_back(p.type());
        return out;
    }
};

class KCServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EventLoop::initMainLoop(); }

    // A device with an inherited stream (no pairing code) and its peer.
    void attach()
    {
        // One end goes to the server and the other to the peer, whose destructor closes it. The
        // device opens with two packets unasked, and waiting for them here lets tests index later
        // ones from 2.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        peer.fd = pair[1];
        ASSERT_TRUE(server.attach(pair[0], true));
        ASSERT_TRUE(peer.waitFor(2));
    }
    void greet()
    {
        attach();
        peer.hello("internal");
        ASSERT_TRUE(runUntil([&] { return server.isGreeted(); }));
        // Drops the opening packets, so tests that start from greet() count from 0.
        peer.packets.clear();
    }

    Canvas canvas;
    // Declared after the canvas it points to and before the peer, so teardown closes the peer's
    // socket first, then destroys the server, then the canvas.
    KCServer server{&canvas};
    Peer peer;
};

} // namespace

TEST_F(KCServerTest, GreetsAndHonoursNothingBeforeAMatchingHello)
{
    attach();
    ASSERT_EQ(peer.types(), (std::vector<int>{1, 3}));
    EXPECT_EQ(peer.packets[0].payload(), KString("internal"));
    KCPacketStream device(peer.packets[1]);
    int32_t kind = -1;
    KString platform, model, version;
    device >> kind >> platform >> model >> version;
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(platform, DeviceInfo::platformName().isEmpty() ? KString("mac") : DeviceInfo::platformName());
    EXPECT_EQ(model, KString("generic"));
    EXPECT_EQ(version, KString("1.0"));

    // Before the hello: dropped. Logs and timing wait too.
    peer.send(KCPacket(22));
    server.reportTyping();
    // A condition that is never true keeps the loop running for the whole time limit, giving an
    // unwanted answer the chance to appear. Without it the count below would pass simply because
    // nothing had run.
    runUntil([] { return false; }, 100);
    peer.poll();
    EXPECT_EQ(peer.packets.size(), 2u);
    EXPECT_FALSE(server.isConnected());

    peer.hello("internal");
    // The same packet that was dropped before the hello is now answered, with an empty packet of
    // type 6.
    peer.send(KCPacket(22));
    ASSERT_TRUE(peer.waitFor(3));
    EXPECT_EQ(peer.packets[2].type(), 6);
    EXPECT_TRUE(peer.packets[2].payload().isEmpty());
    EXPECT_TRUE(server.isConnected());
    EXPECT_EQ(server.startupProperty(KString("connected_name")), DebuggerVariant(KString("desk")));
}

TEST_F(KCServerTest, AVersionMismatchKeepsTheLinkAndHonoursNothing)
{
    attach();
    peer.hello("2.0");
    peer.send(KCPacket(22));
    // Waits for the mismatch to be noticed first; the idle stretch after it then shows that packet
    // 22 stays unanswered while the link remains open.
    ASSERT_TRUE(runUntil([&] { return server.startupProperty(KString("connectionError")) == DebuggerVariant(true); }));
    runUntil([] { return false; }, 100);
    peer.poll();
    EXPECT_EQ(peer.packets.size(), 2u);
    EXPECT_FALSE(peer.ended);
    EXPECT_EQ(server.state(), 2);
    EXPECT_FALSE(server.isGreeted());
}

TEST_F(KCServerTest, ReportFrameBuffersOneHundredTwentyFrames)
{
    greet();
    KCServer::FrameSample small;
    // One unit is 100000 ns, so 1000000 ns gives 10. Seven seconds would be 70000 units, more than
    // 16 bits hold.
    small.drawNs = 1000000; // 10 units
    small.animationNs = 7000000000LL; // over 6.5535 s
    small.presentationSeconds = 7.0;
    server.reportFrameSample(small); // the first frame: not reported
    // The first sample is not counted, so these make 119 and nothing may be sent yet; the single
    // call further down is the 120th and releases the batch.
    for (int i = 0; i < 119; ++i)
        server.reportFrameSample(small);
    runUntil([] { return false; }, 50);
    peer.poll();
    EXPECT_TRUE(peer.packets.empty());
    server.reportFrameSample(small);
    ASSERT_TRUE(peer.waitFor(1));
    ASSERT_EQ(peer.packets[0].type(), 5);
    const KString& payload = peer.packets[0].payload();
    // 120 samples of 16 bytes each, that is eight 16-bit values per sample.
    ASSERT_EQ(payload.length(), 1920);
    const auto* b = reinterpret_cast<const unsigned char*>(payload.constData());
    // Values inside this payload are little-endian, unlike the big-endian frame header.
    auto value = [&](int i) { return b[2 * i] | b[2 * i + 1] << 8; };
    // Too large a time is capped at 65535; wrapping would have turned 70000 into 4464.
    EXPECT_EQ(value(0), 65535);
    EXPECT_EQ(value(3), 10);
    EXPECT_EQ(value(4), 65535);

    // Draw values adding up past 4999 go early.
    KCServer::FrameSample heavy;
    heavy.drawNs = 200000000; // 2000 units
    heavy.presentationSeconds = 0.016;
    // Two heavy samples add up to 4000 units and stay buffered; the third makes 6000 and sends all
    // three, 3 * 16 = 48 bytes. The sum starts afresh with each batch: had the 1200 units of the
    // first 120 samples been carried over, the second heavy sample would already have reached
    // 5200.
    server.reportFrameSample(heavy);
    server.reportFrameSample(heavy);
    runUntil([] { return false; }, 50);
    peer.poll();
    EXPECT_EQ(peer.packets.size(), 1u);
    server.reportFrameSample(heavy);
    ASSERT_TRUE(peer.waitFor(2));
    EXPECT_EQ(peer.packets[1].payload().length(), 48);
    const auto* h = reinterpret_cast<const unsigned char*>(peer.packets[1].payload().constData());
    // Bytes 8 and 9 are value 4 of the first sample, its presentation time: 0.016 s is 160 units.
    EXPECT_EQ(h[8] | h[9] << 8, 160);
}

TEST_F(KCServerTest, ATcpHelloMustCarryThePairingCode)
{
    // Port 0 lets the system choose a free port, so the real one has to be asked for with
    // listeningPort() once the server is enabled.
    server.setListenAddress(LinkAddress::ipv4(INADDR_LOOPBACK), 0);
    ASSERT_TRUE(server.enable());
    const KString code = server.pairingCode();
    ASSERT_EQ(code.length(), 6);
    EXPECT_EQ(server.startupProperty(KString("pairingCode")), DebuggerVariant(code));

    auto dial = [&](Peer& p) {
        p.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(server.listeningPort()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(p.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        // The device's opening packets come before any code has been given, so both the wrong and
        // the right peer receive them.
        ASSERT_TRUE(p.waitFor(2));
    };
    Peer wrong;
    dial(wrong);
    // Picks a code that cannot match by chance: if the real one is 000000, it sends 000001.
    wrong.hello("internal", code == KString("000000") ? "000001" : "000000");
    ASSERT_TRUE(runUntil([&] {
        wrong.poll();
        return wrong.ended;
    }));
    // The second peer dials only after the server has returned to state 0 from the refused link.
    ASSERT_TRUE(runUntil([&] { return server.state() == 0; }));

    Peer right;
    dial(right);
    right.hello("internal", code.toStdString().c_str());
    ASSERT_TRUE(runUntil([&] { return server.isGreeted(); }));
    EXPECT_EQ(server.startupProperty(KString("connected_ip")), DebuggerVariant(KString("127.0.0.1")));
}

TEST(KCServerBundle, TheApplicationBundleHoldsTheRegularFilesBelowItsFolderOnly)
{
    const std::string root = KivoTest::scratchFolder("kc_bundle");
    ASSERT_FALSE(root.empty());
    const std::string folder = root + "/kivo";
    auto write = [](const std::string& path, const char* text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0700), 0);
    write(folder + "/a.kfs", "A");
    write(folder + "/sub/b.txt", "BB");
    write(root + "/secret", "S");
    // Links (to a file or folder outside) and a FIFO are left out; reading the
    // FIFO would block.
    ASSERT_EQ(::symlink((root + "/secret").c_str(), (folder + "/link").c_str()), 0);
    // This link leads to the folder's own parent, so a walk that followed it would come round to
    // the same folder again and again.
    ASSERT_EQ(::symlink(root.c_str(), (folder + "/up").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);

    const PackFile pack(KCServer::applicationBundle(KString::fromUtf8(folder)));
    // Comparing the whole list also shows that nothing else was packed. Paths are relative to the
    // folder and begin with a slash.
    EXPECT_EQ(pack.files(), (std::vector<KString>{KString("/a.kfs"), KString("/sub/b.txt")}));
    EXPECT_EQ(pack.file(KString("/sub/b.txt")), KString("BB"));
    // A device without the folder sends an empty pack.
    EXPECT_TRUE(KCServer::applicationBundle(KString::fromUtf8(root + "/none")).isEmpty());
}

TEST_F(KCServerTest, TheStartupProgramTakesTheMainRootsSizeWhileAProgramIsShown)
{
    canvas.mainRoot()->setSize(200, 100);
    ASSERT_TRUE(server.loadSimulatorAgent(true));
    // Kept so that the startup program can be recognised later by its address, both when it leaves
    // the main root and when it returns.
    auto* startupItem = canvas.mainRoot()->item();
    ASSERT_NE(startupItem, nullptr);
    greet();

    // A user program from a bundle takes the main root.
    PackFile sources;
    sources.appendData(KString("App.kivo"), KString("Rectangle { color: #FF0000 }\n"), PackFile::Plain);
    auto* drive = new MemoryDrive(sources.image());
    Helium::Compiler compiler;
    const KString module = compiler.compile(FS::Path(drive, KString("App.kivo")));
    // Released only after compiling, because the path handed to the compiler reads its source from
    // this drive.
    drive->release();
    ASSERT_FALSE(module.isEmpty());
    PackFile bundle;
    bundle.appendData(KString("kivo.kobj"), module, PackFile::Plain);
    const std::string cache = KivoTest::scratchFolder("kc_root");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // Packet 18 carries the bundle, and 19 and 20 follow it; the user program is on the main root
    // some turns of the loop later.
    peer.send(KCPacket(18, bundle.image()));
    peer.send(KCPacket(19));
    peer.send(KCPacket(20));
    ASSERT_TRUE(runUntil([&] { return canvas.mainRoot()->item() && canvas.mainRoot()->item() != startupItem; }));

    // The main root changes size meanwhile: the startup program, waiting on
    // its own root, follows.
    canvas.mainRoot()->setSize(300, 150);
    // Runs pending polish work now, so the new size can be checked without turning the loop.
    Object::flushPolish();
    EXPECT_EQ(startupItem->width(), 300);
    EXPECT_EQ(startupItem->height(), 150);
    // Ends the user program. The same startup item must come back, not a fresh one, and still have
    // the size set while it was away.
    peer.send(KCPacket(29));
    ASSERT_TRUE(runUntil([&] { return canvas.mainRoot()->item() == startupItem; }));
    Object::flushPolish();
    EXPECT_EQ(startupItem->width(), 300);
    EXPECT_EQ(startupItem->height(), 150);
}

namespace {

// Holds the context a row is made in (the program's root context, while it
// is built) until the test lets it go: a root that completes late.
Context::ContextHold g_rootHold;
void holdRowParent(Context* made)
{
    // Takes only the first context that has a parent. Later rows find the hold already set, so it
    // is not overwritten and can be released exactly once.
    if (made && made->parent && !g_rootHold.context)
        g_rootHold = Context::hold(made->parent);
}

KString bundleOf(const char* source)
{
    PackFile sources;
    sources.appendData(KString("App.kivo"), KString(source), PackFile::Plain);
    auto* drive = new MemoryDrive(sources.image());
    Helium::Compiler compiler;
    const KString module = compiler.compile(FS::Path(drive, KString("App.kivo")));
    drive->release();
    PackFile bundle;
    bundle.appendData(KString("kivo.kobj"), module, PackFile::Plain);
    // An empty string stands for a failed compile, so callers check the result before sending it.
    return module.isEmpty() ? KString() : bundle.image();
}

} // namespace

// A program whose root completes late: the running one stays on screen, the
// startup program takes the main root from the 200 ms mark ("active" true),
// and the program shows once complete.
TEST_F(KCServerTest, AProgramThatCompletesLateIsRevealedWhenComplete)
{
    canvas.mainRoot()->setSize(200, 100);
    ASSERT_TRUE(server.loadSimulatorAgent(true));
    auto* startupItem = canvas.mainRoot()->item();
    greet();
    const std::string cache = KivoTest::scratchFolder("kc_reveal");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    auto runBundle = [&](const KString& bundle) {
        peer.send(KCPacket(18, bundle));
        peer.send(KCPacket(19));
        peer.send(KCPacket(20));
    };
    const KString first = bundleOf("Rectangle { color: #FF0000 }\n");
    // The loop makes two rows, and making a row creates a context with a parent, which is what the
    // observer needs to catch this program's root.
    const KString late = bundleOf("Rectangle {\n    color: #0000FF\n    Item {\n        for (var r in 0..<2) {\n"
                                  "            Item { }\n        }\n    }\n}\n");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(late.isEmpty());
    runBundle(first);
    ASSERT_TRUE(runUntil([&] { return canvas.mainRoot()->item() && canvas.mainRoot()->item() != startupItem; }));
    Item* running = canvas.mainRoot()->item();

    // Installed only once the first program is shown, so that the hold can come only from the late
    // one. It is removed as soon as the hold is taken.
    Context::setCreationObserver(&holdRowParent);
    g_rootHold = {};
    runBundle(late);
    ASSERT_TRUE(runUntil([&] { return g_rootHold.context != nullptr; }));
    Context::setCreationObserver(nullptr);
    // Before the mark the running program stays.
    EXPECT_EQ(canvas.mainRoot()->item(), running);
    EXPECT_FALSE(server.startupProperty(KString("active")).toBool());
    ASSERT_TRUE(runUntil([&] { return canvas.mainRoot()->item() == startupItem; }));
    EXPECT_TRUE(server.startupProperty(KString("active")).toBool());

    // The pointer is saved before the hold is cleared, since it is compared with the main root's
    // context afterwards. That match proves the late program is shown and not the earlier red one.
    Context* held = g_rootHold.context;
    Context::releaseHold(g_rootHold);
    g_rootHold = {};
    ASSERT_TRUE(runUntil([&] { return canvas.mainRoot()->context() == held; }));
    EXPECT_NE(canvas.mainRoot()->item(), startupItem);
    EXPECT_FALSE(server.startupProperty(KString("active")).toBool());
}

// A shared project's fonts folder, beside its project record, is searched
// by the program it runs.
TEST_F(KCServerTest, ASharedProjectBringsItsFontsFolder)
{
    PackFile project;
    project.appendData(KString("App.kivo"), KString("Rectangle { color: #00FF00 }\n"), PackFile::Plain);
    project.appendData(KString("project.kivometa"), KString("Project {\n    main: \"App.kivo\"\n}\n"), PackFile::Plain);
    // The content need not be a usable font, as the test only counts the folders searched.
    project.appendData(KString("fonts/Share.ttf"), KString("not really a font"), PackFile::Plain);
    const KString image = project.image();
    // Built with an explicit length because a pack image may contain zero bytes, which would cut a
    // plain C string short.
    const std::string blob(image.constData(), size_t(image.length()));
    const std::string md5 = image.md5Hex().toStdString();
    const std::string id(64, 'f');
    // Answers the two requests of a share: the info record, giving size and MD5, and then the
    // blob, whose path is made from that MD5 and the id. The handler captures by reference, so
    // those strings are declared before the server and outlive it.
    KivoTest::HttpTestServer service([&](const KivoTest::HttpTestRequest& request) {
        if (request.target == "/share/" + id + "?query=info")
            return KivoTest::HttpTestReply::make(200,
                "{\"size\": " + std::to_string(blob.size()) + ", \"md5\": \"" + md5 + "\", \"share_name\": \"Fonts\"}",
                "application/json");
        if (request.target == "/api/share/blob/" + md5 + "/" + id)
            return KivoTest::HttpTestReply::make(200, blob, "application/octet-stream");
        return KivoTest::HttpTestReply::make(404, "none");
    });
    const KString base = ShareService::baseUrl(), host = ShareService::host();
    ASSERT_TRUE(ShareService::set(KString(service.url("").c_str()), KString("share.example")));
    const std::string cache = KivoTest::scratchFolder("kc_share_fonts");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ASSERT_TRUE(server.loadSimulatorAgent(true));
    Item* startupItem = canvas.mainRoot()->item();
    ASSERT_TRUE(server.showShare(KString(id.c_str())));
    // The outcome is stored instead of asserted at once, so the share service's previous address
    // is restored even when the program never appears.
    const bool shown = runUntil([&] { return canvas.mainRoot()->item() && canvas.mainRoot()->item() != startupItem; });
    ShareService::set(base, host);
    ASSERT_TRUE(shown);
    Context* context = canvas.mainRoot()->context();
    ASSERT_TRUE(context && context->module);
    EXPECT_EQ(context->module->fonts()->folders().size(), 1u);
}
