#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// Typed callback connections. A sender owns a delegate<void (Args...)>;
// receivers connect member functions or closures to it; emitting it calls
// every connection, the oldest first. A connection ends with either side: a
// DelegateReceiver drops its connections when it is destroyed, and a delegate
// drops its own when it is cleared or destroyed.
class DelegateReceiver {
public:
    class Connection;

    // Membership in one intrusive list: next points at the next connection,
    // back at the previous connection's next field or at the list head, so a
    // link leaves its list in constant time.
    struct Link {
        Connection* next = nullptr;
        Connection** back = nullptr;

        bool isLinked() const { return back != nullptr; }
    };

    class Connection {
    public:
        // Count 1, then linked at the front of the receiver's list (when
        // there is a receiver; closure connections have none).
        explicit Connection(DelegateReceiver* receiver);
        virtual ~Connection();

        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        // Unlinks both links; the object stays alive while references remain.
        void disconnect();
        void addRef() { ++m_refCount; }
        void release();

        bool isConnected() const { return m_senderLink.isLinked(); }

        // Disconnects and drops the reference the lists own, once: whichever
        // end goes first does it, the others find nothing left to do. The
        // caller may drop `extraReferences` of its own in the same step.
        void disconnectAndRelease(int32_t extraReferences = 0);

        void unlinkReceiver();
        void unlinkSender();

        Link m_receiverLink;
        Link m_senderLink;
        int32_t m_refCount = 1;
    };

    // Names one connection. It holds a reference of its own, so it stays
    // safe to use after either end has dropped the connection.
    class Handle {
    public:
        Handle() = default;
        explicit Handle(Connection* connection);
        Handle(Handle&& other) noexcept : m_connection(std::exchange(other.m_connection, nullptr)) { }
        Handle& operator=(Handle&& other) noexcept;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle();

        bool isConnected() const { return m_connection && m_connection->isConnected(); }
        // The named connection (for holders that take a reference of their own).
        Connection* connection() const { return m_connection; }
        // Ends the connection (when it is still there) and lets go of it.
        void disconnect();

    private:
        Connection* m_connection = nullptr;
    };

    DelegateReceiver() = default;
    ~DelegateReceiver();

    DelegateReceiver(const DelegateReceiver&) = delete;
    DelegateReceiver& operator=(const DelegateReceiver&) = delete;

private:
    friend class Connection;
    Connection* m_connections = nullptr;
};

namespace DelegateDetail {
// Links a connection's sender link at the front of a delegate's list.
void linkFront(DelegateReceiver::Connection** head, DelegateReceiver::Connection* connection);
// Disconnects and releases every connection of a delegate's list.
void clearList(DelegateReceiver::Connection** head);

// References to every connection present when an emission starts, held until
// the emission has called them. Small emissions use no heap.
class EmissionList {
public:
    explicit EmissionList(DelegateReceiver::Connection* head);
    ~EmissionList();
    EmissionList(const EmissionList&) = delete;
    EmissionList& operator=(const EmissionList&) = delete;

    size_t size() const { return m_size; }
    // Oldest first: index 0 is the last connection in the list.
    DelegateReceiver::Connection* at(size_t i) const { return m_items[m_size - 1 - i]; }
    // Drops the emission's reference to at(i).
    void releaseAt(size_t i);

private:
    DelegateReceiver::Connection* m_inline[16];
    DelegateReceiver::Connection** m_items = m_inline;
    size_t m_size = 0;
};
} // namespace DelegateDetail

template <class Signature>
class delegate;

template <class... Args>
class delegate<void(Args...)> {
public:
    using Handle = DelegateReceiver::Handle;

    delegate() = default;
    ~delegate() { clear(); }
    delegate(const delegate&) = delete;
    delegate& operator=(const delegate&) = delete;

    class ConnectionBase : public DelegateReceiver::Connection {
    public:
        using DelegateReceiver::Connection::Connection;
        virtual void invoke(Args... args) = 0;
    };

    // Connects a member function of a receiver; the connection ends when the
    // receiver is destroyed.
    template <class Receiver, class Method>
    Handle connect(Receiver* receiver, Method method)
    {
        static_assert(std::is_base_of_v<DelegateReceiver, Receiver>,
            "a receiver of a method connection derives from DelegateReceiver");
        auto* connection = new MethodConnection<Receiver, Method>(receiver, method);
        addConnection(connection);
        return Handle(connection);
    }

    // Connects a closure; it lives until disconnected through its handle or
    // until the delegate is cleared or destroyed.
    template <class Closure>
    Handle connect(Closure&& closure)
    {
        using Stored = std::decay_t<Closure>;
        auto* connection = new ClosureConnection<Stored>(std::forward<Closure>(closure));
        addConnection(connection);
        return Handle(connection);
    }

    void addConnection(ConnectionBase* connection) { DelegateDetail::linkFront(&m_head, connection); }

    bool isEmpty() const { return m_head == nullptr; }

    // Calls every connection present when the emission starts, the oldest
    // first. A connection disconnected by an earlier call is skipped; one
    // added during the emission waits for the next.
    void emit(Args... args)
    {
        if (!m_head)
            return;
        DelegateDetail::EmissionList list(m_head);
        for (size_t i = 0; i < list.size(); ++i) {
            auto* connection = static_cast<ConnectionBase*>(list.at(i));
            if (connection->isConnected())
                connection->invoke(args...);
            list.releaseAt(i);
        }
    }

    void operator()(Args... args) { emit(args...); }

    void clear() { DelegateDetail::clearList(&m_head); }

private:
    template <class Receiver, class Method>
    class MethodConnection final : public ConnectionBase {
    public:
        MethodConnection(Receiver* receiver, Method method)
            : ConnectionBase(receiver), m_receiver(receiver), m_method(method)
        {
        }
        void invoke(Args... args) override { (m_receiver->*m_method)(args...); }

    private:
        Receiver* m_receiver;
        Method m_method;
    };

    template <class Closure>
    class ClosureConnection final : public ConnectionBase {
    public:
        template <class C>
        explicit ClosureConnection(C&& closure) : ConnectionBase(nullptr), m_closure(std::forward<C>(closure))
        {
        }
        void invoke(Args... args) override { m_closure(args...); }

    private:
        Closure m_closure;
    };

    DelegateReceiver::Connection* m_head = nullptr;
};
