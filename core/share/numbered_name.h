#pragma once

#include "core/string/kstring.h"

#include <cstdint>

namespace FS {
class Path;
}

// A name with a number: "name" is number 0, "name:3" number 3. The default
// value (empty name, number -1) is invalid, as is any value whose name is
// empty or whose number is negative.
class NumberedName {
public:
    NumberedName() = default;
    NumberedName(const KString& name, int32_t number) : m_name(name), m_number(number) { }

    bool isValid() const { return !m_name.isEmpty() && m_number >= 0; }
    const KString& name() const { return m_name; }
    int32_t number() const { return m_number; }
    bool hasSameNumber(const NumberedName& other) const { return m_number == other.m_number; }

    // Empty for an invalid value; the name alone for number 0.
    KString toString() const;
    // Any text that is not "name" or "name:<n>" with n 0 or more, and one
    // that starts with ":", leaves the value invalid.
    static NumberedName parse(const KString& text);
    // The file's raw content as UTF-8 text; invalid when there is no file.
    static NumberedName read(const FS::Path& path);
    void write(const FS::Path& path) const;

private:
    KString m_name;
    int32_t m_number = -1;
};
