#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <string_view>

// Bytes written in place as into a std::string, held in a string buffer of
// their own, which a KString then takes over without a copy: a module image
// that one step builds and the next hands out as the module's string. The
// buffer grows with realloc, which moves a large block by remapping its
// pages rather than copying them. Move-only: a copy is made on purpose,
// with the constructor from bytes.
class KStringBytes {
public:
    static constexpr size_t npos = std::string_view::npos;

    KStringBytes() noexcept = default;
    explicit KStringBytes(std::string_view bytes);
    KStringBytes(KStringBytes&& other) noexcept;
    KStringBytes& operator=(KStringBytes&& other) noexcept;
    KStringBytes(const KStringBytes&) = delete;
    KStringBytes& operator=(const KStringBytes&) = delete;
    ~KStringBytes();

    // The bytes of a file's private, writable mapping of length bytes from
    // at to its end, held where they lie: nothing is copied, and a page is
    // copied only when it is first written (into this process's memory,
    // never the file). The buffer's header takes the 8 bytes before at,
    // which must lie in the mapping's first page. The mapping is unmapped
    // with the last holder, this or the string that takes it; growing past
    // its end moves the bytes into a buffer of their own first. Empty, with
    // the mapping unmapped, when at does not fit.
    static KStringBytes adoptMapping(void* mapping, size_t length, size_t at);
    // Whether the bytes lie in an adopted mapping.
    bool isMapped() const;
    // Whether text is its buffer's only holder (never a mapping's): a
    // change then writes the buffer in place, and no other holder sees it.
    static bool holdsBufferAlone(const KString& text);
    // The bytes of text, a string of 8-bit units holding its buffer alone,
    // taken over to be written in place (take's inverse): nothing is
    // copied, and text is null afterwards. Empty, text untouched, for any
    // other text.
    static KStringBytes takeBuffer(KString& text);
    // The units of text.mid(position, count), holding text's buffer (one
    // more holder, nothing copied) where it has one: many short texts cut
    // from one large one cost no allocation each, and keep all of it alive
    // while any of them lives. Anything else gives mid's answer.
    static KString sharedPart(const KString& text, int position, int count);
    // sharedPart's answer without a call or its checks, for a reader that
    // cuts thousands of texts from one it holds: text is a string of 8-bit
    // units with a buffer, count > 0 and position + count <= its length.
    static KString heldPart(const KString& text, size_t position, size_t count)
    {
        KString part;
        __atomic_add_fetch(&text.m_buffer->refCount, 1, __ATOMIC_RELAXED);
        part.m_buffer = text.m_buffer;
        part.m_data = static_cast<const char*>(text.rawData()) + position;
        part.m_lengthWord = static_cast<uint32_t>(count) << 2;
        return part;
    }
    // heldPart's answer written into part (mostly an entry just made) in
    // place: no string is made and moved for each of thousands.
    [[gnu::always_inline]] static void putHeldPart(KString& part, const KString& text, size_t position, size_t count)
    {
        __atomic_add_fetch(&text.m_buffer->refCount, 1, __ATOMIC_RELAXED);
        KStringBuffer* old = part.m_buffer;
        part.m_buffer = text.m_buffer;
        part.m_data = static_cast<const char*>(text.rawData()) + position;
        part.m_lengthWord = static_cast<uint32_t>(count) << 2;
        if (old)
            KString::releaseBuffer(old);
    }
    // The units of text, a string of 8-bit units holding its buffer alone,
    // to be written in place, without a call: what text.data() gives such a
    // string. Null for any other text (data() would copy it first).
    static char* dataHeldAlone(KString& text)
    {
        KStringBuffer* buffer = text.m_buffer;
        if ((text.m_lengthWord & (KString::Utf16Bit | KString::BorrowedBit)) || !buffer ||
            __atomic_load_n(&buffer->refCount, __ATOMIC_ACQUIRE) != 1)
            return nullptr;
        return const_cast<char*>(static_cast<const char*>(text.m_data));
    }
    // Lengthens text, a string of 8-bit units holding its buffer alone, by
    // count units of the room its buffer has past them, leaving at least
    // spare units of room after them, without a call: the start of the added
    // units (their bytes as the buffer held them), or null, text untouched,
    // when it has not that room. Writers that grow one buffer by many small
    // pieces take this path before any reallocation.
    static char* extendInPlace(KString& text, size_t count, size_t spare = 0)
    {
        const uint32_t word = text.m_lengthWord;
        KStringBuffer* buffer = text.m_buffer;
        if ((word & (KString::Utf16Bit | KString::BorrowedBit)) || !buffer ||
            __atomic_load_n(&buffer->refCount, __ATOMIC_ACQUIRE) != 1)
            return nullptr;
        char* data = const_cast<char*>(static_cast<const char*>(text.m_data));
        const size_t length = word >> 2;
        const size_t before = static_cast<size_t>(data - buffer->units());
        const size_t wanted = count + spare;
        if (wanted < count || wanted > buffer->capacity || before + length > buffer->capacity - wanted ||
            length + count > size_t(KString::MaxLength))
            return nullptr;
        text.m_lengthWord = word + static_cast<uint32_t>(count << 2);
        return data + length;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_capacity; }
    // Never null, as std::string's: without a buffer, a zero byte of no one.
    char* data() { return m_buffer ? m_buffer->units() : s_none; }
    const char* data() const { return m_buffer ? m_buffer->units() : s_none; }
    char& operator[](size_t at) { return data()[at]; }
    char operator[](size_t at) const { return data()[at]; }
    std::string_view view() const { return std::string_view(data(), m_size); }
    operator std::string_view() const { return view(); }
    std::string_view substr(size_t at, size_t count = npos) const { return view().substr(at, count); }

    // Room for at least bytes in all; never shrinks.
    void reserve(size_t bytes);
    // Cut to bytes, or grown to them with fill.
    void resize(size_t bytes, char fill = '\0');
    void append(const char* bytes, size_t count);
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    void append(size_t count, char fill);
    // Releases the buffer.
    void clear();

    // The bytes as a Latin-1 KString that owns this buffer (its room past
    // the bytes given back first): nothing is copied, and this holds nothing
    // afterwards. More bytes than a string holds give the null string after
    // the refusal line, and the bytes are released.
    KString take();

    friend bool operator==(const KStringBytes& a, std::string_view b) { return a.view() == b; }

private:
    // Room for at least bytes, grown at least by half of what it holds.
    void grow(size_t bytes);

    static inline char s_none[1] = {};

    KStringBuffer* m_buffer = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};
