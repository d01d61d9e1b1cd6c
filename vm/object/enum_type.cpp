/*
 * Answers name and value questions about an enum type held in one of two forms: a native object
 * filled through addValue, or a packed run of text read straight from the object's own address.
 * fullName and allValues choose the form by isNative(), and the lookup, listing and formatting
 * methods build on them, so these work alike for both. Names starting with '$' are flagged Hidden,
 * which takes them out of keys, entries and stepping but not out of lookups.
 */
#include "vm/object/enum_type.h"

#include <cstring>

namespace {

// "A.B.C" gives "C"; a name without a dot comes back whole.
KString lastComponent(const KString& name)
{
    const int dot = name.lastIndexOf(KChar('.'));
    return dot < 0 ? name : name.mid(dot + 1);
}

// "A.B.C" gives "A.B"; a name without a dot has no qualifier and gives an empty string.
KString qualifier(const KString& name)
{
    const int dot = name.lastIndexOf(KChar('.'));
    return dot < 0 ? KString() : name.left(dot);
}

} // namespace

EnumType::EnumType(uint32_t index, const KString& fullName, bool flagSet)
    : m_flags(NativeBit | (flagSet ? FlagSetBit : 0)), m_index(index), m_fullName(fullName)
{
    m_fullName.ensureOwned();
    m_shortName = lastComponent(m_fullName);
}

// Duplicates are not refused; lookups by name or value take the first one added.
void EnumType::addValue(const KString& name, int32_t value, uint32_t flags)
{
    EnumValue v;
    v.name = name;
    v.name.ensureOwned();
    v.value = value;
    v.flags = flags | (name.startsWith(KChar('$')) ? Hidden : 0);
    m_values.push_back(v);
}

KString EnumType::fullName() const
{
    if (isNative())
        return m_fullName;
    // In the packed form, the zero-terminated full name starts 4 bytes into the object, so this
    // must point at the record itself, not at a copy of the class.
    const char* text = reinterpret_cast<const char*>(this) + 4;
    return KString(text, static_cast<int>(std::strlen(text)));
}

KString EnumType::shortName() const
{
    return isNative() ? m_shortName : lastComponent(fullName());
}

std::vector<EnumType::EnumValue> EnumType::allValues() const
{
    if (isNative())
        return m_values;
    std::vector<EnumValue> out;
    const char* text = reinterpret_cast<const char*>(this) + 4;
    // Steps over the full name and its terminator to the first value name; an empty name ends the
    // list.
    text += std::strlen(text) + 1;
    // Values are positions: names X, $Y, Z give 0, 1 and 2, so a hidden name still uses up a
    // number.
    for (int32_t i = 0; *text; ++i) {
        const size_t length = std::strlen(text);
        EnumValue v;
        v.name = KString(text, static_cast<int>(length));
        v.value = i;
        v.flags = text[0] == '$' ? Hidden : 0;
        out.push_back(v);
        text += length + 1;
    }
    return out;
}

std::vector<KString> EnumType::keys() const
{
    std::vector<KString> out;
    for (const EnumValue& v : allValues()) {
        if (!(v.flags & Hidden))
            out.push_back(v.name);
    }
    return out;
}

std::vector<std::pair<KString, int32_t>> EnumType::entries() const
{
    std::vector<std::pair<KString, int32_t>> out;
    for (const EnumValue& v : allValues()) {
        if (!(v.flags & Hidden))
            out.emplace_back(v.name, v.value);
    }
    return out;
}

// An unknown name returns 0, which may also be a real value; only found tells them apart.
int EnumType::valueForName(const KString& name, bool* found) const
{
    for (const EnumValue& v : allValues()) {
        if (v.name == name) {
            if (found)
                *found = true;
            return v.value;
        }
    }
    if (found)
        *found = false;
    return 0;
}

int EnumType::valueForQualifiedName(const KString& name, bool* found) const
{
    const int dot = name.lastIndexOf(KChar('.'));
    if (dot < 0)
        return valueForName(name, found);
    const KString owner = name.left(dot);
    const KString full = fullName();
    // The owner may be the full name or its trailing whole components. For "Shapes.Fill.Rule",
    // owner "Rule" matches because the character at 16 - 4 - 1 = 11 is a dot; "ule" fails on the
    // 'R' at 12.
    const bool ownerMatches = owner == full ||
        (full.length() > owner.length() && full.endsWith(owner) &&
            full.at(full.length() - owner.length() - 1) == KChar('.'));
    if (!ownerMatches) {
        if (found)
            *found = false;
        return 0;
    }
    return valueForName(name.mid(dot + 1), found);
}

// On failure name is left untouched; on success it is written without a null check.
bool EnumType::nameOf(int value, KString* name) const
{
    for (const EnumValue& v : allValues()) {
        if (v.value == value) {
            *name = v.name;
            return true;
        }
    }
    return false;
}

KString EnumType::valueName(int value) const
{
    if (isFlagSet()) {
        KString out = fullName();
        out.append('(');
        bool first = true;
        for (const EnumValue& v : allValues()) {
            // Sharing one bit is enough to be listed, and a value of 0 never is. With A=1, B=2,
            // C=4, the value 5 prints A|C in the parentheses and 0 leaves them empty.
            if ((value & v.value) != 0) {
                if (!first)
                    out.append('|');
                out.append(v.name);
                first = false;
            }
        }
        out.append(')');
        return out;
    }
    KString name;
    // A number without a name falls back to the type's full name.
    return nameOf(value, &name) ? name : fullName();
}

KString EnumType::qualifiedValueName(int value) const
{
    KString name;
    // Flag sets and unnamed numbers have no single name to qualify, so they take valueName's form.
    if (isFlagSet() || !nameOf(value, &name))
        return valueName(value);
    return fullName() + "." + name;
}

KString EnumType::sourceValueName(int value) const
{
    KString name;
    if (isFlagSet() || !nameOf(value, &name))
        return valueName(value);
    return "." + name;
}

std::pair<KString, int> EnumType::stepValue(int value, int delta) const
{
    const std::vector<std::pair<KString, int32_t>> visible = entries();
    if (visible.empty())
        return {KString(), 0};
    long position = -1;
    for (size_t i = 0; i < visible.size(); ++i) {
        if (visible[i].second == value) {
            position = static_cast<long>(i);
            break;
        }
    }
    // A value that is not among the visible ones restarts at the first entry, whatever delta is.
    if (position < 0)
        return visible.front();
    long target = position + delta;
    if (target < 0)
        target = 0;
    // Steps stop at the ends instead of wrapping: from position 1 of 3, a delta of 5 gives 6, cut
    // to 2.
    if (target >= static_cast<long>(visible.size()))
        target = static_cast<long>(visible.size()) - 1;
    return visible[static_cast<size_t>(target)];
}

KString EnumType::format(int value, const KString& pattern) const
{
    const KString full = fullName();
    const KString owner = qualifier(full);
    const std::vector<KString> components = owner.isEmpty() ? std::vector<KString>() : owner.split(KChar('.'));
    KString out;
    const int length = pattern.length();
    // The header does not advance i, so each branch must consume at least one character.
    for (int i = 0; i < length;) {
        const KChar c = pattern.at(i);
        if (c == KChar('E')) {
            out.append(owner);
            ++i;
        } else if (c == KChar('N')) {
            out.append(shortName());
            ++i;
        } else if (c == KChar('V')) {
            out.append(valueName(value));
            ++i;
        } else if (c == KChar('e')) {
            size_t run = 0;
            while (i < length && pattern.at(i) == KChar('e')) {
                ++run;
                ++i;
            }
            // A run of n 'e' writes the last n components of the qualifier: for "A.B.C", "ee"
            // gives "B.C". A longer run is capped at all of them, which also keeps the unsigned
            // subtraction below from wrapping.
            const size_t take = run < components.size() ? run : components.size();
            for (size_t k = components.size() - take; k < components.size(); ++k) {
                if (k != components.size() - take)
                    out.append('.');
                out.append(components[k]);
            }
        } else if (c == KChar('\'')) {
            // A quoted section is consumed without output; '' inside it is one quote.
            ++i;
            while (i < length) {
                if (pattern.at(i) == KChar('\'')) {
                    if (i + 1 < length && pattern.at(i + 1) == KChar('\'')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else {
            out.append(c);
            ++i;
        }
    }
    return out;
}
