/*
 * Moves byte buffers between an exclusive, writable holder and KString without copying them. Bytes
 * come in through append, adoptMapping or takeBuffer, and take hands them on as a string. In
 * between, grow is where an existing buffer is enlarged and clear is where it is dropped. While
 * the bytes are being built, m_size and m_capacity are the figures in use. For a heap buffer the
 * header's own count and capacity are settled in take, so take must come last.
 */
#include "core/string/kstring_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

KStringBytes::KStringBytes(std::string_view bytes)
{
    append(bytes);
}

KStringBytes KStringBytes::adoptMapping(void* mapping, size_t length, size_t at)
{
    KStringBytes bytes;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // The order matters: at is tested against the header size before the subtraction, and against
    // length before length - at, so neither wraps. With 4096-byte pages and an 8-byte header, at =
    // 4103 passes and 4104 is refused.
    if (!mapping || at < sizeof(KStringBuffer) || at - sizeof(KStringBuffer) >= page || at > length ||
        length - at > UINT32_MAX) {
        // Ownership passes to this function even on refusal, so the caller must not unmap again.
        // munmap rejects a zero length, hence the test.
        if (mapping && length > 0)
            ::munmap(mapping, length);
        return bytes;
    }
    auto* buffer = reinterpret_cast<KStringBuffer*>(static_cast<char*>(mapping) + at - sizeof(KStringBuffer));
    buffer->refCount = KStringBuffer::MappedMark | 1;
    buffer->capacity = static_cast<uint32_t>(length - at);
    bytes.m_buffer = buffer;
    bytes.m_size = length - at;
    bytes.m_capacity = length - at;
    return bytes;
}

bool KStringBytes::isMapped() const
{
    return m_buffer && (m_buffer->refCount & KStringBuffer::MappedMark);
}

bool KStringBytes::holdsBufferAlone(const KString& text)
{
    // The whole word is compared with 1, so a mapping, whose word also carries MappedMark, fails
    // even with one holder.
    return text.m_buffer && !text.isBorrowed() && __atomic_load_n(&text.m_buffer->refCount, __ATOMIC_ACQUIRE) == 1;
}

KStringBytes KStringBytes::takeBuffer(KString& text)
{
    KStringBytes bytes;
    // A part cut by sharedPart may start inside its buffer. This class keeps no offset, so such a
    // text is refused even when it is the last holder.
    if (!holdsBufferAlone(text) || (text.m_lengthWord & KString::Utf16Bit) || text.m_data != text.m_buffer->units())
        return bytes;
    // The length sits above two flag bits: a word of 20 means 5 units.
    bytes.m_size = size_t(text.m_lengthWord >> 2);
    bytes.m_capacity = text.m_buffer->capacity;
    // The pointer is taken out before text is reset, or the assignment below would release the
    // buffer just taken.
    bytes.m_buffer = std::exchange(text.m_buffer, nullptr);
    text = KString();
    return bytes;
}

KStringBytes::KStringBytes(KStringBytes&& other) noexcept
    : m_buffer(std::exchange(other.m_buffer, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

KStringBytes& KStringBytes::operator=(KStringBytes&& other) noexcept
{
    // Without this test a self-move would free the buffer and then keep nothing.
    if (this != &other) {
        clear();
        m_buffer = std::exchange(other.m_buffer, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

KStringBytes::~KStringBytes()
{
    clear();
}

void KStringBytes::clear()
{
    if (m_buffer)
        KString::freeBuffer(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void KStringBytes::grow(size_t bytes)
{
    // As any allocation that cannot be made: no size_t holds it.
    if (bytes > SIZE_MAX / 2)
        std::abort();
    // Growing by half keeps many small appends cheap: a capacity of 1000 asked for 1001 becomes
    // 1500, asked for 4000 becomes 4000.
    const size_t wanted = std::max(bytes, m_capacity + m_capacity / 2);
    if (!m_buffer) {
        m_buffer = KString::allocateBuffer(wanted);
    } else if (isMapped()) {
        // A mapping cannot grow: the bytes move into a buffer of their own.
        KStringBuffer* fresh = KString::allocateBuffer(wanted);
        std::memcpy(fresh->units(), m_buffer->units(), m_size);
        KString::freeBuffer(m_buffer);
        m_buffer = fresh;
    } else {
        // The same allocator as the string's own buffers: a KString that
        // takes this one frees it as its own.
        void* block = std::realloc(m_buffer, sizeof(KStringBuffer) + wanted);
        if (!block)
            std::abort();
        // The header's capacity field is not updated here; take writes the final value.
        m_buffer = static_cast<KStringBuffer*>(block);
    }
    m_capacity = wanted;
}

void KStringBytes::reserve(size_t bytes)
{
    if (bytes > m_capacity || !m_buffer)
        grow(bytes);
}

void KStringBytes::resize(size_t bytes, char fill)
{
    if (bytes > m_size)
        append(bytes - m_size, fill);
    else
        m_size = bytes;
}

void KStringBytes::append(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    // Room is compared by subtraction, which cannot wrap as m_size stays within m_capacity. A sum
    // past SIZE_MAX / 2 is passed as SIZE_MAX, which makes grow abort. The source must not lie in
    // this buffer, since grow may move it before the copy.
    if (count > m_capacity - m_size || !m_buffer)
        grow(count > SIZE_MAX / 2 - m_size ? SIZE_MAX : m_size + count);
    std::memcpy(m_buffer->units() + m_size, bytes, count);
    m_size += count;
}

void KStringBytes::append(size_t count, char fill)
{
    if (count == 0)
        return;
    if (count > m_capacity - m_size || !m_buffer)
        grow(count > SIZE_MAX / 2 - m_size ? SIZE_MAX : m_size + count);
    std::memset(m_buffer->units() + m_size, static_cast<unsigned char>(fill), count);
    m_size += count;
}

KString KStringBytes::take()
{
    if (m_size == 0) {
        clear();
        return KString();
    }
    if (!KString::fitsLength(static_cast<int64_t>(m_size))) {
        const size_t size = m_size;
        clear();
        return KString::refuseLength(static_cast<int64_t>(size));
    }
    // The room past the bytes goes back (a large block's pages are unmapped,
    // a small one's tail freed in place): the string keeps only its bytes.
    // A mapping keeps its extent, which its release unmaps, and its mark.
    if (!isMapped()) {
        if (m_capacity != m_size) {
            // A failed shrink leaves the old block valid, so it is simply kept.
            if (void* block = std::realloc(m_buffer, sizeof(KStringBuffer) + m_size))
                m_buffer = static_cast<KStringBuffer*>(block);
        }
        m_buffer->refCount = 1;
        m_buffer->capacity = static_cast<uint32_t>(m_size);
    }
    KString s;
    s.m_buffer = std::exchange(m_buffer, nullptr);
    s.m_data = s.m_buffer->units();
    s.m_lengthWord = static_cast<uint32_t>(m_size) << 2;
    m_size = 0;
    m_capacity = 0;
    return s;
}

KString KStringBytes::sharedPart(const KString& text, int position, int count)
{
    const int length = text.length();
    // position is known to be below length before the subtraction, so position + count is never
    // formed and cannot overflow.
    if (!text.m_buffer || position < 0 || count <= 0 || position >= length || count > length - position)
        return text.mid(position, count);
    if (position == 0 && count == length)
        return text;
    KString part;
    // Relaxed is enough: text holds the buffer throughout, so the count cannot fall to zero
    // meanwhile.
    __atomic_add_fetch(&text.m_buffer->refCount, 1, __ATOMIC_RELAXED);
    part.m_buffer = text.m_buffer;
    // position counts units, so it is scaled by the width: unit 3 of a UTF-16 text starts at byte
    // 6.
    part.m_data = static_cast<const char*>(text.rawData()) + static_cast<size_t>(position) * text.width();
    part.m_lengthWord = (static_cast<uint32_t>(count) << 2) | (text.m_lengthWord & KString::Utf16Bit);
    return part;
}
