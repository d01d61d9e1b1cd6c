// The members programs see on the "Json" value type: the "Json.Type"
// enumeration, parse/stringify and the asynchronous parse and loads called on
// the type, the methods called on a value, and the hidden functions the
// compiler calls with the value as their first argument.

#include "core/eventloop/event_loop.h"
#include "core/fs/drive.h"
#include "core/fs/kurl.h"
#include "core/fs/path.h"
#include "core/http/http_connection.h"
#include "core/json/json_value.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/task.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/json_load.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"

#include <memory>
#include <new>

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t DictionaryType = idOf(ValueType::Dictionary);
constexpr uint32_t HttpRequestType = idOf(ValueType::HttpRequest);

// A cell carries the address of a JsonValue. Address 0 reads as one shared default-built value, so
// callers can query the result without a null check. The reference is to the stored value itself,
// not to a copy.
const JsonValue& valueAt(uint64_t cell)
{
    static const JsonValue none;
    const JsonValue* value = reinterpret_cast<const JsonValue*>(uintptr_t(cell));
    return value ? *value : none;
}

// The receiver pointer is itself the address of the value, so a null receiver reads as the default
// value too.
const JsonValue& selfJson(const JSContext* call)
{
    return valueAt(reinterpret_cast<uintptr_t>(call->self));
}

// The changing methods work on the stored value; a receiver without one
// changes nothing.
JsonValue* mutableSelf(JSContext* call)
{
    return reinterpret_cast<JsonValue*>(call->self);
}

// An index past the arguments given is turned into cell 0: with one argument, index 1 reads as the
// default value instead of reading beyond the argument array.
const JsonValue& jsonAt(const JSContext* call, uint32_t index)
{
    return valueAt(index < call->argumentCount ? call->arguments[index] : 0);
}

// A null result pointer means there is nowhere to put the answer, so nothing is allocated.
// Otherwise the value is copied into the runtime's pool and the result cell receives the address
// of that copy, the same form valueAt reads.
void returnJson(JSContext* call, const JsonValue& value)
{
    if (call->result)
        *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<JsonValue>(value));
}

// Works like returnJson, but the pool holds a copy of the task handle, whose address goes into the
// result cell.
template <class T>
void returnTask(JSContext* call, const Task<T>& task)
{
    if (call->result)
        *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<Task<T>>(task));
}

// A value that is not an array gives an empty array, not an error.
Array<JsonValue> elementsOf(const JsonValue& value)
{
    Array<JsonValue> out;
    if (value.isArray()) {
        for (int i = 0; i < value.length(); ++i)
            out.append(value[i]);
    }
    return out;
}

// Keys come in the order of the members, and a key held twice is listed twice, whereas
// dictionaryOf keeps one entry for it. A value that is not an object gives an empty array.
Array<KString> keysOf(const JsonValue& value)
{
    Array<KString> out;
    if (value.isObject()) {
        for (int i = 0; i < value.memberCount(); ++i)
            out.append(value.keyAt(i));
    }
    return out;
}

// First of duplicate keys wins.
DictionaryVoid dictionaryOf(const JsonValue& value)
{
    using Concrete = DictionaryConcrete<KString, JsonValue>;
    Concrete::Map map;
    if (value.isObject()) {
        for (int i = 0; i < value.memberCount(); ++i)
            map.emplace(value.keyAt(i), value.valueAt(i));
    }
    return DictionaryVoid::adopt(new Concrete(map));
}

// The dictionary is taken by value so that it can be moved into the pool; the cell receives its
// address there.
void returnDictionary(JSContext* call, DictionaryVoid value)
{
    if (call->result)
        *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<DictionaryVoid>(std::move(value)));
}

// Describes a dictionary type as three type words. The 16-byte alignment keeps the low four bits
// of the address zero, which leaves room for the tag that dictionaryOfStringToJson puts there.
struct alignas(16) Words3 {
    uint64_t outer, key, value;
};

// The type word of a dictionary from string to JSON is the address of a word triple with 3 in its
// low bits: a triple at 0x1040 gives 0x1043. The triple is static because the word goes on
// pointing at it after the return, and so repeated calls give the same word.
uint64_t dictionaryOfStringToJson()
{
    static const Words3 words{typeWord(DictionaryType), typeWord(StringType), typeWord(JsonType)};
    return reinterpret_cast<uintptr_t>(&words) | 3;
}

// Stays 0 until registerJsonTypeEnum has run; the signature of the "type" method is built from it.
uint64_t g_jsonTypeWord = 0;

void registerJsonTypeEnum()
{
    // The address of this variable identifies the enumeration in the registry; its value is not
    // used. A second call finds the existing type by that address and adds no values again.
    static const char key = 0;
    EnumType* type = TypeRegistry::findEnum(&key);
    if (!type) {
        type = TypeRegistry::createEnum(&key, KString("Json.Type"));
        const char* names[] = {"Undefined", "Null", "Bool", "Number", "String", "Dictionary", "Array"};
        // Each name's value is its position, Undefined 0 to Array 6. The "type" method returns the
        // value's own type number unchanged, so this order has to agree with the numbering
        // JsonValue uses.
        for (int32_t i = 0; i < 7; ++i)
            type->addValue(KString(names[i]), i);
    }
    // Set outside the branch above, so the word is also filled in when the enumeration already
    // existed.
    g_jsonTypeWord = MetaObject::enumTypeId(type->index());
}

using Call = void (*)(JSContext*);

// Registers a member called on the type itself: the static owner is set and the receiver type is
// left alone. The list of types starts with the result, followed by the arguments in order.
void addFunction(std::string_view name, uint32_t flags, std::initializer_list<NativeSignatureEntry> types, Call call)
{
    NativeMember record;
    record.staticOwnerType = JsonType;
    appendTypeMember(record, name, flags, types, call);
}

// Registers a member called on a value, which the callback reads through selfJson or mutableSelf.
// The receiver is not listed among the types, so argument 0 is the first one after it.
void addMethod(std::string_view name, uint32_t flags, std::initializer_list<NativeSignatureEntry> types, Call call)
{
    NativeMember record;
    record.receiverType = JsonType;
    appendTypeMember(record, name, flags, types, call);
}

} // namespace

void registerJsonMembers()
{
    // Has to come first, because the "type" entry below copies g_jsonTypeWord into its signature
    // at registration.
    registerJsonTypeEnum();
    const uint64_t J = typeWord(JsonType), S = typeWord(StringType), B = typeWord(BoolType), I = typeWord(IntType),
                   F = typeWord(FloatType), U = typeWord(UrlType), R = typeWord(HttpRequestType);
    const uint64_t taskOfJson = taskOfJsonType();
    const uint64_t arrayOfJson = arrayOfType(JsonType);
    const uint64_t arrayOfString = arrayOfStringType();
    constexpr uint32_t Const = NativeMember::Const;
    // Hidden members carry Const as well, as they too leave the value unchanged.
    constexpr uint32_t Hidden = NativeMember::Const | NativeMember::Hidden;

    // Reads as: result JSON, one string argument.
    addFunction(
        "parse", Const, {{J, 0}, {S, 0}}, [](JSContext* c) { returnJson(c, JsonValue::parse(stringAt(c, 0))); });
    addFunction("parseAsync", Const, {{taskOfJson, 0}, {S, 0}},
        [](JSContext* c) { returnTask(c, parseJsonAsync(stringAt(c, 0))); });
    addFunction("stringify", Const, {{S, 0}, {J, 0}}, [](JSContext* c) { returnString(c, jsonAt(c, 0).toJson(0)); });
    addMethod("type", Const, {{g_jsonTypeWord, 0}}, [](JSContext* c) { returnInt(c, int32_t(selfJson(c).type())); });
    addMethod("isUndefined", Const, {{B, 0}}, [](JSContext* c) { returnBool(c, selfJson(c).isUndefined()); });
    addMethod("isNull", Const, {{B, 0}}, [](JSContext* c) { returnBool(c, selfJson(c).isNull()); });
    addMethod("isBool", Const, {{B, 0}}, [](JSContext* c) { returnBool(c, selfJson(c).isBool()); });
    addMethod("isNumber", Const, {{B, 0}}, [](JSContext* c) { returnBool(c, selfJson(c).isNumber()); });
    addMethod("isString", Const, {{B, 0}}, [](JSContext* c) { returnBool(c, selfJson(c).isString()); });
    addMethod("toBool", Const, {{B, 0}}, [](JSContext* c) { returnBool(c, selfJson(c).toBool()); });
    addMethod("toInt", Const, {{I, 0}}, [](JSContext* c) { returnInt(c, selfJson(c).toInt()); });
    addMethod("toNumber", Const, {{F, 0}}, [](JSContext* c) { returnFloat(c, selfJson(c).toNumber()); });
    addMethod("toString", Const, {{S, 0}}, [](JSContext* c) { returnString(c, selfJson(c).toString()); });
    // Programs say "dictionary" where JsonValue says object; toDictionary applies the same test
    // and gives an empty dictionary for other values.
    addMethod("isDictionary", Const, {{B, 0}}, [](JSContext* c) { returnBool(c, selfJson(c).isObject()); });
    addMethod("toDictionary", Const, {{dictionaryOfStringToJson(), 0}},
        [](JSContext* c) { returnDictionary(c, dictionaryOf(selfJson(c))); });
    addMethod("isArray", Const, {{B, 0}}, [](JSContext* c) { returnBool(c, selfJson(c).isArray()); });
    addMethod("toArray", Const, {{arrayOfJson, 0}}, [](JSContext* c) { returnArray(c, elementsOf(selfJson(c))); });
    addMethod("keys", Const, {{arrayOfString, 0}}, [](JSContext* c) { returnArray(c, keysOf(selfJson(c))); });
    addMethod("length", Const, {{I, 0}}, [](JSContext* c) { returnInt(c, selfJson(c).length()); });
    // The changing methods pass 0 for the flags, without Const, and a result word of 0, since
    // their callbacks write no result. They edit the receiver in place.
    addMethod("prepend", 0, {{0, 0}, {J, 0}}, [](JSContext* c) {
        if (JsonValue* v = mutableSelf(c))
            v->prepend(jsonAt(c, 0));
    });
    addMethod("append", 0, {{0, 0}, {J, 0}}, [](JSContext* c) {
        if (JsonValue* v = mutableSelf(c))
            v->append(jsonAt(c, 0));
    });
    // Argument 0 is the position and argument 1 the value to put there.
    addMethod("insert", 0, {{0, 0}, {I, 0}, {J, 0}}, [](JSContext* c) {
        if (JsonValue* v = mutableSelf(c))
            v->insert(intAt(c, 0), jsonAt(c, 1));
    });
    // The two "remove" entries share a name and differ in their argument type: an Int removes by
    // position, a String by key.
    addMethod("remove", 0, {{0, 0}, {I, 0}}, [](JSContext* c) {
        if (JsonValue* v = mutableSelf(c))
            v->removeAt(intAt(c, 0));
    });
    addMethod("remove", 0, {{0, 0}, {S, 0}}, [](JSContext* c) {
        if (JsonValue* v = mutableSelf(c))
            v->remove(stringAt(c, 0));
    });
    // A missing or null URL becomes an empty text before the path is made. What the path resolves
    // to is then up to loadJson, which answers a completed task when there is no drive.
    addFunction("load", Const, {{taskOfJson, 0}, {U, 0}}, [](JSContext* c) {
        const KUrl* url = reinterpret_cast<const KUrl*>(uintptr_t(c->argumentCount ? c->arguments[0] : 0));
        returnTask(c, loadJson(FS::Path::fromUrl(url ? url->text() : KString(), c)));
    });
    // The overload for a request. A missing or null argument is replaced by a default-built
    // request, so loadJson has an object to refer to.
    addFunction("load", Const, {{taskOfJson, 0}, {R, 0}}, [](JSContext* c) {
        const HttpRequest* request =
            reinterpret_cast<const HttpRequest*>(uintptr_t(c->argumentCount ? c->arguments[0] : 0));
        returnTask(c, loadJson(c, request ? *request : HttpRequest()));
    });
    // From here on the value comes as argument 0 instead of as the receiver. The callbacks use the
    // same helpers as the methods above, so a change to one form should be made to the other.
    addFunction("length", Hidden, {{I, 0}, {J, 0}}, [](JSContext* c) { returnInt(c, jsonAt(c, 0).length()); });
    addFunction(
        "keys", Hidden, {{arrayOfString, 0}, {J, 0}}, [](JSContext* c) { returnArray(c, keysOf(jsonAt(c, 0))); });
    addFunction(
        "array", Hidden, {{arrayOfJson, 0}, {J, 0}}, [](JSContext* c) { returnArray(c, elementsOf(jsonAt(c, 0))); });
    addFunction(
        "isUndefined", Hidden, {{B, 0}, {J, 0}}, [](JSContext* c) { returnBool(c, jsonAt(c, 0).isUndefined()); });
    addFunction("isNull", Hidden, {{B, 0}, {J, 0}}, [](JSContext* c) { returnBool(c, jsonAt(c, 0).isNull()); });
    addFunction("isBool", Hidden, {{B, 0}, {J, 0}}, [](JSContext* c) { returnBool(c, jsonAt(c, 0).isBool()); });
    addFunction("isNumber", Hidden, {{B, 0}, {J, 0}}, [](JSContext* c) { returnBool(c, jsonAt(c, 0).isNumber()); });
    addFunction("isString", Hidden, {{B, 0}, {J, 0}}, [](JSContext* c) { returnBool(c, jsonAt(c, 0).isString()); });
    addFunction("isDictionary", Hidden, {{B, 0}, {J, 0}}, [](JSContext* c) { returnBool(c, jsonAt(c, 0).isObject()); });
    addFunction("isArray", Hidden, {{B, 0}, {J, 0}}, [](JSContext* c) { returnBool(c, jsonAt(c, 0).isArray()); });
}

} // namespace Ruda::VM::Stdlib
