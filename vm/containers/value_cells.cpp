/*
 * Serves property cells whose values live in boxes made in the object's context instead of in the
 * cell. A member reference goes through cellOf to become a BoxedCell, answerCommonOp gets the
 * first chance at the operation, and the dispatcher handles what is left with read and write. Both
 * of these resolve the slot word, a byte offset from the context, through boxedValue, and both
 * treat an unfilled slot as the type's default value. The state word beside the slot carries the
 * validity, assignment and monitoring bits that the operations share. enterValueCells files the
 * dispatchers by type id.
 */
#include "vm/containers/value_cells.h"

#include "core/log/debugger_variant.h"
#include "vm/containers/container_ops.h"
#include "vm/containers/container_types.h"
#include "vm/handles/cell_operations.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"
#include "vm/types/debugger_values.h"

#include <algorithm>
#include <cstddef>
#include <sstream>

namespace Ruda::VM {

namespace {

// Pointer types are left out even when their kind is markable, so they are boxed plain and
// boxedValue returns the box itself.
template <class T>
constexpr bool markableBox = ElementKind<T>::markable && !std::is_pointer_v<T>;

template <class T>
using Box = std::conditional_t<markableBox<T>, typename HandleMarkableImpl<T>::Mark, T>;

// A borrowed view into the cell's own memory. A default-made one, with a null slot, is how cellOf
// reports a refused reference.
struct BoxedCell {
    uint64_t* slot = nullptr;
    HandleState* handle = nullptr; // null for compact cells
    uint32_t* state = nullptr;
};

// Whether the cell a member reference of compiled data places can be used:
// 8-aligned, inside its object's context chain (or, for an object made as a
// value of its context, inside that value), and not over its object's header.
// Logs the refusal. Contexts without a module hold no compiled data.
bool placed(const BoxedCell& cell, Object* object, const MemberReference* reference)
{
    const char* begin = reinterpret_cast<const char*>(cell.slot);
    const char* end = reinterpret_cast<const char*>(cell.state) + sizeof(uint32_t);
    // A full cell ends where its HandleState ends, past the state word. A compact cell is 12
    // bytes: slot at 0, state at 8.
    if (cell.handle)
        end = std::max(end, reinterpret_cast<const char*>(cell.handle + 1));
    if (reinterpret_cast<uintptr_t>(begin) % 8 != 0) {
        Ruda::VM::logRefusal("member reference to a misaligned cell");
        return false;
    }
    return HandleOps::cellPlaced(object, begin, end, !cell.handle, reference);
}

// Compact cells are addressed from the context and the other layouts from the object, since
// compact cells have no HandleState and so neither binding nor dependents.
BoxedCell cellOf(Object* object, const MemberReference* reference, int layout)
{
    BoxedCell cell;
    if (layout == int(CellLayout::Compact)) {
        const uint64_t offset = reference->offset & HandleBits::AddressMask;
        // Returning here leaves the slot null, which the dispatcher takes as a refusal.
        if (offset < HandleBits::FirstTarget || !object->context())
            return cell;
        char* at = HandleBits::displaced(object->context(), HandleBits::signedOffset(offset));
        cell.slot = reinterpret_cast<uint64_t*>(at);
        cell.state = reinterpret_cast<uint32_t*>(HandleBits::displaced(at, 8));
    } else {
        char* at = HandleBits::displaced(object, HandleBits::signedOffset(reference->offset, ~uint64_t(0)));
        cell.slot = reinterpret_cast<uint64_t*>(at);
        cell.handle = reinterpret_cast<HandleState*>(HandleBits::displaced(at, 8));
        cell.state = reinterpret_cast<uint32_t*>(HandleBits::displaced(at, 8 + offsetof(HandleState, state)));
    }
    // Up to here the addresses are computed but not read, so a refused cell is dropped before its
    // slot or state is touched.
    return placed(cell, object, reference) ? cell : BoxedCell();
}

// Null means that no box stands behind the slot; callers then use defaultValue<T>().
template <class T>
T* boxedValue(const BoxedCell& cell, Object* object)
{
    Context* context = object->context();
    if (!context || *cell.slot < HandleBits::FirstTarget)
        return nullptr;
    auto* box = HandleBits::displaced<Box<T>>(context, HandleBits::signedOffset(*cell.slot));
    // The context must confirm the box as one of its values of this type before the computed
    // pointer is dereferenced.
    if (!context->ownsValueOf<Box<T>>(box))
        return nullptr;
    if constexpr (markableBox<T>)
        return &box->value;
    else
        return box;
}

template <class T>
T read(const BoxedCell& cell, Object* object)
{
    // Valid is set before the binding runs, so a binding that reads its own cell finds the bit set
    // and gets the current value instead of starting the evaluation again.
    if (cell.handle && !(*cell.state & HandleState::Valid)) {
        *cell.state |= HandleState::Valid;
        HandleState::evaluateBinding(&cell.handle->binding, object, 0);
    }
    // Looked up after the evaluation, because the binding may have just given the cell its first
    // box.
    const T* value = boxedValue<T>(cell, object);
    return value ? *value : defaultValue<T>();
}

// Returns whether the value differs from what the cell held before, which also decides whether
// anyone is notified.
template <class T>
bool write(const BoxedCell& cell, const T& value, Object* object, uint32_t flags, ChangeFrame* frame, int layout)
{
    if (cell.handle && !(flags & HandleState::KeepBinding))
        HandleState::clearBinding(&cell.handle->binding, object);
    Context* context = object->context();
    T* current = boxedValue<T>(cell, object);
    // Compared before the store, with an empty slot counting as the default. Writing the default
    // to an empty cell therefore makes no box, yet still marks the cell Valid.
    const bool changed = !ElementKind<T>::equal(current ? *current : defaultValue<T>(), value);
    if (current) {
        *current = value;
    } else if (changed && context) {
        Box<T>* box = nullptr;
        // The second context goes to the constructor of Mark, which takes one ahead of the value;
        // a plain box takes the value alone.
        if constexpr (markableBox<T>)
            box = Context::NewValueImpl<Box<T>, false, false>::New(context, context, value);
        else
            box = Context::NewValueImpl<T, false, false>::New(context, value);
        if (!box)
            return false; // a dying context takes no new values
        *cell.slot = uint64_t(reinterpret_cast<char*>(box) - reinterpret_cast<char*>(context));
    }
    *cell.state |= HandleState::Valid;
    if (!(flags & HandleState::NotAssigned))
        *cell.state |= HandleState::Assigned;
    // Sent after the value and state are stored, so a dependent that reads back at once sees the
    // new value.
    if (changed && cell.handle && !(flags & HandleState::NoNotify))
        HandleState::notify(cell.handle->dependents, context, object, nullptr, frame, flags & HandleState::Initial);
    // Item cells report a change separately; NoNotify does not hold this back.
    if (changed && layout == int(CellLayout::Item))
        HandleNotification::itemChanged(object);
    return changed;
}

// A type without stream output gives an empty text instead of failing to compile.
template <class T>
KString textOf(const T& value)
{
    if constexpr (requires(std::ostream & out, const T& v) { out << v; }) {
        std::ostringstream out;
        out << value;
        const std::string text = out.str();
        return KString::fromCString(text.data(), static_cast<int>(text.size()));
    } else {
        (void)value;
        return KString();
    }
}

} // namespace

// The meaning of the result depends on the operation: null may be a refusal, a missing binding, an
// unchanged WriteFull or simply an operation with nothing to return.
template <class T, uint32_t Id, int Layout>
void* boxedCellDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    if (!object || !reference)
        return nullptr;
    const BoxedCell cell = cellOf(object, reference, Layout);
    if (!cell.slot)
        return nullptr;
    uint64_t* dependents = cell.handle ? &cell.handle->dependents : nullptr;
    // The returned bool says whether the operation was handled, because the answer itself may be
    // null.
    if (void* answer; answerCommonOp(op, object, reference, argument, cell.slot, dependents, answer))
        return answer;
    switch (op) {
    case HandleOps::Read:
        // Without a place for the result the read is still made, as it may evaluate a pending
        // binding.
        if (argument)
            *static_cast<T*>(argument) = read<T>(cell, object);
        else
            read<T>(cell, object);
        return nullptr;
    case HandleOps::ReadTracked: {
        auto* args = static_cast<HandleOps::ReadTrackedArgs*>(argument);
        if (!args)
            return nullptr;
        const T value = read<T>(cell, object);
        // args->slot points to a word that holds the target address as an integer, hence the two
        // steps.
        if (args->slot && *args->slot)
            *reinterpret_cast<T*>(static_cast<uintptr_t>(*args->slot)) = value;
        auto* call = static_cast<JSContext*>(args->callContext);
        // A dependency is recorded only while a binding is running, and compact cells have no
        // dependents word to record it in.
        if (cell.handle && call && call->runtime && call->runtime->binding)
            call->runtime->trackDependency(&cell.handle->dependents, object);
        return nullptr;
    }
    case HandleOps::Write: {
        auto* args = static_cast<HandleOps::WriteArgs*>(argument);
        write<T>(cell, *static_cast<const T*>(args->value), object, args->flags ? *args->flags : 0, nullptr, Layout);
        return nullptr;
    }
    case HandleOps::WriteFull: {
        auto* args = static_cast<HandleOps::WriteFullArgs*>(argument);
        // The object pointer serves as "changed" and null as "unchanged".
        return write<T>(cell, *static_cast<const T*>(args->value), object, args->flags ? *args->flags : 0, args->frame,
                   Layout)
            ? object
            : nullptr;
    }
    case HandleOps::RunBinding:
        if (cell.handle)
            HandleState::runBinding(&cell.handle->binding, object);
        return nullptr;
    case HandleOps::BindingInstance:
        return cell.handle ? HandleState::bindingOf(&cell.handle->binding, object) : nullptr;
    case HandleOps::DebuggerValue: {
        // A call without a record ends the monitoring that an earlier call with one began.
        if (!argument) {
            *cell.state &= ~HandleState::Monitored;
            return cell.slot;
        }
        auto* record = static_cast<HandleOps::DebuggerValueRecord*>(argument);
        // Location and binding are taken before the value is read, since that read may evaluate
        // the binding and alter the cell.
        record->location = *cell.state & HandleState::LocationMask;
        record->binding = cell.handle ? HandleState::bindingOf(&cell.handle->binding, object) : nullptr;
        record->value = DebuggerVariant::withText(Id, textOf(read<T>(cell, object)));
        DebuggerValues::setLocation(record->value, object, record->location);
        *cell.state |= HandleState::Monitored;
        return cell.slot;
    }
    case HandleOps::SetBinding:
        if (!cell.handle)
            return nullptr;
        *cell.state &= ~HandleState::Valid;
        // The binding is stored as its distance from the object, with the old word's tag bits
        // carried over: one 64 bytes past the object adds 64, null adds 0. With Valid cleared, the
        // next read evaluates it.
        cell.handle->binding = (cell.handle->binding & HandleBits::TagMask) |
            (argument ? static_cast<uint64_t>(static_cast<char*>(argument) - reinterpret_cast<char*>(object)) : 0);
        return nullptr;
    default:
        return nullptr;
    }
}

void ContainerTables::enterValueCells()
{
// Each expansion has its own block, so the names do not clash, and a static row, so the registered
// pointer stays good after the function returns.
#define KIVO_ENTER_CELLS(Type, T, label)                                                                               \
    {                                                                                                                  \
        constexpr uint32_t typeId = idOf(ValueType::Type);                                                             \
        static const CellDispatchers row{&boxedCellDispatch<T, typeId, int(CellLayout::Full)>,                         \
            &boxedCellDispatch<T, typeId, int(CellLayout::Item)>,                                                      \
            &boxedCellDispatch<T, typeId, int(CellLayout::Compact)>};                                                  \
        setCellDispatchers(typeId, &row);                                                                              \
    }
    KIVO_CONTAINER_VALUE_TYPES(KIVO_ENTER_CELLS)
#undef KIVO_ENTER_CELLS
}

} // namespace Ruda::VM
