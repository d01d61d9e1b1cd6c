#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// A set of addresses in one flat table (open addressing, linear probing,
// deletion by shifting the following entries back): asking whether an
// address is in it never reads the address itself, and adding or removing
// one allocates only when the table grows. The null address is never held.
class AddressSet {
public:
    AddressSet() = default;
    AddressSet(const AddressSet&) = delete;
    AddressSet& operator=(const AddressSet&) = delete;
    ~AddressSet() { std::free(m_slots); }

    size_t size() const { return m_count; }

    bool contains(const void* address) const
    {
        if (!address || !m_slots)
            return false;
        for (size_t i = home(address);; i = (i + 1) & m_mask) {
            const uintptr_t slot = m_slots[i];
            if (slot == reinterpret_cast<uintptr_t>(address))
                return true;
            if (!slot)
                return false;
        }
    }

    // False when the address was held already (or is null).
    bool insert(const void* address)
    {
        if (!address)
            return false;
        if ((m_count + 1) * 4 > capacity() * 3)
            grow();
        const uintptr_t value = reinterpret_cast<uintptr_t>(address);
        for (size_t i = home(address);; i = (i + 1) & m_mask) {
            if (m_slots[i] == value)
                return false;
            if (!m_slots[i]) {
                m_slots[i] = value;
                ++m_count;
                return true;
            }
        }
    }

    // False when the address was not held.
    bool erase(const void* address)
    {
        if (!address || !m_slots)
            return false;
        size_t i = home(address);
        for (;; i = (i + 1) & m_mask) {
            if (!m_slots[i])
                return false;
            if (m_slots[i] == reinterpret_cast<uintptr_t>(address))
                break;
        }
        // Entries after the hole that would no longer be found move into it.
        for (size_t j = (i + 1) & m_mask; m_slots[j]; j = (j + 1) & m_mask) {
            const size_t want = home(reinterpret_cast<const void*>(m_slots[j]));
            // Whether want lies cyclically in (i, j]: then the entry stays.
            const bool stays = i <= j ? (i < want && want <= j) : (i < want || want <= j);
            if (!stays) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i] = 0;
        --m_count;
        return true;
    }

private:
    size_t capacity() const { return m_slots ? m_mask + 1 : 0; }

    size_t home(const void* address) const
    {
        const uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(address)) >> 3) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> 32) & m_mask;
    }

    void grow()
    {
        const size_t newCapacity = capacity() ? capacity() * 2 : 64;
        auto* old = m_slots;
        const size_t oldCapacity = capacity();
        m_slots = static_cast<uintptr_t*>(std::calloc(newCapacity, sizeof(uintptr_t)));
        if (!m_slots)
            std::abort();
        m_mask = newCapacity - 1;
        for (size_t k = 0; k < oldCapacity; ++k) {
            if (!old[k])
                continue;
            size_t i = home(reinterpret_cast<const void*>(old[k]));
            while (m_slots[i])
                i = (i + 1) & m_mask;
            m_slots[i] = old[k];
        }
        std::free(old);
    }

    uintptr_t* m_slots = nullptr;
    size_t m_mask = 0;
    size_t m_count = 0;
};
