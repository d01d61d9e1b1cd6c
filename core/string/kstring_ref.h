#pragma once

#include "core/string/kstring.h"

// A view of a stretch of a KString: valid only while that string lives
// unchanged. The view has its string's width.
class KStringRef {
public:
    KStringRef() = default;
    KStringRef(const KString* string, int position, int length)
        : m_string(string), m_position(position), m_length(length)
    {
    }
    explicit KStringRef(const KString& string) : m_string(&string), m_position(0), m_length(string.length()) { }

    const KString* string() const { return m_string; }
    int position() const { return m_position; }
    int length() const { return m_length; }
    int size() const { return m_length; }
    bool isNull() const { return !m_string; }
    bool isEmpty() const { return m_length == 0; }
    bool isUtf16() const { return m_string && m_string->isUtf16(); }

    KChar at(int index) const { return m_string->at(m_position + index); }
    KChar operator[](int index) const { return at(index); }
    // First viewed unit in the string's width; null for the null view.
    const char* latin1Data() const;
    const KChar* utf16Data() const;

    KStringRef mid(int position, int count = -1) const;
    KString toString() const;
    KString toNarrowIfAscii() const;
    std::string toStdString() const;
    uint32_t hash() const;

    bool startsWith(const KString& prefix) const;
    bool startsWith(const KString& prefix, KString::CaseMode caseMode) const;
    bool startsWith(const KStringRef& prefix, KString::CaseMode caseMode) const;
    bool equals(const char* chars, int count) const;
    bool equalsLiteral(const char* literal) const;
    bool isAscii() const;
    bool isLatin1() const;
    std::vector<KStringRef> split(KChar separator, bool skipEmpty = false) const;

    // Number text and encodings: see kstring_number.cpp and kstring_codec.cpp.
    int toInt(bool* ok = nullptr) const;
    unsigned toUInt(bool* ok = nullptr) const;
    KString md5() const;

    friend bool operator==(const KStringRef& a, const KStringRef& b);
    friend bool operator==(const KStringRef& a, const char* literal) { return a.equalsLiteral(literal); }

private:
    const KString* m_string = nullptr;
    int32_t m_position = 0;
    int32_t m_length = 0;
};

std::ostream& operator<<(std::ostream& stream, const KStringRef& view);
