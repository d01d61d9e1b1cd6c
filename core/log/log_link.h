#pragma once

#include <cstdint>

class KCPacket;

// The preview link as logging sees it. The link registers itself at start
// (KLog::setLink); until then no link is connected and records are printed.
class LogLink {
public:
    virtual ~LogLink() = default;
    // Any thread.
    virtual bool isConnected() const = 0;
    // Changes each time a new connection comes up; any thread.
    virtual uint64_t connectionId() const = 0;
    // Main thread only: queues the packet on the current connection.
    virtual void send(const KCPacket& packet) = 0;
};
