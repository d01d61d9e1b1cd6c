#pragma once

#include "core/eventloop/delegate.h"

#include <cstdint>

namespace Kivo::I {

class ConnectionImpl;

// One counted slot for a connection of either kind: a script-event
// connection (ConnectionImpl) or a native delegate connection, told apart by
// bit 1 of the word. Bit 0 belongs to the holder and survives reassignment.
// Releasing disconnects first, so the registration's reference goes before
// the slot's own.
class ConnectionRef {
public:
    ConnectionRef() = default;
    ~ConnectionRef() { release(); }
    ConnectionRef(ConnectionRef&& other) noexcept;
    ConnectionRef& operator=(ConnectionRef&& other) noexcept;
    ConnectionRef(const ConnectionRef&) = delete;
    ConnectionRef& operator=(const ConnectionRef&) = delete;

    // Releases the current connection, then holds connection (null: empty).
    ConnectionRef& operator=(ConnectionImpl* connection);
    ConnectionRef& operator=(DelegateReceiver::Connection* connection);

    // Disconnects the held connection and drops the slot's reference.
    void release();

    bool isEmpty() const { return m_word < 4; }
    ConnectionImpl* connection() const;
    DelegateReceiver::Connection* delegateConnection() const;

    bool holderBit() const { return m_word & HolderBit; }
    void setHolderBit(bool on) { m_word = on ? (m_word | HolderBit) : (m_word & ~HolderBit); }

private:
    static constexpr uintptr_t HolderBit = 1;
    static constexpr uintptr_t DelegateBit = 2;
    static constexpr uintptr_t TagBits = 3;

    uintptr_t m_word = 0;
};

static_assert(sizeof(ConnectionRef) == sizeof(void*));

} // namespace Kivo::I
