#pragma once

#include "core/string/constant_data_registry.h"
#include "core/string/kchar.h"
#include "core/string/kstring_codec.h"
#include "core/string/string_units.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class KStringRef;

// Header of a shared string buffer; the code units follow it directly.
struct KStringBuffer {
    int32_t refCount; // changed only atomically
    uint32_t capacity; // bytes of code units after the header

    // The count of a buffer that lies in a file's private mapping
    // (KStringBytes::adoptMapping) carries this mark besides its holders:
    // no holder ever takes it for its only one (a change copies it first),
    // and its last release unmaps it instead of freeing it.
    static constexpr int32_t MappedMark = int32_t(1) << 30;

    char* units() { return reinterpret_cast<char*>(this + 1); }
    const char* units() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(KStringBuffer) == 8, "string buffer header is two words");

// The string type: a three-word handle to a reference-counted buffer that is
// copied on write. Code units are 8-bit (Latin-1) or UTF-16; literals and
// constant data of script contexts are used in place without copying.
class KString {
public:
    // Length word bits.
    static constexpr uint32_t Utf16Bit = 1;
    static constexpr uint32_t BorrowedBit = 2;
    // The marks word's bit (setViewsTakeUtf16).
    static constexpr uint32_t ViewsTakeUtf16Mark = 1;
    static constexpr int MaxLength = (1 << 30) - 1;
    // True when a string of that many code units can be made. Every path that
    // makes or grows a string checks its new length against MaxLength first and
    // answers the null string (one line on the error channel) when it would not
    // fit, as the length word keeps only 30 bits of it.
    static constexpr bool fitsLength(int64_t units) { return units >= 0 && units <= MaxLength; }

    // How search and prefix tests compare code units.
    enum class CaseMode {
        Exact, // unit by unit
        AsciiInsensitive, // ASCII capitals compare as their small letters
        Smart, // AsciiInsensitive unless the searched text has an ASCII capital
    };
    // Which ends trimming strips.
    enum class TrimSides {
        Start = 1,
        End = 2,
        Both = 3
    };

    KString() noexcept : m_buffer(nullptr), m_lengthWord(0), m_marks(0), m_data(nullptr) { }
    KString(const char* bytes, int count = -1);
    KString(int count, char c);
    explicit KString(KChar c);
    KString(const KString& other) noexcept;
    KString(KString&& other) noexcept;
    KString& operator=(const KString& other) noexcept;
    KString& operator=(KString&& other) noexcept;
    ~KString()
    {
        if (m_buffer)
            releaseBuffer(m_buffer);
    }

    static KString fromUtf16(const KChar* units, int count = -1);
    static KString fromUtf16(const char16_t* units, int count = -1);
    // Copies of bytes and units whose count comes as a size: the null string
    // (after the refusal line) when it is more than MaxLength.
    static KString fromLatin1(std::string_view bytes);
    static KString fromUtf16(std::u16string_view units);
    // Wraps a zero-terminated literal in place; the characters must outlive the program.
    static KString fromLiteral(const char* literal)
    {
        KString s;
        const size_t count = literal ? __builtin_strlen(literal) : 0;
        if (count > static_cast<size_t>(MaxLength))
            return refuseLength(static_cast<int64_t>(count));
        s.m_lengthWord = static_cast<uint32_t>(count) << 2;
        s.m_data = literal;
        return s;
    }
    static KString fromRawData(const KStringRef& view);
    static KString fromCString(const char* utf8, int count = -1);
    static KString fromUtf8(const std::string& utf8);
    static KString fromUtf8(const char* utf8, int count);
    static KString fromUtf8(const KStringRef& utf8);
    static KString fromUtf8(const KString& utf8);
    static KString fromStdWString(const std::wstring& text);
    static KString fromCodePoint(uint32_t codePoint);
    // The bytes of a text file: UTF-16 little-endian after an FF FE mark (a
    // left-over odd byte gives U+FFFD), else UTF-8 with a leading mark
    // dropped. Nothing else is detected. No bytes give the null string.
    static KString decodeText(const char* bytes, int count);
    static KString decodeText(std::string_view bytes) { return decodeText(bytes.data(), int(bytes.size())); }
    static KString decodeText(const std::string& bytes) { return decodeText(bytes.data(), int(bytes.size())); }
    static KString decodeText(const KStringRef& bytes);
    static KString decodeText(const KString& bytes);
    void assignLatin1(const char* bytes, int count = -1);

    void clear();

    int length() const { return static_cast<int>(m_lengthWord >> 2); }
    int size() const { return length(); }
    bool isEmpty() const { return m_lengthWord < 4; }
    // True only for the null string: no buffer and no data at all.
    bool isNull() const { return !m_buffer && !m_data; }
    bool isUtf16() const { return m_lengthWord & Utf16Bit; }
    bool isBorrowed() const { return m_lengthWord & BorrowedBit; }
    // A one-byte text whose views give UTF-16 texts: a view's toString makes
    // the UTF-16 form of its units, as it did while the text was UTF-16 (a
    // parse's code, narrowed once the parse is done, keeps its tree's texts
    // at their width). fromRawData of such a view has the mark too, and a
    // string constructed by moving it; copies and assignments do not, so
    // whatever keeps a raw view takes its UTF-16 form.
    void setViewsTakeUtf16(bool on) { m_marks = on ? ViewsTakeUtf16Mark : 0; }
    bool viewsTakeUtf16() const { return m_marks & ViewsTakeUtf16Mark; }
    // Room in code units from the first code unit to the end of the buffer.
    int capacity() const;

    KChar at(int index) const
    {
        return isUtf16() ? KChar(static_cast<const uint16_t*>(rawData())[index])
                         : KChar(static_cast<const unsigned char*>(rawData())[index]);
    }
    KChar operator[](int index) const { return at(index); }

    // Writable units after detaching; null for the null string.
    char* data();
    KChar* utf16Data();
    // Read-only units, no detach.
    const char* constData() const { return static_cast<const char*>(rawData()); }
    const KChar* constUtf16Data() const { return static_cast<const KChar*>(rawData()); }

    // Capacity.
    void detach();
    void reserveExtra(int count);
    void reallocate(int units);
    void resize(int units);
    void widen(int extra = 0);

    // Borrowed strings (code units in a context's constant data).
    void ensureOwned(KContextHandle context = KContextHandle());
    KString makeOwned(KContextHandle context = KContextHandle()) const;
    bool isBorrowedFor(KContextHandle context = KContextHandle()) const;
    bool canStayBorrowed() const;
    KString toStatic() const;

    // Conversions.
    KString toUtf8() const;
    KString toUtf8WithOffsets(std::vector<int>& offsets) const;
    int utf8Length() const;
    KString toUtf16() const;
    std::string toStdString() const;
    std::wstring toStdWString() const;

    uint32_t hash() const;

    // Tests.
    bool startsWith(KChar c) const;
    bool endsWith(KChar c) const;
    bool startsWith(const KString& prefix) const;
    bool endsWith(const KString& suffix) const;
    bool startsWith(const KString& prefix, CaseMode caseMode) const;
    bool endsWith(const KString& suffix, CaseMode caseMode) const;
    bool startsWithFollowedBy(const KString& prefix, KChar next) const;
    static bool startsWithMixed(const KString& text, const KStringRef& prefix, CaseMode caseMode = CaseMode::Exact);
    static bool endsWithMixed(const KString& text, const KStringRef& suffix, CaseMode caseMode = CaseMode::Exact);
    bool contains(KChar c) const { return indexOf(c) >= 0; }
    bool equalsLiteral(const char* literal) const;
    bool equalsLiteral(const KString& literal) const { return *this == literal; }
    bool equalsAnyLiteral(const KString* literals, int count) const;
    static bool listContains(const std::vector<KString>& list, const KString& text);
    bool isAscii() const;
    bool isLatin1() const;
    bool hasAsciiUpper() const;
    int lineBreakLength(int position) const;

    // Search; -1 when not found.
    int indexOf(KChar c, int from = 0) const;
    int lastIndexOf(KChar c, int from = -1) const;
    int indexOf(const KString& text, int from = 0, CaseMode caseMode = CaseMode::Exact) const
    {
        const int n = static_cast<int>(text.m_lengthWord >> 2);
        if (caseMode == CaseMode::Exact && !((m_lengthWord | text.m_lengthWord) & Utf16Bit) && n > 0 && from >= 0 &&
            from <= length() - n)
            return KStringUnits::findBytes(static_cast<const unsigned char*>(rawData()), length(), from,
                static_cast<const unsigned char*>(text.rawData()), n);
        return indexOfSlow(text, from, caseMode);
    }
    int lastIndexOf(const KString& text, int from = -1, CaseMode caseMode = CaseMode::Exact) const;

    // Slicing.
    KString mid(int position, int count = -1) const;
    KString left(int count) const;
    KString right(int count) const;
    KStringRef midRef(int position, int count = -1) const;

    // Editing in place.
    KString& append(char c)
    {
        // Fast path: an 8-bit string with a private buffer and room. The
        // handle is read once and the length stored from the register.
        const uint32_t word = m_lengthWord;
        KStringBuffer* buffer = m_buffer;
        char* data = const_cast<char*>(static_cast<const char*>(m_data));
        if (!(word & Utf16Bit) && buffer && __atomic_load_n(&buffer->refCount, __ATOMIC_ACQUIRE) == 1 &&
            static_cast<size_t>(data - buffer->units()) + (word >> 2) < buffer->capacity) {
            data[word >> 2] = c;
            m_lengthWord = word + 4;
            return *this;
        }
        return appendSlow(c);
    }
    KString& append(KChar c);
    KString& append(const char* bytes, int count);
    KString& append(const KString& text) { return *this += text; }
    KString& append(const KStringRef& view);
    KString& operator+=(const KString& text)
    {
        // Fast path: same widths, a private buffer with room (the string may
        // be empty, as after clear or reserveExtra). Pieces up to 32 bytes
        // are copied with fixed-size moves, without calling memcpy.
        const uint32_t word = m_lengthWord;
        const uint32_t textWord = text.m_lengthWord;
        KStringBuffer* buffer = m_buffer;
        if (buffer && textWord >= 4 && !((word ^ textWord) & Utf16Bit)) {
            const unsigned shift = word & Utf16Bit;
            const size_t added = static_cast<size_t>(textWord >> 2) << shift;
            char* end = const_cast<char*>(static_cast<const char*>(m_data)) + (static_cast<size_t>(word >> 2) << shift);
            if (__atomic_load_n(&buffer->refCount, __ATOMIC_ACQUIRE) == 1 &&
                end + added <= buffer->units() + buffer->capacity) {
                copyUnits(end, text.rawData(), added);
                m_lengthWord = word + (textWord & ~3u);
                return *this;
            }
        }
        return appendSlow(text);
    }
    KString& operator+=(KChar c) { return append(c); }
    KString& operator+=(char c) { return append(c); }
    KString& prepend(char c);
    KString& prepend(const KString& text);
    KString& insert(int index, const KString& text);
    KString& insert(int index, KChar c);
    KString& remove(int position, int count = -1);
    KString& removeAll(KChar c);
    void setAt(int index, KChar c);
    KString& replace(KChar before, KChar after);
    KString& replace(const KString& before, KChar after);
    KString& replace(const KString& before, const KString& after);
    KString& replace(int position, int count, const KString& after);
    KString replaced(KChar before, KChar after) const;
    KString replaced(const KString& before, KChar after) const;
    KString replaced(const KString& before, const KString& after) const;
    KString replaced(int position, int count, const KString& after) const;
    void trim(TrimSides sides = TrimSides::Both);

    // Copies.
    KString trimmed(TrimSides sides = TrimSides::Both) const;
    KString toLower() const;
    KString toUpper() const;
    KString toLatin1() const;
    KString toLatin1Replacing() const;
    KString toNarrowIfAscii() const;
    KString nullTerminated() const;
    KString escaped() const;
    KString debugEscaped() const;
    KString unescaped() const;

    // Splitting and joining.
    std::vector<KString> split(KChar separator, bool skipEmpty = false) const;
    std::vector<KString> split(const KString& separator, bool skipEmpty = false) const;
    std::vector<KStringRef> splitRef(KChar separator, bool skipEmpty = false) const;
    static KString join(
        const std::vector<KString>& list, KChar separator, int first = 0, int count = -1, bool skipEmpty = false);
    static KString join(const std::vector<KString>& list, const KString& separator, int first = 0, int count = -1,
        bool skipEmpty = false);
    static KString join(
        const std::vector<KStringRef>& list, KChar separator, int first = 0, int count = -1, bool skipEmpty = false);
    static KString join(const std::vector<KStringRef>& list, const KString& separator, int first = 0, int count = -1,
        bool skipEmpty = false);
    static KString join(
        const std::vector<const char*>& list, KChar separator, int first = 0, int count = -1, bool skipEmpty = false);
    static KString join(const std::vector<const char*>& list, const KString& separator, int first = 0, int count = -1,
        bool skipEmpty = false);

    // Text utilities.
    KString arg(const KString& text) const;
    static bool naturalLess(const KString& a, const KString& b);
    static int editDistance(const KString& a, const KString& b);

    // Number text and encodings: see kstring_number.cpp and kstring_codec.cpp.
    // Decimal and printf forms in the C conventions, whatever the locale.
    static KString number(int value);
    static KString number(unsigned value);
    static KString number(long value);
    static KString number(unsigned long value);
    static KString number(long long value);
    static KString number(unsigned long long value);
    static KString number(const void* pointer);
    // Format letter e, E, f, F or G (anything else is g) and precision.
    static KString number(double value, char format = 'g', int precision = 6);
    static KString number(float value, char format = 'g', int precision = 6);
    static KString fromIPv4(uint32_t address);
    // Picture format for scripts: "#,##0.00", "+0.0#", "'text'0", ...
    static KString formatNumber(double value, const KString& picture);
    // Parsers: 0 (NaN for toDouble) with ok false on any error or overflow.
    int toInt(bool* ok = nullptr) const;
    unsigned toUInt(bool* ok = nullptr) const;
    long long toLongLong(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;
    struct IpAddress parseIpAddress(bool* ok = nullptr) const;
    KString arg(int value) const;
    KString arg(unsigned value) const;
    KString arg(long value) const;
    KString arg(unsigned long value) const;
    KString arg(long long value) const;
    KString arg(unsigned long long value) const;
    KString arg(double value) const;
    KString arg(float value) const;

    // Encodings. Byte results are 8-bit; UTF-16 input is taken as UTF-8.
    KString toBase64() const;
    static KString fromBase64(const KString& text);
    KString toPercentEncoding() const;
    KString toPercentEncodingPath() const;
    static KString fromPercentEncoding(const KString& text);
    KString decodeHtmlEntities() const;
    KString toHex() const;
    KString md5() const;
    KString md5Hex() const;
    using UuidForm = KStringCodec::UuidForm;
    static KString createUuid(UuidForm form = UuidForm::Braced);
    // zlib stream after a 4-byte big-endian length unless headerless.
    static KString compress(const char* bytes, int count, int level = -1, bool headerless = false);
    static KString compress(const KString& bytes, int level = -1, bool headerless = false);
    static KString uncompress(const char* block, int count);
    static KString uncompress(const KString& block);
    static KString decompressBrotli(const char* stream, int count, int sizeHint = 0);
    static KString decompressBrotli(const KString& stream, int sizeHint = 0);

    friend bool operator==(const KString& a, const KString& b);
    friend bool operator==(const KString& a, const char* literal) { return a.equalsLiteral(literal); }
    friend bool operator<(const KString& a, const KString& b) { return compare(a, b) < 0; }
    friend bool operator>(const KString& a, const KString& b) { return compare(a, b) > 0; }
    friend bool operator<=(const KString& a, const KString& b) { return a == b || compare(a, b) < 0; }
    friend bool operator>=(const KString& a, const KString& b) { return a == b || compare(a, b) > 0; }
    bool operator==(const KStringRef& view) const;

    // Three-way order by unsigned code unit across widths.
    static int compare(const KString& a, const KString& b);

private:
    friend class KStringRef;
    friend struct KStringLayout;
    friend struct KStringBuilder;
    friend class KStringBytes;

    const void* rawData() const
    {
        return reinterpret_cast<uintptr_t>(m_data) == ~uintptr_t(0)
            ? static_cast<const void*>(reinterpret_cast<const char*>(this) + sizeof(KString))
            : m_data;
    }
    int width() const { return (m_lengthWord & Utf16Bit) ? 2 : 1; }
    void setLength(int units) { m_lengthWord = (static_cast<uint32_t>(units) << 2) | (m_lengthWord & 3); }
    int roomFromData() const;
    // A private buffer with room for count more units after the string.
    bool hasRoomInPlace(uint32_t count) const
    {
        if (!m_buffer || __atomic_load_n(&m_buffer->refCount, __ATOMIC_ACQUIRE) != 1)
            return false;
        const size_t end = static_cast<size_t>(static_cast<const char*>(m_data) - m_buffer->units()) +
            ((static_cast<size_t>(length()) + count) << (m_lengthWord & Utf16Bit));
        return end <= m_buffer->capacity;
    }
    int indexOfSlow(const KString& text, int from, CaseMode caseMode) const;
    // Whether a comparison in this mode folds ASCII capitals for this needle.
    static bool foldsFor(const KStringUnits& needle, CaseMode caseMode)
    {
        return caseMode == CaseMode::AsciiInsensitive || (caseMode == CaseMode::Smart && !needle.hasAsciiUpper());
    }
    KString& appendSlow(char c);
    KString& appendSlow(const KString& text);
    // memcpy, with pieces up to 32 bytes moved inline by two overlapping
    // fixed-size copies.
    static void copyUnits(char* to, const void* from, size_t bytes)
    {
        const char* f = static_cast<const char*>(from);
        if (bytes >= 16 && bytes <= 32) {
            char head[16], tail[16];
            __builtin_memcpy(head, f, 16);
            __builtin_memcpy(tail, f + bytes - 16, 16);
            __builtin_memcpy(to, head, 16);
            __builtin_memcpy(to + bytes - 16, tail, 16);
        } else if (bytes >= 8 && bytes < 16) {
            uint64_t head, tail;
            __builtin_memcpy(&head, f, 8);
            __builtin_memcpy(&tail, f + bytes - 8, 8);
            __builtin_memcpy(to, &head, 8);
            __builtin_memcpy(to + bytes - 8, &tail, 8);
        } else {
            __builtin_memcpy(to, f, bytes);
        }
    }
    // True when p lies in this string's buffer (an argument that aliases it).
    bool aliases(const void* p) const
    {
        return m_buffer && static_cast<const char*>(p) >= m_buffer->units() &&
            static_cast<const char*>(p) < m_buffer->units() + m_buffer->capacity;
    }

    // Logs that a string of `units` code units was refused; the null string.
    static KString refuseLength(int64_t units);
    // True, after logging the refusal, when a string grown by `extra` units
    // would be longer than MaxLength.
    bool growthRefused(int64_t extra) const;
    static KStringBuffer* allocateBuffer(size_t bytes);
    // Drops one reference; the holder of the only reference needs no atomic
    // decrement, since nobody else can reach the buffer to change the count.
    static void releaseBuffer(KStringBuffer* buffer)
    {
        if (__atomic_load_n(&buffer->refCount, __ATOMIC_ACQUIRE) == 1 ||
            (__atomic_sub_fetch(&buffer->refCount, 1, __ATOMIC_ACQ_REL) & ~KStringBuffer::MappedMark) == 0)
            freeBuffer(buffer);
    }
    static void freeBuffer(KStringBuffer* buffer);
    void detachCopy();
    // Appends count units of this string's width from outside its buffer
    // by moving to a fresh buffer grown as reserveExtra grows; false, with
    // nothing done, when reserveExtra would grow the buffer in place instead.
    bool growCopying(const void* units, int count);
    // Copies the units into a new buffer of `bytes` bytes and drops the old one.
    void moveToFreshBuffer(size_t bytes);
    // Appends raw units of either width with the widening rule of +=.
    void appendUnits(const void* units, int count, bool utf16);
    void insertUtf16(int index, const uint16_t* units, int count);
    void insertLatin1(int index, const unsigned char* units, int count);
    // A fresh buffer of `units` units, its length set; the null string (after
    // the refusal line) when units does not fit a string.
    static KString makeBlank(int64_t units, bool utf16);
    // A one-byte copy of a UTF-16 string, each unit through narrow.
    template <typename Narrow>
    KString narrowedUtf16(Narrow narrow) const;
    void assignDecodedUtf8(const char* bytes, int count);

    KStringBuffer* m_buffer;
    uint32_t m_lengthWord; // length << 2 | borrowed << 1 | UTF-16
    uint32_t m_marks; // ViewsTakeUtf16Mark; moved, never copied or assigned
    const void* m_data; // first code unit; all ones: the units follow this handle
};

KString operator+(const KString& a, const KString& b);
KString operator+(const char* literal, const KString& b);
KString operator+(const KString& a, char c);
KString operator+(char c, const KString& b);
std::ostream& operator<<(std::ostream& stream, const KString& text);

// Index of the first occurrence of a byte in a zero-terminated C string, -1 when absent.
int cStringIndexOf(const char* text, char c);

// A name for which isFree answers true: the name itself, else the name with a
// number (before an "@2x"-style scale mark), counting up from its own
// trailing number or from 2.
KString makeUniqueNameImpl(const KString& name, bool (*isFree)(void* state, const KString& candidate), void* state);
template <class IsFree>
KString makeUniqueName(const KString& name, const IsFree& isFree)
{
    return makeUniqueNameImpl(
        name,
        [](void* state, const KString& candidate) -> bool { return (*static_cast<const IsFree*>(state))(candidate); },
        const_cast<void*>(static_cast<const void*>(&isFree)));
}

inline KString::KString(const KString& other) noexcept
    : m_buffer(other.m_buffer), m_lengthWord(other.m_lengthWord), m_marks(0), m_data(other.rawData())
{
    if (m_buffer)
        __atomic_add_fetch(&m_buffer->refCount, 1, __ATOMIC_RELAXED);
}

inline KString::KString(KString&& other) noexcept
    : m_buffer(other.m_buffer), m_lengthWord(other.m_lengthWord), m_marks(other.m_marks), m_data(other.rawData())
{
    other.m_buffer = nullptr;
    other.m_lengthWord = 0;
    other.m_marks = 0;
    other.m_data = nullptr;
}

inline KString& KString::operator=(const KString& other) noexcept
{
    KStringBuffer* incoming = other.m_buffer;
    if (incoming)
        __atomic_add_fetch(&incoming->refCount, 1, __ATOMIC_RELAXED);
    const uint32_t lengthWord = other.m_lengthWord;
    const void* data = other.rawData();
    if (m_buffer)
        releaseBuffer(m_buffer);
    m_buffer = incoming;
    m_lengthWord = lengthWord;
    m_data = data;
    return *this;
}

inline KString& KString::operator=(KString&& other) noexcept
{
    if (this != &other) {
        KStringBuffer* old = m_buffer;
        m_buffer = other.m_buffer;
        m_lengthWord = other.m_lengthWord;
        m_data = other.rawData();
        other.m_buffer = nullptr;
        other.m_lengthWord = 0;
        other.m_data = nullptr;
        if (old)
            releaseBuffer(old);
    }
    return *this;
}
