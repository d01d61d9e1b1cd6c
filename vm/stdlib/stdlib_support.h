#pragma once

// Shared pieces of the standard library's members: type words and argument
// flags of signatures, the named-argument lists, the accessors members read
// named arguments with, and the ways a member stores its result.

#include "core/log/value_type.h"
#include "core/string/kstring.h"
#include "vm/containers/array_interface.h"
#include "vm/object/type_words.h"
#include "vm/stdlib/stdlib_tables.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace Ruda::VM {

struct JSContext;

namespace Stdlib {

// Value-type ids the library's signatures name, under its own spelling.
enum ValueTypeId : uint32_t {
    BoolType = idOf(ValueType::Bool),
    IntType = idOf(ValueType::Int),
    UIntType = idOf(ValueType::UInt),
    FloatType = idOf(ValueType::Double),
    StringType = idOf(ValueType::String),
    UrlType = idOf(ValueType::Url),
    TaskType = idOf(ValueType::Task),
    ArrayType = idOf(ValueType::Array),
    JsonType = idOf(ValueType::Json),
    ColorType = idOf(ValueType::Color),
    Vec2Type = idOf(ValueType::Vec2),
    RangeType = idOf(ValueType::Range),
};

// Type-kind codes of receivers known by their kind only.
enum ReceiverKind : uint32_t {
    EnumKind = 2,
    TaskKind = 5,
    ArrayKind = 6,
    DictionaryKind = 7,
};

// Argument flags beside a signature's type words.
namespace Argument {
constexpr uint32_t Rest = 0x80000000u;
constexpr uint32_t Optional = 0x40000000u;
constexpr uint32_t AnyNumber = 0x20000000u;
constexpr uint32_t AnyValue = 0x10000000u;
constexpr uint32_t ElementType = 0x08000000u;
constexpr uint32_t KeyType = 0x04000000u;
constexpr uint32_t ElementArray = 0x02000000u;
constexpr uint32_t KeyArray = 0x01000000u;
constexpr uint32_t Printable = 0x00800000u;
constexpr uint32_t Comparator = 0x00400000u;
} // namespace Argument

constexpr uint64_t typeWord(uint32_t valueType)
{
    return NativeMembers::typeWordOf(valueType);
}

// The compound type words, each pair built once: the pair's address with the
// low two bits set.
uint64_t arrayOfStringType();
uint64_t taskOfStringType();
uint64_t taskOfJsonType();
uint64_t taskVoidType();
// The word of an array of the value type (one pair per type, built once).
uint64_t arrayOfType(uint32_t valueType);
// The word of a task of the value type (one pair per type, built once).
uint64_t taskOfType(uint32_t valueType);

// A signature that lives for the process: the result, then the parameters,
// ended by two zeros (added here).
const NativeSignatureEntry* signature(std::initializer_list<NativeSignatureEntry> entries);

// The named-argument lists of the library (1 to 6), built on first use:
// {u32 count, u32 pad, then {u32 key, u32 pad, name handle, type word}}.
const void* namedArgumentList(int list);

// Appends a member of a value type's own members (owner TypeMembers) to the
// native member table: record carries the receiver's kind or type, the rest
// is filled here.
void appendTypeMember(NativeMember record, std::string_view name, uint32_t flags,
    std::initializer_list<NativeSignatureEntry> types, void (*implementation)(JSContext*), int namedList = 0);

// Named-argument accessors: the argument with the key when the call passed
// it (the first one with that key), else the default.
int32_t intArgument(const JSContext* call, uint32_t key, int32_t fallback);
bool boolArgument(const JSContext* call, uint32_t key, bool fallback);
KString stringArgument(const JSContext* call, uint32_t key, const KString& fallback);

// Argument cells in register form.
const KString& stringAt(const JSContext* call, uint32_t index);
int32_t intAt(const JSContext* call, uint32_t index);
double floatAt(const JSContext* call, uint32_t index);
// The receiver of an instance member: the address of the value it holds.
KString& selfString(JSContext* call);

// Result storage: scalars inline in the cleared cell, strings and arrays as
// the address of a pool-held copy (released when the pool is rewound).
void returnBool(JSContext* call, bool value);
void returnInt(JSContext* call, int32_t value);
void returnFloat(JSContext* call, double value);
void returnString(JSContext* call, KString value);
void returnArray(JSContext* call, ArrayVoid value);
// For property getters: the address of a pool-held copy.
uint64_t pooledString(JSContext* call, KString value);

// Registration of the families, each appending in its own order.
void registerNumberConstants();
void registerArrayMembers();
void registerDictionaryMembers();
void registerEnumMembers();
void registerStringMembers();
void registerStringStaticMembers();
void registerUrlMembers();
void registerIntMembers();
void registerIntRandom();
void registerUIntMembers();
void registerFloatMembers();
void registerFloatRandom();
void registerSystemMembers();
void registerAutotestMembers();
void registerTaskMembers();
void registerMathMembers();
void registerStringProperties();
void registerTaskProperties();
void registerSystemProperties();
void registerUrlProperties();
// The range type's set-up appends its two bound properties.
void registerRangeProperties();
void registerArrayProperties();
void registerDictionaryProperties();

} // namespace Stdlib
} // namespace Ruda::VM
