#include "core/json/json_key_reader.h"

#include "core/json/json_document.h"
#include "core/json/json_text.h"

#include <cstring>
#include <utility>

namespace {

bool isAscii8(const KString& text)
{
    if (text.isUtf16())
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.constData());
    for (int i = 0, n = text.length(); i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

} // namespace

JsonKeyReader::JsonKeyReader(std::vector<KString> keys) : m_keys(std::move(keys))
{
    m_asciiKeys.reserve(m_keys.size());
    for (const KString& key : m_keys)
        m_asciiKeys.push_back(isAscii8(key));
    m_found.assign(m_keys.size(), -1);
    m_values.resize(m_keys.size());
}

void JsonKeyReader::findKeys(const JsonMember* members, uint32_t count)
{
    for (size_t k = 0; k < m_keys.size(); ++k) {
        const KString& key = m_keys[k];
        const uint32_t length = uint32_t(key.length());
        int32_t found = -1;
        for (uint32_t i = 0; i < count; ++i) {
            const JsonMember& m = members[i];
            // An ASCII key's UTF-8 is its own bytes; other keys are compared
            // as decoded, as lookups compare them.
            const bool same = m_asciiKeys[k]
                ? m.nameLength == length && (length == 0 || std::memcmp(m.name, key.constData(), length) == 0)
                : JsonText::decodedEquals(m.name, m.nameLength, key);
            if (same) {
                found = int32_t(i);
                break;
            }
        }
        m_found[k] = found;
    }
}

void JsonKeyReader::select(const JsonValue& object)
{
    m_members = nullptr;
    if (!object.isDocumentRef() || object.node()->type != JsonNode::Object) {
        // Built in code, or not an object: read as lookups read it.
        m_inPlace = false;
        for (size_t k = 0; k < m_keys.size(); ++k)
            m_values[k] = object[m_keys[k]];
        return;
    }
    m_inPlace = true;
    const JsonNode* node = object.node();
    const JsonMember* members = node->members;
    const uint32_t count = node->length;
    if (m_document.document() == object.document() && m_names.size() == count) {
        bool same = true;
        for (uint32_t i = 0; i < count && same; ++i) {
            const JsonMember& m = members[i];
            same = m.name == m_names[i] ||
                (m.nameLength == m_nameLengths[i] && std::memcmp(m.name, m_names[i], m.nameLength) == 0);
        }
        if (same) {
            m_members = members;
            ++m_shapeHits;
            return;
        }
    }
    if (m_document.document() != object.document()) {
        object.document()->ref();
        m_document = JsonValue(object.document(), &object.document()->root());
    }
    findKeys(members, count);
    m_names.resize(count);
    m_nameLengths.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        m_names[i] = members[i].name;
        m_nameLengths[i] = members[i].nameLength;
    }
    m_members = members;
}

template <class F>
auto JsonKeyReader::withValue(int k, F f) const
{
    if (!m_inPlace)
        return f(m_values[size_t(k)]);
    const int32_t at = m_members ? m_found[size_t(k)] : -1;
    // A member of type none reads as undefined, as a lookup gives it.
    if (at < 0 || m_members[at].value.type == JsonNode::None)
        return f(JsonValue());
    JsonValue borrowed(m_document.document(), &m_members[at].value);
    auto result = f(std::as_const(borrowed));
    // The count was never taken: the value must not give one back.
    borrowed.m_tag = 0;
    borrowed.m_payload = 0;
    return result;
}

bool JsonKeyReader::isNumber(int k) const
{
    return withValue(k, [](const JsonValue& v) { return v.isNumber(); });
}

bool JsonKeyReader::toBool(int k) const
{
    return withValue(k, [](const JsonValue& v) { return v.toBool(); });
}

double JsonKeyReader::toNumber(int k) const
{
    return withValue(k, [](const JsonValue& v) { return v.toNumber(); });
}

int32_t JsonKeyReader::toInt(int k) const
{
    return withValue(k, [](const JsonValue& v) { return v.toInt(); });
}

KString JsonKeyReader::toString(int k) const
{
    return withValue(k, [](const JsonValue& v) { return v.toString(); });
}

KString JsonKeyReader::text(int k) const
{
    return withValue(k, [](const JsonValue& v) { return v.isUndefined() || v.isNull() ? KString() : v.toString(); });
}

JsonValue JsonKeyReader::value(int k) const
{
    return withValue(k, [](const JsonValue& v) { return v; });
}
