#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// A small array of trivially copyable values with inline room for one: the
// pointer refers to the inline slot until a second value is needed, then to
// a heap array. Appending to a full array doubles it, and so does inserting
// (or grows it to what the insertion needs, when that is more): growing to
// exactly the need would copy the whole array on every insertion into a full
// one. A failed allocation leaves the array unchanged and answers false.
template <typename T>
class KInlineOneArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved with memcpy");

public:
    KInlineOneArray() = default;
    KInlineOneArray(const KInlineOneArray& other) { copyFrom(other); }
    KInlineOneArray(KInlineOneArray&& other) noexcept { takeFrom(other); }
    KInlineOneArray& operator=(const KInlineOneArray& other)
    {
        if (this != &other) {
            release();
            copyFrom(other);
        }
        return *this;
    }
    KInlineOneArray& operator=(KInlineOneArray&& other) noexcept
    {
        if (this != &other) {
            release();
            takeFrom(other);
        }
        return *this;
    }
    ~KInlineOneArray() { release(); }

    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    bool onHeap() const { return m_data != &m_inline; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](int32_t i) { return m_data[i]; }
    const T& operator[](int32_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    bool append(const T& value)
    {
        if (m_count == m_capacity && !reserve(m_count * 2))
            return false;
        m_data[m_count++] = value;
        return true;
    }
    // Inserts count copies of the values at index (values must not point into
    // this array).
    bool insert(int32_t index, const T* values, int32_t n)
    {
        if (n <= 0)
            return true;
        if (m_count + n > m_capacity && !reserve(std::max(m_count + n, m_count * 2)))
            return false;
        std::memmove(static_cast<void*>(m_data + index + n), m_data + index, sizeof(T) * size_t(m_count - index));
        std::memcpy(static_cast<void*>(m_data + index), values, sizeof(T) * size_t(n));
        m_count += n;
        return true;
    }
    bool insert(int32_t index, const T& value)
    {
        const T copy = value;
        return insert(index, &copy, 1);
    }
    void erase(int32_t index, int32_t n = 1)
    {
        std::memmove(static_cast<void*>(m_data + index), m_data + index + n, sizeof(T) * size_t(m_count - index - n));
        m_count -= n;
    }
    void truncate(int32_t n) { m_count = n; }
    void clear() { m_count = 0; }

private:
    bool reserve(int32_t capacity)
    {
        if (capacity <= m_capacity)
            return true;
        T* grown = new (std::nothrow) T[size_t(capacity)];
        if (!grown)
            return false;
        std::memcpy(static_cast<void*>(grown), m_data, sizeof(T) * size_t(m_count));
        if (onHeap())
            delete[] m_data;
        m_data = grown;
        m_capacity = capacity;
        return true;
    }
    void release()
    {
        if (onHeap())
            delete[] m_data;
        m_data = &m_inline;
        m_capacity = 1;
        m_count = 0;
    }
    void copyFrom(const KInlineOneArray& other)
    {
        m_data = &m_inline;
        m_capacity = 1;
        m_count = 0;
        if (other.m_count <= 1 || reserve(other.m_count)) {
            std::memcpy(static_cast<void*>(m_data), other.m_data, sizeof(T) * size_t(other.m_count));
            m_count = other.m_count;
        }
    }
    void takeFrom(KInlineOneArray& other)
    {
        if (other.onHeap()) {
            m_data = other.m_data;
            m_capacity = other.m_capacity;
            m_count = other.m_count;
            other.m_data = &other.m_inline;
            other.m_capacity = 1;
            other.m_count = 0;
        } else {
            m_inline = other.m_inline;
            m_data = &m_inline;
            m_capacity = 1;
            m_count = other.m_count;
            other.m_count = 0;
        }
    }

    int32_t m_capacity = 1;
    int32_t m_count = 0;
    T* m_data = &m_inline;
    T m_inline{};
};
