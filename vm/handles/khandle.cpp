#include "vm/handles/khandle.h"
#include "vm/handles/cell_adopt.h"

#include "core/color/color.h"
#include "core/eventloop/opaque_id.h"
#include "core/fs/kurl.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "core/http/http_response.h"
#include "core/json/json_value.h"
#include "core/log/value_type.h"
#include "core/time/kdatetime.h"
#include "vm/handles/cell_operations.h"
#include "vm/handles/handle_snapshot.h"
#include "vm/handles/native_members.h"
#include "vm/handles/packed_state.h"
#include "vm/handles/transition_animator.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/models/for_each_expression.h"
#include "vm/object/context.h"
#include "vm/object/frozen_string.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"
#include "vm/types/debugger_values.h"
#include "vm/types/map_view_place.h"
#include "vm/types/media_time_range.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <sstream>

using namespace HandleBits;

namespace {
void (*g_itemChanged)(Object*) = nullptr;
void (*g_itemUpdate)(Object*, int) = nullptr;

template <class T>
constexpr bool isScalar = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// The value a write hands over. A Bool comes from a register or from image
// bytes, where any byte but 0 stands for true (a bool holding another byte
// would be undefined).
template <class T>
decltype(auto) handedValue(const void* value)
{
    if constexpr (std::is_same_v<T, bool>) {
        uint8_t byte = 0;
        std::memcpy(&byte, value, 1);
        return byte != 0;
    } else {
        return *static_cast<const T*>(value);
    }
}

// Values kept in the cell's slot itself; all others live outside it and the
// slot holds a tagged word.
template <class T>
constexpr bool isInline = !std::is_same_v<T, bool> && !std::is_same_v<T, Object*> && std::is_trivially_copyable_v<T> &&
    (sizeof(T) <= 8 || std::is_same_v<T, KDateTime>);

// Values a script register holds itself: numbers, Bool, colours and object
// references. A register holds the address of any other value.
template <class T>
constexpr bool heldInRegister = std::is_arithmetic_v<T> || std::is_same_v<T, Object*> || std::is_same_v<T, Color>;

// Values that are texts: their constants in an image are frozen strings.
template <class T>
constexpr bool isText = std::is_same_v<T, KString> || std::is_same_v<T, KUrl>;

template <class T>
constexpr size_t slotBytes()
{
    if constexpr (std::is_same_v<T, bool>)
        return 0;
    else if constexpr (isScalar<T>)
        return sizeof(T);
    else if constexpr (std::is_same_v<T, KDateTime>)
        return 24;
    else
        return 8;
}

Context* ownerContext(Object* object)
{
    return object ? object->context() : nullptr;
}

// The object an object-reference slot designates, when the word can be
// trusted: it points into the owner's block or an ancestor's, at a value of
// one of them, or the cell was registered when it was written at run time.
Object* objectTarget(const uint64_t* slot, Object* owner)
{
    const uint64_t word = *slot;
    if (word < FirstTarget)
        return nullptr;
    Object* target = reinterpret_cast<Object*>(reinterpret_cast<uintptr_t>(slot) + (word & AddressMask));
    Context* context = ownerContext(owner);
    if (!context)
        return target;
    if ((word & SlotForeign) && (word & SlotKeep) && context->tracesCell(slot))
        return target;
    if (!(word & SlotForeign)) {
        if (context->holdsObject(target) || context->chainOwnsValue(target))
            return target;
    }
    return nullptr;
}

// The value a tagged slot designates: the default, a constant of the module
// image (texts only, checked against it), or a value of the owning context.
template <class T>
T outsideValue(const uint64_t* slot, Object* owner)
{
    const uint64_t word = *slot;
    if ((word & ~SlotKeep) == 0)
        return T();
    Context* context = ownerContext(owner);
    if (!context)
        return T();
    if (word & SlotConstant) {
        KivoModule* module = context->module;
        if constexpr (isText<T>) {
            if (module) {
                const KString* constant =
                    FrozenString::read(module->imageBase(), module->imageSize(), word & AddressMask);
                if (constant)
                    return T(*constant);
            }
        }
        return T();
    }
    const void* value = HandleBits::displaced(context, signedOffset(word));
    return context->ownsValueOf<T>(value) ? *static_cast<const T*>(value) : T();
}

// The value type id under which a transition interpolates T; 0 for the
// types that are not interpolated (their writes store at once).
template <class T>
constexpr uint32_t transitionTypeId()
{
    if constexpr (std::is_same_v<T, int32_t>)
        return 2;
    else if constexpr (std::is_same_v<T, float>)
        return 4;
    else if constexpr (std::is_same_v<T, double>)
        return 5;
    else if constexpr (std::is_same_v<T, Color>)
        return 23;
    else
        return 0;
}

template <class T>
uint64_t boxed(const T& value)
{
    uint64_t box = 0;
    static_assert(sizeof(T) <= 8);
    std::memcpy(&box, &value, sizeof(T));
    return box;
}

template <class T>
KString streamed(const T& value)
{
    std::ostringstream out;
    out << value;
    const std::string text = out.str();
    return KString::fromCString(text.data(), static_cast<int>(text.size()));
}

// The debugger's form of a value: scalars by value, texts, JSON and colours
// in their own kinds, objects by class name, the rest by their text form
// under their type id.
template <class T>
DebuggerVariant debuggerVariantOf(const T& value)
{
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
        std::is_same_v<T, KString> || std::is_same_v<T, JsonValue> || std::is_same_v<T, Color>)
        return DebuggerVariant(value);
    else if constexpr (std::is_same_v<T, int32_t>)
        return DebuggerVariant(static_cast<int>(value));
    else if constexpr (std::is_same_v<T, uint32_t>)
        return DebuggerVariant(static_cast<unsigned>(value));
    else if constexpr (std::is_same_v<T, KUrl>)
        return DebuggerVariant::withText(DebuggerVariant::Url, value.text());
    else if constexpr (std::is_same_v<T, Object*>)
        return Ruda::VM::DebuggerValues::ofObject(value);
    else if constexpr (std::is_same_v<T, KDateTime>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::DateTime), value.toString());
    else if constexpr (std::is_same_v<T, KDateTime::Date>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::Date), value.toString());
    else if constexpr (std::is_same_v<T, KDateTime::TimeZone>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::TimeZone), value.name());
    else if constexpr (std::is_same_v<T, _Vector2<float>>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::Vec2), streamed(value));
    else if constexpr (std::is_same_v<T, KRect>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::Rect), streamed(value));
    else if constexpr (std::is_same_v<T, OpaqueId>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::Id), streamed(value));
    else if constexpr (std::is_same_v<T, HttpResponse>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::HttpResponse), value.toString());
    else if constexpr (std::is_same_v<T, Ruda::VM::ForEachExpression>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::ForEachExpression), streamed(value));
    else if constexpr (std::is_same_v<T, Ruda::VM::MediaTimeRange>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::TimeRange), value.toString());
    else if constexpr (std::is_same_v<T, Ruda::VM::MapViewPlace>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::Place), value.toString());
    else if constexpr (std::is_same_v<T, Ruda::VM::MapViewFindPlaceResponse>)
        return DebuggerVariant::withText(Ruda::idOf(Ruda::ValueType::FindPlaceResponse), value.toString());
    else
        static_assert(sizeof(T) == 0, "a cell type without a debugger form");
}

// Op 15 with a record: the current value (running the binding first), its
// location, the binding; the cell is watched from then on. With null: no
// longer watched.
template <class T>
void* debuggerValue(CellView& cell, Object* object, void* argument, void* storage)
{
    if (!cell.state)
        return nullptr;
    if (!argument) {
        *cell.state &= ~HandleState::Monitored;
        return storage;
    }
    auto* record = static_cast<HandleOps::DebuggerValueRecord*>(argument);
    const T value = KHandle<T>::read(cell, object, 0);
    const uint32_t location = *cell.state & HandleState::LocationMask;
    record->location = location;
    record->binding = cell.bindingInstance(object);
    record->currentEntry = record->binding
        ? BindingInstance::currentEntry(static_cast<BindingInstance*>(record->binding), ownerContext(object))
        : 0;
    record->value = debuggerVariantOf(value);
    Ruda::VM::DebuggerValues::setLocation(record->value, object, location);
    *cell.state |= HandleState::Monitored;
    return storage;
}

// A write with an animator: the cell's transition takes the value. False
// when the type is not interpolated or no transition can run for the cell.
template <class T>
bool startTransition(CellView& cell, const T& value, Object* object, void* animator)
{
    if constexpr (transitionTypeId<T>() == 0) {
        return false;
    } else {
        const uint64_t current = boxed(KHandle<T>::load(cell, object));
        *cell.state |= HandleState::Transition;
        if (TransitionAnimatorImpl::start(cell, transitionTypeId<T>(), boxed(value), current,
                static_cast<const AnimatorSpec*>(animator), &KHandle<T>::transitionApply, object))
            return true;
        *cell.state &= ~HandleState::Transition;
        return false;
    }
}

template <class T>
bool retargetTransition(const CellView& cell, const T& value)
{
    if constexpr (transitionTypeId<T>() == 0)
        return false;
    else
        return TransitionAnimatorImpl::retarget(cell.slot, boxed(value));
}

} // namespace

namespace HandleNotification {
void setItemChangedHook(void (*hook)(Object*))
{
    g_itemChanged = hook;
}
void itemChanged(Object* item)
{
    if (g_itemChanged)
        g_itemChanged(item);
}
void setItemUpdateHook(void (*hook)(Object*, int))
{
    g_itemUpdate = hook;
}
void itemUpdate(Object* item, int what)
{
    if (g_itemUpdate)
        g_itemUpdate(item, what);
}
} // namespace HandleNotification

void NullHandleCallback(Object*, void*, uint32_t)
{
}
void NullHandleValueRead(Object*, void*, void*, uint32_t)
{
}

CellView cellView(Object* object, const MemberReference* reference, CellLayout layout, bool isBool, size_t bytes)
{
    CellView view;
    view.layout = layout;
    if (layout == CellLayout::Compact) {
        const uint64_t offset = reference->offset & AddressMask;
        if (offset < FirstTarget || !object)
            return view;
        char* at = HandleBits::displaced(object->context(), signedOffset(offset));
        if (isBool) {
            view.state = reinterpret_cast<uint32_t*>(at);
        } else {
            view.slot = at;
            view.state = reinterpret_cast<uint32_t*>(at + bytes);
        }
        return view;
    }
    char* at = HandleBits::displaced(object, signedOffset(reference->offset, ~uint64_t(0)));
    if (isBool) {
        view.handle = reinterpret_cast<HandleState*>(at);
    } else {
        view.slot = at;
        view.handle = reinterpret_cast<HandleState*>(at + (bytes > 8 ? bytes : 8));
    }
    view.dependents = &view.handle->dependents;
    view.state = &view.handle->state;
    return view;
}

template <class T, class Config>
T KHandle<T, Config>::load(const CellView& cell, Object* object)
{
    if constexpr (std::is_same_v<T, bool>) {
        return (*cell.state & HandleState::BoolValue) != 0;
    } else if constexpr (!isInline<T> && !std::is_same_v<T, Object*>) {
        return outsideValue<T>(static_cast<const uint64_t*>(cell.slot), object);
    } else if constexpr (std::is_same_v<T, Object*>) {
        return objectTarget(static_cast<const uint64_t*>(cell.slot), object);
    } else {
        T value;
        std::memcpy(&value, cell.slot, sizeof(T));
        return value;
    }
}

template <class T, class Config>
bool KHandle<T, Config>::equal(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>)
        return a == b || (std::isnan(a) && std::isnan(b));
    else
        return a == b;
}

template <class T, class Config>
void KHandle<T, Config>::store(CellView& cell, const T& value, Object* object)
{
    if constexpr (std::is_same_v<T, bool>) {
        *cell.state = value ? (*cell.state | HandleState::BoolValue) : (*cell.state & ~HandleState::BoolValue);
    } else if constexpr (!isInline<T> && !std::is_same_v<T, Object*>) {
        auto* slot = static_cast<uint64_t*>(cell.slot);
        Context* context = ownerContext(object);
        const uint64_t word = *slot;
        if ((word & ~SlotKeep) != 0 && !(word & SlotConstant) && context) {
            void* existing = HandleBits::displaced(context, signedOffset(word));
            if (context->ownsValueOf<T>(existing)) {
                *static_cast<T*>(existing) = value;
                return;
            }
        }
        T* fresh = Context::NewValueImpl<T, false, false>::New(context, value);
        if (!fresh)
            return; // a dying context takes nothing new
        const uint64_t offset =
            static_cast<uint64_t>(reinterpret_cast<char*>(fresh) - reinterpret_cast<char*>(context));
        *slot = (offset & AddressMask) | (word & SlotKeep);
    } else if constexpr (std::is_same_v<T, Object*>) {
        auto* slot = static_cast<uint64_t*>(cell.slot);
        const uint64_t keep = *slot & SlotKeep;
        if (!value) {
            *slot = keep;
        } else {
            Context* owner = ownerContext(object);
            const uint64_t offset =
                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value) - reinterpret_cast<uintptr_t>(slot));
            Context* target = value->context();
            if (owner && !Context::isAncestorOf(target, owner, false)) {
                *slot = (offset & AddressMask) | SlotForeign | keep;
                if (!keep)
                    Context::traceCell(owner, slot, 0);
            } else {
                *slot = (offset & AddressMask) | keep;
            }
        }
        if (*slot & SlotKeep)
            GC::requestCollection();
    } else {
        std::memcpy(cell.slot, &value, sizeof(T));
    }
}

template <class T, class Config>
T KHandle<T, Config>::read(CellView& cell, Object* object, uint32_t flags)
{
    if (!cell.state)
        return T();
    if (cell.layout == CellLayout::Compact) {
        *cell.state |= HandleState::Valid | HandleState::Read;
        return load(cell, object);
    }
    if (!(*cell.state & HandleState::Valid)) {
        *cell.state |= HandleState::Valid;
        if (cell.handle)
            HandleState::evaluateBinding(&cell.handle->binding, object, 0);
    }
    // A native cell's read callback computes the default it has not been given.
    // hasDefault is set first, so a callback that reads its own cell gets the
    // stored value instead of recursing.
    if (cell.native && cell.native->read && !(*cell.state & (HandleState::Assigned | HandleState::HasDefault))) {
        *cell.state |= HandleState::HasDefault;
        T computed = load(cell, object);
        cell.native->read(object, cell.nativeCell(), &computed, flags);
        setDefault(cell, computed, object, HandleState::Initial | HandleState::NoNotify, nullptr, 0);
    }
    *cell.state |= HandleState::Read;
    return load(cell, object);
}

template <class T, class Config>
bool KHandle<T, Config>::write(CellView& cell, const T& value, Object* object, uint32_t flags, ChangeFrame* frame,
    void* animator, uint32_t location)
{
    if (!cell.state)
        return false;
    uint32_t& state = *cell.state;
    if (state & HandleState::Read)
        flags &= ~HandleState::Initial;
    state |= HandleState::Read;
    // An animated write hands the value to a transition, which applies it frame by frame.
    if (animator && !(flags & (HandleState::Initial | HandleState::NoTransition)) &&
        startTransition(cell, value, object, animator))
        return false;
    const bool monitored = state & HandleState::Monitored;
    bool compare;
    switch (cell.layout) {
    case CellLayout::Full:
        compare = cell.hasDependents() || monitored;
        break;
    case CellLayout::Item:
    case CellLayout::Native:
        compare = true;
        break;
    default:
        compare = monitored;
        break;
    }
    const bool changed = compare && !equal(load(cell, object), value);
    const uint32_t previousLocation = state & HandleState::LocationMask;
    if (!(flags & HandleState::NotAssigned))
        state |= HandleState::Assigned;
    state = (state & ~HandleState::LocationMask) | (location & HandleState::LocationMask);
    if (cell.handle && !(flags & HandleState::KeepBinding))
        HandleState::clearBinding(&cell.handle->binding, object);
    if (!(flags & HandleState::KeepTransition) && (state & HandleState::Transition)) {
        // keepBinding retargets a running transition; any other write ends it.
        if ((flags & HandleState::KeepBinding) && retargetTransition(cell, value))
            return false;
        TransitionAnimatorImpl::cancel(cell.slot);
        state &= ~HandleState::Transition;
    }
    store(cell, value, object);
    if (changed) {
        if (cell.native && cell.native->changed && !(flags & HandleState::NoChangedCallback))
            cell.native->changed(object, cell.nativeCell(), flags);
        if (!(flags & HandleState::Initial)) {
            if (cell.layout == CellLayout::Item)
                HandleNotification::itemChanged(object);
            else if (cell.layout == CellLayout::Native && object && (object->flags & Object::IsItem))
                HandleNotification::itemUpdate(object, 1);
        }
        if (!(flags & HandleState::NoNotify)) {
            if (monitored)
                HandleNotification::debugNotify(cell.slot ? cell.slot : cell.state);
            // An empty list with no frame to tell is not walked.
            if (cell.dependents && (frame || cell.hasDependents()))
                HandleState::notify(
                    *cell.dependents, ownerContext(object), object, nullptr, frame, flags & HandleState::Initial);
        }
        return cell.hasDependents() || monitored;
    }
    if (previousLocation != (location & HandleState::LocationMask) && !(flags & HandleState::NoNotify) && monitored)
        HandleNotification::debugNotify(cell.slot ? cell.slot : cell.state);
    return false;
}

template <class T, class Config>
bool KHandle<T, Config>::setDefault(
    CellView& cell, const T& value, Object* object, uint32_t flags, void* animator, uint32_t location)
{
    if (!cell.state)
        return false;
    *cell.state |= HandleState::HasDefault;
    if ((*cell.state & HandleState::Assigned) || (cell.hasBinding() && !(*cell.state & HandleState::FromSnapshot)))
        return false;
    return write(
        cell, value, object, flags | HandleState::KeepBinding | HandleState::NotAssigned, nullptr, animator, location);
}

namespace {

using PackedState::PackedBytes;
using PackedState::PackedValueOffset;

// Values that may travel packed in compiled data: plain bytes that fit the
// packed state, and texts (as slot words).
template <class T>
constexpr bool packable = isText<T> ||
    (std::is_trivially_copyable_v<T> && PackedValueOffset + sizeof(T) <= PackedBytes);

// The text a packed slot word names: the default for 0, else a frozen string
// of the owner's module image. False (one log line) for any other word.
template <class T>
bool packedText(uint64_t word, Object* owner, T* out)
{
    if (word == 0) {
        *out = T();
        return true;
    }
    Context* context = ownerContext(owner);
    KivoModule* module = context ? context->module : nullptr;
    if (!(word & SlotConstant) || (word & SlotKeep) || !module) {
        Ruda::VM::logRefusal("packed text that names no constant of the image");
        return false;
    }
    const KString* constant = FrozenString::read(module->imageBase(), module->imageSize(), word & AddressMask);
    if (!constant)
        return false;
    *out = T(*constant);
    return true;
}

// Packs the cell's state as compiled data holds it (PackedBytes at out);
// false when its value cannot travel in an image: a text the context holds,
// a value of a type that is neither plain nor a text.
template <class T, class Config>
bool packCell(CellView& cell, Object* object, void* out)
{
    if (!cell.state)
        return false;
    if constexpr (!packable<T>) {
        (void)object;
        (void)out;
        return false;
    } else {
        uint64_t text = 0;
        if constexpr (isText<T>) {
            // A text keeps its slot word: the default or a constant of the
            // image.
            text = cell.slot ? *static_cast<const uint64_t*>(cell.slot) & ~SlotKeep : 0;
            if (text != 0 && !(text & SlotConstant))
                return false;
        }
        uint32_t word;
        std::memcpy(&word, out, 4);
        const uint32_t state = *cell.state;
        word = (word & PackedOwnBit) | (((state >> StateFlagsShift) & PackedFlagsMask) << PackedFlagsShift) |
            ((state & HandleState::LocationMask) << PackedLocationShift);
        std::memcpy(out, &word, 4);
        char* valueAt = static_cast<char*>(out) + PackedValueOffset;
        if constexpr (isText<T>) {
            std::memcpy(valueAt, &text, sizeof text);
        } else {
            const T current = KHandle<T, Config>::load(cell, object);
            std::memcpy(valueAt, &current, sizeof(T));
        }
        return true;
    }
}

} // namespace

template <class T, class Config>
void KHandle<T, Config>::packState(CellView& cell, Object* object, void* out)
{
    (void)packCell<T, Config>(cell, object, out);
}

// The packed state (PackedBytes readable at packed, which the caller checks).
template <class T, class Config>
void KHandle<T, Config>::applySnapshot(
    CellView& cell, const void* packed, Object* object, uint32_t flags, void* animator)
{
    if (!cell.state)
        return;
    if constexpr (!packable<T>) {
        // Compiled data never holds a live object of a value type.
        (void)packed;
        (void)object;
        (void)flags;
        (void)animator;
        Ruda::VM::logRefusal("packed value of a type that compiled data cannot hold");
    } else {
        uint32_t word;
        std::memcpy(&word, packed, 4);
        const uint32_t location = (word >> PackedLocationShift) & HandleState::LocationMask;
        // A packed value of compiled data may lie at any offset: it is copied
        // out, not read in place.
        const char* valueAt = static_cast<const char*>(packed) + PackedValueOffset;
        T value;
        if constexpr (isText<T>) {
            uint64_t slot;
            std::memcpy(&slot, valueAt, sizeof slot);
            if (!packedText(slot, object, &value))
                return;
        } else if constexpr (std::is_same_v<T, bool>) {
            // Any byte but 0 is true: a bool may hold no other value.
            unsigned char byte;
            std::memcpy(&byte, valueAt, 1);
            value = byte != 0;
        } else {
            std::memcpy(static_cast<void*>(&value), valueAt, sizeof(T));
            // A zone is held by its address in this process: compiled data
            // may name only one loaded here.
            if constexpr (requires { value.namesKnownZone(); }) {
                if (!value.namesKnownZone()) {
                    Ruda::VM::logRefusal("packed value naming no time zone of this process");
                    return;
                }
            }
        }
        if (!(word & PackedAssigned)) {
            *cell.state = (*cell.state & ~HandleState::Assigned) | HandleState::FromSnapshot;
            setDefault(cell, value, object, flags, animator, location);
        } else {
            *cell.state &= ~HandleState::FromSnapshot;
            write(cell, value, object, flags, nullptr, animator, location);
        }
    }
}

void HandleState::describeBinding(const uint64_t* binding, void* record, Object* object)
{
    auto* out = static_cast<HandleOps::DebuggerValueRecord*>(record);
    if (!out)
        return;
    out->currentEntry = 0;
    out->binding = binding && object ? bindingOf(const_cast<uint64_t*>(binding), object) : nullptr;
}

template <class T, class Config>
void KHandle<T, Config>::reset(CellView& cell, const T& value, Object* object, uint32_t location)
{
    if (!cell.state)
        return;
    store(cell, value, object);
    if (cell.handle)
        cell.handle->binding &= 3;
    *cell.state = (*cell.state & ~(HandleState::LocationMask | HandleState::Assigned)) |
        (location & HandleState::LocationMask) | HandleState::Assigned;
}

template <class T, class Config>
void KHandle<T, Config>::transitionApply(const CellView& cell, Object* object, uint64_t value, uint32_t flags)
{
    if constexpr (transitionTypeId<T>() != 0) {
        T typed;
        std::memcpy(static_cast<void*>(&typed), &value, sizeof(T));
        CellView view = cell;
        write(view, typed, object, flags, nullptr, nullptr, 0);
    }
}

template <class T>
CellView typedCellView(Object* object, const MemberReference* reference, CellLayout layout)
{
    return cellView(object, reference, layout, std::is_same_v<T, bool>, slotBytes<T>());
}

namespace {

// Op 11's write with no flags, frame or animator at location 0, into a cell
// the dispatcher has already checked (FrameWriter).
template <class T, CellLayout Layout>
void frameWrite(CellView& cell, Object* object, uint64_t box)
{
    T value;
    std::memcpy(static_cast<void*>(&value), &box, sizeof(T));
    if constexpr (Layout == CellLayout::Full) {
        // As op 11: a number nobody watches only takes the value.
        uint32_t& state = *cell.state;
        if (!(state & (HandleState::Transition | HandleState::Monitored)) && !cell.hasDependents() &&
            cell.handle->binding < FirstTarget) {
            state = ((state | HandleState::Read | HandleState::Assigned) & ~HandleState::LocationMask);
            std::memcpy(cell.slot, &value, sizeof(T));
            return;
        }
    }
    if constexpr (Layout == CellLayout::Native) {
        // A native cell with no transition and no debugger watching: the
        // steps of the full write that apply to it (always compared, no
        // binding word).
        uint32_t& state = *cell.state;
        if (!(state & (HandleState::Transition | HandleState::Monitored))) {
            T old;
            std::memcpy(static_cast<void*>(&old), cell.slot, sizeof(T));
            state = (state | HandleState::Read | HandleState::Assigned) & ~HandleState::LocationMask;
            // Stored even when equal, as the full write does (0 over -0).
            std::memcpy(cell.slot, &value, sizeof(T));
            if (KHandle<T>::equal(old, value))
                return;
            if (cell.native && cell.native->changed)
                cell.native->changed(object, cell.nativeCell(), 0);
            if (object && (object->flags & Object::IsItem))
                HandleNotification::itemUpdate(object, 1);
            if (cell.hasDependents())
                HandleState::notify(*cell.dependents, ownerContext(object), object, nullptr, nullptr, false);
            return;
        }
    }
    KHandle<T>::write(cell, value, object, 0, nullptr, nullptr, 0);
}

// The operations of every cell layout on a located cell. Binding operations
// only where the layout has a binding word (full and item cells).
template <class T, CellLayout Layout>
void* dispatchCell(uint32_t op, Object* object, const MemberReference* reference, void* argument, CellView& cell)
{
    constexpr bool compact = Layout == CellLayout::Compact;
    constexpr bool isObject = std::is_same_v<T, Object*>;
    constexpr bool hasBindingWord = Layout == CellLayout::Full || Layout == CellLayout::Item;
    void* storage = compact ? (cell.slot ? cell.slot : static_cast<void*>(cell.state))
                            : HandleBits::displaced(object, signedOffset(reference->offset, ~uint64_t(0)));
    if (void* answer; answerCommonOp(op, object, reference, argument, storage, cell.dependents, answer))
        return answer;
    switch (op) {
    case HandleOps::SameMemberOfClass: {
        auto* args = static_cast<HandleOps::ClassMemberArgs*>(argument);
        if (args->reference->offset != reference->offset || args->reference->dispatcher != reference->dispatcher)
            return nullptr;
        MetaObject* meta = object ? object->metaObject() : nullptr;
        return meta && meta->inherits(args->meta) ? object : nullptr;
    }
    case HandleOps::Read: {
        T value = KHandle<T>::read(cell, object, 0);
        if (argument)
            *static_cast<T*>(argument) = value;
        return nullptr;
    }
    case HandleOps::ReadTracked: {
        auto* args = static_cast<HandleOps::ReadTrackedArgs*>(argument);
        if (!args)
            return nullptr;
        if constexpr (Layout == CellLayout::Full && isScalar<T>) {
            // The common case of script reads: a computed number.
            if (*cell.state & HandleState::Valid) {
                *cell.state |= HandleState::Read;
                if (args->slot) {
                    *args->slot = 0;
                    std::memcpy(args->slot, cell.slot, sizeof(T));
                }
                auto* call = static_cast<Ruda::VM::JSContext*>(args->callContext);
                if (call && call->runtime && call->runtime->binding)
                    call->runtime->trackDependency(cell.dependents, object);
                return nullptr;
            }
        }
        T value = KHandle<T>::read(cell, object, 0);
        if constexpr (isObject) {
            if (value && (value->flags & Object::NativeOwned))
                value = nullptr;
        }
        if (args->slot) {
            if constexpr (heldInRegister<T>) {
                *args->slot = 0;
                std::memcpy(args->slot, &value, sizeof(T));
            } else if (*args->slot) {
                *reinterpret_cast<T*>(*args->slot) = value;
            }
        }
        // While a binding runs, the read cell becomes one of its dependencies
        // (compact cells have no dependents).
        auto* call = static_cast<Ruda::VM::JSContext*>(args->callContext);
        if (cell.dependents && call && call->runtime && call->runtime->binding)
            call->runtime->trackDependency(cell.dependents, object);
        return nullptr;
    }
    case HandleOps::Write: {
        auto* args = static_cast<HandleOps::WriteArgs*>(argument);
        KHandle<T>::write(
            cell, handedValue<T>(args->value), object, args->flags ? *args->flags : 0, nullptr, nullptr, 0);
        return nullptr;
    }
    case HandleOps::WriteIfLocation: {
        auto* args = static_cast<HandleOps::WriteIfLocationArgs*>(argument);
        if (!cell.state || (*cell.state & HandleState::LocationMask) != (args->location & HandleState::LocationMask))
            return nullptr;
        if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, Color>) {
            // An image the compiler is still building (parent word -1): a
            // scalar cell only takes the value.
            Context* owner = object ? object->context() : nullptr;
            if (owner && owner->parent == reinterpret_cast<Context*>(~uintptr_t(0))) {
                const T& value = handedValue<T>(args->value);
                if constexpr (std::is_same_v<T, bool>) {
                    if (!cell.slot) {
                        *cell.state =
                            value ? (*cell.state | HandleState::BoolValue) : (*cell.state & ~HandleState::BoolValue);
                        return nullptr;
                    }
                }
                if (cell.slot)
                    std::memcpy(cell.slot, &value, sizeof(T));
                return nullptr;
            }
        }
        KHandle<T>::write(cell, handedValue<T>(args->value), object, 0, nullptr, nullptr, args->location);
        return nullptr;
    }
    case HandleOps::RunBinding:
        if (hasBindingWord)
            HandleState::runBinding(&cell.handle->binding, object);
        return nullptr;
    case HandleOps::WriteFull: {
        auto* args = static_cast<HandleOps::WriteFullArgs*>(argument);
        if constexpr (Layout == CellLayout::Full && isScalar<T>) {
            // A number nobody watches: nothing to compare, detach, cancel or
            // tell; the write only stores and keeps the state word.
            uint32_t& state = *cell.state;
            if (!args->animator && !(state & (HandleState::Transition | HandleState::Monitored)) &&
                !cell.hasDependents() && cell.handle->binding < FirstTarget) {
                const uint32_t flags = args->flags ? *args->flags : 0;
                const uint32_t location = args->location ? *args->location : 0;
                state |= HandleState::Read | ((flags & HandleState::NotAssigned) ? 0 : HandleState::Assigned);
                state = (state & ~HandleState::LocationMask) | (location & HandleState::LocationMask);
                std::memcpy(cell.slot, args->value, sizeof(T));
                return nullptr;
            }
        }
        const bool changed = KHandle<T>::write(cell, handedValue<T>(args->value), object,
            args->flags ? *args->flags : 0, args->frame, args->animator, args->location ? *args->location : 0);
        return changed ? object : nullptr;
    }
    case HandleOps::FrameWriter:
        if constexpr (isScalar<T>) {
            if (!argument || !cell.state || !cell.slot || (hasBindingWord && !cell.handle))
                return nullptr;
            auto* writer = static_cast<FrameWriter*>(argument);
            writer->cell = cell;
            writer->write = &frameWrite<T, Layout>;
            return object;
        }
        return nullptr;
    case HandleOps::BindingInstance:
        return hasBindingWord ? cell.bindingInstance(object) : nullptr;
    case HandleOps::ApplySnapshot: {
        if constexpr (isObject)
            return nullptr;
        auto* args = static_cast<HandleOps::SnapshotArgs*>(argument);
        KHandle<T>::applySnapshot(cell, args->packed, object, args->flags ? *args->flags : 0, args->animator);
        return nullptr;
    }
    case HandleOps::DebuggerValue:
        return debuggerValue<T>(cell, object, argument, storage);
    case HandleOps::NewSnapshot:
        return HandleSnapshotValue<T>::capture(cell, object);
    case HandleOps::RestoreSnapshot:
        if (argument)
            static_cast<HandleSnapshotValue<T>*>(argument)->restore(cell, object);
        return nullptr;
    case HandleOps::SetBinding:
        if (!hasBindingWord)
            return nullptr;
        cell.handle->binding = (cell.handle->binding & TagMask) |
            (argument ? static_cast<uint64_t>(static_cast<char*>(argument) - reinterpret_cast<char*>(object)) : 0);
        return nullptr;
    case HandleOps::Pack:
        if constexpr (isObject)
            return nullptr;
        // The packed area when the value could be packed, else null.
        return argument && packCell<T, void>(cell, object, argument) ? argument : nullptr;
    case HandleOps::Reset: {
        auto* args = static_cast<HandleOps::ResetArgs*>(argument);
        if (!args)
            return nullptr;
        if (!args->value) {
            // No value: the one the slot holds (a constant the compiler
            // placed there) becomes the assigned value at the location.
            *cell.state = (*cell.state & ~HandleState::LocationMask) |
                (uint32_t(args->location) & HandleState::LocationMask) | HandleState::Assigned;
            return nullptr;
        }
        KHandle<T>::reset(cell, handedValue<T>(args->value), object, args->location);
        return nullptr;
    }
    case HandleOps::StateAddress:
        return cell.state;
    default:
        return nullptr;
    }
}

} // namespace

namespace {

// Whether the cell a member reference places lies inside the blocks of its
// object's context chain. Offsets of member references come with compiled
// data (bytecode, binding records): a cell outside is refused (one line) and
// not touched. Contexts without a module hold no compiled data.
bool cellInside(const CellView& cell, Object* object, const MemberReference* reference)
{
    Context* context = object ? object->context() : nullptr;
    if (!context || !context->module || !cell.state)
        return true;
    const char* begin = reinterpret_cast<const char*>(cell.state);
    const char* end = begin + sizeof(uint32_t);
    for (const void* part : {static_cast<const void*>(cell.slot), static_cast<const void*>(cell.handle),
             static_cast<const void*>(cell.dependents)}) {
        if (part)
            begin = std::min(begin, static_cast<const char*>(part));
    }
    if (cell.handle)
        end = std::max(end, reinterpret_cast<const char*>(cell.handle + 1));
    // A cell never overlaps its own object's header (its vtable word and
    // context offset), which a write would overwrite.
    return HandleOps::cellPlaced(object, begin, end, cell.layout == CellLayout::Compact, reference);
}

} // namespace

namespace {

// Whether a member reference's offset can place a cell of the layout: full
// and item cells start 8-aligned in their object, compact ones 4-aligned in
// the context's block. Logs the refusal.
bool alignedCell(Object* object, const MemberReference* reference, CellLayout layout)
{
    if (!object || !reference)
        return true;
    const uintptr_t at = layout == CellLayout::Compact
        ? reinterpret_cast<uintptr_t>(object->context()) + (reference->offset & AddressMask)
        : reinterpret_cast<uintptr_t>(object) + reference->offset;
    if (at % (layout == CellLayout::Compact ? 4 : 8) == 0)
        return true;
    Ruda::VM::logRefusal("member reference to a misaligned cell");
    return false;
}

} // namespace

template <class T, CellLayout Layout>
void* handleDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    if (!alignedCell(object, reference, Layout))
        return nullptr;
    CellView cell = cellView(object, reference, Layout, std::is_same_v<T, bool>, slotBytes<T>());
    if (!cellInside(cell, object, reference))
        return nullptr;
    return dispatchCell<T, Layout>(op, object, reference, argument, cell);
}

template <class T>
void* nativeHandleDispatch(
    uint32_t op, Object* object, const MemberReference* reference, void* argument, const NativeCellHooks* hooks)
{
    // A native cell's hooks take the object as their class: only a cell the
    // object's class declares is served.
    if (!object || !reference || !alignedCell(object, reference, CellLayout::Native) ||
        !declaresMember(object, reference))
        return nullptr;
    CellView cell =
        nativeCellView<T>(HandleBits::displaced(object, signedOffset(reference->offset, ~uint64_t(0))), hooks);
    if (!cellInside(cell, object, reference))
        return nullptr;
    return dispatchCell<T, CellLayout::Native>(op, object, reference, argument, cell);
}

template <class T>
void adoptFirstValue(CellView& cell, T* place, Object* object)
{
    static_assert(!isInline<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, Object*>);
    Context* context = ownerContext(object);
    if (!cell.state || !cell.slot || !context)
        return;
    *cell.state = (*cell.state & ~HandleState::LocationMask) | HandleState::Read | HandleState::Assigned;
    auto* slot = static_cast<uint64_t*>(cell.slot);
    const uint64_t offset = static_cast<uint64_t>(reinterpret_cast<char*>(place) - reinterpret_cast<char*>(context));
    *slot = (offset & AddressMask) | (*slot & SlotKeep);
}

template void adoptFirstValue<KString>(CellView&, KString*, Object*);
template void adoptFirstValue<KUrl>(CellView&, KUrl*, Object*);
template void adoptFirstValue<JsonValue>(CellView&, JsonValue*, Object*);

#define KIVO_CELL_TYPE(T)                                                                                              \
    template class KHandle<T>;                                                                                         \
    template CellView typedCellView<T>(Object*, const MemberReference*, CellLayout);                                   \
    template void* handleDispatch<T, CellLayout::Full>(uint32_t, Object*, const MemberReference*, void*);              \
    template void* handleDispatch<T, CellLayout::Item>(uint32_t, Object*, const MemberReference*, void*);              \
    template void* handleDispatch<T, CellLayout::Compact>(uint32_t, Object*, const MemberReference*, void*);           \
    template void* nativeHandleDispatch<T>(uint32_t, Object*, const MemberReference*, void*, const NativeCellHooks*);

KIVO_CELL_TYPE(bool)
KIVO_CELL_TYPE(int32_t)
KIVO_CELL_TYPE(uint32_t)
KIVO_CELL_TYPE(float)
KIVO_CELL_TYPE(double)
KIVO_CELL_TYPE(KString)
KIVO_CELL_TYPE(Object*)
KIVO_CELL_TYPE(OpaqueId)
KIVO_CELL_TYPE(KUrl)
KIVO_CELL_TYPE(KDateTime)
KIVO_CELL_TYPE(KDateTime::Date)
KIVO_CELL_TYPE(KDateTime::TimeZone)
KIVO_CELL_TYPE(JsonValue)
KIVO_CELL_TYPE(Color)
KIVO_CELL_TYPE(_Vector2<float>)
KIVO_CELL_TYPE(KRect)
KIVO_CELL_TYPE(HttpResponse)
KIVO_CELL_TYPE(Ruda::VM::ForEachExpression)
KIVO_CELL_TYPE(Ruda::VM::MediaTimeRange)
KIVO_CELL_TYPE(Ruda::VM::MapViewPlace)
KIVO_CELL_TYPE(Ruda::VM::MapViewFindPlaceResponse)
