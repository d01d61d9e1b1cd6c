#pragma once

#include <cstdint>
#include <iosfwd>

// A process-unique 64-bit id. Generated ids are even and start at 2; 0 is
// the null id, and a null id equals nothing, not even another null id.
class OpaqueId {
public:
    OpaqueId() = default;
    explicit OpaqueId(uint64_t value) : m_value(value) { }

    // Any thread.
    static OpaqueId generate();

    bool isNull() const { return m_value == 0; }
    uint64_t value() const { return m_value; }

    bool operator==(const OpaqueId& other) const { return m_value == other.m_value && m_value != 0; }
    bool operator!=(const OpaqueId& other) const { return !(*this == other); }

private:
    uint64_t m_value = 0;
};

// "Id(" + the value in unsigned decimal + ")".
std::ostream& operator<<(std::ostream& out, const OpaqueId& id);
