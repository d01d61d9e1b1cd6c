/*
 * Packs a connection pointer and two tag bits into one word and keeps the reference count in step
 * with it. Assignments release the old connection before storing the new one, and release leaves
 * only the holder's bit behind.
 */
#include "vm/interpreter/connection_ref.h"

#include "vm/interpreter/native_bridge.h"

#include <utility>

namespace Kivo::I {

// The new slot copies the holder bit too, while the source keeps its own: 0x1003 moves as 0x1003
// and leaves 1.
ConnectionRef::ConnectionRef(ConnectionRef&& other) noexcept
    : m_word(std::exchange(other.m_word, other.m_word & HolderBit))
{
}

ConnectionRef& ConnectionRef::operator=(ConnectionRef&& other) noexcept
{
    if (this != &other) {
        release();
        // Here the holder bit stays with the destination: 1 receiving 0x2002 becomes 0x2003, and
        // the source becomes 0.
        m_word = (m_word & HolderBit) | (other.m_word & ~HolderBit);
        other.m_word &= HolderBit;
    }
    return *this;
}

ConnectionRef& ConnectionRef::operator=(ConnectionImpl* connection)
{
    // Without this test, assigning the held connection again would disconnect it.
    if (connection && connection == this->connection())
        return *this;
    release();
    if (connection) {
        connection->addRef();
        m_word |= reinterpret_cast<uintptr_t>(connection);
    }
    return *this;
}

ConnectionRef& ConnectionRef::operator=(DelegateReceiver::Connection* connection)
{
    if (connection && connection == delegateConnection())
        return *this;
    release();
    if (connection) {
        connection->addRef();
        m_word |= reinterpret_cast<uintptr_t>(connection) | DelegateBit;
    }
    return *this;
}

ConnectionImpl* ConnectionRef::connection() const
{
    return isEmpty() || (m_word & DelegateBit) ? nullptr : reinterpret_cast<ConnectionImpl*>(m_word & ~TagBits);
}

DelegateReceiver::Connection* ConnectionRef::delegateConnection() const
{
    return isEmpty() || !(m_word & DelegateBit) ? nullptr
                                                : reinterpret_cast<DelegateReceiver::Connection*>(m_word & ~TagBits);
}

void ConnectionRef::release()
{
    if (isEmpty())
        return;
    ConnectionImpl* script = connection();
    DelegateReceiver::Connection* native = delegateConnection();
    // Both pointers are read before the word is cleared, and it is cleared before disconnecting,
    // so the slot already reads as empty during those calls.
    m_word &= HolderBit;
    if (script) {
        script->disconnect();
        script->release();
    } else if (native) {
        // Off both the sender and the receiver, the lists' reference and ours.
        native->disconnectAndRelease(1);
    }
}

} // namespace Kivo::I
