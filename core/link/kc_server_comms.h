#pragma once

#include "core/link/link_address.h"
#include "core/log/kc_packet.h"
#include "core/string/kstring.h"

#include <cstdint>

class KCServerCommsPrivate;

// One end of the preview link: listens on TCP, connects to a peer, or adopts
// an inherited stream socket, serving one stream at a time. Frames are
// assembled and written on a link thread of its own; every notification runs
// on the thread that constructed the object, through its run loop. Writes
// never block: what the socket does not take is queued, in order.
class KCServerComms {
public:
    static constexpr int LinkPort = 53697;
    // Frames above this are refused unless the owner raises the limit.
    static constexpr uint32_t DefaultMaxFrameBytes = 256u << 20;
    // Bytes queued for a peer that does not read before the link closes.
    static constexpr int64_t DefaultMaxQueuedBytes = int64_t(64) << 20;

    // Starts the link thread; does not listen.
    KCServerComms();
    virtual ~KCServerComms();
    KCServerComms(const KCServerComms&) = delete;
    KCServerComms& operator=(const KCServerComms&) = delete;

    // Where enable listens: the IPv4 loopback at the link port until set. An
    // any-address (0.0.0.0 or ::) accepts every interface; port 0 takes a
    // free port, which listeningPort tells once enable has returned.
    void setListenAddress(const LinkAddress& address, int port);
    LinkAddress listenAddress() const;
    int listenPort() const;
    // Looks up the local address, closes any connection and listening
    // socket, and listens again. False, with a line on standard output,
    // when the socket could not be made or bound.
    bool enable();
    // Closes any connection and the listening socket.
    void disable();
    // The bound port while listening, else 0.
    int listeningPort() const;

    // Adopts a connected stream socket. False, closing it when
    // closeWhenDone, while another stream is served; false, with a line and
    // the descriptor left alone, for anything but a stream socket (a
    // datagram or sequenced-packet pair would lose the rest of a frame on a
    // short read). No connected notification: callers check isConnected.
    bool attachDescriptor(int descriptor, bool closeWhenDone);
    // Opens a TCP connection in the background; state is 1 until it ends.
    void connectTo(const LinkAddress& address, int port);
    // Queues the packet on the current connection; dropped when there is none.
    void send(const KCPacket& packet);
    // Closes the current connection; disconnected follows.
    void disconnect();

    // The largest frame (type word and payload) taken from the current
    // connection; a larger length word logs a line and closes the link
    // before anything is allocated.
    void setMaxFrameBytes(uint32_t bytes);
    // Non-zero: every new connection starts greeting, with frames up to this
    // size, and reading stops after each packet until the owner asks for the
    // next one or ends the greeting with the frame limit from then on. So no
    // frame after the hello is judged by the greeting's limit, and a peer
    // cannot fill memory before it is known.
    void setGreetingFrameLimit(uint32_t bytes);
    void readNextGreetingPacket();
    void endGreeting(uint32_t maxFrameBytes);
    void setMaxQueuedBytes(int64_t bytes);

    // Bytes handed to send and not yet written.
    int64_t queuedBytes() const;
    // 0 no peer, 1 connecting, 2 connected.
    int state() const;
    bool isConnected() const { return state() == 2; }
    KString name() const;
    LinkAddress localAddress() const;
    LinkAddress peerAddress() const;

protected:
    virtual void addressChanged() { }
    virtual void nameChanged() { }
    virtual void packet(const KCPacket& packet) { (void)packet; }
    virtual void connected() { }
    virtual void disconnected() { }
    virtual void sendProgress() { }

private:
    friend class KCServerCommsPrivate;
    KCServerCommsPrivate* d;
};
