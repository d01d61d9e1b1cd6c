#pragma once

#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <iosfwd>

// The text of a colour as written in a source file, owning its characters.
class ColorText {
public:
    ColorText() = default;
    explicit ColorText(const KString& text) : m_storage(text), m_view(&m_storage, 0, text.length()) { }
    ColorText(const ColorText& other) : ColorText(other.m_view.toString()) { }
    ColorText& operator=(const ColorText& other)
    {
        if (this != &other) {
            m_storage = other.m_view.toString();
            m_view = KStringRef(&m_storage, 0, m_storage.length());
        }
        return *this;
    }

    bool isEmpty() const { return m_view.isEmpty(); }
    // The text, or "#black" when there is none.
    KStringRef text() const { return m_view.isEmpty() ? black() : m_view; }

    static KStringRef black();
    static KStringRef white();
    static KStringRef transparent();

private:
    KString m_storage;
    KStringRef m_view;
};

// The text, or "#null" when empty.
std::ostream& operator<<(std::ostream& out, const ColorText& text);
