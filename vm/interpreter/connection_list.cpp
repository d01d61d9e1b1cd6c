#include "vm/interpreter/connection_list.h"

namespace Kivo::I {

void ConnectionList::add(ConnectionImpl* connection)
{
    if (!connection)
        return;
    m_refs.emplace_back() = connection;
}

void ConnectionList::add(DelegateReceiver::Connection* connection)
{
    if (!connection)
        return;
    m_refs.emplace_back() = connection;
}

ConnectionList& ConnectionList::operator=(ConnectionImpl* connection)
{
    clear();
    add(connection);
    return *this;
}

ConnectionList& ConnectionList::operator=(DelegateReceiver::Connection* connection)
{
    clear();
    add(connection);
    return *this;
}

void ConnectionList::clear()
{
    // Last first; a release runs no script code, but take each element out
    // before releasing it all the same.
    while (!m_refs.empty()) {
        ConnectionRef last = std::move(m_refs.back());
        m_refs.pop_back();
        last.release();
    }
    m_refs = std::vector<ConnectionRef>();
}

} // namespace Kivo::I
