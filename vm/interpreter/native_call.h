#pragma once

// What the interpreter's object, member and call instructions do, outside
// the dispatch loop: the handlers decode their operands and call these, then
// check whether the chain is being abandoned or the context dies.

#include <cstdint>
#include <vector>

class EnumType;
class Object;
struct MemberReference;

namespace Ruda::VM {

class ArrayVoid;
class DictionaryVoid;
struct FunctionObject;
struct JSContext;
struct NamedArgument;

// A property reference value (value type 9): an object and one of its
// members. Pool-held as a plain copy.
struct PropertyReferenceValue {
    Object* object = nullptr;
    uint64_t offset = 0;
    uint32_t dispatcher = 0;
    uint32_t unused = 0;
};
static_assert(sizeof(PropertyReferenceValue) == 24);

namespace NativeCall {

// The object a ReferencePointer designates from self: 0 none; bit 0 set the
// object at self + (word & ~1); else self + word is a link word, followed
// (and rewritten as a plain offset) until its target. Null when a step leaves
// the blocks of the contexts it walks.
Object* resolveReference(Object* self, uint64_t word);

// Whether a dispatcher serves 32-bit float cells. Registers hold every float
// as a double: member loads widen what the cell gives, stores narrow.
bool isFloatCell(uint32_t dispatcher);
// The module's static object of the running code, or null.
Object* staticObject(JSContext* js);

// cell = the type's default (0 clears it; else the nullary maker).
void makeDefault(JSContext* js, uint32_t defaultId, uint64_t* cell);
// Builds the named-argument vector of a call from its list (image reference).
void namedArguments(const char* imageBase, uint64_t list, const uint64_t* registers, std::vector<NamedArgument>& out);

// destination = default, then the member's tracked read (null object: the default).
void loadMember(
    JSContext* js, Object* object, const MemberReference* member, uint32_t defaultId, uint64_t* destination);
// The member's full write of the value cell with the location (null object: nothing).
// site: the store instruction, whose value's form the verifier recorded where
// the member is an alias (null: the value was read from the same member).
void storeMember(JSContext* js, Object* object, const MemberReference* member, uint64_t* value, uint32_t location,
    const void* site = nullptr);
// member = member op right (null object: nothing).
void inplaceMember(JSContext* js, Object* object, const MemberReference* member, uint32_t defaultId, uint32_t binaryOp,
    const uint64_t* right);
// A new pool-held property reference value.
uint64_t propertyReference(JSContext* js, Object* object, const MemberReference* member);
// Calls a native member (op 22 of its dispatcher) with a native call context;
// destination = the result, the default first (null object: the default).
void callMember(JSContext* js, Object* object, const MemberReference* member, uint32_t defaultId, uint64_t* destination,
    uint64_t* arguments, uint32_t count, const std::vector<NamedArgument>* named);
// Whether the receiver register's word can be a value of the receiver type of
// entry index of the native member table. Registers carry no type: a member
// of a type whose values registers hold (numbers, Bool, Color, enums) takes
// any word; one of any other type needs an address (none in the first page,
// none misaligned for the value). True for an index beyond the table.
bool receiverFits(int32_t index, uint64_t receiver);

// Whether the container holds the element (key, value) types the code names
// by their default operations: a subscript on a container of other types is
// refused with one line and reads the default, writes nothing.
bool arrayHolds(const ArrayVoid& array, uint32_t elementOp);
bool dictionaryHolds(const DictionaryVoid& dictionary, uint32_t keyOp, uint32_t valueOp);
// Calls entry index of the native member table with the receiver as self;
// false when there is no such entry or the receiver cannot be of its type.
// site: the calling instruction (arguments taken as the receiver's elements
// or keys are checked against what the verifier found it hands over).
bool callCallable(JSContext* js, int32_t index, uint64_t receiver, uint64_t* destination, uint64_t* arguments,
    uint32_t count, const std::vector<NamedArgument>* named, const void* site = nullptr);
// The standard library's property getter / setter of entry index; false when
// there is no such entry (or no setter).
// valueOp: the default operation of the type the instruction reads or writes
// a property of its receiver's type (a task's value) as.
bool loadStdlibMember(JSContext* js, int32_t index, uint64_t* receiver, uint64_t* destination, uint32_t valueOp = 0);
bool storeStdlibMember(JSContext* js, int32_t index, uint64_t* receiver, const uint64_t* value, uint32_t valueOp = 0);

// The attached object of the registered type for object (null object or no
// such type: null).
Object* attachedObject(Object* object, uint32_t typeIndex);
// The instance of the compiled component attached to object, created in a
// context of its own the first time.
Object* attachedComponent(JSContext* js, Object* object, uint64_t recordReference, uint64_t metaReference);
// A new object of the registered type, in a context of its own.
Object* newElement(JSContext* js, uint32_t typeIndex);
// An instance of the component value (a SystemComponent; anything else,
// null included, gives null) made with count arguments from arguments.
Object* newComponent(JSContext* js, Object* component, uint64_t* arguments, uint32_t count);
// An instance of the component whose compiled record is at record in the
// running module, made the same way under the module's static context.
Object* newStaticComponent(JSContext* js, uint64_t record, uint64_t* arguments, uint32_t count);
// One model datum in a block of its own: prefixBytes bytes of fields and
// header word before the object, the header word the datum's compiled record
// (an image offset). Null for a size below 8 or above 64 KB.
Object* newModelDatum(JSContext* js, uint64_t record, uint32_t prefixBytes);
// Connects function to the event (or property) with the index of sender's
// class; destination = a new pooled connection value.
void connectEventHandler(
    JSContext* js, uint64_t* destination, Object* sender, const FunctionObject* function, uint32_t propertyIndex);
// A new SystemComponent in a context of its own for the running module,
// marked as the element closure of the element word.
Object* elementClosure(JSContext* js, uint64_t element);

// Subscripts of strings and JSON values: pool-held results.
uint64_t stringAt(JSContext* js, uint64_t string, uint64_t index);
uint64_t jsonMember(JSContext* js, uint64_t json, uint64_t key);
uint64_t jsonElement(JSContext* js, uint64_t json, uint64_t index);
void setJsonMember(uint64_t json, uint64_t key, uint64_t value);
void setJsonElement(uint64_t json, uint64_t index, uint64_t value);

// Constants: a pool-held regular expression; a theme colour; the device test.
uint64_t regex(JSContext* js, uint64_t pattern, uint32_t flags);
uint64_t dynamicColor(JSContext* js, uint64_t defaultColor, uint64_t key);
bool deviceTest(uint32_t mask);

// Enumerations: the name of a value (pool-held KString), the value of a name,
// the value as a debugger value. enumReference: bit 0 a built-in enum index
// (>> 1), else an image reference to a compiled enum.
uint64_t enumToString(JSContext* js, uint64_t enumReference, uint64_t value);
// The enum type a reference names (same forms), or null.
const EnumType* enumType(JSContext* js, uint64_t enumReference);
uint64_t enumFromString(JSContext* js, uint64_t enumReference, uint64_t string);
uint64_t enumToVariant(JSContext* js, uint64_t enumReference, uint64_t value);

} // namespace NativeCall
} // namespace Ruda::VM
