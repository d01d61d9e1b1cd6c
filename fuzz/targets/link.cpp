// The device end of the preview link, on what an environment may send. The
// first byte chooses the reader:
//   0: KCPacketStream: the next byte's bits choose the items read from the
//      rest (every item type, in turn), which must never read past the end;
//   1: the link drive's appendPack on the rest as a pack image, then every
//      name it lists read back;
//   2: a device greeted over a socket pair: the rest is written to it in
//      pieces whose sizes the following bytes choose, so frames are cut
//      anywhere, and every packet goes through the preview server.
// Seeds: fuzz/corpus/link/ (the peer's frames among them).

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/json/json_value.h"
#include "core/log/kc_packet.h"
#include "core/log/kc_packet_stream.h"
#include "core/log/log_link.h"
#include "link/drive/kivo_link_drive.h"
#include "link/server/kc_server.h"
#include "support/fuzz_support.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    // Bundles and stored settings go below the run's temporary folder.
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_link";
    ::mkdir(folder.c_str(), 0700);
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    EventLoop::initMainLoop();
    return 0;
}

namespace {

void readItems(uint8_t choice, const KString& payload)
{
    KCPacketStream in(KCPacket(7, payload));
    for (int round = 0; round < 64 && in.remaining() > 0; ++round) {
        const int before = in.remaining();
        switch ((choice + round) % 9) {
        case 0: {
            int32_t v;
            in >> v;
            break;
        }
        case 1: {
            uint64_t v;
            in >> v;
            break;
        }
        case 2: {
            double v;
            in >> v;
            break;
        }
        case 3: {
            bool v;
            in >> v;
            break;
        }
        case 4: {
            KString v;
            in >> v;
            break;
        }
        case 5: {
            JsonValue v;
            in >> v;
            break;
        }
        case 6: {
            DebuggerVariant v;
            in >> v;
            break;
        }
        case 7: {
            float v;
            in >> v;
            break;
        }
        default: {
            uint16_t v;
            in >> v;
            break;
        }
        }
        KivoFuzz::check(in.remaining() >= 0 && in.remaining() <= before, "a read moved outside the payload");
        if (in.remaining() == before && round > 8)
            break;
    }
}

void appendPack(const KString& image)
{
    auto* drive = new KivoLinkDrive(nullptr, 0, KString("/proj"));
    drive->setBudgets(int64_t(64) << 20, int64_t(64) << 20);
    drive->appendPack(image);
    for (const KString& name : drive->entryList(KString("/proj"), 3)) {
        const KString path = KString("/proj/") + name;
        (void)drive->file(path);
        (void)drive->rawFile(path);
        (void)drive->isDir(path);
        (void)drive->contentMd5(path);
    }
    drive->release();
}

// The environment's end: reads what the device sends, frame by frame.
struct PeerEnd {
    int fd = -1;
    std::string buffer;
    bool closed = false;
    int answers = 0; // packets 6 seen

    void drain()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0)
                closed = true;
            if (n <= 0)
                break;
            buffer.append(chunk, size_t(n));
        }
        while (buffer.size() >= 8) {
            const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
            const uint32_t length = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
            if (buffer.size() < 4 + size_t(length))
                break;
            answers += b[7] == 6 && b[4] == 0 && b[5] == 0 && b[6] == 0;
            buffer.erase(0, 4 + size_t(length));
        }
    }
    // Runs the loop until done holds, the device closed or the time is up.
    template <class Done>
    void waitFor(Done done, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && !closed && std::chrono::steady_clock::now() < end) {
            Platform::RunLoop::current()->runFor(1000000);
            drain();
        }
    }
    void write(const uint8_t* data, size_t size)
    {
        size_t at = 0;
        while (at < size && !closed) {
            const ssize_t n = ::send(fd, data + at, size - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at += size_t(n);
            } else {
                // The device reads on its own thread and answers through
                // the loop: let both run.
                Platform::RunLoop::current()->runFor(1000000);
                drain();
            }
        }
    }
};

// The stream with the packets that end the process (37 aborts, 39 exits)
// turned into 13, which nothing handles.
std::vector<uint8_t> harmless(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out(data, data + size);
    size_t at = 0;
    while (at + 8 <= out.size()) {
        const uint32_t length =
            uint32_t(out[at]) << 24 | uint32_t(out[at + 1]) << 16 | uint32_t(out[at + 2]) << 8 | out[at + 3];
        const uint32_t type =
            uint32_t(out[at + 4]) << 24 | uint32_t(out[at + 5]) << 16 | uint32_t(out[at + 6]) << 8 | out[at + 7];
        if (length >= 4 && (type == 37 || type == 39)) {
            out[at + 4] = out[at + 5] = out[at + 6] = 0;
            out[at + 7] = 13;
        }
        if (uint64_t(at) + 4 + length > out.size())
            break;
        at += 4 + length;
    }
    return out;
}

void serve(const uint8_t* data, size_t size)
{
    // The pieces' sizes come first (8 bytes), then the stream.
    const size_t cuts = std::min<size_t>(size, 8);
    const std::vector<uint8_t> stream = harmless(data + cuts, size - cuts);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    PeerEnd peer;
    peer.fd = pair[1];
    {
        KCServer server(nullptr);
        if (server.attach(pair[0], true)) {
            KCPacket hello(1);
            hello << KString("internal") << KString("fuzz");
            const KString greeting = hello.frame();
            peer.write(reinterpret_cast<const uint8_t*>(greeting.constData()), size_t(greeting.length()));
            peer.waitFor([&] { return server.isGreeted(); }, 1000);
            size_t at = 0;
            for (size_t piece = 0; at < stream.size() && !peer.closed; ++piece) {
                const size_t n = std::min(size_t(data[piece % cuts]) + 1, stream.size() - at);
                peer.write(stream.data() + at, n);
                at += n;
                Platform::RunLoop::current()->runFor(100000);
                peer.drain();
            }
            // A last 22 is answered once everything before it was handled
            // (unless the stream ended inside a frame or closed the link).
            const uint8_t ask[8] = {0, 0, 0, 4, 0, 0, 0, 22};
            const int before = peer.answers;
            peer.write(ask, sizeof ask);
            peer.waitFor([&] { return peer.answers > before; }, 1000);
        }
    }
    ::close(pair[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    switch (data[0] % 3) {
    case 0:
        readItems(data[1], KivoFuzz::bytes(data + 2, size - 2));
        break;
    case 1:
        appendPack(KivoFuzz::bytes(data + 1, size - 1));
        break;
    default:
        if (size <= (1 << 20))
            serve(data + 1, size - 1);
        break;
    }
    return 0;
}
