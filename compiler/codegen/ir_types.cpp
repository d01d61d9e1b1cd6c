/*
 * Builds the static types of the IR and answers questions about them: equality, run-time value
 * type id, storage, marking and printed text. The factories pack a kind and two raw words;
 * component types are copied into the pool, while signatures, meta-objects, enum records and
 * library records are kept as the caller's pointers. The predicates read the words according to
 * the kind, recurse through element, key and value types, and consult the VM's descriptor table
 * for plain values. The pool and the records pointed at must therefore outlive the types built on
 * them.
 */
#include "compiler/codegen/ir_types.h"

#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

namespace Ruda::IR {

namespace {

// Lets a factory take a temporary: the new type points at pool memory, not at the argument. Only
// the outer Typed is copied, so types nested in it stay shared with the source. Typed is trivially
// copyable, so nothing has to be destroyed when the pool goes.
Typed* copyInPool(MemoryPool* pool, const Typed& type)
{
    Typed* copy = static_cast<Typed*>(pool->allocate(sizeof(Typed)));
    *copy = type;
    return copy;
}

// Null for other kinds and for ids beyond the table, so callers test the result before they read
// an operation or flag.
const VM::TypeDescriptor* descriptorOf(const Typed& type)
{
    if (type.kind != TypeKind::Value || type.a >= uintptr_t(VM::TypeDescriptor::Count))
        return nullptr;
    // The operations of the table are filled once, by the runtime or here.
    VM::TypeDescriptor::setUpAll();
    return &VM::TypeDescriptor::at(uint32_t(type.a));
}

bool valueIn(const Typed& type, std::initializer_list<ValueType> types)
{
    for (ValueType t : types) {
        if (type.is(t))
            return true;
    }
    return false;
}

// A null signature adds nothing, which leaves empty parentheses in the caller's text. The flag
// first spans both loops, so the separator is right when there are no required formals: a formal T
// and an optional U named x give "T,optional U x", and the optional alone gives "optional U x".
void appendFormals(KString& text, const FunctionSignature* signature, const CompilerContext* context, bool optionals)
{
    if (!signature)
        return;
    bool first = true;
    for (const Typed& formal : signature->formals) {
        if (!first)
            text += KString::fromLiteral(",");
        first = false;
        text += formal.text(context);
    }
    if (!optionals)
        return;
    for (const FunctionSignature::Optional& optional : signature->optionals) {
        if (!first)
            text += KString::fromLiteral(",");
        first = false;
        text += KString::fromLiteral("optional ");
        text += optional.type.text(context);
        text += KString::fromLiteral(" ");
        text += optional.name;
    }
}

} // namespace

int dictionaryKeyIndexOf(uint32_t id)
{
    return VM::TypeDescriptor::keyIndex(id);
}

Typed Typed::value(uint32_t id, uint32_t flags)
{
    Typed t(TypeKind::Value);
    // The numeric predicates test for Double and not for Float, so a Float id kept as it is would
    // not count as a number.
    t.a = id == idOf(ValueType::Float) ? idOf(ValueType::Double) : id;
    // The flags take no part in equality, which compares only the first word for this kind.
    t.b = flags;
    return t;
}

Typed Typed::object(const MetaObject* meta)
{
    Typed t(TypeKind::Object);
    t.a = reinterpret_cast<uintptr_t>(meta);
    return t;
}

Typed Typed::enumeration(const EnumType* record)
{
    Typed t(TypeKind::Enum);
    t.a = reinterpret_cast<uintptr_t>(record);
    return t;
}

Typed Typed::task(MemoryPool* pool, const Typed& result)
{
    Typed t(TypeKind::Task);
    t.a = reinterpret_cast<uintptr_t>(copyInPool(pool, result));
    return t;
}

Typed Typed::array(MemoryPool* pool, const Typed& element)
{
    Typed t(TypeKind::Array);
    t.a = reinterpret_cast<uintptr_t>(copyInPool(pool, element));
    return t;
}

// As with plain values, the flags are not compared: two references to equal types are equal
// whatever their flags.
Typed Typed::propRef(MemoryPool* pool, const Typed& type, uint32_t flags)
{
    Typed t(TypeKind::PropRef);
    t.a = reinterpret_cast<uintptr_t>(copyInPool(pool, type));
    t.b = flags;
    return t;
}

Typed Typed::dictionary(MemoryPool* pool, const Typed& key, const Typed& value)
{
    Typed t(TypeKind::Dictionary);
    // The words are in the opposite order to the parameters: the value goes in the first word,
    // where valueType() reads it, and the key in the second.
    t.a = reinterpret_cast<uintptr_t>(copyInPool(pool, value));
    t.b = reinterpret_cast<uintptr_t>(copyInPool(pool, key));
    return t;
}

Typed Typed::closure(const FunctionSignature* signature)
{
    Typed t(TypeKind::Closure);
    t.a = reinterpret_cast<uintptr_t>(signature);
    return t;
}

Typed Typed::element(const FunctionSignature* signature)
{
    Typed t(TypeKind::Element);
    t.a = reinterpret_cast<uintptr_t>(signature);
    return t;
}

Typed Typed::model(const FunctionSignature* signature)
{
    Typed t(TypeKind::Model);
    t.a = reinterpret_cast<uintptr_t>(signature);
    return t;
}

// Keeps the record's address, so two callables are equal only when they name the same record.
Typed Typed::callable(const LibraryRecord* member)
{
    Typed t(TypeKind::Callable);
    t.a = reinterpret_cast<uintptr_t>(member);
    return t;
}

// Optionals are compared by position and include name and word, so the same optionals in another
// order make a different signature. The sizes are compared first, which keeps the index below
// within both vectors.
bool FunctionSignature::operator==(const FunctionSignature& other) const
{
    if (result != other.result || requiredCount != other.requiredCount || formals != other.formals ||
        optionals.size() != other.optionals.size())
        return false;
    for (size_t i = 0; i < optionals.size(); ++i) {
        const Optional& x = optionals[i];
        const Optional& y = other.optionals[i];
        if (x.name != y.name || x.type != y.type || x.word != y.word)
            return false;
    }
    return true;
}

// Reached from operator== once the kinds are known to match, so the other type's words can be read
// the same way. Component types are dereferenced without a null test: a type made from its kind
// alone, with zero words, must not be compared here.
bool Typed::equalIndirect(const Typed& other) const
{
    switch (kind) {
    case TypeKind::Closure:
    case TypeKind::Element: {
        const FunctionSignature* x = signature();
        const FunctionSignature* y = other.signature();
        // Settles a shared signature without walking it, and also makes two null signatures equal;
        // one null against a real signature is unequal.
        if (x == y)
            return true;
        return x && y && *x == *y;
    }
    case TypeKind::Task:
    case TypeKind::Array:
    case TypeKind::PropRef:
        return elementType() == other.elementType();
    case TypeKind::Dictionary:
        return valueType() == other.valueType() && keyType() == other.keyType();
    default:
        return a == other.a;
    }
}

// The id also drives dictionaryKeyIndex, so an enum key is looked up under 3 and an object under
// 8. Kinds without a run-time value, such as Null or Namespace, give 0.
uint32_t Typed::valueTypeId() const
{
    switch (kind) {
    case TypeKind::Value:
        return uint32_t(a);
    case TypeKind::Enum:
        return 3;
    case TypeKind::Object:
    case TypeKind::Element:
    case TypeKind::Model:
        return 8;
    case TypeKind::Closure:
        return 10;
    case TypeKind::Task:
        return 11;
    case TypeKind::Array:
        return 13;
    case TypeKind::Dictionary:
        return 14;
    case TypeKind::PropRef:
        return 9;
    default:
        return 0;
    }
}

// The range relies on the order of the TypeKind enumerators: 1 to 7, then 9 and 10, which leaves
// out PropRef at 8. A kind inserted or moved there changes this and the other range tests below.
bool Typed::isComplete() const
{
    return (kind >= TypeKind::Value && kind <= TypeKind::Dictionary) || kind == TypeKind::Element ||
        kind == TypeKind::Model;
}

bool Typed::isCompleteOrNull() const
{
    return isComplete() || kind == TypeKind::Null || kind == TypeKind::NullArray;
}

// Wider than isComplete: Undefined, Null, NullArray and Error pass too, while PropRef, Namespace,
// Callable and Var do not.
bool Typed::isValueKind() const
{
    return (kind >= TypeKind::Undefined && kind <= TypeKind::Dictionary) ||
        (kind >= TypeKind::Element && kind <= TypeKind::Error);
}

bool Typed::hasPointerStorage() const
{
    return kind >= TypeKind::Enum && kind <= TypeKind::Model;
}

bool Typed::isCallable() const
{
    return kind == TypeKind::Closure || kind == TypeKind::Callable;
}

bool Typed::isConvertibleToBool() const
{
    if (valueIn(*this,
            {ValueType::Bool, ValueType::Int, ValueType::UInt, ValueType::Double, ValueType::String, ValueType::Url,
                ValueType::Json, ValueType::RegexMatch}))
        return true;
    // An enum converts only if its record says it is a flag set; one without a record does not
    // convert.
    if (kind == TypeKind::Enum)
        return enumRecord() && enumRecord()->isFlagSet();
    return kind == TypeKind::Object || kind == TypeKind::Model || kind == TypeKind::Null;
}

bool Typed::acceptsNull() const
{
    return valueIn(*this, {ValueType::Json}) || kind == TypeKind::Object || kind == TypeKind::Null;
}

bool Typed::isStringOrUrl() const
{
    return valueIn(*this, {ValueType::String, ValueType::Url});
}

bool Typed::hasLength() const
{
    return isStringOrUrl() || kind == TypeKind::Array || kind == TypeKind::Dictionary;
}

bool Typed::isScalar() const
{
    return kind >= TypeKind::Value && kind <= TypeKind::Object;
}

// Array levels are stripped before the test, so Array<Array<T>> is judged by T. An array of
// objects or dictionaries fails, because the loop stops at a kind that is not in the list.
bool Typed::isJsonMember() const
{
    const Typed* t = this;
    while (t->kind == TypeKind::Array)
        t = &t->elementType();
    return t->kind == TypeKind::Null || t->kind == TypeKind::NullArray ||
        valueIn(*t,
            {ValueType::Bool, ValueType::Int, ValueType::UInt, ValueType::Double, ValueType::String, ValueType::Url,
                ValueType::Json});
}

int Typed::dictionaryKeyIndex() const
{
    return dictionaryKeyIndexOf(valueTypeId());
}

// A container is marked only for what it holds: an array of objects needs marking, an array of
// enums does not. For a dictionary, either the key or the value is enough.
bool Typed::needsMarking() const
{
    switch (kind) {
    case TypeKind::Value: {
        const VM::TypeDescriptor* d = descriptorOf(*this);
        return d && d->markOp != VM::TypeDescriptor::NoOperator;
    }
    case TypeKind::Object:
    case TypeKind::Closure:
    case TypeKind::Task:
    case TypeKind::Element:
    case TypeKind::Model:
        return true;
    case TypeKind::Array:
        return elementType().needsMarking();
    case TypeKind::Dictionary:
        return keyType().needsMarking() || valueType().needsMarking();
    default:
        return false;
    }
}

// Not the same question as needsMarking: an Object is marked yet has no managed storage of its
// own, while an Array has it whatever its elements are.
bool Typed::hasManagedStorage() const
{
    switch (kind) {
    case TypeKind::Value: {
        const VM::TypeDescriptor* d = descriptorOf(*this);
        return d && d->destroyOp[0] != VM::TypeDescriptor::NoOperator;
    }
    case TypeKind::Closure:
    case TypeKind::Task:
    case TypeKind::Array:
    case TypeKind::Dictionary:
        return true;
    default:
        return false;
    }
}

bool Typed::hasMutableMembers() const
{
    const VM::TypeDescriptor* d = descriptorOf(*this);
    return d && (d->flags & VM::TypeDescriptor::TypeCallOnValue);
}

Typed Typed::promoteBool() const
{
    // The Int is built afresh, so flags on the Bool are dropped; other types come back with
    // theirs.
    if (is(ValueType::Bool))
        return Typed::value(ValueType::Int);
    return *this;
}

KString Typed::text(const CompilerContext* context) const
{
    switch (kind) {
    case TypeKind::Value:
        // An id past the end of the table prints as undefined instead of indexing beyond it.
        if (a < uintptr_t(VM::TypeDescriptor::Count))
            return VM::TypeDescriptor::at(uint32_t(a)).name.toString();
        return KString::fromLiteral("undefined");
    case TypeKind::Enum:
        return enumRecord() ? enumRecord()->fullName() : KString::fromLiteral("enum");
    case TypeKind::Object:
        // The meta-object is asked for its name only when a context is given; otherwise all
        // objects print alike.
        if (context && metaObject())
            return metaObject()->name();
        return KString::fromLiteral("Object");
    case TypeKind::Closure: {
        KString text = KString::fromLiteral("function(");
        appendFormals(text, signature(), context, true);
        text += KString::fromLiteral(")");
        // A function without a result prints no arrow, so a single formal T gives "function(T)",
        // and with result R "function(T)->R".
        if (signature() && signature()->result.kind != TypeKind::Undefined) {
            text += KString::fromLiteral("->");
            text += signature()->result.text(context);
        }
        return text;
    }
    case TypeKind::Task:
        if (elementType().kind == TypeKind::Undefined)
            return KString::fromLiteral("Task");
        return KString::fromLiteral("Task<") + elementType().text(context) + KString::fromLiteral(">");
    case TypeKind::Array:
        return KString::fromLiteral("Array<") + elementType().text(context) + KString::fromLiteral(">");
    case TypeKind::Dictionary:
        return KString::fromLiteral("Dictionary<") + keyType().text(context) + KString::fromLiteral(", ") +
            valueType().text(context) + KString::fromLiteral(">");
    case TypeKind::PropRef:
        if (elementType().kind == TypeKind::Undefined)
            return KString::fromLiteral("ref");
        return KString::fromLiteral("ref<") + elementType().text(context) + KString::fromLiteral(">");
    case TypeKind::Element:
    case TypeKind::Model: {
        KString text = KString::fromLiteral(kind == TypeKind::Element ? "element(" : "System.Model(");
        // Optionals are left out here, unlike in the closure text, so two signatures that differ
        // only in them print the same.
        appendFormals(text, signature(), context, false);
        text += KString::fromLiteral(")->");
        text += signature() ? signature()->result.text(context) : KString::fromLiteral("undefined");
        return text;
    }
    case TypeKind::Null:
        return KString::fromLiteral("null");
    case TypeKind::NullArray:
        return KString::fromLiteral("null[]");
    case TypeKind::Error:
        return KString::fromLiteral("error");
    case TypeKind::Namespace:
        return KString::fromLiteral("namespace");
    case TypeKind::Callable:
        return KString::fromLiteral("callable");
    case TypeKind::Var:
        return KString::fromLiteral("var");
    default:
        return KString::fromLiteral("undefined");
    }
}

} // namespace Ruda::IR
