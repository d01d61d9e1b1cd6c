/*
 * Manages one heap block that only grows; a negative size counts as 0, and a request that is too
 * large or cannot be met aborts, so callers need no error path.
 */
#include "runtime/paint/canvas_frame_data.h"

#include <cstdlib>
#include <cstring>
#include <utility>

CanvasFrameData::~CanvasFrameData()
{
    std::free(m_bytes);
}

void CanvasFrameData::reserve(int64_t capacity)
{
    // A frame's data stays far below 2 GB; a larger request is a caller error
    // that must not wrap the 32-bit sizes.
    if (capacity > INT32_MAX)
        std::abort();
    auto* bytes = static_cast<uint8_t*>(std::realloc(m_bytes, size_t(capacity)));
    if (!bytes && capacity > 0)
        std::abort();
    m_bytes = bytes;
    m_capacity = int32_t(capacity);
}

void* CanvasFrameData::append(const void* src, int32_t n)
{
    if (n < 0)
        n = 0;
    const int64_t needed = int64_t(m_length) + n;
    // With capacity 100 and length 90, appending 20 needs 110 and reserves 110 + 50 = 160.
    if (m_capacity < needed)
        reserve(needed + m_capacity / 2);
    uint8_t* at = m_bytes + m_length;
    // A null source leaves the new bytes uninitialised for the caller to fill.
    if (src && n > 0)
        std::memcpy(at, src, size_t(n));
    m_length = int32_t(needed);
    return at;
}

void CanvasFrameData::resize(int32_t n)
{
    if (n < 0)
        n = 0;
    if (m_capacity < n)
        reserve(n);
    m_length = n;
}

void CanvasFrameData::swap(CanvasFrameData& other)
{
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_length, other.m_length);
    std::swap(m_bytes, other.m_bytes);
}
