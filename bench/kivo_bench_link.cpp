// The device end of the preview link against libuv and against the plain
// work it wraps, in one binary, Release, medians of 5 interleaved runs:
//   - one 64 MiB packet 23 over loopback TCP, read and framed by
//     KCServerComms (its link thread, the packets posted to the main loop)
//     and by a libuv loop reading into a buffer and cutting the frame into
//     a packet value that owns its payload, as a KCPacket does (goal: at
//     most 1.3 times libuv's time);
//   - 100,000 packets of 16 bytes on one connection (goal: at least 0.8
//     times libuv's rate);
//   - KivoLinkDrive::appendPack of that pack (256 plain records) against
//     listing the pack and taking each record's content (goal: at most 1.5);
//   - packet 40 answered by 8 at 1280 x 800 through the preview server
//     against grabRoot plus compress2 (goal: at most 1.2).
// Before timing, both sides of each pair must agree on what they produced.

#include "bench/support/bench_report.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/fs/pack_file.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/kimage.h"
#include "core/link/kc_server_comms.h"
#include "core/log/kc_packet.h"
#include "link/drive/kivo_link_drive.h"
#include "link/server/kc_server.h"
#include "runtime/canvas/canvas.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "runtime/textures/texture_loader.h"

#include <benchmark/benchmark.h>
#include <uv.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Times four pairs of matching work and prints each pair as one ratio. For the socket pairs a
// thread from writeTo() sends a prebuilt stream to the side that listens, and receiveOurs() or
// receiveUv() counts packets and adds up a sum until the expected number is in. The drive pair
// works on one pack image, and the screenshot pair shares the canvas made by shots(). Streams,
// listeners and canvas are made on first use, which happens in checkSidesAgree(), so main() calls
// that before any timing.
constexpr const char* Bench = "kivo_bench_link";
constexpr size_t BigPayload = size_t(64) << 20;
constexpr int SmallPackets = 100000;

// Builds a frame: a big-endian length, a big-endian type, then the payload. The length counts the
// type but not itself, hence the + 4. Type 64 with 8 bytes of payload gives 00 00 00 0C 00 00 00
// 40 and the payload, 16 bytes in all; an empty payload gives a frame of 8 bytes with length 4.
std::string frameOf(uint32_t type, const std::string& payload)
{
    std::string out(8, '\0');
    const uint32_t length = uint32_t(payload.size()) + 4;
    for (int i = 0; i < 4; ++i) {
        out[size_t(i)] = char(length >> (24 - 8 * i));
        out[size_t(4 + i)] = char(type >> (24 - 8 * i));
    }
    return out + payload;
}

// The 64 MiB pack of 256 plain records, and its frame as packet 23.
const std::string& bigPack()
{
    static const std::string image = [] {
        PackFile pack;
        for (int i = 0; i < 256; ++i) {
            // Each record holds 262,144 - 64 = 262,080 bytes, 67,092,480 for all 256. That leaves
            // 16,384 bytes below 64 MiB for what the pack adds around the records.
            std::string data(BigPayload / 256 - 64, char('a' + i % 26));
            pack.appendData(
                KString("/proj/f") + KString::number(i), KString(data.data(), int(data.size())), PackFile::Plain);
        }
        return std::string(pack.image().constData(), size_t(pack.image().length()));
    }();
    return image;
}

const std::string& bigStream()
{
    static const std::string s = frameOf(23, bigPack());
    return s;
}

const std::string& smallStream()
{
    static const std::string s = [] {
        // Each packet carries its index in host byte order and four fixed letters, so a frame is 4
        // + 4 + 8 = 16 bytes. The reserve of 1,600,000 bytes is exactly the final size.
        std::string all;
        all.reserve(size_t(SmallPackets) * 16);
        for (int i = 0; i < SmallPackets; ++i) {
            char payload[8];
            std::memcpy(payload, &i, 4);
            std::memcpy(payload + 4, "link", 4);
            all += frameOf(64, std::string(payload, 8));
        }
        return all;
    }();
    return s;
}

// Connects to the loopback port and writes the stream, on a thread of its own.
std::thread writeTo(int port, const std::string& stream)
{
    // The stream is captured by reference, so it must outlive the thread. The callers pass the
    // static streams and join the thread before they return.
    return std::thread([port, &stream] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On failure the thread just ends; receiveOurs() then runs into its deadline and returns a
        // short count.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return;
        }
        size_t at = 0;
        while (at < stream.size()) {
            // send() may take only part of the data, so at moves on by what went out. MSG_NOSIGNAL
            // turns a closed peer into an error return instead of a SIGPIPE, which would end the
            // process.
            const ssize_t n = ::send(fd, stream.data() + at, stream.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += size_t(n);
        }
        // The reader closes first; waiting keeps the peer from seeing a
        // reset before it has read everything.
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) { }
        ::close(fd);
    });
}

// --- ours: KCServerComms --------------------------------------------------------

struct Receiver : KCServerComms {
    int packets = 0;
    uint64_t sum = 0;
    // Adds the payload's length and its last byte, or 0 when empty; uvRead() must use the same
    // formula for the sums to be comparable. A small packet adds 8 + 107 (the letter k) = 115, so
    // 100,000 of them give 11,500,000.
    void packet(const KCPacket& p) override
    {
        ++packets;
        const KString& payload = p.payload();
        sum += uint64_t(payload.length()) + uint8_t(payload.length() ? payload.constData()[payload.length() - 1] : 0);
    }
};

// Receives the stream once; the packets and a sum of their sizes and last bytes.
std::pair<int, uint64_t> receiveOurs(Receiver& receiver, const std::string& stream, int expected)
{
    receiver.packets = 0;
    receiver.sum = 0;
    std::thread writer = writeTo(receiver.listeningPort(), stream);
    auto loop = Platform::RunLoop::current();
    // One deadline covers both waits below, so missing packets end in a short count that the
    // callers check.
    const int64_t deadline = Platform::runLoopNow() + 30000000000LL;
    while (receiver.packets < expected && Platform::runLoopNow() < deadline)
        loop->runFor(1000000);
    // Has to come before join(): the writer stays in recv() until this side closes, so joining
    // first would leave both waiting for each other.
    receiver.disconnect();
    writer.join();
    // The loop keeps turning until the connection is gone, so the next call doesn't start with the
    // old one still open.
    while (receiver.isConnected() && Platform::runLoopNow() < deadline)
        loop->runFor(1000000);
    return {receiver.packets, receiver.sum};
}

Receiver& receiver()
{
    // One listener serves all runs and is never destroyed. Port 0 lets the system choose a free
    // port, which listeningPort() reports to the writer.
    static Receiver* r = [] {
        EventLoop::initMainLoop();
        auto* made = new Receiver;
        made->setListenAddress(LinkAddress::ipv4(INADDR_LOOPBACK), 0);
        made->enable();
        return made;
    }();
    return *r;
}

// --- the peer: libuv ------------------------------------------------------------

struct UvSide {
    uv_loop_t loop;
    uv_tcp_t server;
    // Reused for each connection, so only one may be open at a time.
    uv_tcp_t client;
    bool connected = false;
    std::string buffer;
    // Bytes of buffer before this offset are already cut into packets; those after it wait for the
    // rest of their frame.
    size_t consumed = 0;
    char chunk[65536];
    int packets = 0;
    int expected = 0;
    uint64_t sum = 0;
    int port = 0;
};

// Hands out the same chunk for each read. That works because uvRead() copies the bytes into buffer
// before libuv asks for memory again.
void uvAlloc(uv_handle_t* handle, size_t, uv_buf_t* buf)
{
    auto* side = static_cast<UvSide*>(handle->data);
    *buf = uv_buf_init(side->chunk, sizeof side->chunk);
}

// Nothing to free, as the client handle is a member of UvSide.
void uvClosed(uv_handle_t*)
{
}

void uvRead(uv_stream_t* stream, ssize_t n, const uv_buf_t* buf)
{
    auto* side = static_cast<UvSide*>(stream->data);
    // A negative count means the end of the stream or an error. The loop is stopped with packets
    // below expected, which the callers notice.
    if (n < 0) {
        uv_close(reinterpret_cast<uv_handle_t*>(stream), uvClosed);
        uv_stop(&side->loop);
        return;
    }
    side->buffer.append(buf->base, size_t(n));
    // Frames cut at an offset; the buffer is compacted when the cut part is
    // the larger one.
    for (;;) {
        const size_t left = side->buffer.size() - side->consumed;
        if (left < 8)
            break;
        const auto* b = reinterpret_cast<const unsigned char*>(side->buffer.data() + side->consumed);
        const uint32_t length = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        // The length leaves out its own four bytes, so a frame takes 4 + length. Reserving all of
        // it at once keeps the 64 MiB frame from being copied again each time the string would
        // have to grow.
        if (left < 4 + size_t(length)) {
            side->buffer.reserve(side->consumed + 4 + size_t(length));
            break;
        }
        // A packet value owns its payload, shared by its copies, as
        // KCPacket's does.
        const auto payload = std::make_shared<const std::string>(side->buffer.data() + side->consumed + 8, length - 4);
        ++side->packets;
        side->sum += uint64_t(payload->size()) + uint8_t(payload->empty() ? 0 : payload->back());
        side->consumed += 4 + size_t(length);
    }
    // Erasing moves the remainder to the front. It is shorter than the part removed, so the bytes
    // moved stay in proportion to the bytes received. After a read of 65,536 bytes that holds
    // 4,096 whole small frames there is nothing to move.
    if (side->consumed > side->buffer.size() / 2) {
        side->buffer.erase(0, side->consumed);
        side->consumed = 0;
    }
    // The listening server keeps the loop alive, so uv_run() needs uv_stop() to return. Closing
    // the client also releases the writer thread from its recv().
    if (side->packets >= side->expected) {
        uv_read_stop(stream);
        uv_close(reinterpret_cast<uv_handle_t*>(stream), uvClosed);
        uv_stop(&side->loop);
    }
}

void uvConnection(uv_stream_t* server, int status)
{
    auto* side = static_cast<UvSide*>(server->data);
    if (status < 0)
        return;
    // The handle is set up anew for each connection, which requires that its last close has
    // completed; receiveUv() sees to that with its extra turn of the loop.
    uv_tcp_init(&side->loop, &side->client);
    side->client.data = side;
    if (uv_accept(server, reinterpret_cast<uv_stream_t*>(&side->client)) == 0)
        uv_read_start(reinterpret_cast<uv_stream_t*>(&side->client), uvAlloc, uvRead);
}

UvSide& uvSide()
{
    static UvSide* side = [] {
        auto* s = new UvSide;
        uv_loop_init(&s->loop);
        uv_tcp_init(&s->loop, &s->server);
        s->server.data = s;
        sockaddr_in at{};
        uv_ip4_addr("127.0.0.1", 0, &at);
        uv_tcp_bind(&s->server, reinterpret_cast<const sockaddr*>(&at), 0);
        uv_listen(reinterpret_cast<uv_stream_t*>(&s->server), 1, uvConnection);
        sockaddr_in bound{};
        int size = sizeof bound;
        // The socket was bound to port 0, so the port the system chose is asked for here. It comes
        // in network byte order.
        uv_tcp_getsockname(&s->server, reinterpret_cast<sockaddr*>(&bound), &size);
        s->port = ntohs(bound.sin_port);
        return s;
    }();
    return *side;
}

std::pair<int, uint64_t> receiveUv(const std::string& stream, int expected)
{
    UvSide& side = uvSide();
    side.packets = 0;
    side.sum = 0;
    side.expected = expected;
    // Each connection starts with a buffer of its own, as the link's does.
    std::string().swap(side.buffer);
    side.consumed = 0;
    std::thread writer = writeTo(side.port, stream);
    uv_run(&side.loop, UV_RUN_DEFAULT);
    // The client's close completes on the next turn.
    uv_run(&side.loop, UV_RUN_NOWAIT);
    // Joined last, since the writer ends only after uvRead() has closed the client.
    writer.join();
    return {side.packets, side.sum};
}

void BM_BigFrame_Kivo(benchmark::State& state)
{
    for (auto _ : state) {
        // A run that lost the frame is marked as an error, so its time doesn't pass for a result.
        if (receiveOurs(receiver(), bigStream(), 1).first != 1)
            state.SkipWithError("the frame did not arrive");
    }
}

void BM_BigFrame_Libuv(benchmark::State& state)
{
    for (auto _ : state) {
        if (receiveUv(bigStream(), 1).first != 1)
            state.SkipWithError("the frame did not arrive");
    }
}

void BM_SmallPackets_Kivo(benchmark::State& state)
{
    for (auto _ : state) {
        if (receiveOurs(receiver(), smallStream(), SmallPackets).first != SmallPackets)
            state.SkipWithError("packets missing");
    }
}

void BM_SmallPackets_Libuv(benchmark::State& state)
{
    for (auto _ : state) {
        if (receiveUv(smallStream(), SmallPackets).first != SmallPackets)
            state.SkipWithError("packets missing");
    }
}

// --- appendPack against listing and viewing the pack ----------------------------

KString bigPackString()
{
    static const KString s(bigPack().data(), int(bigPack().size()));
    return s;
}

// Opens the pack and adds up the lengths of the listed files' contents. The sum gives the
// benchmark a result to keep and checkSidesAgree() a value to compare.
uint64_t viewPack(const KString& image)
{
    const PackFile pack(image);
    uint64_t bytes = 0;
    for (const KString& name : pack.files())
        bytes += uint64_t(pack.content(name).entry(0).length());
    return bytes;
}

// Puts the pack into a fresh drive and sums the lengths of its files, the counterpart of
// viewPack(). The listed names lack the /proj/ prefix, so it is put back before each file() call.
uint64_t appendToDrive(const KString& image)
{
    auto* drive = new KivoLinkDrive(nullptr, 0, KString("/proj"));
    drive->appendPack(image);
    uint64_t bytes = 0;
    for (const KString& name : drive->entryList(KString("/proj"), 2))
        bytes += uint64_t(drive->file(KString("/proj/") + name).entry(0).length());
    drive->release();
    return bytes;
}

void BM_AppendPack_Kivo(benchmark::State& state)
{
    const KString image = bigPackString();
    for (auto _ : state) {
        // A new drive for each iteration, so no append meets records from the one before. Making
        // and releasing it is part of the measured time.
        auto* drive = new KivoLinkDrive(nullptr, 0, KString("/proj"));
        drive->appendPack(image);
        drive->release();
    }
}

void BM_AppendPack_ListAndView(benchmark::State& state)
{
    const KString image = bigPackString();
    for (auto _ : state)
        benchmark::DoNotOptimize(viewPack(image));
}

// --- 40 -> 8 against grabRoot and compress2 -------------------------------------

struct ShotSetup {
    Canvas* canvas = nullptr;
    KCServer* server = nullptr;
    int peer = -1;
    bool ok = false;
};

// Prepares the canvas, the server and a greeted link once. ok is set only at the very end, so each
// early return leaves it false and the screenshot benchmarks report an error instead of running.
ShotSetup& shots()
{
    static ShotSetup* setup = [] {
        auto* s = new ShotSetup;
        EventLoop::initMainLoop();
        // Static because the texture loader and the canvas are given its address and the lambda
        // returns before they are used.
        static GLContext gl;
        if (!GLContext::create(gl, false, 0) || !GLApi::load())
            return s;
        gl.makeCurrent();
        TextureLoader::global().startGL(&gl);
        s->canvas = new Canvas;
        if (!s->canvas->gl().setupGL(&gl))
            return s;
        s->canvas->mainRoot()->setSize(1280, 800);
        s->server = new KCServer(s->canvas);
        if (!s->server->loadSimulatorAgent(true))
            return s;
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        // One end of the pair goes to the server and the other stays here, so the benchmark acts
        // as the link's other side without TCP.
        s->peer = pair[1];
        s->server->attach(pair[0], true);
        KCPacket hello(1);
        hello << KString("internal") << KString("bench");
        const KString frame = hello.frame();
        ::send(s->peer, frame.constData(), size_t(frame.length()), MSG_NOSIGNAL);
        const int64_t deadline = Platform::runLoopNow() + 5000000000LL;
        // The loop runs on this thread, so it has to be turned here until the server has taken the
        // greeting or time is up.
        while (!s->server->isGreeted() && Platform::runLoopNow() < deadline)
            Platform::RunLoop::current()->runFor(1000000);
        s->ok = s->server->isGreeted();
        return s;
    }();
    return *setup;
}

// Sends 40 and waits for the 8 (skipping the other packets); its payload.
std::string screenshotOverLink(ShotSetup& s)
{
    const std::string ask = frameOf(40, std::string());
    ::send(s.peer, ask.data(), ask.size(), MSG_NOSIGNAL);
    std::string buffer;
    char chunk[65536];
    const int64_t deadline = Platform::runLoopNow() + 10000000000LL;
    while (Platform::runLoopNow() < deadline) {
        // Gives the loop a turn first, then the inner loop takes whatever has arrived.
        // MSG_DONTWAIT matters there: a blocking recv() would hold this thread, and with it the
        // loop the server depends on.
        Platform::RunLoop::current()->runFor(100000);
        for (;;) {
            const ssize_t n = ::recv(s.peer, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0)
                break;
            buffer.append(chunk, size_t(n));
        }
        while (buffer.size() >= 8) {
            const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
            const uint32_t length = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
            // An incomplete frame stays in buffer until a later turn brings the rest; a reply may
            // be far larger than one chunk.
            if (buffer.size() < 4 + size_t(length))
                break;
            const uint32_t type = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
            std::string payload = buffer.substr(8, length - 4);
            buffer.erase(0, 4 + size_t(length));
            if (type == 8)
                return payload;
        }
    }
    // Time ran out. The empty string fails the size test in checkSidesAgree().
    return std::string();
}

std::string grabAndCompress(ShotSetup& s)
{
    const KImage image = s.canvas->gl().grabRoot(s.canvas->mainRoot());
    const size_t count = size_t(image.width()) * size_t(image.height()) * 4;
    // For 1280 x 800 count is 4,096,000. compressBound() gives the most that compress2() can need
    // for it, so the buffer can't be too small. size goes in as the capacity and comes back as the
    // length written, hence the resize below.
    uLongf size = compressBound(uLong(count));
    std::string out(size, '\0');
    // The compression level matters beyond speed: checkSidesAgree() compares the compressed bytes,
    // so the server's reply has to be made with matching settings.
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(image.constBits()),
        uLong(count), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

void BM_Screenshot_Kivo(benchmark::State& state)
{
    ShotSetup& s = shots();
    if (!s.ok) {
        state.SkipWithError("no GL canvas");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(screenshotOverLink(s));
}

void BM_Screenshot_GrabAndCompress(benchmark::State& state)
{
    ShotSetup& s = shots();
    if (!s.ok) {
        state.SkipWithError("no GL canvas");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(grabAndCompress(s));
}

void checkSidesAgree()
{
    const auto oursBig = receiveOurs(receiver(), bigStream(), 1);
    const auto uvBig = receiveUv(bigStream(), 1);
    // Testing the count as well catches the case where both sides lost the frame and so agree with
    // each other.
    if (oursBig != uvBig || oursBig.first != 1)
        KivoBench::mismatch(Bench, "the 64 MiB frame differs between KCServerComms and libuv");
    const auto oursSmall = receiveOurs(receiver(), smallStream(), SmallPackets);
    const auto uvSmall = receiveUv(smallStream(), SmallPackets);
    if (oursSmall != uvSmall || oursSmall.first != SmallPackets)
        KivoBench::mismatch(Bench, "the small packets differ between KCServerComms and libuv");
    if (appendToDrive(bigPackString()) != viewPack(bigPackString()))
        KivoBench::mismatch(Bench, "the link drive holds other bytes than the pack");
    ShotSetup& s = shots();
    // Without a GL canvas this comparison is passed over, and the other pairs can still be
    // measured.
    if (s.ok) {
        const std::string shot = screenshotOverLink(s);
        const std::string direct = grabAndCompress(s);
        // The size test comes first because substr(12) throws on a shorter string. From byte 12
        // on, the payload must equal the locally compressed pixels exactly.
        if (shot.size() < 12 || shot.substr(12) != direct)
            KivoBench::mismatch(Bench, "packet 8 is not grabRoot's pixels compressed");
    }
}

} // namespace

// Real time, because much of the socket work happens on the writer and link threads, which the
// main thread's CPU time would leave out. Both sides of a pair must use the same clock for their
// ratio to mean anything.
BENCHMARK(BM_BigFrame_Kivo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigFrame_Libuv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallPackets_Kivo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallPackets_Libuv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendPack_Kivo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendPack_ListAndView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Screenshot_Kivo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Screenshot_GrabAndCompress)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    checkSidesAgree();
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Returns -1 when either benchmark has no median, for instance because a filter left it out,
    // or when the peer's time is zero. The loop below skips such a pair.
    auto ratio = [&](const char* ours, const char* peer) {
        const auto a = reporter.medians.find(ours);
        const auto b = reporter.medians.find(peer);
        return a != reporter.medians.end() && b != reporter.medians.end() && b->second > 0 ? a->second / b->second
                                                                                           : -1.0;
    };
    struct Figure {
        const char* name;
        const char* ours;
        const char* peer;
        const char* peerName;
        bool rate; // compared as a rate (peer time over ours)
        const char* op;
        double goal;
    };
    const Figure figures[] = {
        {"64MiB_frame", "BM_BigFrame_Kivo", "BM_BigFrame_Libuv", "libuv", false, "<=", 1.3},
        {"100000_small_packets_rate", "BM_SmallPackets_Kivo", "BM_SmallPackets_Libuv", "libuv", true, ">=", 0.8},
        {"appendPack_256_records", "BM_AppendPack_Kivo", "BM_AppendPack_ListAndView", "list_and_view", false,
            "<=", 1.5},
        {"screenshot_1280x800", "BM_Screenshot_Kivo", "BM_Screenshot_GrabAndCompress", "grabRoot_compress2", false,
            "<=", 1.2},
    };
    std::printf("\nRatios of medians (ours over the peer's time; a rate is the peer's time over ours):\n");
    for (const Figure& f : figures) {
        const double r = ratio(f.ours, f.peer);
        if (r <= 0)
            continue;
        // With 120 ms here and 100 ms for the peer, r is 1.2 and the rate 1 / 1.2 = 0.83, which
        // meets the goal of at least 0.8. A time ratio is better when smaller, a rate when larger,
        // so op has to match rate in the table.
        const double value = f.rate ? 1.0 / r : r;
        std::printf("  %-28s %8.2f ms  %-20s %8.2f ms  %s %.3f (goal %s %.1f)\n", f.name, reporter.medians[f.ours],
            f.peerName, reporter.medians[f.peer], f.rate ? "rate ratio" : "ratio", value, f.op, f.goal);
        KivoBench::reportRatio(Bench, f.name, f.peerName, value, f.op, f.goal);
    }
    benchmark::Shutdown();
    return 0;
}
