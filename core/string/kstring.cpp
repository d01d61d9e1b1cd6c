/*
 * Implements a string of Latin-1 or UTF-16 units. A handle combines a reference-counted buffer, a
 * pointer to its first unit and a word with the length above two flag bits, so a string may start
 * in the middle of a buffer or point at units it does not own. Writers go through detach(), which
 * copies unless the buffer is theirs alone. Conversions fill a fresh string first and then replace
 * or return it. A text over MaxLength is logged and becomes a null string.
 */
#include "core/string/kstring.h"

#include "core/log/kdebug.h"
#include "core/string/kstring_ref.h"
#include "core/string/utf.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

#include <sys/mman.h>
#include <unistd.h>

// The layout is read as raw memory: static records in constant data are used
// in place as handles.
struct KStringLayout {
    // toStatic() writes these offsets byte by byte, so moving a member without changing it would
    // produce records that can't be read back as handles.
    static_assert(sizeof(KString) == 24);
    static_assert(offsetof(KString, m_buffer) == 0);
    static_assert(offsetof(KString, m_lengthWord) == 8);
    static_assert(offsetof(KString, m_marks) == 12);
    static_assert(offsetof(KString, m_data) == 16);
    static_assert(offsetof(KStringBuffer, refCount) == 0);
    static_assert(offsetof(KStringBuffer, capacity) == 4);
};

namespace {

// Up to this many units a growing string doubles; beyond it, each step adds this amount or the
// needed count if that is larger.
constexpr int kGrowthCap = 1048576;
constexpr size_t kReallocInPlaceBytes = 4096;
// Up to this many UTF-16 units, toUtf8 encodes in one pass into a worst-case buffer.
constexpr int kOnePassUtf8Limit = 65536;

// A Latin-1 byte equals its code point, so widening is a plain zero extension; the unsigned input
// keeps bytes from 0x80 up from turning negative.
inline void widenInto(uint16_t* out, const unsigned char* in, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = in[i];
}

} // namespace

// ---------------------------------------------------------------------------
// Buffers

KStringBuffer* KString::allocateBuffer(size_t bytes)
{
    // The header starts the allocation and the code units follow it, 8-byte
    // aligned: a buffer of 2^k bytes of units is then 2^k + 8 bytes, which the
    // allocator's per-thread caches still serve up to 1 KB.
    char* block = static_cast<char*>(std::malloc(sizeof(KStringBuffer) + (bytes ? bytes : 1)));
    // Callers use the result without a check, so running out of memory ends the process here.
    if (!block)
        std::abort();
    auto* buffer = reinterpret_cast<KStringBuffer*>(block);
    buffer->refCount = 1;
    // Capacity counts bytes, not units, because the buffer itself does not know the width of its
    // text. For an empty request it stays 0 although one byte was allocated.
    buffer->capacity = static_cast<uint32_t>(bytes);
    return buffer;
}

void KString::freeBuffer(KStringBuffer* buffer)
{
    // A mapped buffer carries a mark bit in its reference count. It did not come from malloc and
    // must go back through munmap.
    if (__atomic_load_n(&buffer->refCount, __ATOMIC_ACQUIRE) & KStringBuffer::MappedMark) {
        // The mapping begins at the page that holds the header and ends
        // with the units.
        const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
        // munmap needs a page-aligned start: with 4096-byte pages, a header at 0x7008 belongs to a
        // mapping that begins at 0x7000.
        const uintptr_t begin = reinterpret_cast<uintptr_t>(buffer) & ~(page - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(buffer->units()) + buffer->capacity;
        ::munmap(reinterpret_cast<void*>(begin), size_t(end - begin));
        return;
    }
    std::free(reinterpret_cast<char*>(buffer));
}

KString KString::refuseLength(int64_t units)
{
    KDebug::errorFormat("KString: %lld code units are more than a string holds (%d); refused",
        static_cast<long long>(units), MaxLength);
    return KString();
}

bool KString::growthRefused(int64_t extra) const
{
    // Summed in 64 bits, since two large int values could overflow before the limit is tested.
    const int64_t total = static_cast<int64_t>(length()) + extra;
    if (fitsLength(total))
        return false;
    refuseLength(total);
    return true;
}

// The units are left uninitialised, so the caller must write all of them. For a length that could
// be too large it must also test the result for null before touching the buffer.
KString KString::makeBlank(int64_t units, bool utf16)
{
    if (!fitsLength(units))
        return refuseLength(units);
    KString s;
    s.m_buffer = allocateBuffer(static_cast<size_t>(units) * (utf16 ? 2 : 1));
    s.m_data = s.m_buffer->units();
    // Five UTF-16 units are stored as (5 << 2) | 1 = 21.
    s.m_lengthWord = (static_cast<uint32_t>(units) << 2) | (utf16 ? Utf16Bit : 0);
    return s;
}

// Counts the units that fit between the string's first unit and the end of the buffer, not the
// whole buffer. With 40 bytes of capacity and UTF-16 text starting 8 bytes in, 32 bytes remain, so
// the answer is 16. A string without a buffer has no room, which sends writers on to allocate.
int KString::roomFromData() const
{
    if (!m_buffer)
        return 0;
    const char* start = m_buffer->units();
    const char* data = static_cast<const char*>(rawData());
    const ptrdiff_t before = data - start;
    const ptrdiff_t bytes = static_cast<ptrdiff_t>(m_buffer->capacity) - before;
    // The UTF-16 bit doubles as the shift from bytes to units: 1 halves, 0 leaves the number as it
    // is.
    return bytes > 0 ? static_cast<int>(bytes >> (m_lengthWord & Utf16Bit)) : 0;
}

int KString::capacity() const
{
    return roomFromData();
}

// ---------------------------------------------------------------------------
// Construction

KString::KString(const char* bytes, int count) : KString()
{
    assignLatin1(bytes, count);
}

void KString::assignLatin1(const char* bytes, int count)
{
    if (bytes && count < 0)
        count = static_cast<int>(std::strlen(bytes));
    if (!bytes || count <= 0) {
        clear();
        return;
    }
    // The copy is complete before the old buffer is let go, so bytes may point into this very
    // string.
    KString s = makeBlank(count, false);
    if (s.isNull()) {
        clear();
        return;
    }
    std::memcpy(s.m_buffer->units(), bytes, count);
    *this = std::move(s);
}

KString::KString(int count, char c) : KString()
{
    if (count <= 0)
        return;
    *this = makeBlank(count, false);
    if (isNull())
        return;
    // No terminator is written; the length alone marks the end of the text.
    std::memset(m_buffer->units(), static_cast<unsigned char>(c), count);
}

KString::KString(KChar c) : KString()
{
    *this = makeBlank(1, true);
    reinterpret_cast<uint16_t*>(m_buffer->units())[0] = c.ucs;
}

KString KString::fromUtf16(const KChar* units, int count)
{
    return fromUtf16(reinterpret_cast<const char16_t*>(units), count);
}

KString KString::fromUtf16(const char16_t* units, int count)
{
    if (units && count < 0) {
        size_t n = 0;
        while (units[n])
            ++n;
        // Measured as size_t and tested before the narrowing, because a cast count could turn
        // negative or come out too short.
        if (n > static_cast<size_t>(MaxLength))
            return refuseLength(static_cast<int64_t>(n));
        count = static_cast<int>(n);
    }
    if (!units || count <= 0)
        return KString();
    KString s = makeBlank(count, true);
    if (s.isNull())
        return s;
    std::memcpy(s.m_buffer->units(), units, static_cast<size_t>(count) * 2);
    return s;
}

KString KString::fromLatin1(std::string_view bytes)
{
    // The test must come before the cast: a size that became a negative int would be taken as
    // "measure up to the terminator" by the constructor, and a view need not have one.
    if (bytes.size() > static_cast<size_t>(MaxLength))
        return refuseLength(static_cast<int64_t>(bytes.size()));
    return KString(bytes.data(), static_cast<int>(bytes.size()));
}

KString KString::fromUtf16(std::u16string_view units)
{
    if (units.size() > static_cast<size_t>(MaxLength))
        return refuseLength(static_cast<int64_t>(units.size()));
    return fromUtf16(units.data(), static_cast<int>(units.size()));
}

KString KString::fromRawData(const KStringRef& view)
{
    KString s;
    const KString* source = view.string();
    if (!source)
        return s;
    // A view is not checked when it is made; units past its string cannot be wrapped.
    if (view.position() < 0 || view.length() < 0 ||
        static_cast<int64_t>(view.position()) + view.length() > source->length())
        return refuseLength(view.length());
    s.m_lengthWord = (static_cast<uint32_t>(view.length()) << 2) | (source->m_lengthWord & Utf16Bit);
    // The position is scaled to bytes, so unit 3 of a UTF-16 text lies 6 bytes in. No reference is
    // taken, so the source's units must outlive the result or be copied out of it first.
    s.m_data = static_cast<const char*>(source->rawData()) + static_cast<ptrdiff_t>(view.position()) * source->width();
    // A view of a text whose views take UTF-16 is one such text itself.
    s.m_marks = source->m_marks;
    return s;
}

void KString::clear()
{
    if (isNull())
        return;
    // Drops this string's reference only; other strings sharing the buffer keep their text.
    if (m_buffer)
        releaseBuffer(m_buffer);
    m_buffer = nullptr;
    m_lengthWord = 0;
    m_data = nullptr;
}

char* KString::data()
{
    // Detaching first keeps writes through the returned pointer from showing in strings that share
    // the buffer. The pointer must be read afterwards, as detaching may move the units.
    detach();
    return const_cast<char*>(static_cast<const char*>(rawData()));
}

KChar* KString::utf16Data()
{
    detach();
    return const_cast<KChar*>(static_cast<const KChar*>(rawData()));
}

// ---------------------------------------------------------------------------
// Capacity

void KString::detach()
{
    // Only a count of exactly 1 allows writing in place. A mapped buffer has its mark in the same
    // word, so it doesn't compare equal and is copied as well. The acquire load orders the coming
    // writes after the work of threads that released their references earlier.
    if (m_buffer && __atomic_load_n(&m_buffer->refCount, __ATOMIC_ACQUIRE) == 1 && !isBorrowed())
        return;
    if (isNull())
        return;
    detachCopy();
}

void KString::detachCopy()
{
    const int len = length();
    const size_t used = static_cast<size_t>(len) * width();
    size_t bytes = used;
    if (m_buffer) {
        // Keep the room the string had from its first unit on.
        bytes = static_cast<size_t>(roomFromData()) * width();
        // moveToFreshBuffer() copies the whole text, so the new buffer must hold at least that
        // much.
        if (bytes < used)
            bytes = used;
    }
    moveToFreshBuffer(bytes);
}

void KString::moveToFreshBuffer(size_t bytes)
{
    KStringBuffer* fresh = allocateBuffer(bytes);
    const size_t used = static_cast<size_t>(length()) * width();
    // The old units may live in the buffer released below, so they are copied first.
    if (used)
        std::memcpy(fresh->units(), rawData(), used);
    if (m_buffer)
        releaseBuffer(m_buffer);
    m_buffer = fresh;
    m_data = fresh->units();
    // The units now lie in a buffer of this string's own, so it no longer counts as borrowed;
    // length and width stay.
    m_lengthWord &= ~BorrowedBit;
}

void KString::reserveExtra(int count)
{
    if (count <= 0)
        return;
    // A refused growth clears the string instead of keeping the old text, so callers must expect
    // an empty result.
    if (growthRefused(count)) {
        clear();
        return;
    }
    const int len = length();
    const int needed = len + count;
    // Room says nothing about sharing: the buffer may still have other owners, and a writer has to
    // detach before using the space.
    if (needed <= roomFromData())
        return;
    const int step = len <= kGrowthCap ? len : kGrowthCap;
    // The larger of the step and the need wins. Adding 10 units to 1000 asks for 2000; adding 10
    // to 2000000 asks for 3048576, since the step is capped.
    const int64_t wanted = static_cast<int64_t>(len) + (step > count ? step : count);
    reallocate(static_cast<int>(wanted < MaxLength ? wanted : MaxLength));
}

// Appends count units while moving to a larger buffer, in one allocation. The units must have this
// string's width, and length plus count must fit MaxLength, since the capacity is capped there
// without a check. False means nothing was changed and the caller has to grow and append by
// itself.
bool KString::growCopying(const void* units, int count)
{
    const int len = length();
    const int step = len <= kGrowthCap ? len : kGrowthCap;
    const int64_t wanted = static_cast<int64_t>(len) + (step > count ? step : count);
    const int capacity = static_cast<int>(wanted < MaxLength ? wanted : MaxLength);
    const unsigned shift = m_lengthWord & Utf16Bit;
    const size_t bytes = static_cast<size_t>(capacity) << shift;
    // A large buffer owned alone, with the text at its start, is better extended by reallocate(),
    // which may avoid copying.
    if (m_buffer && bytes >= kReallocInPlaceBytes && __atomic_load_n(&m_buffer->refCount, __ATOMIC_ACQUIRE) == 1 &&
        rawData() == m_buffer->units())
        return false;
    KStringBuffer* fresh = allocateBuffer(bytes);
    const size_t used = static_cast<size_t>(len) << shift;
    if (used)
        std::memcpy(fresh->units(), rawData(), used);
    // Both copies precede the release, so units may point into this string's own text. Appending 4
    // units to 3 makes room for 3 + 4 = 7.
    std::memcpy(fresh->units() + used, units, static_cast<size_t>(count) << shift);
    if (m_buffer)
        releaseBuffer(m_buffer);
    m_buffer = fresh;
    m_data = fresh->units();
    // Keeps the width bit, drops the borrowed bit and puts the new length above them.
    m_lengthWord = ((m_lengthWord & ~BorrowedBit) & 3u) | (static_cast<uint32_t>(len + count) << 2);
    return true;
}

void KString::reallocate(int units)
{
    if (units < 0)
        units = 0;
    if (units > MaxLength) {
        refuseLength(units);
        clear();
        return;
    }
    // Enough room is a success even when the buffer is shared; nothing shrinks here.
    if (m_buffer && roomFromData() >= units)
        return;
    const size_t bytes = static_cast<size_t>(units) * width();
    // Small buffers are replaced (malloc, copy, free): the allocator's
    // per-thread caches serve those, which realloc bypasses. Large ones grow
    // in place.
    if (m_buffer && bytes >= kReallocInPlaceBytes && __atomic_load_n(&m_buffer->refCount, __ATOMIC_ACQUIRE) == 1 &&
        rawData() == m_buffer->units()) {
        // realloc is valid here because the tests above leave out shared and mapped buffers. The
        // text must also start at the first unit, since the data pointer is set back to there.
        char* block = static_cast<char*>(
            std::realloc(reinterpret_cast<char*>(m_buffer), sizeof(KStringBuffer) + (bytes ? bytes : 1)));
        // realloc may have moved the block, so both pointers are taken from its result; the old
        // ones are invalid from here on.
        if (!block)
            std::abort();
        auto* grown = reinterpret_cast<KStringBuffer*>(block);
        grown->capacity = static_cast<uint32_t>(bytes);
        m_buffer = grown;
        m_data = grown->units();
        return;
    }
    if (bytes == 0)
        return;
    moveToFreshBuffer(bytes);
}

void KString::resize(int units)
{
    if (units < 0)
        units = 0;
    if (units > MaxLength) {
        refuseLength(units);
        clear();
        return;
    }
    // A buffer with room keeps it (reallocate's own first answer, asked
    // here without the call: writers append to their buffer this way).
    if (units > length() && !(m_buffer && roomFromData() >= units))
        reallocate(units);
    // Needed although the room is there, because the buffer may be shared and callers write into
    // the units after resizing. Units added at the end hold no defined value until then.
    detach();
    // A null string resized to 0 has got no buffer and stays null.
    if (isNull())
        return;
    setLength(units);
}

void KString::widen(int extra)
{
    if (isUtf16())
        return;
    const int len = length();
    if (extra < 0)
        extra = 0;
    // Also keeps len + extra below from overflowing.
    if (growthRefused(extra)) {
        clear();
        return;
    }
    // The extra units become spare room, not length: 5 units widened with 3 extra get a 16-byte
    // buffer and still count 5.
    KStringBuffer* fresh = allocateBuffer(static_cast<size_t>(len + extra) * 2);
    widenInto(reinterpret_cast<uint16_t*>(fresh->units()), static_cast<const unsigned char*>(rawData()), len);
    if (m_buffer)
        releaseBuffer(m_buffer);
    m_buffer = fresh;
    m_data = fresh->units();
    m_lengthWord = (static_cast<uint32_t>(len) << 2) | Utf16Bit;
}

// ---------------------------------------------------------------------------
// Borrowed strings

void KString::ensureOwned(KContextHandle context)
{
    if (!isBorrowed())
        return;
    // There are three outcomes. A context that keeps its data lets the string stay borrowed; a
    // block with a buffer that holds the text is shared; everything else, such as a null or
    // unknown context, ends in a copy.
    if (context) {
        KString block;
        bool keep = false;
        if (KConstantDataRegistry::blockOf(context, &block, &keep)) {
            if (keep)
                return;
            if (!KConstantDataRegistry::isMemoryDebugging() && block.m_buffer) {
                const char* begin = static_cast<const char*>(block.rawData());
                const char* end = begin + static_cast<size_t>(block.length()) * block.width();
                const char* units = static_cast<const char*>(rawData());
                const char* unitsEnd = units + static_cast<size_t>(length()) * width();
                // The units must lie wholly within the block, since the new reference protects
                // that buffer and no other memory.
                if (units >= begin && unitsEnd <= end) {
                    // Share the context's data buffer: one reference, no copy.
                    __atomic_add_fetch(&block.m_buffer->refCount, 1, __ATOMIC_RELAXED);
                    // The reference was added first, so releasing the old buffer can't free the
                    // shared one even if they are the same.
                    if (m_buffer)
                        releaseBuffer(m_buffer);
                    m_buffer = block.m_buffer;
                    // The pointer stays where it was, inside the block, so even a short string now
                    // keeps the whole block alive.
                    m_data = units;
                    m_lengthWord &= ~BorrowedBit;
                    return;
                }
            }
        }
    }
    detachCopy();
}

KString KString::makeOwned(KContextHandle context) const
{
    // Works on a copy, so this string stays borrowed and callers must use the result.
    KString copy(*this);
    copy.ensureOwned(context);
    return copy;
}

bool KString::isBorrowedFor(KContextHandle context) const
{
    if (!isBorrowed())
        return false;
    // Mirrors the first case of ensureOwned(): a context that keeps its data makes borrowing
    // harmless, so the string is reported as not borrowed for it.
    return !(context && KConstantDataRegistry::keepsData(context));
}

// Answers without knowing the context, by searching the registered blocks for the string's
// address. Units outside every block, or in one that is not kept, must be copied.
bool KString::canStayBorrowed() const
{
    if (!isBorrowed())
        return true;
    bool keep = false;
    if (!KConstantDataRegistry::findContaining(rawData(), length() * width(), &keep))
        return false;
    return keep;
}

// Builds a byte string holding a handle followed by its units, in the layout asserted at the top.
// "abc" in Latin-1 takes 24 + 3 = 27 bytes, and its length word is (3 << 2) | 2 = 14.
KString KString::toStatic() const
{
    const int len = length();
    const size_t unitBytes = static_cast<size_t>(len) * width();
    KString record = makeBlank(static_cast<int64_t>(sizeof(KString) + unitBytes), false);
    if (record.isNull())
        return record;
    char* out = record.m_buffer->units();
    const uint64_t zero = 0;
    const uint32_t lengthWord = (static_cast<uint32_t>(len) << 2) | (m_lengthWord & Utf16Bit) | BorrowedBit;
    const uint32_t padding = 0;
    // All ones stand in place of a data address. With the units directly behind the handle, the
    // record contains no real pointer and does not depend on where it is loaded.
    const uint64_t inlineData = ~uint64_t(0);
    std::memcpy(out + 0, &zero, 8);
    std::memcpy(out + 8, &lengthWord, 4);
    std::memcpy(out + 12, &padding, 4);
    std::memcpy(out + 16, &inlineData, 8);
    if (unitBytes)
        std::memcpy(out + sizeof(KString), rawData(), unitBytes);
    return record;
}

// ---------------------------------------------------------------------------
// Conversions

void KString::assignDecodedUtf8(const char* bytes, int count)
{
    if (!fitsLength(count)) {
        *this = refuseLength(count);
        return;
    }
    // The decoder wants room for one unit more than the bytes it reads.
    KString s;
    // UTF-8 never decodes to more UTF-16 units than it has bytes, so one unit per byte plus the
    // decoder's spare is enough.
    s.m_buffer = allocateBuffer((static_cast<size_t>(count) + 1) * 2);
    s.m_data = s.m_buffer->units();
    s.m_lengthWord = Utf16Bit;
    const int written = KUtf::decodeUtf8(
        reinterpret_cast<const unsigned char*>(bytes), count, reinterpret_cast<uint16_t*>(s.m_buffer->units()));
    if (!fitsLength(written)) {
        *this = refuseLength(written);
        return;
    }
    // Only the length is cut to what was decoded; the buffer keeps its full size as spare room.
    s.setLength(written);
    *this = std::move(s);
}

KString KString::fromCString(const char* utf8, int count)
{
    // A negative count means text up to the terminator, whereas fromUtf8() treats a negative count
    // as 0.
    if (utf8 && count < 0) {
        const size_t n = std::strlen(utf8);
        if (n > static_cast<size_t>(MaxLength))
            return refuseLength(static_cast<int64_t>(n));
        count = static_cast<int>(n);
    }
    if (!utf8 || count <= 0)
        return KString();
    KString s;
    s.assignDecodedUtf8(utf8, count);
    return s;
}

KString KString::fromUtf8(const char* utf8, int count)
{
    if (!utf8 || count < 0)
        count = 0;
    KString s;
    // Empty input is still decoded and yields an empty string with a buffer, where fromCString()
    // returns a plain KString().
    s.assignDecodedUtf8(utf8 ? utf8 : "", count);
    return s;
}

KString KString::fromUtf8(const std::string& utf8)
{
    if (utf8.size() > static_cast<size_t>(MaxLength))
        return refuseLength(static_cast<int64_t>(utf8.size()));
    const int count = static_cast<int>(utf8.size());
    // ASCII reads the same in Latin-1, so it is stored in 8 bits a unit and skips the decoder;
    // other text becomes UTF-16.
    if (KUtf::isAscii(reinterpret_cast<const unsigned char*>(utf8.data()), count))
        return KString(utf8.data(), count);
    return fromUtf8(utf8.data(), count);
}

KString KString::fromUtf8(const KStringRef& utf8)
{
    // 16-bit units are taken as already decoded and returned as they are.
    if (!utf8.string() || utf8.isUtf16())
        return utf8.toString();
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.latin1Data());
    if (KUtf::isAscii(bytes, utf8.length()))
        return utf8.toString();
    return fromUtf8(utf8.latin1Data(), utf8.length());
}

KString KString::fromUtf8(const KString& utf8)
{
    if (utf8.isUtf16())
        return utf8;
    return fromUtf8(utf8.constData(), utf8.length());
}

KString KString::fromStdWString(const std::wstring& text)
{
    if (text.size() > static_cast<size_t>(MaxLength))
        return refuseLength(static_cast<int64_t>(text.size()));
    const int count = static_cast<int>(text.size());
    if (count == 0)
        return KString();
    KString s = makeBlank(count, true);
    auto* out = reinterpret_cast<uint16_t*>(s.m_buffer->units());
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<uint16_t>(text[i]);
    return s;
}

int KString::utf8Length() const
{
    const int64_t bytes = isUtf16() ? KUtf::utf8LengthOfUtf16(static_cast<const uint16_t*>(rawData()), length())
                                    : KUtf::utf8LengthOfLatin1(static_cast<const unsigned char*>(rawData()), length());
    // The count is held at INT32_MAX, so that value means "at least this many".
    return bytes < INT32_MAX ? static_cast<int>(bytes) : INT32_MAX;
}

KString KString::toUtf8() const
{
    const int len = length();
    if (!isUtf16()) {
        const auto* in = static_cast<const unsigned char*>(rawData());
        const int64_t bytes = KUtf::utf8LengthOfLatin1(in, len);
        // Latin-1 units from 0x80 up take two bytes each, so equal counts prove the text is ASCII
        // and already valid UTF-8.
        if (bytes == len)
            return *this;
        KString s = makeBlank(bytes, false);
        if (s.isNull())
            return s;
        KUtf::encodeLatin1ToUtf8(in, len, reinterpret_cast<unsigned char*>(s.m_buffer->units()), nullptr);
        return s;
    }
    const auto* in = static_cast<const uint16_t*>(rawData());
    if (len <= kOnePassUtf8Limit) {
        // Short texts are encoded in one pass into room for the worst case
        // (three bytes a unit), then the buffer is cut to the exact size.
        KString s = makeBlank(len * 3, false);
        // Three bytes a unit suffice even for surrogate pairs, which need 4 bytes for their 2
        // units.
        const int bytes =
            KUtf::encodeUtf16ToUtf8(in, len, reinterpret_cast<unsigned char*>(s.m_buffer->units()), nullptr);
        if (bytes == 0)
            return KString();
        char* block =
            static_cast<char*>(std::realloc(reinterpret_cast<char*>(s.m_buffer), sizeof(KStringBuffer) + bytes));
        // When realloc fails, the old block stays valid and is simply kept at its larger size.
        if (block) {
            s.m_buffer = reinterpret_cast<KStringBuffer*>(block);
            s.m_buffer->capacity = static_cast<uint32_t>(bytes);
            s.m_data = s.m_buffer->units();
        }
        s.setLength(bytes);
        return s;
    }
    // Longer texts are measured first, which costs a second pass but avoids a temporary buffer of
    // three times the unit count.
    const int64_t bytes = KUtf::utf8LengthOfUtf16(in, len);
    if (bytes == 0)
        return KString();
    KString s = makeBlank(bytes, false);
    if (s.isNull())
        return s;
    KUtf::encodeUtf16ToUtf8(in, len, reinterpret_cast<unsigned char*>(s.m_buffer->units()), nullptr);
    return s;
}

KString KString::toUtf8WithOffsets(std::vector<int>& offsets) const
{
    const int len = length();
    // Sized to one entry per unit and zeroed first, so it has the right size even if the
    // conversion is refused.
    offsets.assign(static_cast<size_t>(len), 0);
    if (!isUtf16()) {
        const auto* in = static_cast<const unsigned char*>(rawData());
        const int64_t bytes = KUtf::utf8LengthOfLatin1(in, len);
        if (bytes == len) {
            for (int i = 0; i < len; ++i)
                offsets[i] = i;
            return *this;
        }
        KString s = makeBlank(bytes, false);
        if (s.isNull())
            return s;
        KUtf::encodeLatin1ToUtf8(in, len, reinterpret_cast<unsigned char*>(s.m_buffer->units()), offsets.data());
        return s;
    }
    const auto* in = static_cast<const uint16_t*>(rawData());
    const int64_t bytes = KUtf::utf8LengthOfUtf16(in, len);
    if (!fitsLength(bytes))
        return refuseLength(bytes);
    KString s = bytes ? makeBlank(bytes, false) : KString();
    // Gives the encoder a valid address when the text is empty and s has no buffer.
    static unsigned char none;
    KUtf::encodeUtf16ToUtf8(
        in, len, bytes ? reinterpret_cast<unsigned char*>(s.m_buffer->units()) : &none, offsets.data());
    return s;
}

KString KString::toUtf16() const
{
    if (isUtf16())
        return *this;
    const int len = length();
    if (len == 0)
        return KString();
    KString s = makeBlank(len, true);
    widenInto(reinterpret_cast<uint16_t*>(s.m_buffer->units()), static_cast<const unsigned char*>(rawData()), len);
    return s;
}

std::string KString::toStdString() const
{
    // An 8-bit string is handed out byte for byte, while a 16-bit one is encoded as UTF-8: "é"
    // gives the single byte 0xE9 in the first case and two bytes in the second.
    if (!isUtf16())
        return std::string(static_cast<const char*>(rawData()), static_cast<size_t>(length()));
    const auto* in = static_cast<const uint16_t*>(rawData());
    std::string out(static_cast<size_t>(length()) * 3, '\0');
    if (!out.empty())
        out.resize(static_cast<size_t>(
            KUtf::encodeUtf16ToUtf8(in, length(), reinterpret_cast<unsigned char*>(out.data()), nullptr)));
    return out;
}

std::wstring KString::toStdWString() const
{
    const int len = length();
    std::wstring out(static_cast<size_t>(len), L'\0');
    // One element per code unit, so a surrogate pair stays two elements.
    for (int i = 0; i < len; ++i)
        out[i] = static_cast<wchar_t>(at(i).ucs);
    return out;
}

// ---------------------------------------------------------------------------
// Equality, order, hash

bool operator==(const KString& a, const KString& b)
{
    const int len = a.length();
    if (len != b.length())
        return false;
    if (len == 0)
        return true;
    const void* da = a.rawData();
    const void* db = b.rawData();
    const bool wa = a.isUtf16();
    const bool wb = b.isUtf16();
    if (wa == wb) {
        // Strings sharing the same units are equal without reading them.
        if (da == db)
            return true;
        return std::memcmp(da, db, static_cast<size_t>(len) * (wa ? 2 : 1)) == 0;
    }
    // Text of different widths is equal when its unit values are, because Latin-1 bytes equal the
    // first 256 UTF-16 units.
    const auto* narrow = static_cast<const unsigned char*>(wa ? db : da);
    const auto* wide = static_cast<const uint16_t*>(wa ? da : db);
    for (int i = 0; i < len; ++i)
        if (narrow[i] != wide[i])
            return false;
    return true;
}

int KString::compare(const KString& a, const KString& b)
{
    return KUtf::compareUnits(a.rawData(), a.isUtf16(), a.length(), b.rawData(), b.isUtf16(), b.length());
}

uint32_t KString::hash() const
{
    // Both widths must hash alike for equal text: operator== ignores the width, and KHashedString
    // treats different hashes as different strings.
    return isUtf16() ? KUtf::hashUnits(static_cast<const uint16_t*>(rawData()), length())
                     : KUtf::hashUnits(static_cast<const unsigned char*>(rawData()), length());
}

std::ostream& operator<<(std::ostream& stream, const KString& text)
{
    const int len = text.length();
    if (!text.isUtf16())
        return stream.write(text.constData(), len);
    // Writes one byte per unit as Latin-1; units from 256 up stay "?", so "a€" prints as "a?".
    std::string bytes(static_cast<size_t>(len), '?');
    for (int i = 0; i < len; ++i) {
        const uint16_t u = text.at(i).ucs;
        if (u < 256)
            bytes[i] = static_cast<char>(u);
    }
    return stream.write(bytes.data(), len);
}

KString KString::decodeText(const char* bytes, int count)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes);
    if (!bytes || count <= 0)
        return KString();
    // The bytes FF FE mark little-endian UTF-16; other input is decoded as UTF-8.
    if (count > 1 && data[0] == 0xFF && data[1] == 0xFE) {
        // The mark is not part of the text. Seven bytes give 7 / 2 - 1 = 2 units from bytes 2 to
        // 5, and the odd last byte becomes U+FFFD.
        std::u16string units(static_cast<size_t>(count / 2 - 1), u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = char16_t(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
        if (count % 2)
            units.push_back(u'\xFFFD');
        return KString::fromUtf16(std::u16string_view(units));
    }
    return KString::fromCString(bytes, count);
}

KString KString::decodeText(const KStringRef& bytes)
{
    if (bytes.isNull() || bytes.isEmpty())
        return KString();
    // An 8-bit view already has the bytes in a row and is read in place, without the temporary
    // copy used for 16-bit ones.
    if (!bytes.isUtf16())
        return decodeText(bytes.latin1Data(), bytes.length());
    // Bytes held in a 16-bit string: each unit's low byte.
    std::string narrow(static_cast<size_t>(bytes.length()), '\0');
    for (int i = 0; i < bytes.length(); ++i)
        narrow[static_cast<size_t>(i)] = char(bytes.at(i).unicode() & 0xFF);
    return decodeText(narrow);
}

KString KString::decodeText(const KString& bytes)
{
    return decodeText(KStringRef(bytes));
}
