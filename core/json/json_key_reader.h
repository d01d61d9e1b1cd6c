#pragma once

#include "core/json/json_value.h"

#include <cstdint>
#include <vector>

struct JsonMember;

// Reads the members that a fixed list of keys names from one object after
// another, each as JsonValue::operator[] finds it (the first member of the
// key). Objects of one shape, such as the rows of a parsed array, are
// answered from where the keys were found in the object before: when an
// object's member names are those of the last one looked through, position
// by position (the parser shares repeated names, so a pointer compare
// usually settles it), each key lies where it lay there. Values of a parsed
// object are read in place, without taking a count on the document: they
// stay valid while the caller holds the object and until the next select.
class JsonKeyReader {
public:
    explicit JsonKeyReader(std::vector<KString> keys);

    int keyCount() const { return int(m_keys.size()); }

    // Takes the object whose members the readers below give; any other value
    // has none.
    void select(const JsonValue& object);

    // What object[key k] gives, as that value's own conversion gives it.
    bool isNumber(int k) const;
    bool toBool(int k) const;
    double toNumber(int k) const;
    int32_t toInt(int k) const;
    KString toString(int k) const;
    // The text of the value, empty for an undefined or null one.
    KString text(int k) const;
    JsonValue value(int k) const;

    // How many selects were answered from the shape before (for tests).
    int shapeHits() const { return m_shapeHits; }

private:
    // Runs f on the member value of key k in a value that borrows the
    // document's count (nothing is taken or given back).
    template <class F>
    auto withValue(int k, F f) const;
    void findKeys(const JsonMember* members, uint32_t count);

    std::vector<KString> m_keys;
    // Keys whose text is 8-bit ASCII: their UTF-8 is the key's own bytes.
    std::vector<bool> m_asciiKeys;
    // The last parsed object: its document (one count held while names of
    // it are kept, so that equal name addresses mean equal names), its
    // member names and where each key was found (-1: absent).
    JsonValue m_document;
    const JsonMember* m_members = nullptr;
    std::vector<const char*> m_names;
    std::vector<uint32_t> m_nameLengths;
    std::vector<int32_t> m_found;
    // An object built in code: its members' values, by key.
    std::vector<JsonValue> m_values;
    bool m_inPlace = false;
    int m_shapeHits = 0;
};
