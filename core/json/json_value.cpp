/*
 * A JSON value is held as two words, a tag and a payload. Scalars sit in the payload, strings,
 * arrays and dictionaries built by code sit in a reference-counted container, and parsed data is a
 * document pointer in the tag with a node pointer in the payload. Parsing yields a value on the
 * root node, and reading below it makes further values that keep the same document alive. Queries
 * switch on the tag first and on the node type after that. Changes to members and elements go
 * through mutableContainer, which turns a document node into a container one level at a time and
 * copies a container that is shared.
 */
#include "core/json/json_value.h"

#include "core/eventloop/event_loop.h"
#include "core/json/json_container.h"
#include "core/json/json_document.h"
#include "core/json/json_text.h"
#include "core/log/kdebug.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

using Container = JsonValue::Container;

// Adapts the typed destroy call to the untyped function and argument pair that the event loop's
// post takes.
void destroyDocument(void* doc)
{
    JsonDocument::destroy(static_cast<JsonDocument*>(doc));
}

// The last reference frees the tree on the background loop, never on the
// releasing thread (which is often the main thread).
void releaseDocument(JsonDocument* doc)
{
    if (!doc->deref())
        return;
    // Without a background loop the tree is destroyed right here, on the calling thread.
    if (EventLoop* loop = EventLoop::backgroundLoop())
        loop->post(&destroyDocument, doc);
    else
        JsonDocument::destroy(doc);
}

// Truncates toward zero and clamps at both ends, so -3.9 gives -3 and 1e10 gives 2147483647. The
// range tests must come before the cast, because converting an out-of-range double or a NaN to an
// integer is undefined in C++.
int32_t doubleToInt(double d)
{
    if (std::isnan(d) || d == 0)
        return 0;
    if (d > 2147483647.0)
        return 2147483647;
    if (d < -2147483648.0)
        return -2147483647 - 1;
    return int32_t(d);
}

uint32_t doubleToUInt(double d)
{
    // The negated test catches zero and negative numbers together, so -5.0 becomes 0 instead of
    // wrapping to a large unsigned number.
    if (std::isnan(d) || !(d > 0))
        return 0;
    if (d > 4294967295.0)
        return 4294967295u;
    return uint32_t(d);
}

KString numberText(double d)
{
    return KString::number(d, 'g', 16);
}

KString integerText(long long v)
{
    return KString::number(v);
}

} // namespace

// --- construction and ownership ----------------------------------------------

JsonValue::JsonValue(double v) : m_tag(TagDouble)
{
    std::memcpy(&m_payload, &v, sizeof v);
}

// With the payload at zero, a new Bool is false and a new Number is the integer 0. Undefined takes
// the default branch and keeps tag 0. The tag has to be zero before the String case assigns, since
// assignment releases whatever the tag says is held.
JsonValue::JsonValue(Type type) : m_tag(0), m_payload(0)
{
    switch (type) {
    case Null:
        m_tag = TagNull;
        break;
    case Bool:
        m_tag = TagBool;
        break;
    case Number:
        m_tag = TagInt;
        break;
    case String:
        *this = JsonValue(KString());
        break;
    case Dictionary:
    case Array:
        m_tag = TagContainer;
        m_payload =
            reinterpret_cast<uint64_t>(new Container(type == Dictionary ? DictionaryContainer : ArrayContainer));
        break;
    default:
        break;
    }
}

JsonValue::JsonValue(const KString& text) : m_tag(TagContainer)
{
    auto* c = new Container(StringContainer);
    c->text = text;
    m_payload = reinterpret_cast<uint64_t>(c);
}

// A null pointer gives an empty string value, not a null or undefined one.
JsonValue::JsonValue(const char* text) : JsonValue(KString::fromCString(text ? text : ""))
{
}

JsonValue::JsonValue(const std::vector<JsonValue>& elements) : m_tag(TagContainer)
{
    auto* c = new Container(ArrayContainer);
    c->members.reserve(elements.size());
    // Arrays use the same entry type as dictionaries and leave the key empty. Copying an element
    // that holds a container or document only adds a reference to it.
    for (const JsonValue& v : elements)
        c->members.push_back({KString(), v});
    m_payload = reinterpret_cast<uint64_t>(c);
}

JsonValue::JsonValue(const std::vector<KString>& elements) : m_tag(TagContainer)
{
    auto* c = new Container(ArrayContainer);
    c->members.reserve(elements.size());
    for (const KString& s : elements)
        c->members.push_back({KString(), JsonValue(s)});
    m_payload = reinterpret_cast<uint64_t>(c);
}

// Takes over a reference that the caller already holds and adds none itself, so code that makes a
// second value on a document calls ref() first. The node belongs to the document and stays valid
// only as long as that reference is held.
JsonValue::JsonValue(JsonDocument* doc, const JsonNode* node)
    : m_tag(reinterpret_cast<uint64_t>(doc)), m_payload(reinterpret_cast<uint64_t>(node))
{
}

// Copies the two words and adds a reference, so the cost does not grow with the size of the tree.
// Both values then share one container until one of them is changed through mutableContainer.
JsonValue::JsonValue(const JsonValue& other) noexcept : m_tag(other.m_tag), m_payload(other.m_payload)
{
    retain();
}

JsonValue& JsonValue::operator=(const JsonValue& other) noexcept
{
    other.retain();
    release();
    m_tag = other.m_tag;
    m_payload = other.m_payload;
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept
{
    // release() zeroes both words, so without this test a move onto itself would lose the value.
    if (this != &other) {
        release();
        m_tag = other.m_tag;
        m_payload = other.m_payload;
        other.m_tag = 0;
        other.m_payload = 0;
    }
    return *this;
}

void JsonValue::retain() const
{
    // Relaxed order is enough for the increment: the caller already holds a reference, so the
    // count cannot reach zero meanwhile.
    if (m_tag == TagContainer)
        container()->refCount.fetch_add(1, std::memory_order_relaxed);
    else if (isDocumentRef())
        document()->ref();
}

void JsonValue::release()
{
    if (m_tag == TagContainer) {
        Container* c = container();
        // The thread that takes the count from 1 to 0 frees the container. The acquire-release
        // order makes what other holders did before letting go visible to it.
        if (c->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroyContainer(c);
    } else if (isDocumentRef()) {
        releaseDocument(document());
    }
    // Leaves the value undefined, so a second release finds tag 0 and does nothing.
    m_tag = 0;
    m_payload = 0;
}

void JsonValue::destroyContainer(Container* c)
{
    // Frees the containers below that this was the last holder of, without
    // recursion, so that deep nesting cannot exhaust the stack.
    std::vector<Container*> pending;
    for (;;) {
        for (auto& e : c->members) {
            if (e.value.m_tag == TagContainer) {
                Container* inner = e.value.container();
                // The entry is cleared before its container is counted down here. Otherwise
                // deleting c would release the same inner container again through the entry. For
                // [[[]]] the outer array puts the middle one on the list, is deleted, and the
                // middle one then does the same with the innermost.
                e.value.m_tag = 0;
                e.value.m_payload = 0;
                if (inner->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
                    pending.push_back(inner);
            }
        }
        delete c;
        if (pending.empty())
            return;
        c = pending.back();
        pending.pop_back();
    }
}

// --- parsing and writing ---------------------------------------------------------

KResult<JsonValue> JsonValue::tryParse(const char* utf8, int length)
{
    if (!utf8)
        return KError(KErrorCode::InvalidArgument, KString("JSON: no text"));
    // A negative length means that the text is zero-terminated and is measured here.
    const size_t n = length < 0 ? std::strlen(utf8) : size_t(length);
    KResult<JsonDocument*> doc = JsonDocument::parse(utf8, n, JsonDocument::AllOptions);
    if (!doc)
        return doc.error();
    // The returned value takes over the reference that came with the parsed document, so no ref()
    // is needed here.
    return JsonValue(doc.value(), &doc.value()->root());
}

// A UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4 bytes for its two
// units. Length times 3 is therefore a cheap upper bound, and the exact count is made only when
// that bound exceeds the limit. The product is computed in 64 bits so that it cannot overflow.
KResult<JsonValue> JsonValue::tryParse(const KString& text)
{
    // Checked before the conversion, which would log its refusal.
    if (text.isUtf16() && int64_t(text.length()) * 3 > KString::MaxLength && text.utf8Length() > KString::MaxLength)
        return KError(KErrorCode::TooLarge, KString("JSON: the text is longer than the largest string"));
    const KString utf8 = text.toUtf8();
    // Passing "" for a missing buffer lets the parser judge an empty text, instead of the null
    // check reporting an invalid argument.
    return tryParse(utf8.constData() ? utf8.constData() : "", utf8.length());
}

// A failure comes back as an undefined value and its reason is dropped; tryParse keeps the reason.
// A text that is just null still parses to a Null value, which differs from undefined.
JsonValue JsonValue::parse(const char* utf8, int length)
{
    return tryParse(utf8, length).valueOr(JsonValue());
}

JsonValue JsonValue::parse(const KString& text)
{
    return tryParse(text).valueOr(JsonValue());
}

KString JsonValue::toJson(int flags) const
{
    return JsonText::write(*this, flags);
}

// --- queries -----------------------------------------------------------------------

int JsonValue::containerKind() const
{
    // The -1 lets callers compare with a container kind directly, without checking first that the
    // payload is a container pointer.
    return m_tag == TagContainer ? container()->kind : -1;
}

JsonValue::Type JsonValue::type() const
{
    switch (m_tag) {
    case 0:
        return Undefined;
    case TagNull:
        return Null;
    case TagBool:
        return Bool;
    case TagInt:
    case TagUnsigned:
    case TagDouble:
        return Number;
    case TagContainer: {
        const int k = container()->kind;
        return k == StringContainer ? String : k == DictionaryContainer ? Dictionary : Array;
    }
    default:
        break;
    }
    if (!isDocumentRef())
        return Undefined;
    switch (node()->type) {
    case JsonNode::Object:
        return Dictionary;
    case JsonNode::Array:
        return Array;
    case JsonNode::Integer:
    case JsonNode::Double:
        return Number;
    case JsonNode::String:
        return String;
    case JsonNode::Boolean:
        return Bool;
    case JsonNode::Null:
        return Null;
    default:
        return Undefined;
    }
}

bool JsonValue::isNull() const
{
    return type() == Null;
}
bool JsonValue::isBool() const
{
    return type() == Bool;
}
bool JsonValue::isNumber() const
{
    return type() == Number;
}
bool JsonValue::isString() const
{
    return type() == String;
}
bool JsonValue::isObject() const
{
    return type() == Dictionary;
}
bool JsonValue::isArray() const
{
    return type() == Array;
}

// Counts entries, not distinct keys, so a repeated key counts each time. It is 0 for anything but
// an object, which lets keyAt and valueAt use it as both their type check and their bounds check.
int JsonValue::memberCount() const
{
    if (containerKind() == DictionaryContainer)
        return int(container()->members.size());
    if (isDocumentRef() && node()->type == JsonNode::Object)
        return int(node()->length);
    return 0;
}

int JsonValue::length() const
{
    if (containerKind() == ArrayContainer)
        return int(container()->members.size());
    if (isDocumentRef() && node()->type == JsonNode::Array)
        return int(node()->length);
    return 0;
}

KString JsonValue::keyAt(int index) const
{
    if (index < 0 || index >= memberCount())
        return KString();
    if (m_tag == TagContainer)
        return container()->members[size_t(index)].key;
    const JsonMember& m = node()->members[index];
    // Names in a document are stored as UTF-8, so each call decodes the name again.
    return JsonText::decode(m.name, m.nameLength);
}

JsonValue JsonValue::valueAt(int index) const
{
    if (index < 0 || index >= memberCount())
        return JsonValue();
    if (m_tag == TagContainer)
        return container()->members[size_t(index)].value;
    // The constructor adopts a reference, so one is added first. A member of type none stays tied
    // to its document here and its toString gives "undefined", while lookup returns a plain
    // undefined value, whose text is empty.
    document()->ref();
    return JsonValue(document(), &node()->members[index].value);
}

// A value that is not an object gives false, so a true result also says that the value is an
// object.
bool JsonValue::hasNoDefinedMembers() const
{
    if (containerKind() == DictionaryContainer) {
        for (const auto& e : container()->members)
            if (!e.value.isUndefined())
                return false;
        return true;
    }
    if (isDocumentRef() && node()->type == JsonNode::Object)
        return node()->length == 0;
    return false;
}

// --- conversions -------------------------------------------------------------------

bool JsonValue::toBool() const
{
    switch (m_tag) {
    case 0:
    case TagNull:
        return false;
    case TagBool:
        return m_payload & 0xFF;
    case TagInt:
        return int32_t(m_payload) != 0;
    case TagUnsigned:
        return uint32_t(m_payload) != 0;
    case TagDouble: {
        double d;
        std::memcpy(&d, &m_payload, sizeof d);
        // NaN differs from 0.0 and so counts as true.
        return d != 0.0;
    }
    case TagContainer:
        // Arrays and dictionaries are true even when empty. Strings are judged by length alone, so
        // "0" and "false" are true.
        return container()->kind != StringContainer || !container()->text.isEmpty();
    default:
        break;
    }
    // The tags handled above have all returned by now, so what is left is taken to be a document
    // node.
    const JsonNode* n = node();
    switch (n->type) {
    case JsonNode::Boolean:
        return n->boolean != 0;
    case JsonNode::Integer:
        return n->integer != 0;
    case JsonNode::Double:
        return n->number != 0.0;
    case JsonNode::String:
        return n->length != 0;
    case JsonNode::Object:
    case JsonNode::Array:
        return true;
    default:
        return false;
    }
}

double JsonValue::toNumber() const
{
    switch (m_tag) {
    case 0:
    case TagNull:
        return 0;
    case TagBool:
        return (m_payload & 0xFF) ? 1 : 0;
    case TagInt:
        return int32_t(m_payload);
    case TagUnsigned:
        return uint32_t(m_payload);
    case TagDouble: {
        double d;
        std::memcpy(&d, &m_payload, sizeof d);
        return d;
    }
    case TagContainer:
        if (container()->kind == StringContainer)
            return container()->text.toDouble();
        return 0;
    default:
        break;
    }
    const JsonNode* n = node();
    switch (n->type) {
    case JsonNode::Boolean:
        return n->boolean ? 1 : 0;
    case JsonNode::Integer:
        // A double holds integers exactly only up to 2^53, so 9007199254740993 becomes
        // 9007199254740992 here. toInt, toUInt and toString read the integer directly instead.
        return double(n->integer);
    case JsonNode::Double:
        return n->number;
    case JsonNode::String:
        return KString(n->string, int(n->length)).toDouble();
    default:
        return 0;
    }
}

int32_t JsonValue::toInt() const
{
    switch (m_tag) {
    case TagInt:
        return int32_t(m_payload);
    case TagUnsigned:
        // An unsigned value too large for int stops at the maximum: 3000000000 gives 2147483647
        // and not a negative number.
        return uint32_t(m_payload) < 2147483647u ? int32_t(m_payload) : 2147483647;
    default:
        break;
    }
    if (isDocumentRef() && node()->type == JsonNode::Integer) {
        const int64_t v = node()->integer;
        // Clamps from 64 bits. 4294967296 gives 2147483647, where keeping only the low 32 bits
        // would give 0.
        return v > 2147483647 ? 2147483647 : v < -2147483648LL ? -2147483647 - 1 : int32_t(v);
    }
    return doubleToInt(toNumber());
}

uint32_t JsonValue::toUInt() const
{
    switch (m_tag) {
    case TagInt:
        // Negative numbers become 0, so -1 does not turn into 4294967295.
        return int32_t(m_payload) < 0 ? 0 : uint32_t(m_payload);
    case TagUnsigned:
        return uint32_t(m_payload);
    default:
        break;
    }
    if (isDocumentRef() && node()->type == JsonNode::Integer) {
        const int64_t v = node()->integer;
        return v < 0 ? 0 : v > 4294967295LL ? 4294967295u : uint32_t(v);
    }
    return doubleToUInt(toNumber());
}

// Gives a display text, not JSON: an object with one member reads "dictionary(1)" and an array of
// three reads "array(3)". toJson writes the contents. Undefined gives an empty string, while null
// gives "null".
KString JsonValue::toString() const
{
    switch (m_tag) {
    case 0:
        return KString();
    case TagNull:
        return KString::fromLiteral("null");
    case TagBool:
        return KString::fromLiteral((m_payload & 0xFF) ? "true" : "false");
    case TagInt:
        return integerText(int32_t(m_payload));
    case TagUnsigned:
        return integerText(uint32_t(m_payload));
    case TagDouble:
        return numberText(toNumber());
    case TagContainer: {
        const Container* c = container();
        if (c->kind == StringContainer)
            return c->text;
        KString s = KString::fromLiteral(c->kind == DictionaryContainer ? "dictionary(" : "array(");
        s += integerText(int64_t(c->members.size()));
        s += ')';
        return s;
    }
    default:
        break;
    }
    const JsonNode* n = node();
    switch (n->type) {
    case JsonNode::None:
        return KString::fromLiteral("undefined");
    case JsonNode::Null:
        return KString::fromLiteral("null");
    case JsonNode::Boolean:
        return KString::fromLiteral(n->boolean ? "true" : "false");
    case JsonNode::Integer:
        return integerText(n->integer);
    case JsonNode::Double:
        return numberText(n->number);
    case JsonNode::String:
        return JsonText::decode(n->string, n->length);
    case JsonNode::Object:
    case JsonNode::Array: {
        KString s = KString::fromLiteral(n->type == JsonNode::Object ? "dictionary(" : "array(");
        s += integerText(n->length);
        s += ')';
        return s;
    }
    default:
        return KString();
    }
}

std::vector<KString> JsonValue::toStringList() const
{
    std::vector<KString> out;
    if (!isArray())
        return out;
    const int n = length();
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back((*this)[unsigned(i)].toString());
    return out;
}

// --- access ------------------------------------------------------------------------

JsonValue JsonValue::operator[](const KString& key) const
{
    // A missing key and a key whose value is undefined look the same here; the result of lookup
    // tells them apart.
    JsonValue out;
    lookup(key, out);
    return out;
}

bool JsonValue::lookup(const KString& key, JsonValue& out) const
{
    // Cleared before the search, so a failed lookup leaves it undefined. For the same reason out
    // must not be the value being searched.
    out = JsonValue();

    if (m_tag == TagContainer) {
        const Container* c = container();
        if (c->kind == DictionaryContainer) {
            // The first match wins. When a key is repeated, as in {"a":1,"a":2}, looking up "a"
            // gives 1 and the later entry is not reachable by key.
            for (const auto& e : c->members) {
                if (e.key == key) {
                    out = e.value;
                    return true;
                }
            }
            return false;
        }
        // Arrays answer the single key "length" with their element count; a dictionary treats
        // "length" like any other key.
        if (c->kind == ArrayContainer && key == "length") {
            out = JsonValue(int(c->members.size()));
            return true;
        }
        return false;
    }
    if (!isDocumentRef())
        return false;
    const JsonNode* n = node();
    if (n->type == JsonNode::Array) {
        if (key != "length")
            return false;
        out = JsonValue(int(n->length));
        return true;
    }
    if (n->type != JsonNode::Object)
        return false;
    for (uint32_t i = 0; i < n->length; ++i) {
        const JsonMember& m = n->members[i];
        // Names are compared, with their full stored length, in the form
        // keyAt gives them, so every name finds its own entry.
        if (JsonText::decodedEquals(m.name, m.nameLength, key)) {
            // A member of type none reads as undefined, but is present.
            if (m.value.type != JsonNode::None) {
                document()->ref();
                out = JsonValue(document(), &m.value);
            }
            return true;
        }
    }
    return false;
}

int JsonValue::indexOfKey(const KString& key) const
{
    // Searches in the same order as lookup, so it returns the index of the entry that lookup would
    // find. Equality relies on this to recognise shadowed entries.
    if (containerKind() == DictionaryContainer) {
        const auto& m = container()->members;
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i].key == key)
                return int(i);
        return -1;
    }
    if (!isDocumentRef() || node()->type != JsonNode::Object)
        return -1;
    for (uint32_t i = 0; i < node()->length; ++i) {
        const JsonMember& m = node()->members[i];
        if (JsonText::decodedEquals(m.name, m.nameLength, key))
            return int(i);
    }
    return -1;
}

JsonValue JsonValue::operator[](const char* key) const
{
    return (*this)[KString::fromLiteral(key ? key : "")];
}

JsonValue JsonValue::operator[](unsigned index) const
{
    // Catches a negative int passed as unsigned: -1 arrives as 4294967295 and turns back into -1
    // here.
    if (int(index) < 0)
        return JsonValue();
    if (containerKind() == ArrayContainer) {
        const auto& m = container()->members;
        return index < m.size() ? m[index].value : JsonValue();
    }
    if (isDocumentRef() && node()->type == JsonNode::Array) {
        if (index >= node()->length || node()->elements[index].type == JsonNode::None)
            return JsonValue();
        document()->ref();
        return JsonValue(document(), &node()->elements[index]);
    }
    return JsonValue();
}

// --- mutation ----------------------------------------------------------------------

JsonValue::Container* JsonValue::mutableContainer(int kind)
{
    // Gives the caller a container that no other value shares. The value must already be a
    // container or a document node of the wanted kind, so callers check the type and replace an
    // undefined value first; a scalar payload would be misread as a pointer.
    if (isDocumentRef()) {
        // Materialise one level: entries refer to the member nodes.
        const JsonNode* n = node();
        JsonDocument* doc = document();
        auto* c = new Container(kind);
        c->members.reserve(n->length);
        for (uint32_t i = 0; i < n->length; ++i) {
            // One reference for each entry, since the constructor used below adopts one. The
            // members stay unconverted, so changing one of them later materialises only that
            // branch.
            doc->ref();
            if (kind == DictionaryContainer) {
                const JsonMember& m = n->members[i];
                c->members.push_back({JsonText::decode(m.name, m.nameLength), JsonValue(doc, &m.value)});
            } else {
                c->members.push_back({KString(), JsonValue(doc, &n->elements[i])});
            }
        }
        // Comes after the loop because n and its members belong to the document. If there were no
        // entries, this may drop the document's last reference.
        release();
        m_tag = TagContainer;
        m_payload = reinterpret_cast<uint64_t>(c);
        return c;
    }
    Container* c = container();
    // A count of 1 means that no other value sees this container, so it may be changed in place.
    // The acquire load pairs with the decrement in release(), so accesses by former holders are
    // finished before the change.
    if (c->refCount.load(std::memory_order_acquire) == 1) {
        if (c->kind != kind) {
            c->text.clear();
            c->members.clear();
            c->kind = kind;
        }
        return c;
    }
    auto* copy = new Container(kind);
    if (c->kind == kind) {
        copy->text = c->text;
        // Copies one level only: nested containers gain a reference and remain shared until they
        // are changed themselves.
        copy->members = c->members;
    }
    // Must follow the copying, since other holders may have let go meanwhile and this call may
    // then free c.
    release();
    m_tag = TagContainer;
    m_payload = reinterpret_cast<uint64_t>(copy);
    return copy;
}

// Returns false for an empty key and for a value that is neither an object nor undefined; null is
// not turned into an object. Replacing acts on the first entry with the key, the one lookup finds,
// and keeps its position.
bool JsonValue::insert(const KString& key, const JsonValue& value)
{
    if (key.isEmpty())
        return false;
    if (isUndefined())
        *this = JsonValue(Dictionary);
    if (!isObject())
        return false;
    // The copy also prevents cycles. When an object is inserted into itself, keep raises the count
    // to 2, so mutableContainer makes a new container, which then holds the old one.
    const JsonValue keep = value; // value may live inside this container
    Container* c = mutableContainer(DictionaryContainer);
    for (auto& e : c->members) {
        if (e.key == key) {
            e.value = keep;
            return true;
        }
    }
    c->members.push_back({key, keep});
    return true;
}

void JsonValue::remove(const KString& key)
{
    if (!isObject())
        return;
    Container* c = mutableContainer(DictionaryContainer);
    // Removes all entries with the key. Dropping only the first would bring a shadowed entry with
    // the same key into view.
    std::erase_if(c->members, [&key](const Container::Entry& e) { return e.key == key; });
}

void JsonValue::append(const JsonValue& value)
{
    // The largest index is never below the element count, so the value lands at the end.
    insert(std::numeric_limits<int>::max(), value);
}

void JsonValue::prepend(const JsonValue& value)
{
    insert(0, value);
}

void JsonValue::insert(int index, const JsonValue& value)
{
    if (isUndefined())
        *this = JsonValue(Array);
    if (!isArray())
        return;
    const JsonValue keep = value;
    Container* c = mutableContainer(ArrayContainer);
    // Indexes are clamped, not refused: -3 inserts at the front, and 10 in an array of two appends
    // at position 2 without padding. set, in contrast, fills such a gap with nulls.
    if (index < 0)
        index = 0;
    if (size_t(index) >= c->members.size())
        c->members.push_back({KString(), keep});
    else
        c->members.insert(c->members.begin() + index, {KString(), keep});
}

void JsonValue::removeAt(int index)
{
    if (!isArray())
        return;
    Container* c = mutableContainer(ArrayContainer);
    if (index >= 0 && size_t(index) < c->members.size())
        c->members.erase(c->members.begin() + index);
}

bool JsonValue::set(int index, const JsonValue& value)
{
    if (index < 0 || (!isUndefined() && !isArray()))
        return false;
    // Script data chooses the index: a write far past the end would pad the
    // array with nulls without bound, so it is refused.
    const int size = length();
    // The difference is the number of nulls needed. Setting index 5 in an array of 2 needs three,
    // at 2, 3 and 4. The test comes before an undefined value is turned into an array, so a
    // refused call leaves it undefined.
    if (index > size && index - size > MaxSetPadding) {
        KDebug() << "JsonValue::set: index " << index << " is more than " << MaxSetPadding
                 << " past the end of an array of " << size << "; refused\n";
        return false;
    }
    if (isUndefined())
        *this = JsonValue(Array);
    const JsonValue keep = value;
    Container* c = mutableContainer(ArrayContainer);
    if (size_t(index) < c->members.size()) {
        c->members[size_t(index)].value = keep;
        return true;
    }
    while (c->members.size() < size_t(index))
        c->members.push_back({KString(), JsonValue(Null)});
    c->members.push_back({KString(), keep});
    return true;
}

// --- equality ----------------------------------------------------------------------

class JsonCompare {
public:
    // Compares one level and puts the pairs of children on the work list. True only means that no
    // difference was found so far; the values are equal once the listed pairs have passed as well.
    static bool shallow(const JsonValue& a, const JsonValue& b, std::vector<std::pair<JsonValue, JsonValue>>& work)
    {
        // Equal words mean the same scalar, container or node, so shared trees are not walked.
        if (a.m_tag == b.m_tag && a.m_payload == b.m_payload)
            return true;
        const JsonValue::Type t = a.type();
        if (t != b.type())
            return false;
        switch (t) {
        case JsonValue::Undefined:
        case JsonValue::Null:
            return true;
        case JsonValue::Bool:
            return a.toBool() == b.toBool();
        case JsonValue::Number: {
            const double x = a.toNumber(), y = b.toNumber();
            // Numbers are compared by value whatever their storage, so integer 1 equals double
            // 1.0. NaN equals NaN here, in line with the shortcut above for identical words.
            return x == y || (std::isnan(x) && std::isnan(y));
        }
        case JsonValue::String:
            return a.toString() == b.toString();
        case JsonValue::Dictionary: {
            const int n = a.memberCount();
            if (n != b.memberCount())
                return false;
            // Keys compare as lookups see them: the first entry of a key
            // counts, later entries of the same key are shadowed. A missing
            // key makes them unequal; a key present with an undefined value
            // compares as undefined.
            bool shadowed = false;
            for (int i = 0; i < n; ++i) {
                const KString key = a.keyAt(i);
                if (a.indexOfKey(key) != i) {
                    shadowed = true;
                    continue;
                }
                JsonValue bv;
                if (!b.lookup(key, bv))
                    return false;
                work.emplace_back(a.valueAt(i), std::move(bv));
            }
            // With shadowed keys in a, b could hold a key that a lacks.
            if (shadowed) {
                // Without shadowed keys, n distinct keys of a found among the n entries of b leave
                // no room for another. With them, a = {"x":1,"x":2} and b = {"x":1,"y":2} pass the
                // loop above, and only this check finds that a has no "y".
                for (int j = 0; j < n; ++j)
                    if (a.indexOfKey(b.keyAt(j)) < 0)
                        return false;
            }
            return true;
        }
        case JsonValue::Array: {
            const int n = a.length();
            if (n != b.length())
                return false;
            for (int i = 0; i < n; ++i)
                work.emplace_back(a[unsigned(i)], b[unsigned(i)]);
            return true;
        }
        }
        return false;
    }
};

bool JsonValue::operator==(const JsonValue& other) const
{
    // Iterative, so that deeply nested values cannot exhaust the stack.
    std::vector<std::pair<JsonValue, JsonValue>> work;
    if (!JsonCompare::shallow(*this, other, work))
        return false;
    while (!work.empty()) {
        // The pair is moved out before the pop because shallow adds to the same vector, which
        // would invalidate a reference into it. The local pair also keeps both values alive during
        // the comparison.
        const std::pair<JsonValue, JsonValue> p = std::move(work.back());
        work.pop_back();
        if (!JsonCompare::shallow(p.first, p.second, work))
            return false;
    }
    return true;
}
