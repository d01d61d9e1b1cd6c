#pragma once

#include "core/eventloop/delegate.h"

class EventLoop;

// Watches a descriptor (a socket or pipe) on the calling thread's run loop
// and emits activated with the descriptor and the event while the descriptor
// is ready: 1 readable, 2 writable, 4 connected (once, when a connecting
// socket first becomes writable). It lives on the thread that created it and
// never closes the descriptor.
class SocketNotifier {
public:
    enum Event : unsigned {
        Readable = 1,
        Writable = 2,
        Connected = 4,
    };

    // The loop argument is not used: the calling thread's run loop is.
    SocketNotifier(int descriptor, unsigned events, EventLoop* loop = nullptr);
    ~SocketNotifier();
    SocketNotifier(const SocketNotifier&) = delete;
    SocketNotifier& operator=(const SocketNotifier&) = delete;

    int descriptor() const;
    unsigned events() const;

    delegate<void(int, unsigned int)> activated;

    class Private;

private:
    Private* d;
};
