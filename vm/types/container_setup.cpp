/*
 * Fills in the container part of a type descriptor: operators for the type's arrays and
 * dictionaries, the value operators of Array and Dictionary themselves, and the marking routine.
 * setUpContainers() appends functions to the shared operator tables and stores their indexes in
 * the descriptor. elementsFit() later works backwards, from an operator index to the kind of
 * element it makes. It builds its table from the descriptors on its first call that needs it, so
 * they have to be filled in by then.
 */
#include "vm/types/container_setup.h"

#include "core/json/json_value.h"
#include "vm/containers/container_ops.h"
#include "vm/containers/container_types.h"
#include "vm/containers/element_traits.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"
#include "vm/types/cell_words.h"
#include "vm/types/type_descriptor.h"

#include <cstring>
#include <new>
#include <sstream>
#include <vector>

namespace Ruda::VM {

namespace {

using CellWords::at;
using CellWords::valueAt; // a null address reads as a default-made value

// Adapts the typed mark of an element kind to the untyped signature of the mark table. The slot is
// the address of the value itself, so it must not be null.
template <class T>
bool markSlot(GC::Marker* marker, void* slot)
{
    return ElementKind<T>::mark(marker, *static_cast<const T*>(slot));
}

// Renders through the type's stream operator and returns the address of a pooled string, ready to
// be stored in a register cell.
template <class T>
uint64_t pooledText(JSContext* js, const T& value)
{
    std::ostringstream out;
    out << value;
    const std::string text = out.str();
    return reinterpret_cast<uintptr_t>(
        js->runtime->pool.make<KString>(KString::fromCString(text.data(), static_cast<int>(text.size()))));
}

// The value operations of the Array and Dictionary types: references in
// boxes and slots, assigned with their own copy-on-write rules.
template <class T>
struct ReferenceValue {
    static void newPooled(JSContext* js, uint64_t* out)
    {
        *out = reinterpret_cast<uintptr_t>(js->runtime->pool.make<T>());
    }
    // Constructs in place without reading what was there, so the cell must address raw storage for
    // a T; destroy() ends that value's life but leaves the storage.
    static void init(JSContext*, uint64_t* cell) { new (at<void>(*cell)) T(); }
    static void destroy(JSContext*, uint64_t* cell) { at<T>(*cell)->~T(); }
    static void assign(JSContext*, uint64_t* out, const uint64_t* source)
    {
        // A null target is left alone, while a null source assigns a default-made reference.
        if (T* target = at<T>(*out))
            *target = valueAt<T>(*source);
    }
    static void equal(JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b)
    {
        *out = valueAt<T>(*a).equals(valueAt<T>(*b)) ? 1 : 0;
    }
    static void notEqual(JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b)
    {
        *out = valueAt<T>(*a).equals(valueAt<T>(*b)) ? 0 : 1;
    }
    static void text(JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooledText(js, valueAt<T>(*in)); }

    // Fills index 0 of the operator arrays, which serves the value itself; setUpContainers() uses
    // index 1 for arrays of the type.
    static void setUp(TypeDescriptor* self, std::string_view label)
    {
        self->newOp[0] = IntrinsicOperators::appendNullary({0, label, &newPooled}, NullaryRole::Makes);
        self->initOp[0] = IntrinsicOperators::appendNullary({0, label, &init}, NullaryRole::SetsUp);
        self->destroyOp[0] = IntrinsicOperators::appendNullary({0, label, &destroy}, NullaryRole::TearsDown);
        self->assignOp[0] = IntrinsicOperators::appendUnary({0, "=", &assign});
        self->equalOp = IntrinsicOperators::appendBinary({0, "==", &equal});
        self->notEqualOp = IntrinsicOperators::appendBinary({0, "!=", &notEqual});
        self->toStringOp = IntrinsicOperators::appendUnary({0, "(string)", &text});
    }
};

// The marking routine of a markable value type, appended with code 3.
template <class T>
uint32_t registerMark()
{
    return GC::registerMarkFunction({3, &markSlot<T>});
}

// Registers a new mark entry on each call for a listed type. The other types get NoOperator, which
// tells the caller to leave markOp as it is.
uint32_t markOperation(ValueType type)
{
    switch (type) {
    // setUpClosure() writes a closure's markOp too, so the stage that runs later decides which
    // routine is used.
    case ValueType::Closure:
        return registerMark<FunctionObject>();
    case ValueType::Task:
        return registerMark<TaskVoid>();
    case ValueType::Continuation:
        return registerMark<ContinuationObject>();
    case ValueType::Array:
        return registerMark<ArrayVoid>();
    case ValueType::Dictionary:
        return registerMark<DictionaryVoid>();
    case ValueType::ForEachExpression:
        return registerMark<ForEachExpression>();
    case ValueType::NavigateEvent:
        return registerMark<NavigateEvent>();
    default:
        return TypeDescriptor::NoOperator;
    }
}

// Appends the make, destroy and set-up operators for one pairing of value type and key type.
// Assignment uses the one intrinsic operator for all pairings, since it works on DictionaryVoid
// whatever the dictionary holds.
DictionaryPoolOps registerEntry(const DictionaryCellFunctions& functions)
{
    DictionaryPoolOps entry;
    entry.newOp = IntrinsicOperators::appendNullary({0, "Dict", functions.newOp}, NullaryRole::Makes);
    entry.destroyOp = IntrinsicOperators::appendNullary({0, "Dict", functions.destroyOp}, NullaryRole::TearsDown);
    entry.assignOp = DictionaryAssignOperator;
    entry.initOp = IntrinsicOperators::appendNullary({0, "Dict", functions.initOp}, NullaryRole::SetsUp);
    return entry;
}

// The constant exists so that its initialiser runs during static initialisation, with no call from
// setUpContainers().
const bool g_predefinedMarks = [] {
    // Entries 1 and 2: an array slot and a dictionary slot.
    GC::setPredefinedMarkFunction(1, {1, &markSlot<ArrayVoid>});
    GC::setPredefinedMarkFunction(2, {2, &markSlot<DictionaryVoid>});
    return true;
}();

} // namespace

namespace ContainerTables {

// Tells whether the value made by operator defaultOp can stand as an element with this tag. No tag
// accepts any operator.
bool elementsFit(const ElementTag* tag, uint32_t defaultOp)
{
    if (!tag)
        return true;
    // No default: a number, Bool or colour (objects are named by their own).
    if (defaultOp == 0)
        return tag->inlineCell && !tag->pointer;
    // The tag of what each default operation makes, as an element: a type's
    // own value (Url's are texts), an array, a task, a dictionary, a JSON value.
    static const std::vector<const ElementTag*> made = [] {
        // Indexed by operator number and sized once: an operator appended after the first build is
        // out of range and fits no tag.
        std::vector<const ElementTag*> out(IntrinsicOperators::nullaryCount(), nullptr);
        static const ElementTag ambiguous{};
        auto note = [&](uint32_t op, const ArrayCellFunctions* row) {
            if (op == TypeDescriptor::NoOperator || op == 0 || op >= out.size() || !row || !row->elementTag)
                return;
            // An operator noted with two different tags ends up matching neither: notes of A, B
            // and A leave A, then ambiguous, then still ambiguous, as no row's tag has that
            // address.
            out[op] = !out[op] || out[op] == row->elementTag ? row->elementTag : &ambiguous;
        };
        const ArrayCellFunctions* arrays = arrayFunctions(idOf(ValueType::Array));
        const ArrayCellFunctions* tasks = arrayFunctions(idOf(ValueType::Task));
        const ArrayCellFunctions* dictionaries = arrayFunctions(idOf(ValueType::Dictionary));
        for (uint32_t id = 0; id < uint32_t(TypeDescriptor::Count); ++id) {
            const TypeDescriptor& type = TypeDescriptor::at(id);
            note(type.newOp[0], arrayFunctions(id == idOf(ValueType::Url) ? idOf(ValueType::String) : id));
            // Whatever the element type, this operator makes an array, so each type's is noted
            // with the tag from the Array row; tasks and dictionaries work alike.
            note(type.newOp[1], arrays);
            note(type.newOp[2], tasks);
            if (const auto* table = static_cast<const DictionaryPoolOps*>(type.dictionaryOps)) {
                for (int key = 0; key < KeyTypes; ++key)
                    note(table[key].newOp, dictionaries);
            }
        }
        // Noted last, so an intrinsic that a descriptor already claimed with another tag turns
        // ambiguous.
        for (uint32_t op = 1; op < IntrinsicOperators::NullaryIntrinsics; ++op)
            note(op, arrayFunctions(idOf(ValueType::Json)));
        return out;
    }();
    // Tags are compared by address, not by content.
    return defaultOp < made.size() && made[defaultOp] == tag;
}

} // namespace ContainerTables

void arrayToJsonOperator(JSContext* js, uint64_t* out, const uint64_t* operand)
{
    const ArrayVoid& array = valueAt<ArrayVoid>(*operand);
    *out = reinterpret_cast<uintptr_t>(js->runtime->pool.make<JsonValue>(array->toJson()));
}

void arrayAssignOperator(JSContext*, uint64_t* out, const uint64_t* operand)
{
    if (ArrayVoid* target = at<ArrayVoid>(*out))
        *target = valueAt<ArrayVoid>(*operand);
}

void dictionaryAssignOperator(JSContext*, uint64_t* out, const uint64_t* operand)
{
    if (DictionaryVoid* target = at<DictionaryVoid>(*out))
        *target = valueAt<DictionaryVoid>(*operand);
}

// Reads the id, cell size and dispatcher ids from the descriptor, so these must be set before the
// call. A type without array functions returns early, leaving its array operators and
// dictionaryOps untouched.
void setUpContainers(TypeDescriptor* self)
{
    const uint32_t id = self->id;
    if (self->type() == ValueType::Array)
        ReferenceValue<ArrayVoid>::setUp(self, "Ruda::VM::ArrayVoid");
    else if (self->type() == ValueType::Dictionary)
        ReferenceValue<DictionaryVoid>::setUp(self, "Ruda::VM::DictionaryVoid");
    const uint32_t mark = markOperation(self->type());
    if (mark != TypeDescriptor::NoOperator)
        self->markOp = mark;

    // Cells of boxed types that were built with placeholder dispatchers.
    if (const CellDispatchers* cells = ContainerTables::cellDispatchers(id); cells && self->cellSize) {
        const std::pair<uint32_t, HandleOps::Dispatcher> ids[] = {
            {self->fullCellOps, cells->full}, {self->itemCellOps, cells->item}, {self->compactCellOps, cells->compact}};
        for (const auto& [dispatcherId, dispatcher] : ids) {
            // Only a placeholder is replaced; a dispatcher that is already real stays. The list
            // dispatcher further down is replaced without this test.
            if (HandleOps::dispatcher(dispatcherId) == &HandleOps::nullDispatcher)
                HandleOps::replaceDispatcher(dispatcherId, dispatcher);
        }
    }
    const ArrayCellFunctions* array = ContainerTables::arrayFunctions(id);
    if (!array)
        return;
    if (self->listCellOps && array->listDispatch)
        HandleOps::replaceDispatcher(self->listCellOps, array->listDispatch);
    self->newOp[1] = IntrinsicOperators::appendNullary({0, array->label, array->newPooledArray}, NullaryRole::Makes);
    self->initOp[1] = IntrinsicOperators::appendNullary({0, array->label, array->initArrayCell}, NullaryRole::SetsUp);
    self->destroyOp[1] =
        IntrinsicOperators::appendNullary({0, array->label, array->destroyArrayCell}, NullaryRole::TearsDown);

    // Made once per type and kept for the life of the process.
    auto* table = new DictionaryPoolOps[ContainerTables::KeyTypes];
    // Sets each operator index to 0xFFFFFFFF. A key type without functions keeps that value, which
    // elementsFit() skips because it lies beyond its table.
    std::memset(static_cast<void*>(table), 0xFF, sizeof(DictionaryPoolOps) * ContainerTables::KeyTypes);
    for (int key = 0; key < ContainerTables::KeyTypes; ++key) {
        if (const DictionaryCellFunctions* functions = ContainerTables::dictionaryFunctions(id, key))
            table[key] = registerEntry(*functions);
    }
    self->dictionaryOps = table;
}

} // namespace Ruda::VM
