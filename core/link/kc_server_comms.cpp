#include "core/link/kc_server_comms.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/socket_notifier.h"
#include "core/log/kdebug.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// An allocator whose value-initialisation leaves the bytes as they are.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// Reads take up to this much at a time.
constexpr size_t ReadChunk = 64 * 1024;
// One readable event reads at most this much, so a fast peer cannot keep the
// link thread from its writes.
constexpr size_t ReadBudget = 4 * 1024 * 1024;

uint32_t bigEndian32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

bool setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The socket address of a link address and port.
socklen_t socketAddress(const LinkAddress& address, int port, sockaddr_storage* out)
{
    std::memset(out, 0, sizeof *out);
    if (address.family == 1) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(uint16_t(port));
        std::memcpy(in6->sin6_addr.s6_addr, address.bytes, 16);
        return sizeof *in6;
    }
    auto* in = reinterpret_cast<sockaddr_in*>(out);
    in->sin_family = AF_INET;
    in->sin_port = htons(uint16_t(port));
    in->sin_addr.s_addr = htonl(address.ipv4Value());
    return sizeof *in;
}

// The first interface that is up, not loopback and not link-local, with a
// non-zero IPv4 or IPv6 address; 0.0.0.0 when there is none.
LinkAddress lookUpLocalAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return LinkAddress();
    LinkAddress found;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        const LinkAddress address = LinkAddress::fromSocketAddress(entry->ifa_addr);
        if (address.isAllZero() || address.isLinkLocal() || address.isLoopback())
            continue;
        found = address;
        break;
    }
    freeifaddrs(list);
    return found;
}

} // namespace

class KCServerCommsPrivate {
public:
    struct Pending {
        std::string bytes;
        size_t written = 0;
    };

    explicit KCServerCommsPrivate(KCServerComms* o) : owner(o) { ownerLoop.bindToCurrentThread(EventLoop::Attached); }

    // Owner's thread.
    KCServerComms* owner;
    // False once the owner is being destroyed: a batch of packets stops.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    LinkAddress peerAddress;
    int32_t connectionId = 0;
    int64_t queuedBytes = 0;
    LinkAddress localAddress;
    EventLoop ownerLoop;

    // Guarded by the mutex: set on the caller's thread, read on both.
    mutable std::mutex mutex;
    KString name;
    LinkAddress listenAddress = LinkAddress::ipv4(INADDR_LOOPBACK);
    int listenPort = KCServerComms::LinkPort;
    std::atomic<int> boundPort{0};
    std::atomic<uint32_t> maxFrameBytes{KCServerComms::DefaultMaxFrameBytes};
    std::atomic<uint32_t> greetingFrameLimit{0};
    std::atomic<int64_t> maxQueuedBytes{KCServerComms::DefaultMaxQueuedBytes};
    std::atomic<int32_t> generation{1};

    // Link thread.
    EventLoop linkLoop;
    int listenFd = -1;
    std::unique_ptr<SocketNotifier> listenNotifier;
    int connectingFd = -1;
    bool connecting = false;
    std::unique_ptr<SocketNotifier> connectingNotifier;
    int streamFd = -1;
    bool closeStream = false;
    std::unique_ptr<SocketNotifier> readNotifier;
    std::unique_ptr<SocketNotifier> writeNotifier;
    // Received bytes; those before readOffset are consumed. The buffer is
    // compacted only when the consumed part outweighs the rest, so a large
    // frame is not recopied at every read.
    // Grown without zero-filling: each read writes the bytes it keeps.
    std::vector<char, UninitializedAllocator<char>> readBuffer;
    size_t readOffset = 0;
    bool haveLength = false;
    uint32_t pendingLength = 0;
    // While greeting, each packet stops the reading until the owner has
    // looked at it.
    bool greeting = false;
    bool readPaused = false;
    std::deque<Pending> writeQueue;
    int64_t writeQueueBytes = 0;

    // The start gate: open once the link thread has bound its loop.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = false;

    void waitForGate()
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        gateChanged.wait(lock, [this] { return gateOpen; });
    }

    void postToOwner(std::function<void(KCServerComms*)> action)
    {
        ownerLoop.post([this, action = std::move(action)] {
            if (owner)
                action(owner);
        });
    }

    void lookUpAddress();
    void closeListening();
    void adopt(int fd, bool closeWhenDone, const LinkAddress* address, bool announce);
    void watchReads();
    void onReadable();
    bool assembleFrames();
    void resumeReading(int32_t id, bool stillGreeting, uint32_t limit);
    void appendAndTryWrite(std::string data);
    void flushQueue(int64_t* written, bool* failed);
    void updateWriteNotifier();
    void linkDisconnect();
    void connectFinished();
    void closeAll();
};

void KCServerCommsPrivate::lookUpAddress()
{
    const LinkAddress address = lookUpLocalAddress();
    postToOwner([this, address](KCServerComms* o) {
        if (localAddress == address)
            return;
        localAddress = address;
        o->addressChanged();
    });
}

void KCServerCommsPrivate::closeListening()
{
    listenNotifier.reset();
    if (listenFd >= 0)
        ::close(listenFd);
    listenFd = -1;
    boundPort.store(0);
}

void KCServerCommsPrivate::adopt(int fd, bool closeWhenDone, const LinkAddress* address, bool announce)
{
    if (streamFd >= 0) {
        // One stream at a time.
        if (closeWhenDone)
            ::close(fd);
        return;
    }
    streamFd = fd;
    closeStream = closeWhenDone;
    haveLength = false;
    pendingLength = 0;
    readBuffer.clear();
    readOffset = 0;
    const uint32_t greetingLimit = greetingFrameLimit.load();
    greeting = greetingLimit != 0;
    readPaused = false;
    if (greeting)
        maxFrameBytes.store(greetingLimit);
    watchReads();
    if (announce) {
        const int32_t id = ++generation;
        const bool hasAddress = address != nullptr;
        const LinkAddress peer = address ? *address : LinkAddress();
        postToOwner([this, id, hasAddress, peer](KCServerComms* o) {
            if (hasAddress)
                peerAddress = peer;
            connectionId = id;
            o->connected();
        });
    }
}

void KCServerCommsPrivate::watchReads()
{
    readNotifier = std::make_unique<SocketNotifier>(streamFd, SocketNotifier::Readable);
    readNotifier->activated.connect([this](int, unsigned) { onReadable(); });
}

void KCServerCommsPrivate::onReadable()
{
    size_t budget = ReadBudget;
    bool ended = false;
    while (budget > 0 && streamFd >= 0 && !readPaused) {
        const size_t old = readBuffer.size();
        readBuffer.resize(old + ReadChunk);
        const ssize_t got = ::recv(streamFd, readBuffer.data() + old, ReadChunk, 0);
        readBuffer.resize(old + size_t(got > 0 ? got : 0));
        if (got == 0) {
            ended = true;
            break;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                ended = true;
            break;
        }
        budget -= std::min(budget, size_t(got));
        if (!assembleFrames())
            return;
    }
    if (ended)
        linkDisconnect();
}

// Cuts every whole frame off the buffer and posts its packet. False when a
// length word was refused and the link closed, or while greeting once a
// packet went to the owner.
bool KCServerCommsPrivate::assembleFrames()
{
    // The packets of one read go to the owner in one closure: a closure per
    // packet made small packets cost a wake-up each.
    std::vector<KCPacket> batch;
    auto deliver = [this, &batch] {
        if (batch.empty())
            return;
        postToOwner([alive = alive, batch = std::move(batch)](KCServerComms* o) {
            for (const KCPacket& p : batch) {
                // A packet handler may end the link's owner.
                if (!alive->load())
                    return;
                o->packet(p);
            }
        });
        batch.clear();
    };
    while (!readPaused) {
        const size_t buffered = readBuffer.size() - readOffset;
        if (!haveLength) {
            if (buffered < 4)
                break;
            pendingLength = bigEndian32(readBuffer.data() + readOffset);
            readOffset += 4;
            haveLength = true;
            const uint32_t limit = maxFrameBytes.load();
            if (pendingLength > limit) {
                KDebug() << "KCServerComms: a frame of " << pendingLength << " bytes is over the limit of " << limit
                         << "; closing the link\n";
                deliver();
                linkDisconnect();
                return false;
            }
            continue;
        }
        if (buffered < pendingLength)
            break;
        const char* frame = readBuffer.data() + readOffset;
        readOffset += pendingLength;
        haveLength = false;
        if (pendingLength >= 4) {
            const int type = int(bigEndian32(frame));
            batch.emplace_back(type, KString(frame + 4, int(pendingLength - 4)));
            if (greeting) {
                readPaused = true;
                readNotifier.reset();
            }
        }
    }
    deliver();
    if (readOffset == readBuffer.size()) {
        readBuffer.clear();
        readOffset = 0;
    } else if (readOffset > readBuffer.size() - readOffset) {
        readBuffer.erase(readBuffer.begin(), readBuffer.begin() + std::ptrdiff_t(readOffset));
        readOffset = 0;
    }
    if (haveLength && readBuffer.capacity() < readOffset + pendingLength)
        readBuffer.reserve(readOffset + pendingLength);
    return !readPaused;
}

void KCServerCommsPrivate::resumeReading(int32_t id, bool stillGreeting, uint32_t limit)
{
    if (generation.load() != id || streamFd < 0 || !readPaused)
        return;
    greeting = stillGreeting;
    maxFrameBytes.store(limit);
    readPaused = false;
    if (!assembleFrames())
        return;
    watchReads();
}

void KCServerCommsPrivate::flushQueue(int64_t* written, bool* failed)
{
    while (!writeQueue.empty()) {
        Pending& front = writeQueue.front();
        const ssize_t sent = ::send(streamFd, front.bytes.data() + front.written, front.bytes.size() - front.written,
            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                *failed = true;
            return;
        }
        front.written += size_t(sent);
        writeQueueBytes -= sent;
        *written += sent;
        if (front.written < front.bytes.size())
            return;
        writeQueue.pop_front();
    }
}

// Queues the data behind everything queued before it and writes what the
// socket takes now; a writable watch continues the rest.
void KCServerCommsPrivate::appendAndTryWrite(std::string data)
{
    if (streamFd < 0)
        return;
    if (!data.empty()) {
        writeQueueBytes += int64_t(data.size());
        writeQueue.push_back(Pending{std::move(data), 0});
    }
    int64_t written = 0;
    bool failed = false;
    flushQueue(&written, &failed);
    if (written > 0)
        postToOwner([this, written](KCServerComms* o) {
            queuedBytes -= written;
            o->sendProgress();
        });
    if (failed) {
        linkDisconnect();
        return;
    }
    if (writeQueueBytes > maxQueuedBytes.load()) {
        KDebug() << "KCServerComms: the peer does not read; " << writeQueueBytes << " bytes queued, closing the link\n";
        linkDisconnect();
        return;
    }
    updateWriteNotifier();
}

void KCServerCommsPrivate::updateWriteNotifier()
{
    if (writeQueue.empty()) {
        writeNotifier.reset();
    } else if (!writeNotifier) {
        writeNotifier = std::make_unique<SocketNotifier>(streamFd, SocketNotifier::Writable);
        writeNotifier->activated.connect([this](int, unsigned) { appendAndTryWrite(std::string()); });
    }
}

void KCServerCommsPrivate::linkDisconnect()
{
    const bool hadConnecting = connecting;
    connecting = false;
    connectingNotifier.reset();
    if (connectingFd >= 0)
        ::close(connectingFd);
    connectingFd = -1;
    if (streamFd < 0 && !hadConnecting)
        return;
    readNotifier.reset();
    writeNotifier.reset();
    if (streamFd >= 0 && closeStream)
        ::close(streamFd);
    streamFd = -1;
    closeStream = false;
    haveLength = false;
    pendingLength = 0;
    decltype(readBuffer)().swap(readBuffer);
    readOffset = 0;
    writeQueue.clear();
    writeQueueBytes = 0;
    ++generation;
    postToOwner([this](KCServerComms* o) {
        peerAddress = LinkAddress();
        connectionId = 0;
        queuedBytes = 0;
        o->disconnected();
    });
}

void KCServerCommsPrivate::connectFinished()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(connectingFd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == EINPROGRESS || error == EALREADY)
        return;
    if (error != 0) {
        linkDisconnect();
        return;
    }
    const int fd = connectingFd;
    connectingNotifier.reset();
    connectingFd = -1;
    connecting = false;
    adopt(fd, true, nullptr, true);
}

void KCServerCommsPrivate::closeAll()
{
    linkDisconnect();
    closeListening();
}

KCServerComms::KCServerComms() : d(new KCServerCommsPrivate(this))
{
    d->linkLoop.startRunLoopThread([this] {
        {
            std::lock_guard<std::mutex> lock(d->gateMutex);
            d->gateOpen = true;
        }
        d->gateChanged.notify_all();
    });
}

KCServerComms::~KCServerComms()
{
    d->owner = nullptr;
    d->alive->store(false);
    d->waitForGate();
    // The link thread closes everything; what it posts back afterwards dies
    // with the owner loop, unrun.
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    d->linkLoop.post([this, &closed] {
        d->closeAll();
        closed.set_value();
    });
    done.wait();
    d->linkLoop.quit(true);
    delete d;
}

void KCServerComms::setListenAddress(const LinkAddress& address, int port)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->listenAddress = address;
    d->listenPort = port;
}

LinkAddress KCServerComms::listenAddress() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->listenAddress;
}

int KCServerComms::listenPort() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->listenPort;
}

bool KCServerComms::enable()
{
    LinkAddress address;
    int port = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        address = d->listenAddress;
        port = d->listenPort;
    }
    d->waitForGate();
    // The socket is made here so that the caller hears at once whether it
    // listens, and on which port; the link thread watches it.
    std::promise<bool> result;
    std::future<bool> listening = result.get_future();
    d->linkLoop.post([this, address, port, &result] {
        d->lookUpAddress();
        d->linkDisconnect();
        d->closeListening();
        const int fd =
            ::socket(address.family == 1 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            KDebug(KDebug::Channel::Output) << "Couldn't open sockets\n";
            result.set_value(false);
            return;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (address.family == 1) {
            const int off = 0;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        }
        sockaddr_storage storage;
        const socklen_t length = socketAddress(address, port, &storage);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 4) != 0) {
            KDebug(KDebug::Channel::Output) << "Couldn't set socket address\n";
            ::close(fd);
            result.set_value(false);
            return;
        }
        sockaddr_storage bound;
        socklen_t boundLength = sizeof bound;
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
        d->boundPort.store(bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port));
        d->listenFd = fd;
        d->listenNotifier = std::make_unique<SocketNotifier>(fd, SocketNotifier::Readable);
        d->listenNotifier->activated.connect([this](int, unsigned) {
            sockaddr_storage peer;
            socklen_t peerLength = sizeof peer;
            const int accepted =
                ::accept4(d->listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (accepted < 0)
                return;
            LinkAddress from = LinkAddress::fromSocketAddress(reinterpret_cast<sockaddr*>(&peer));
            // An IPv4 peer of a dual-stack socket arrives as ::ffff:a.b.c.d.
            static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
            if (from.family == 1 && std::memcmp(from.bytes, mapped, 12) == 0)
                from = LinkAddress::ipv4(uint32_t(from.bytes[12]) << 24 | uint32_t(from.bytes[13]) << 16 |
                    uint32_t(from.bytes[14]) << 8 | from.bytes[15]);
            d->adopt(accepted, true, &from, true);
        });
        result.set_value(true);
    });
    return listening.get();
}

void KCServerComms::disable()
{
    d->linkLoop.post([this] { d->closeAll(); });
}

int KCServerComms::listeningPort() const
{
    return d->boundPort.load();
}

bool KCServerComms::attachDescriptor(int descriptor, bool closeWhenDone)
{
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
        KDebug() << "KCServerComms: descriptor " << descriptor << " is not a stream socket; not attached\n";
        return false;
    }
    if (!setNonBlocking(descriptor)) {
        KDebug() << "KCServerComms: descriptor " << descriptor << " cannot be made non-blocking; not attached\n";
        return false;
    }
    d->waitForGate();
    std::promise<bool> result;
    std::future<bool> adopted = result.get_future();
    d->linkLoop.post([this, descriptor, closeWhenDone, &result] {
        const bool free = d->streamFd < 0;
        d->adopt(descriptor, closeWhenDone, nullptr, false);
        result.set_value(free);
    });
    if (!adopted.get())
        return false;
    // Silent: the current generation is this connection's id.
    d->peerAddress = LinkAddress::ipv4(0xFFFFFFFFu);
    d->connectionId = d->generation.load();
    return true;
}

void KCServerComms::connectTo(const LinkAddress& address, int port)
{
    if (state() != 0)
        return;
    d->waitForGate();
    d->peerAddress = address;
    d->connectionId = 0;
    d->linkLoop.post([this, address, port] {
        d->connecting = true;
        const int fd =
            ::socket(address.family == 1 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        d->connectingFd = fd;
        sockaddr_storage storage;
        const socklen_t length = socketAddress(address, port, &storage);
        if (fd < 0 || (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 && errno != EINPROGRESS)) {
            d->linkDisconnect();
            return;
        }
        d->connectingNotifier =
            std::make_unique<SocketNotifier>(fd, SocketNotifier::Writable | SocketNotifier::Connected);
        d->connectingNotifier->activated.connect([this](int, unsigned) { d->connectFinished(); });
    });
}

void KCServerComms::send(const KCPacket& packet)
{
    if (d->peerAddress.isAllZero())
        return;
    KString frame = packet.frame();
    std::string data(frame.constData(), size_t(frame.length()));
    d->queuedBytes += int64_t(data.size());
    const int32_t id = d->connectionId;
    d->linkLoop.post([this, id, data = std::move(data)]() mutable {
        if (d->generation.load() != id || d->streamFd < 0)
            return;
        d->appendAndTryWrite(std::move(data));
    });
}

void KCServerComms::disconnect()
{
    d->linkLoop.post([this] { d->linkDisconnect(); });
}

void KCServerComms::setMaxFrameBytes(uint32_t bytes)
{
    d->maxFrameBytes.store(bytes);
}

void KCServerComms::setGreetingFrameLimit(uint32_t bytes)
{
    d->greetingFrameLimit.store(bytes);
}

void KCServerComms::readNextGreetingPacket()
{
    const int32_t id = d->connectionId;
    const uint32_t limit = d->greetingFrameLimit.load();
    d->linkLoop.post([this, id, limit] { d->resumeReading(id, true, limit); });
}

void KCServerComms::endGreeting(uint32_t maxFrameBytes)
{
    const int32_t id = d->connectionId;
    d->linkLoop.post([this, id, maxFrameBytes] { d->resumeReading(id, false, maxFrameBytes); });
}

void KCServerComms::setMaxQueuedBytes(int64_t bytes)
{
    d->maxQueuedBytes.store(bytes);
}

int64_t KCServerComms::queuedBytes() const
{
    return d->queuedBytes;
}

int KCServerComms::state() const
{
    if (d->peerAddress.isAllZero())
        return 0;
    return d->connectionId != 0 ? 2 : 1;
}

KString KCServerComms::name() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->name;
}

LinkAddress KCServerComms::localAddress() const
{
    return d->localAddress;
}

LinkAddress KCServerComms::peerAddress() const
{
    return d->peerAddress;
}
