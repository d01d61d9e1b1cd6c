// The members shared by arrays of every element type, and the length
// property of arrays. The receiver is the address of the ArrayVoid that
// holds the array (its owner reference): mutating members hand that
// reference to the interface, so copy-on-write lands in the receiver's own
// storage. Element arguments are register cells.

#include "vm/containers/array_interface.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/js_context.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>

namespace Ruda::VM::Stdlib {

namespace {

// The key under which indexOf and lastIndexOf look up their optional start index.
constexpr uint32_t FromIndexKey = 1;

ArrayVoid& owner(JSContext* call)
{
    return *reinterpret_cast<ArrayVoid*>(call->self);
}
// Hands out the cell's address rather than its content, because the element type is not known here
// and the array's interface has to interpret the cell.
const void* cellAt(JSContext* call, uint32_t index)
{
    return &call->arguments[index];
}

// Index of the first element equal to the cell at or after from, or -1. A negative from is raised
// to 0, so -3 searches the whole array; a from at or past the count skips the loop and gives -1.
int32_t firstEqual(ArrayVoid& array, const void* cell, int32_t from)
{
    const int32_t count = array.count();
    for (int32_t i = std::max(from, 0); i < count; ++i) {
        if (array->elementEqualsCell(i, cell))
            return i;
    }
    return -1;
}

void clearMember(JSContext* call)
{
    owner(call)->clear(owner(call));
}
void appendMember(JSContext* call)
{
    owner(call)->appendCell(owner(call), cellAt(call, 0));
}
void prependMember(JSContext* call)
{
    owner(call)->prependCell(owner(call), cellAt(call, 0));
}

// A negative index is ignored and one past the end is lowered to the count: with 3 elements, index
// 9 inserts at 3, which appends.
void insertMember(JSContext* call)
{
    ArrayVoid& array = owner(call);
    const int32_t index = intAt(call, 0);
    if (index >= 0)
        array->insertCell(array, std::min(index, array.count()), cellAt(call, 1));
}

// An index outside 0 to count - 1 leaves the array unchanged, with no error raised.
void removeAtMember(JSContext* call)
{
    ArrayVoid& array = owner(call);
    const int32_t index = intAt(call, 0);
    if (index >= 0 && index < array.count())
        array->removeAt(array, index);
}

// Removes the first match; later equal elements stay, and without a match the array is not
// touched.
void removeOneMember(JSContext* call)
{
    ArrayVoid& array = owner(call);
    const int32_t index = firstEqual(array, cellAt(call, 0), 0);
    if (index >= 0)
        array->removeAt(array, index);
}

void removeFirstMember(JSContext* call)
{
    ArrayVoid& array = owner(call);
    if (array.count() > 0)
        array->removeAt(array, 0);
}

// The count test keeps an empty array from asking for index -1.
void removeLastMember(JSContext* call)
{
    ArrayVoid& array = owner(call);
    if (array.count() > 0)
        array->removeAt(array, array.count() - 1);
}

// Goes through the indexes downwards, so a removal shifts just the elements already compared and
// the indexes still to visit stay correct.
void removeAllMember(JSContext* call)
{
    ArrayVoid& array = owner(call);
    const void* cell = cellAt(call, 0);
    for (int32_t i = array.count(); i >= 0; --i) {
        if (array->elementEqualsCell(i, cell))
            array->removeAt(array, i);
    }
}

void indexOfMember(JSContext* call)
{
    returnInt(call, firstEqual(owner(call), cellAt(call, 0), intArgument(call, FromIndexKey, 0)));
}

// Searches backwards from the start index, the last element by default. A start past the end is
// lowered: with 4 elements, 10 begins at 3. A negative start finds nothing rather than being
// raised to 0 as in indexOf. On an empty array the default is already -1, so the result is -1.
void lastIndexOfMember(JSContext* call)
{
    ArrayVoid& array = owner(call);
    const int32_t count = array.count();
    const int32_t from = intArgument(call, FromIndexKey, count - 1);
    int32_t found = -1;
    if (from >= 0) {
        for (int32_t i = std::min(from, count - 1); i >= 0; --i) {
            if (array->elementEqualsCell(i, cellAt(call, 0))) {
                found = i;
                break;
            }
        }
    }
    returnInt(call, found);
}

// A match at index 0 counts, hence the test against 0 and not for a nonzero index.
void containsMember(JSContext* call)
{
    returnBool(call, firstEqual(owner(call), cellAt(call, 0), 0) >= 0);
}

// Argument 0 read as the address of a function object. It can be null, so both callers test it
// before dereferencing.
const FunctionObject* comparator(JSContext* call)
{
    return reinterpret_cast<const FunctionObject*>(uintptr_t(call->arguments[0]));
}

void sortMember(JSContext* call)
{
    owner(call)->sort(owner(call));
}

// Without a comparator the array keeps its order.
void sortByMember(JSContext* call)
{
    if (const FunctionObject* lessThan = comparator(call))
        owner(call)->sortBy(owner(call), *lessThan);
}

// A second reference sorted in place: copy-on-write gives it its own copy.
void sortedMember(JSContext* call)
{
    ArrayVoid copy = owner(call);
    copy->sort(copy);
    returnArray(call, std::move(copy));
}

// Sorts a second reference as sortedMember does, so the receiver keeps its order. A null
// comparator still returns an array, with the elements in the receiver's order.
void sortedByMember(JSContext* call)
{
    ArrayVoid copy = owner(call);
    if (const FunctionObject* lessThan = comparator(call))
        copy->sortBy(copy, *lessThan);
    returnArray(call, std::move(copy));
}

void reversedMember(JSContext* call)
{
    returnArray(call, owner(call)->reversed());
}

// The receiver cell holds the address of the ArrayVoid, where members get that address directly in
// call->self. A null address reads as length 0. The unsigned cast keeps the upper half of the
// returned word zero.
uint64_t lengthGetter(JSContext*, uint64_t* receiver)
{
    const auto* array = reinterpret_cast<const ArrayVoid*>(uintptr_t(*receiver));
    return array ? static_cast<uint32_t>(array->count()) : 0;
}

// Matches by receiver kind instead of one receiver type, which is what lets a single record serve
// arrays of different element types.
void add(std::string_view name, uint32_t flags, std::initializer_list<NativeSignatureEntry> types,
    void (*implementation)(JSContext*), int namedList = 0)
{
    NativeMember record;
    record.receiverKind = ArrayKind;
    appendTypeMember(record, name, flags, types, implementation, namedList);
}

} // namespace

// The first entry of each signature is the result and the rest are the arguments, so {Int, 0},
// Element is a member taking an element and returning an int. The same name may be added twice
// with different signatures.
void registerArrayMembers()
{
    constexpr uint32_t C = NativeMember::Const;
    constexpr uint32_t O = NativeMember::NeedsOrderedElements;
    constexpr uint64_t Int = typeWord(IntType);
    constexpr uint64_t Bool = typeWord(BoolType);
    constexpr NativeSignatureEntry None{0, 0};
    constexpr NativeSignatureEntry Element{0, Argument::ElementType};
    constexpr NativeSignatureEntry Same{0, Argument::ElementArray};
    constexpr NativeSignatureEntry LessThan{0, Argument::Comparator};
    add("clear", 0, {None}, clearMember);
    add("append", 0, {None, Element}, appendMember);
    add("prepend", 0, {None, Element}, prependMember);
    add("insert", 0, {None, {Int, 0}, Element}, insertMember);
    add("removeAt", 0, {None, {Int, 0}}, removeAtMember);
    add("removeOne", 0, {None, Element}, removeOneMember);
    add("removeFirst", 0, {None}, removeFirstMember);
    add("removeLast", 0, {None}, removeLastMember);
    add("removeAll", 0, {None, Element}, removeAllMember);
    add("indexOf", C, {{Int, 0}, Element}, indexOfMember, 5);
    add("lastIndexOf", C, {{Int, 0}, Element}, lastIndexOfMember, 5);
    add("contains", C, {{Bool, 0}, Element}, containsMember);
    // The form without a comparator carries the ordered-elements flag since it relies on the
    // elements' own order; the form with one does not need it.
    add("sort", O, {None}, sortMember);
    add("sort", 0, {None, LessThan}, sortByMember);
    add("sorted", C | O, {Same}, sortedMember);
    add("sorted", C, {Same, LessThan}, sortedByMember);
    add("reversed", C, {Same}, reversedMember);
}

// Sets a getter and leaves the setter at the record's default.
void registerArrayProperties()
{
    NativeProperty record;
    record.receiverKind = ArrayKind;
    record.owner = StdlibOwner::TypeMembers;
    record.name = "length";
    record.typeWord = typeWord(IntType);
    record.getter = lengthGetter;
    propertyTable().append(record);
}

} // namespace Ruda::VM::Stdlib
