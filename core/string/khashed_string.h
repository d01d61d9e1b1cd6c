#pragma once

#include "core/string/kstring.h"

// A string with its hash cached: the key type of name tables.
class KHashedString {
public:
    KHashedString() = default;
    KHashedString(const KString& text) : m_text(text) { }
    KHashedString(const char* literal) : m_text(KString::fromLiteral(literal)) { }

    const KString& text() const { return m_text; }
    // The string hash, computed on first use and kept (also when it is 0).
    uint32_t hash() const
    {
        if (!m_hashed) {
            m_hash = m_text.hash();
            m_hashed = true;
        }
        return m_hash;
    }

    friend bool operator==(const KHashedString& a, const KHashedString& b)
    {
        return a.hash() == b.hash() && a.m_text == b.m_text;
    }

private:
    KString m_text;
    mutable uint32_t m_hash = 0;
    mutable bool m_hashed = false;
};
