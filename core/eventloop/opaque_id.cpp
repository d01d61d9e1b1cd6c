/*
 * Draws ids from one atomic counter and prints them.
 */
#include "core/eventloop/opaque_id.h"

#include <atomic>
#include <ostream>

namespace {
std::atomic<uint64_t> sNextId{1};
}

OpaqueId OpaqueId::generate()
{
    // Counter 1 gives id 2, then 2 gives 4; uniqueness needs atomicity, not ordering.
    return OpaqueId(sNextId.fetch_add(1, std::memory_order_relaxed) * 2);
}

std::ostream& operator<<(std::ostream& out, const OpaqueId& id)
{
    return out << "Id(" << id.value() << ")";
}
