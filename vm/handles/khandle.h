#pragma once

#include "core/string/kstring.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/register_types.h"
#include "vm/object/member_flags.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>

class Color;

class Context;
class KDateTime;
class Object;

// The layouts of a property cell.
enum class CellLayout : uint32_t {
    Full = 0, // value slot, then HandleState, inside the object
    Item = 1, // as Full, inside an item: a change also tells the item
    Compact = 2, // value slot, then the state word, in the context's block
    Native = 3, // value slot, dependents, state (no binding word): a native class's member
};

// What the typed operations need of a native cell's configuration, with the
// types taken out: its changed and read callbacks (null when none).
struct NativeCellHooks {
    void (*changed)(Object* object, void* cell, uint32_t flags) = nullptr;
    void (*read)(Object* object, void* cell, void* out, uint32_t flags) = nullptr;
};

// One cell as the operations see it: where its value slot and its words are.
struct CellView {
    void* slot = nullptr; // null for a bool full or native cell (the value is state bit 31)
    HandleState* handle = nullptr; // null for compact and native cells
    uint64_t* dependents = nullptr; // null for compact cells
    uint32_t* state = nullptr;
    CellLayout layout = CellLayout::Full;
    const NativeCellHooks* native = nullptr; // native cells only

    bool hasDependents() const
    {
        return dependents && (*dependents & ~HandleBits::HolderBit) >= HandleBits::FirstTarget;
    }
    bool hasBinding() const { return handle && handle->binding >= HandleBits::FirstTarget; }
    // The attached binding instance (its offset from the object is in the
    // binding word), checked; null when none or refused.
    void* bindingInstance(Object* object) const
    {
        return handle ? HandleState::bindingOf(&handle->binding, object) : nullptr;
    }
    // The address of a native cell (its value slot, or its dependents word for bool).
    void* nativeCell() const { return slot ? slot : static_cast<void*>(dependents); }
};

namespace HandleNotification {
// The item's changed hook (the item layer installs it).
void setItemChangedHook(void (*hook)(Object* item));
void itemChanged(Object* item);
// Item::update(what) (the item layer installs it): native cells of items ask
// for a repaint (what = 1) after a change that is not initial.
void setItemUpdateHook(void (*hook)(Object* item, int what));
void itemUpdate(Object* item, int what);
} // namespace HandleNotification

// How a running transition writes its frames into a cell of its type: a
// write with the given flags, no frame, no animator and location 0. The value
// is an 8-byte box holding the cell's value in its low bytes.
using TransitionApply = void (*)(const CellView& cell, Object* object, uint64_t value, uint32_t flags);

// A number cell (Int, UInt, Float, Double) as op 27 answers it: the view its
// dispatcher made after checking the member, its placement and layout as
// every operation does, and the typed write of one value (an 8-byte box
// holding the cell's value in its low bytes), which does what op 11 does with
// no flags, frame or animator and location 0. The checks hold while the
// object lives; its owner asks again when the target changes.
struct FrameWriter {
    CellView cell;
    void (*write)(CellView& cell, Object* object, uint64_t value) = nullptr;
};

// The typed operations on cells of T: read, write, defaults, snapshot words
// and reset. T is bool, int32_t, uint32_t, float, double, KString, Object*
// or another value of at most 8 bytes that is copied as bytes. With a
// HandleConfig as Config, KHandle is a native cell instead (below).
template <class T, class Config = void>
class KHandle {
public:
    static T read(CellView& cell, Object* object, uint32_t flags);
    // animator: an AnimatorSpec (transition_animator.h) or null.
    static bool write(CellView& cell, const T& value, Object* object, uint32_t flags, ChangeFrame* frame,
        void* animator, uint32_t location);
    static bool setDefault(
        CellView& cell, const T& value, Object* object, uint32_t flags, void* animator, uint32_t location);
    static void packState(CellView& cell, Object* object, void* out);
    static void applySnapshot(CellView& cell, const void* packed, Object* object, uint32_t flags, void* animator);
    static void reset(CellView& cell, const T& value, Object* object, uint32_t location);

    // The value as stored, without running a binding or setting any bit.
    static T load(const CellView& cell, Object* object);
    static bool equal(const T& a, const T& b);
    // The type's transition apply function (does nothing for types that are
    // not interpolated).
    static void transitionApply(const CellView& cell, Object* object, uint64_t value, uint32_t flags);

private:
    static void store(CellView& cell, const T& value, Object* object);
};

// The cell of a member, from the object and the member reference.
CellView cellView(Object* object, const MemberReference* reference, CellLayout layout, bool isBool, size_t slotBytes);

// The cell of a member holding values of T.
template <class T>
CellView typedCellView(Object* object, const MemberReference* reference, CellLayout layout);

// The dispatcher of cells of T in a layout (the plain-value and
// object-reference families).
template <class T, CellLayout Layout>
void* handleDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);

// --- native cells ---

// The do-nothing callbacks of a native cell.
void NullHandleCallback(Object* object, void* cell, uint32_t flags);
void NullHandleValueRead(Object* object, void* cell, void* out, uint32_t flags);

// The configuration of a native cell. N is the member record's flag word
// (MemberFlag bits combined with |), carried for the class's member builder
// and not read by the cell. Changed is called as
// changed(object, cell, write flags) after a change unless the write has
// noChangedCallback; Read as read(object, cell, out value, flags) on a read of
// a cell that has neither assigned nor hasDefault, and the value it leaves in
// out becomes the cell's default. Either is a function (Owner*, Cell*, ...) or
// a member function of the owner (Cell*, ...); Owner derives from Object.
template <uint32_t N = 0, auto Changed = &NullHandleCallback, auto Read = &NullHandleValueRead>
struct HandleConfig {
    static constexpr uint32_t flags = N;
};

namespace HandleDetail {
template <class O, class C>
void invoke(void (*f)(O*, C*, uint32_t), Object* o, void* cell, uint32_t flags)
{
    f(static_cast<O*>(o), static_cast<C*>(cell), flags);
}
template <class O, class C>
void invoke(void (O::*f)(C*, uint32_t), Object* o, void* cell, uint32_t flags)
{
    (static_cast<O*>(o)->*f)(static_cast<C*>(cell), flags);
}
template <class O, class C, class V>
void invoke(void (*f)(O*, C*, V*, uint32_t), Object* o, void* cell, void* out, uint32_t flags)
{
    f(static_cast<O*>(o), static_cast<C*>(cell), static_cast<V*>(out), flags);
}
template <class O, class C, class V>
void invoke(void (O::*f)(C*, V*, uint32_t), Object* o, void* cell, void* out, uint32_t flags)
{
    (static_cast<O*>(o)->*f)(static_cast<C*>(cell), static_cast<V*>(out), flags);
}
template <auto F>
void changedThunk(Object* o, void* cell, uint32_t flags)
{
    invoke(F, o, cell, flags);
}
template <auto F>
void readThunk(Object* o, void* cell, void* out, uint32_t flags)
{
    invoke(F, o, cell, out, flags);
}
template <auto F, auto Null>
constexpr bool isNull()
{
    if constexpr (std::is_same_v<decltype(F), decltype(Null)>)
        return F == Null;
    else
        return false;
}

// Storage of a native cell: the value slot (none for bool, whose value is
// state bit 31; 24 bytes for DateTime; else 8), the dependents word, the state.
template <class T>
constexpr size_t nativeSlotBytes()
{
    if constexpr (std::is_same_v<T, bool>)
        return 0;
    else if constexpr (std::is_same_v<T, KDateTime>)
        return 24;
    else
        return 8;
}
template <class T, size_t Bytes = nativeSlotBytes<T>()>
struct NativeStorage {
    alignas(8) unsigned char slot[Bytes] = {};
    uint64_t dependents = 0;
    uint32_t state = 0;
};
template <class T>
struct NativeStorage<T, 0> {
    uint64_t dependents = 0;
    uint32_t state = 0;
};
} // namespace HandleDetail

// The cell a native member's storage holds.
template <class T>
CellView nativeCellView(void* storage, const NativeCellHooks* hooks)
{
    auto* s = static_cast<HandleDetail::NativeStorage<T>*>(storage);
    CellView view;
    view.layout = CellLayout::Native;
    if constexpr (HandleDetail::nativeSlotBytes<T>() != 0)
        view.slot = s->slot;
    view.dependents = &s->dependents;
    view.state = &s->state;
    view.native = hooks;
    return view;
}

// The dispatcher of native cells of T (the "native cells without binding
// word" family: ops 0-9, 11, 14-17, 25, 26).
template <class T>
void* nativeHandleDispatch(
    uint32_t op, Object* object, const MemberReference* reference, void* argument, const NativeCellHooks* hooks);

// A property cell of a native class: {value, dependents, state}, no binding.
// Writes always compare; a change calls the changed callback and, on an item,
// asks for a repaint unless the write is initial. The class registers the
// cell's dispatcher (dispatcherId) in the member references it publishes.
template <class T, uint32_t N, auto Changed, auto Read>
class KHandle<T, HandleConfig<N, Changed, Read>> : public HandleDetail::NativeStorage<T> {
public:
    using Config = HandleConfig<N, Changed, Read>;

    KHandle() = default;
    KHandle(const KHandle&) = delete;
    KHandle& operator=(const KHandle&) = delete;

    T read(Object* owner, uint32_t flags = 0)
    {
        CellView cell = view();
        return KHandle<T>::read(cell, owner, flags);
    }
    bool write(Object* owner, const T& value, uint32_t flags = 0, ChangeFrame* frame = nullptr,
        void* animator = nullptr, uint32_t location = 0)
    {
        CellView cell = view();
        return KHandle<T>::write(cell, value, owner, flags, frame, animator, location);
    }
    bool setDefault(Object* owner, const T& value, uint32_t flags = 0)
    {
        CellView cell = view();
        return KHandle<T>::setDefault(cell, value, owner, flags, nullptr, 0);
    }
    CellView view() { return nativeCellView<T>(this, &hooks); }

    static void* dispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
    {
        return nativeHandleDispatch<T>(op, object, reference, argument, &hooks);
    }
    // Registered once, on first use.
    static uint32_t dispatcherId()
    {
        static const uint32_t id = [] {
            const uint32_t registered = HandleOps::registerDispatcher(&dispatch);
            // A read leaves an object's address, a number held in the
            // register, or a value of the type whose cells hold T.
            if constexpr (std::is_pointer_v<T>)
                HandleOps::markForm(registered, Ruda::VM::RegisterType::ObjectForm);
            else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, Color>)
                HandleOps::markForm(registered, Ruda::VM::RegisterType::Plain);
            else
                HandleOps::markCellType(registered, typeid(T));
            if constexpr (!(std::is_trivially_copyable_v<T> && sizeof(T) <= 8))
                HandleOps::markBoxedValues(registered);
            if constexpr (std::is_same_v<T, float>)
                HandleOps::markFloatValues(registered);
            return registered;
        }();
        return id;
    }

    static constexpr NativeCellHooks makeHooks()
    {
        NativeCellHooks h;
        if constexpr (!HandleDetail::isNull<Changed, &NullHandleCallback>())
            h.changed = &HandleDetail::changedThunk<Changed>;
        if constexpr (!HandleDetail::isNull<Read, &NullHandleValueRead>())
            h.read = &HandleDetail::readThunk<Read>;
        return h;
    }
    static constexpr NativeCellHooks hooks = makeHooks();
};
