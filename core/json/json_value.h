#pragma once

#include "core/result/kresult.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

class JsonDocument;
class JsonPath;
struct JsonNode;

// The JSON value: two words. Scalars are held inline; strings, dictionaries
// and arrays built in code live in a shared container that is copied on
// write; values read from a parsed document point into its shared tree.
class JsonValue {
public:
    enum Type {
        Undefined = 0,
        Null = 1,
        Bool = 2,
        Number = 3,
        String = 4,
        Dictionary = 5,
        Array = 6,
    };
    enum ContainerKind {
        StringContainer = 0,
        DictionaryContainer = 1,
        ArrayContainer = 2,
    };
    // Flags of toJson.
    enum WriteFlag {
        // Undefined values keep their literal.
        WriteUndefined = 1,
        // Identifier keys are written without quotes.
        BareKeys = 2,
    };

    struct Container;
    using json_value_root = JsonDocument;

    JsonValue() noexcept : m_tag(0), m_payload(0) { }
    JsonValue(bool b) : m_tag(TagBool), m_payload(b ? 1 : 0) { }
    JsonValue(int v) : m_tag(TagInt), m_payload(uint64_t(uint32_t(v))) { }
    JsonValue(unsigned v) : m_tag(TagUnsigned), m_payload(v) { }
    JsonValue(double v);
    JsonValue(Type type);
    JsonValue(const KString& text);
    JsonValue(const char* text);
    JsonValue(const std::vector<JsonValue>& elements);
    JsonValue(const std::vector<KString>& elements);
    JsonValue(const JsonValue& other) noexcept;
    JsonValue(JsonValue&& other) noexcept : m_tag(other.m_tag), m_payload(other.m_payload)
    {
        other.m_tag = 0;
        other.m_payload = 0;
    }
    JsonValue& operator=(const JsonValue& other) noexcept;
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue() { release(); }

    // The parsed text (every relaxation on), or why it is not JSON (see
    // JsonDocument::parse). A length of -1 reads up to the first zero byte.
    static KResult<JsonValue> tryParse(const KString& text);
    static KResult<JsonValue> tryParse(const char* utf8, int length = -1);
    // The same with undefined for any failure.
    static JsonValue parse(const KString& text);
    static JsonValue parse(const char* utf8, int length = -1);
    KString toJson(int flags = 0) const;

    Type type() const;
    bool isUndefined() const { return m_tag == 0; }
    bool isNull() const;
    bool isBool() const;
    bool isNumber() const;
    bool isString() const;
    bool isObject() const;
    bool isArray() const;
    bool isPrimitive() const { return !isArray() && !isObject(); }

    int memberCount() const;
    int length() const;
    KString keyAt(int index) const;
    JsonValue valueAt(int index) const;
    bool hasNoDefinedMembers() const;

    bool toBool() const;
    double toNumber() const;
    int32_t toInt() const;
    uint32_t toUInt() const;
    KString toString() const;
    void asString(KString& out) const { out = toString(); }
    std::vector<KString> toStringList() const;

    bool operator==(const JsonValue& other) const;
    bool operator!=(const JsonValue& other) const { return !(*this == other); }

    JsonValue operator[](const KString& key) const;
    JsonValue operator[](const char* key) const;
    JsonValue operator[](unsigned index) const;
    JsonValue operator[](int index) const { return (*this)[unsigned(index)]; }

    bool insert(const KString& key, const JsonValue& value);
    bool insert(const KString& key, const KString& text) { return insert(key, JsonValue(text)); }
    void remove(const KString& key);
    void append(const JsonValue& value);
    void prepend(const JsonValue& value);
    void insert(int index, const JsonValue& value);
    void removeAt(int index);
    // Replaces the element at the index; an index past the end pads the array
    // with nulls, at most MaxSetPadding of them: an index further out is
    // refused (false, one log line).
    bool set(int index, const JsonValue& value);
    static constexpr int MaxSetPadding = 1 << 16;
    bool set(int index, const KString& text) { return set(index, JsonValue(text)); }
    // The value a path names: each step in turn, an index or a key (so a key
    // "length" on an array gives its length); undefined for an empty path or
    // at the first missing step.
    JsonValue get(const JsonPath& path) const;
    // Writes the value at the path, creating the containers missing below an
    // existing array or dictionary (an array when the next step is an index,
    // else a dictionary) and writing each level back. False, with that level
    // unchanged, when a step meets the wrong kind of value; false for an
    // empty path.
    bool set(const JsonPath& path, const JsonValue& value);

    // The two words, for tests of the layout.
    uint64_t tagWord() const { return m_tag; }
    uint64_t payloadWord() const { return m_payload; }

private:
    static constexpr uint64_t TagNull = 17;
    static constexpr uint64_t TagBool = 33;
    static constexpr uint64_t TagInt = 49;
    static constexpr uint64_t TagUnsigned = 65;
    static constexpr uint64_t TagDouble = 81;
    static constexpr uint64_t TagContainer = 97;

    JsonValue(JsonDocument* doc, const JsonNode* node); // takes one count
    bool isDocumentRef() const { return m_tag && !(m_tag & 1); }
    JsonDocument* document() const { return reinterpret_cast<JsonDocument*>(m_tag); }
    const JsonNode* node() const { return reinterpret_cast<const JsonNode*>(m_payload); }
    Container* container() const { return reinterpret_cast<Container*>(m_payload); }
    int containerKind() const;
    void retain() const;
    void release();
    // Makes this value an own container of the kind, unique to it.
    Container* mutableContainer(int kind);
    static void destroyContainer(Container* c);
    // Member lookup that tells a missing key from one whose value is undefined.
    bool lookup(const KString& key, JsonValue& out) const;
    // Index of the first entry with the key in a dictionary, or -1.
    int indexOfKey(const KString& key) const;

    friend class JsonWriter;
    friend class JsonKeyReader;
    friend class JsonCompare;

    uint64_t m_tag;
    uint64_t m_payload;
};

static_assert(sizeof(JsonValue) == 16, "a JSON value is two words");
