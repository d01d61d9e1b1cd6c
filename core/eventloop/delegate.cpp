/*
 * Joins delegates and receivers through reference-counted connections, held in intrusive lists at
 * either end. The lists share one reference, so whichever end goes first unlinks both sides and
 * drops it, while handles and running emissions hold references of their own. Counts and links are
 * plain fields changed without a lock, so callers must serialise use of both ends and the handles.
 */
#include "core/eventloop/delegate.h"

#include <cstdlib>
#include <new>

using Connection = DelegateReceiver::Connection;

DelegateReceiver::Connection::Connection(DelegateReceiver* receiver)
{
    if (!receiver)
        return;
    Connection*& head = receiver->m_connections;
    m_receiverLink.next = head;
    m_receiverLink.back = &head;
    // The old first connection is now reached through this one's next field, so its back pointer
    // must name that field instead of the head.
    if (head)
        head->m_receiverLink.back = &m_receiverLink.next;
    head = this;
}

DelegateReceiver::Connection::~Connection()
{
    unlinkSender();
    unlinkReceiver();
}

namespace {

// Takes a connection out of the list that its `member` link belongs to.
void unlinkFrom(Connection* connection, DelegateReceiver::Link Connection::*member)
{
    DelegateReceiver::Link& link = connection->*member;
    // A null back means the link is in no list, which makes unlinking twice harmless; the reset
    // below keeps that true.
    if (!link.back)
        return;
    *link.back = link.next;
    if (link.next)
        (link.next->*member).back = link.back;
    link.next = nullptr;
    link.back = nullptr;
}

} // namespace

void DelegateReceiver::Connection::unlinkReceiver()
{
    unlinkFrom(this, &Connection::m_receiverLink);
}

void DelegateReceiver::Connection::unlinkSender()
{
    unlinkFrom(this, &Connection::m_senderLink);
}

void DelegateReceiver::Connection::disconnect()
{
    unlinkSender();
    unlinkReceiver();
}

void DelegateReceiver::Connection::release()
{
    if (--m_refCount == 0)
        delete this;
}

void DelegateReceiver::Connection::disconnectAndRelease(int32_t extraReferences)
{
    // The lists own one reference between them; it goes with the last link.
    int32_t dropped = extraReferences;
    if (m_senderLink.isLinked() || m_receiverLink.isLinked()) {
        disconnect();
        ++dropped;
    }
    if (dropped == 0)
        return;
    // Example: a new connection with one handle counts 2. Disconnecting through the handle drops
    // both at once and deletes it; during an emission the count is 3, and the emission's release
    // deletes it later.
    m_refCount -= dropped;
    if (m_refCount == 0)
        delete this;
}

DelegateReceiver::Handle::Handle(Connection* connection) : m_connection(connection)
{
    if (m_connection)
        m_connection->addRef();
}

DelegateReceiver::Handle& DelegateReceiver::Handle::operator=(Handle&& other) noexcept
{
    if (this != &other) {
        // Letting go of the old connection doesn't disconnect it: it stays linked and goes on
        // being called.
        if (m_connection)
            m_connection->release();
        m_connection = std::exchange(other.m_connection, nullptr);
    }
    return *this;
}

DelegateReceiver::Handle::~Handle()
{
    if (m_connection)
        m_connection->release();
}

void DelegateReceiver::Handle::disconnect()
{
    Connection* connection = std::exchange(m_connection, nullptr);
    if (!connection)
        return;
    // The handle's own reference goes in the same step as the lists' one.
    connection->disconnectAndRelease(1);
}

DelegateReceiver::~DelegateReceiver()
{
    // Unlinking moves the head on to the next connection, so the loop rereads it until the list is
    // empty.
    while (Connection* connection = m_connections)
        connection->disconnectAndRelease();
}

namespace DelegateDetail {

void linkFront(Connection** head, Connection* connection)
{
    connection->unlinkSender();
    DelegateReceiver::Link& link = connection->m_senderLink;
    link.next = *head;
    link.back = head;
    if (*head)
        (*head)->m_senderLink.back = &link.next;
    *head = connection;
}

void clearList(Connection** head)
{
    while (Connection* connection = *head)
        connection->disconnectAndRelease();
}

EmissionList::EmissionList(Connection* head)
{
    size_t count = 0;
    for (Connection* c = head; c; c = c->m_senderLink.next)
        ++count;
    // Up to 16 connections fit inline; a 17th moves the whole snapshot to the heap.
    if (count > sizeof(m_inline) / sizeof(m_inline[0])) {
        m_items = static_cast<Connection**>(std::malloc(count * sizeof(Connection*)));
        if (!m_items)
            std::abort();
    }
    for (Connection* c = head; c; c = c->m_senderLink.next) {
        c->addRef();
        m_items[m_size++] = c;
    }
}

void EmissionList::releaseAt(size_t i)
{
    // The snapshot is newest first, so the index is mirrored: with 3 items, index 0 is slot 2.
    Connection*& slot = m_items[m_size - 1 - i];
    if (slot) {
        slot->release();
        slot = nullptr;
    }
}

EmissionList::~EmissionList()
{
    // Drops what releaseAt has not, as when a callback throws; slots already released are null.
    for (size_t i = 0; i < m_size; ++i) {
        if (m_items[i])
            m_items[i]->release();
    }
    if (m_items != m_inline)
        std::free(m_items);
}

} // namespace DelegateDetail
