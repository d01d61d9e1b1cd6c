#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <utility>
#include <vector>

// An enumeration of the component language. Native records (bit 0 of the
// first word set) are registered by native classes; frozen records are blobs
// in a module image: a word with bit 0 clear, the full name, then the value
// names, each NUL-terminated, ended by an empty name; the i-th name has value i.
class EnumType {
public:
    struct EnumValue {
        KString name;
        int32_t value = 0;
        uint32_t flags = 0; // bit 0: hidden
    };

    static constexpr uint32_t NativeBit = 1;
    static constexpr uint32_t FlagSetBit = 2;
    static constexpr uint32_t Hidden = 1;

    EnumType(uint32_t index, const KString& fullName, bool flagSet);

    void addValue(const KString& name, int32_t value, uint32_t flags = 0);

    bool isNative() const { return m_flags & NativeBit; }
    bool isFlagSet() const { return isNative() && (m_flags & FlagSetBit); }
    uint32_t index() const { return m_index; }
    KString fullName() const;
    KString shortName() const;

    std::vector<KString> keys() const;
    std::vector<std::pair<KString, int32_t>> entries() const;
    int valueForName(const KString& name, bool* found = nullptr) const;
    int valueForQualifiedName(const KString& name, bool* found = nullptr) const;
    KString valueName(int value) const;
    KString qualifiedValueName(int value) const;
    KString sourceValueName(int value) const;
    std::pair<KString, int> stepValue(int value, int delta) const;
    KString format(int value, const KString& format) const;

private:
    // All values, frozen records read from their blob.
    std::vector<EnumValue> allValues() const;
    bool nameOf(int value, KString* name) const;

    uint32_t m_flags;
    uint32_t m_index;
    KString m_fullName;
    KString m_shortName;
    std::vector<EnumValue> m_values;
};
