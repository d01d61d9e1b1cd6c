#pragma once

#include "vm/interpreter/connection_ref.h"

#include <cstddef>
#include <vector>

namespace Kivo::I {

// The connections a native object keeps, one counted reference each;
// clearing (and destruction) disconnects and releases them, the last first.
class ConnectionList {
public:
    ConnectionList() = default;
    ~ConnectionList() { clear(); }
    ConnectionList(const ConnectionList&) = delete;
    ConnectionList& operator=(const ConnectionList&) = delete;

    // Null adds nothing.
    void add(ConnectionImpl* connection);
    void add(DelegateReceiver::Connection* connection);
    void add(const DelegateReceiver::Handle& handle) { add(handle.connection()); }
    // clear, then add.
    ConnectionList& operator=(ConnectionImpl* connection);
    ConnectionList& operator=(DelegateReceiver::Connection* connection);

    void clear();
    size_t size() const { return m_refs.size(); }
    bool isEmpty() const { return m_refs.empty(); }

private:
    std::vector<ConnectionRef> m_refs;
};

} // namespace Kivo::I
