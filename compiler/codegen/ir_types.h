#pragma once

#include "core/log/value_type.h"
#include "core/string/kstring.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <vector>

class EnumType;
class FrozenImageWriter;
class MetaObject;

namespace Ruda::IR {

struct FunctionSignature;

// A record of the standard library that names a callable member, a property
// or a namespace: what the IR needs of it is its qualified name.
struct LibraryRecord {
    KString qualifiedName;
    // The record's index in the VM's table of its kind (callables or
    // properties); -1 until the standard library registries name it.
    int32_t tableIndex = -1;
};

// What the IR asks of the compiler it serves: the module image being written
// (for type words), and the base meta-objects of element and model factories.
struct CompilerContext {
    FrozenImageWriter* image = nullptr;
    const MetaObject* elementBase = nullptr;
    const MetaObject* modelBase = nullptr;
};

namespace TypeKind {
enum : int32_t {
    Undefined = 0,
    Value = 1,
    Enum = 2,
    Object = 3,
    Closure = 4,
    Task = 5,
    Array = 6,
    Dictionary = 7,
    PropRef = 8,
    Element = 9,
    Model = 10,
    Null = 11,
    NullArray = 12,
    Error = 13,
    Namespace = 14,
    Callable = 15,
    Var = 16,
};
} // namespace TypeKind

// The static type of an expression: a kind and two words whose meaning the
// kind decides (element types and signatures point into the pool).
class Typed {
public:
    int32_t kind = TypeKind::Undefined;
    uintptr_t a = 0;
    uintptr_t b = 0;

    Typed() = default;
    explicit Typed(int32_t k) : kind(k) { }

    // Value from a value type id; single-precision 4 becomes 5.
    static Typed value(uint32_t id, uint32_t flags = 0);
    static Typed value(ValueType type, uint32_t flags = 0) { return value(idOf(type), flags); }
    static Typed object(const MetaObject* meta);
    static Typed enumeration(const EnumType* record);
    static Typed task(MemoryPool* pool, const Typed& result);
    static Typed array(MemoryPool* pool, const Typed& element);
    static Typed propRef(MemoryPool* pool, const Typed& type, uint32_t flags = 0);
    static Typed dictionary(MemoryPool* pool, const Typed& key, const Typed& value);
    static Typed closure(const FunctionSignature* signature);
    static Typed element(const FunctionSignature* signature);
    static Typed model(const FunctionSignature* signature);
    static Typed callable(const LibraryRecord* member);

    uint32_t valueId() const { return kind == TypeKind::Value ? uint32_t(a) : 0; }
    bool is(ValueType type) const { return kind == TypeKind::Value && a == idOf(type); }
    const Typed& elementType() const { return *reinterpret_cast<const Typed*>(a); }
    const Typed& valueType() const { return *reinterpret_cast<const Typed*>(a); }
    const Typed& keyType() const { return *reinterpret_cast<const Typed*>(b); }
    const FunctionSignature* signature() const { return reinterpret_cast<const FunctionSignature*>(a); }
    const MetaObject* metaObject() const { return reinterpret_cast<const MetaObject*>(a); }
    const EnumType* enumRecord() const { return reinterpret_cast<const EnumType*>(a); }

    // Types of one kind compare their word, except those that point at an
    // element type or a signature: the common case is decided here.
    bool operator==(const Typed& other) const
    {
        if (kind != other.kind)
            return false;
        return hasIndirectWords() ? equalIndirect(other) : a == other.a;
    }
    bool operator!=(const Typed& other) const { return !(*this == other); }

    uint32_t valueTypeId() const;

    bool isComplete() const;
    bool isCompleteOrNull() const;
    bool isValueKind() const;
    bool hasPointerStorage() const;
    bool isCallable() const;
    bool isConvertibleToBool() const;
    bool acceptsNull() const;
    bool isNumberType() const { return valueIdIn<ValueType::Int, ValueType::UInt, ValueType::Double>(); }
    bool isIntOrFloat() const { return valueIdIn<ValueType::Int, ValueType::Double>(); }
    bool isInteger() const { return valueIdIn<ValueType::Int, ValueType::UInt>(); }
    bool isPrimitive() const
    {
        return valueIdIn<ValueType::Bool, ValueType::Int, ValueType::UInt, ValueType::Double>();
    }
    bool isStringOrUrl() const;
    bool hasLength() const;
    bool isScalar() const;
    bool isJsonMember() const;
    bool isDictionaryKey() const { return dictionaryKeyIndex() >= 0; }
    int dictionaryKeyIndex() const;
    bool needsMarking() const;
    bool hasManagedStorage() const;
    bool hasMutableMembers() const;
    Typed promoteBool() const;

    // The text of the type in diagnostics and listings; with a context,
    // objects print their meta-object's name.
    KString text(const CompilerContext* context = nullptr) const;

private:
    template <ValueType... Types>
    bool valueIdIn() const
    {
        return kind == TypeKind::Value && ((a == idOf(Types)) || ...);
    }
    bool hasIndirectWords() const
    {
        switch (kind) {
        case TypeKind::Closure:
        case TypeKind::Element:
        case TypeKind::Task:
        case TypeKind::Array:
        case TypeKind::PropRef:
        case TypeKind::Dictionary:
            return true;
        default:
            return false;
        }
    }
    bool equalIndirect(const Typed& other) const;
};

// A function's formals and result.
// Made by MemoryPool::make, which destroys it with the pool.
struct FunctionSignature {
    struct Optional {
        KString name;
        Typed type;
        uint32_t word = 0;
    };

    Typed result;
    uint32_t requiredCount = 0;
    std::vector<Typed> formals;
    std::vector<Optional> optionals;

    bool operator==(const FunctionSignature& other) const;
};

// The dictionary key index of a value type id (TypeDescriptor::keyIndex); -1
// when the type is not a key type.
int dictionaryKeyIndexOf(uint32_t id);

} // namespace Ruda::IR
