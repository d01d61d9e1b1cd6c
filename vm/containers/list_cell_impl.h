#pragma once

// The list cell and its views; included only by the instantiating unit.

#include "core/log/debugger_variant.h"
#include "vm/containers/element_traits.h"
#include "vm/containers/list_cell.h"
#include "vm/containers/list_words.h"
#include "vm/handles/cell_operations.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"
#include "vm/types/debugger_values.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <type_traits>

namespace Ruda::VM {

namespace Detail {

inline Context* contextOf(Object* owner)
{
    return owner ? owner->context() : nullptr;
}

// Frees the list's heap block when its context goes.
template <class L>
struct ListCleanup final : Context::Cleanup {
    ListCleanup(Context* context, L* cell) : Cleanup(context), list(cell) { }
    ~ListCleanup() override { list->contextCleanup(context()); }
    L* list;
};

// Owns one heap block of a list and frees it when the context goes, whatever
// became of the list's words by then (compiled data may have written over
// them): a block is never lost with its words. The block's prefix word leads
// back here, so the owner moves with the elements when the block grows and
// goes with the block when the list is cleared.
template <class L>
struct ListBlockOwner final : Context::Cleanup {
    ListBlockOwner(Context* context, L* cell) : Cleanup(context), list(cell) { }
    ~ListBlockOwner() override
    {
        if (!block)
            return;
        list->forgetBlock(context(), block);
        L::endBlock(block);
    }
    L* list;
    typename L::Block* block = nullptr;
};

template <class L>
bool markList(GC::Marker* marker, Context* context, void* storageWord)
{
    auto* list = reinterpret_cast<L*>(static_cast<char*>(storageWord) - offsetof(L, storage));
    // Frozen elements are the compiled objects of the context itself, kept
    // as offsets: nothing there to mark.
    if (list->storage & L::Frozen)
        return false;
    bool any = false;
    if (auto* block = list->block(context)) {
        for (uint32_t i = 0; i < block->count; ++i)
            any = ElementKind<typename L::Element>::mark(marker, *L::slot(block, i)) || any;
    }
    return any;
}

} // namespace Detail

template <class T, int N>
uint64_t List<T, N>::slotsWord() const
{
    if constexpr (N == ItemChildrenList)
        return elementSlots;
    else
        return 0;
}

template <class T, int N>
uint32_t List<T, N>::kindKey()
{
    // Each kind of list seals with a key of its own: a cell that one kind
    // sealed is foreign to every other (a member reference may name the cell
    // with the dispatcher of another element type).
    static const char kind = 0;
    static const uint32_t key = ListWords::kindKey(&kind);
    return key;
}

template <class T, int N>
uint32_t List<T, N>::expectedSeal() const
{
    return ListWords::seal(this, storage & ~Traced, slotsWord()) ^ kindKey();
}

template <class T, int N>
void List<T, N>::reseal()
{
    seal = expectedSeal();
}

template <class T, int N>
bool List<T, N>::foreign(const Context* context) const
{
    // Heap words sealed by a list of another kind belong to that kind, which
    // frees them: this kind neither follows nor replaces them. (Words no
    // list sealed come from an image and are checked as such.)
    if (!context || !context->module)
        return false;
    const bool heapStorage = (storage & ~Traced) != 0 && !(storage & Frozen);
    const uint64_t slots = slotsWord();
    const bool heapSlots = slots >= 4 && !(slots & Frozen);
    if (!heapStorage && !heapSlots)
        return false;
    const uint32_t sealedBy = seal ^ expectedSeal() ^ kindKey();
    return sealedBy != kindKey() && ListWords::isKindKey(sealedBy);
}

template <class T, int N>
const char* List<T, N>::storageRefusal(const Context* context, Object* owner) const
{
    if ((storage & ~Traced) == 0)
        return nullptr;
    if (!(storage & Frozen))
        return "list storage word is not a block of this process";
    // Compiled data stores object lists only: elements of other types would
    // be read as values (strings, arrays) from image bytes.
    if constexpr (std::is_same_v<T, Object*>) {
        const uint64_t offset = storage & HandleBits::AddressMask;
        return owner ? ListWords::objectStorageRefusal(context, owner, offset)
                     : ListWords::storageBoundsRefusal(context, offset, SlotBytes);
    } else {
        (void)owner;
        return "list storage of values in the module image";
    }
}

template <class T, int N>
const char* List<T, N>::slotsRefusal(const Context* context) const
{
    const uint64_t word = slotsWord();
    if (word < 4)
        return nullptr;
    if (!(word & Frozen))
        return "element-slot word is not a table of this process";
    return ListWords::slotTableRefusal(context, word & HandleBits::AddressMask);
}

template <class T, int N>
bool List<T, N>::checkWords(const Context* context, Object* owner) const
{
    // Contexts without a module hold no compiled data (the compiler's own
    // instance images among them).
    if (!context || !context->module || seal == expectedSeal())
        return true;
    if (foreign(context)) {
        auto* self = const_cast<List*>(this);
        if (!(state & ForeignReported)) {
            Ruda::VM::logRefusal("a list cell used as a list of another element type");
            self->state |= ForeignReported;
        }
        return false;
    }
    const char* refusal = storageRefusal(context, owner);
    if (!refusal)
        refusal = slotsRefusal(context);
    const bool elementsUnchecked = std::is_same_v<T, Object*> && !owner && (storage & Frozen);
    if (!refusal && elementsUnchecked)
        return true;
    // The list is cell memory of its context (never const); the words are
    // settled once, here.
    auto* self = const_cast<List*>(this);
    if (refusal) {
        Ruda::VM::logRefusal(refusal);
        self->storage &= Traced;
        if constexpr (N == ItemChildrenList)
            self->elementSlots = 0;
    }
    // The state's bookkeeping bits came with the image too: no cleanup is
    // registered for a list whose words were not sealed.
    self->state &= ~CleanupRegistered;
    self->reseal();
    return true;
}

template <class T, int N>
typename List<T, N>::Block* List<T, N>::block(const Context* context, Object* owner) const
{
    if (!checkWords(context, owner) || (storage & ~Traced) == 0)
        return nullptr;
    const uint64_t offset = storage & HandleBits::AddressMask;
    if (storage & Frozen)
        return context && context->imageBase ? reinterpret_cast<Block*>(context->imageBase + offset) : nullptr;
    return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(context) + offset);
}

template <class T, int N>
const uint32_t* List<T, N>::elementSlotTable(Object* owner) const
{
    if constexpr (N == ItemChildrenList) {
        const Context* context = Detail::contextOf(owner);
        if (!checkWords(context, owner) || elementSlots < 4 || !context)
            return nullptr;
        const uint64_t offset = elementSlots & HandleBits::AddressMask;
        if (elementSlots & Frozen)
            return context->imageBase ? reinterpret_cast<const uint32_t*>(context->imageBase + offset) : nullptr;
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<uintptr_t>(context) + offset);
    } else {
        (void)owner;
        return nullptr;
    }
}

template <class T, int N>
T List<T, N>::elementAt(Object* owner, Block* b, uint32_t index) const
{
    if constexpr (std::is_same_v<T, Object*>) {
        if (storage & Frozen) {
            int64_t distance = 0;
            std::memcpy(&distance, slot(b, index), sizeof distance);
            return distance && owner ? reinterpret_cast<Object*>(reinterpret_cast<char*>(owner) + distance) : nullptr;
        }
    }
    return *slot(b, index);
}

template <class T, int N>
void List<T, N>::runPendingBinding(Object* owner)
{
    if (state & Evaluated)
        return;
    state |= Evaluated;
    HandleState::evaluateBinding(&binding, owner, 0);
}

template <class T, int N>
int32_t List<T, N>::count(Object* owner)
{
    runPendingBinding(owner);
    const Block* b = block(Detail::contextOf(owner), owner);
    return b ? static_cast<int32_t>(b->count) : 0;
}

template <class T, int N>
T List<T, N>::at(Object* owner, int32_t index)
{
    runPendingBinding(owner);
    return elementAt(owner, block(Detail::contextOf(owner), owner), uint32_t(index));
}

template <class T, int N>
std::vector<T> List<T, N>::elements(Object* owner) const
{
    std::vector<T> out;
    if (Block* b = block(Detail::contextOf(owner), owner)) {
        out.reserve(b->count);
        for (uint32_t i = 0; i < b->count; ++i)
            out.push_back(elementAt(owner, b, i));
    }
    return out;
}

template <class T, int N>
void List<T, N>::extend(Object* owner, int32_t n, uint32_t flags)
{
    Context* context = Detail::contextOf(owner);
    // Checked before the cleanup is registered: checking words from an image
    // clears the state's cleanup bit.
    Block* old = block(context, owner);
    if (foreign(context))
        return;
    if (!(state & CleanupRegistered) && context) {
        new Detail::ListCleanup<List>(context, this);
        state |= CleanupRegistered;
    }
    if (!(flags & HandleState::KeepBinding))
        HandleState::clearBinding(&binding, owner);
    const uint32_t count = old ? old->count : 0;
    const uint32_t wanted = count + uint32_t(n);
    const bool heap = old && !(storage & Frozen);
    if (heap && old->capacity >= wanted) {
        for (uint32_t i = count; i < wanted; ++i)
            new (slot(old, i)) T();
        old->count = wanted;
        return;
    }
    // Growing lists get room for more than they need now (at least twice the
    // count, at least 4 slots), so that a list built one element at a time
    // reallocates and copies a logarithmic number of times, not once per
    // element. A block made only to leave the image (n = 0) holds exactly
    // its elements.
    uint64_t capacity = wanted;
    if (n > 0)
        capacity = std::min<uint64_t>(UINT32_MAX, std::max<uint64_t>({wanted, uint64_t(count) * 2, 4}));
    Block* next = newBlock(capacity);
    if (!next)
        return; // nothing is written through a failed allocation
    next->count = wanted;
    next->capacity = uint32_t(capacity);
    for (uint32_t i = 0; i < count; ++i)
        new (slot(next, i)) T(elementAt(owner, old, i));
    for (uint32_t i = count; i < wanted; ++i)
        new (slot(next, i)) T();
    Detail::ListBlockOwner<List>* keeper = nullptr;
    if (heap) {
        keeper = ownerOf(old);
        endBlock(old);
    } else if (context) {
        keeper = new Detail::ListBlockOwner<List>(context, this);
    }
    ownerOf(next) = keeper;
    if (keeper)
        keeper->block = next;
    storage =
        (uint64_t(reinterpret_cast<uintptr_t>(next) - reinterpret_cast<uintptr_t>(context)) & HandleBits::AddressMask) |
        (storage & Traced);
    reseal();
}

template <class T, int N>
void List<T, N>::shiftElementSlots(Object* owner, uint32_t from, int32_t by)
{
    if constexpr (N == ItemChildrenList) {
        Context* context = Detail::contextOf(owner);
        // A table of the image is only read here; it is copied before a write.
        auto* table = const_cast<uint32_t*>(elementSlotTable(owner));
        if (!table)
            return;
        const uint32_t count = table[0];
        bool moves = false;
        for (uint32_t i = 1; i <= count && !moves; ++i)
            moves = table[i] > from;
        if (!moves)
            return;
        if (elementSlots & Frozen) {
            // The image is shared by every context made from it: the list
            // gets a table of its own.
            auto* copy = static_cast<uint32_t*>(std::malloc((size_t(count) + 1) * 4));
            if (!copy)
                return;
            std::memcpy(copy, table, (size_t(count) + 1) * 4);
            table = copy;
            elementSlots = uint64_t(reinterpret_cast<uintptr_t>(copy) - reinterpret_cast<uintptr_t>(context)) &
                HandleBits::AddressMask;
            reseal();
        }
        for (uint32_t i = 1; i <= count; ++i) {
            if (table[i] > from)
                table[i] = by >= 0 ? table[i] + uint32_t(by) : std::max(from, uint32_t(int64_t(table[i]) + by));
        }
    } else {
        (void)owner;
        (void)from;
        (void)by;
    }
}

template <class T, int N>
void List<T, N>::releaseElementSlots(Context* context)
{
    if constexpr (N == ItemChildrenList) {
        if (foreign(context))
            return;
        if (elementSlots >= 4 && !(elementSlots & Frozen) && context)
            std::free(reinterpret_cast<void*>(
                reinterpret_cast<uintptr_t>(context) + (elementSlots & HandleBits::AddressMask)));
        elementSlots = 0;
        reseal();
    } else {
        (void)context;
    }
}

template <class T, int N>
void List<T, N>::notify(Object* owner, int a, int b, int c)
{
    if (state & Watched)
        HandleNotification::debugNotify(this);
    HandleState::notifyArgumentsDefault(dependents, a, b, c, owner);
}

template <class T, int N>
void List<T, N>::registerMarking(Object* owner)
{
    if constexpr (ElementKind<T>::markable) {
        if (!(storage & Traced))
            Context::traceCellWith(Detail::contextOf(owner), &storage, &Detail::markList<List>, 0);
        if (storage & Traced)
            GC::requestCollection();
    } else {
        (void)owner;
    }
}

template <class T, int N>
T List<T, N>::admitted(const T& value)
{
    // Every item carries IsItem from its construction on, whether or not
    // the item class has been registered yet.
    if constexpr (N == ItemChildrenList && std::is_same_v<T, Object*>)
        return value && (value->flags & Object::IsItem) ? value : nullptr;
    else
        return value;
}

template <class T, int N>
void List<T, N>::insert(Object* owner, int32_t index, const T* values, int32_t n, uint32_t flags)
{
    // Copied first: the values may lie in this list's storage. One value
    // (the common insertion) is copied on the stack.
    T single{};
    std::unique_ptr<T[]> many;
    T* copies = &single;
    if (n > 1) {
        many.reset(new T[size_t(n)]);
        copies = many.get();
    }
    for (int32_t i = 0; i < n; ++i)
        copies[size_t(i)] = admitted(values[i]);
    const int32_t before = count(owner);
    extend(owner, n, flags);
    Block* b = block(Detail::contextOf(owner), owner);
    if (!b || int32_t(b->count) != before + n)
        return;
    const int32_t at = std::min(index, before);
    for (int32_t i = before + n - 1; i >= at + n; --i)
        *slot(b, uint32_t(i)) = std::move(*slot(b, uint32_t(i - n)));
    for (int32_t i = 0; i < n; ++i) {
        *slot(b, uint32_t(at + i)) = copies[size_t(i)];
        registerMarking(owner);
    }
    shiftElementSlots(owner, uint32_t(at), n);
    if (!(flags & HandleState::NoNotify))
        notify(owner, at, 0, n);
}

template <class T, int N>
void List<T, N>::set(Object* owner, int32_t index, const T& value)
{
    const T copy = admitted(value);
    extend(owner, 0, 0);
    Block* b = block(Detail::contextOf(owner), owner);
    if (!b || index < 0 || uint32_t(index) >= b->count)
        return;
    *slot(b, uint32_t(index)) = copy;
    registerMarking(owner);
    notify(owner, index, 1, 1);
}

template <class T, int N>
void List<T, N>::removeAt(Object* owner, int32_t index)
{
    extend(owner, 0, 0);
    Block* b = block(Detail::contextOf(owner), owner);
    if (!b || index < 0 || uint32_t(index) >= b->count)
        return;
    for (uint32_t i = uint32_t(index); i + 1 < b->count; ++i)
        *slot(b, i) = std::move(*slot(b, i + 1));
    slot(b, b->count - 1)->~T();
    --b->count;
    shiftElementSlots(owner, uint32_t(index), -1);
    if (storage & Traced)
        GC::requestCollection();
    notify(owner, index, 1, 0);
}

template <class T, int N>
void List<T, N>::clear(Object* owner, uint32_t flags)
{
    runPendingBinding(owner);
    if (!(flags & HandleState::KeepBinding))
        HandleState::clearBinding(&binding, owner);
    Block* b = block(Detail::contextOf(owner), owner); // checks the words first
    if (foreign(Detail::contextOf(owner)))
        return;
    const bool hadStorage = b != nullptr;
    if (b && !(storage & Frozen))
        dropBlock(b);
    // Frozen storage stays in the image; the list just stops showing it.
    storage &= Traced;
    releaseElementSlots(Detail::contextOf(owner));
    if (hadStorage && (storage & Traced))
        GC::requestCollection();
    if (hadStorage && !(flags & HandleState::NoNotify))
        notify(owner, 0, 0x7FFFFFFF, 0);
}

template <class T, int N>
void List<T, N>::assign(Object* owner, const ArrayVoid& source, uint32_t flags, ChangeFrame* frame)
{
    ArrayInterface* from = source.get() ? source.get() : ArrayInterfaceNull::instance();
    if (from->identity() == this) {
        if (!(flags & HandleState::KeepBinding))
            HandleState::clearBinding(&binding, owner);
        return;
    }
    if (!holdsElementsOf<T>(from)) {
        Ruda::VM::logRefusal("an array of another element type assigned to a list");
        return;
    }
    const int32_t n = from->count();
    if (n == 0 && count(owner) == 0)
        return;
    // Fetched before the list changes (the source may read this list).
    std::unique_ptr<T[]> values(new T[size_t(n)]);
    for (int32_t i = 0; i < n; ++i)
        from->at(&values[size_t(i)], i);
    clear(owner, flags | HandleState::NoNotify);
    if (n > 0)
        insert(owner, 0, values.get(), n, flags | HandleState::NoNotify);
    if (!(flags & HandleState::NoNotify))
        HandleState::notifyArguments(dependents, 0, 0x7FFFFFFF, n, owner, frame, (flags & HandleState::Initial) != 0);
}

template <class T, int N>
void List<T, N>::sort(Object* owner)
{
    extend(owner, 0, 0);
    Block* b = block(Detail::contextOf(owner), owner);
    if (!b)
        return;
    if constexpr (ElementKind<T>::ordered) {
        std::vector<T> items = elements(owner);
        std::vector<uint32_t> order(items.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        auto less = [](void* state, uint32_t x, uint32_t y) {
            const auto& all = *static_cast<const std::vector<T>*>(state);
            return ElementKind<T>::less(all[x], all[y]);
        };
        sortIndices(order, less, &items);
        for (uint32_t i = 0; i < order.size(); ++i)
            *slot(b, i) = items[order[i]];
    }
    notify(owner, 0, 0x7FFFFFFF, int32_t(b->count));
}

template <class T, int N>
void List<T, N>::sortBy(Object* owner, const FunctionObject& lessThan)
{
    // Sorted as a private array (the comparison may change the list), then
    // assigned back with one notification.
    ArrayVoid sorted = ArrayVoid::adopt(new ArrayInterfaceT<T>(elements(owner)));
    sorted->sortBy(sorted, lessThan);
    assign(owner, sorted, 0, nullptr);
}

template <class T, int N>
void List<T, N>::contextCleanup(Context* context)
{
    Block* b = block(context); // checks the words first
    if (foreign(context))
        return;
    releaseElementSlots(context);
    if (!b || (storage & Frozen))
        return;
    dropBlock(b);
    storage &= Traced;
    reseal();
}

template <class T, int N>
typename List<T, N>::Block* List<T, N>::newBlock(uint64_t capacity)
{
    void* raw = std::calloc(1, BlockPrefix + sizeof(Block) + size_t(capacity) * SlotBytes);
    return raw ? reinterpret_cast<Block*>(static_cast<char*>(raw) + BlockPrefix) : nullptr;
}

template <class T, int N>
void List<T, N>::freeBlock(Block* b)
{
    std::free(reinterpret_cast<char*>(b) - BlockPrefix);
}

template <class T, int N>
Detail::ListBlockOwner<List<T, N>>*& List<T, N>::ownerOf(Block* b)
{
    return *reinterpret_cast<Detail::ListBlockOwner<List>**>(reinterpret_cast<char*>(b) - BlockPrefix);
}

template <class T, int N>
void List<T, N>::endBlock(Block* b)
{
    for (uint32_t i = 0; i < b->count; ++i)
        slot(b, i)->~T();
    freeBlock(b);
}

template <class T, int N>
void List<T, N>::dropBlock(Block* b)
{
    if (Detail::ListBlockOwner<List>* keeper = ownerOf(b)) {
        keeper->block = nullptr;
        delete keeper;
    }
    endBlock(b);
}

template <class T, int N>
void List<T, N>::forgetBlock(Context* context, Block* b)
{
    // The words are left alone unless they still lead to the block.
    const bool names = !(storage & Frozen) && (storage & ~Traced) != 0 &&
        (storage & HandleBits::AddressMask) ==
            (uint64_t(reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(context)) & HandleBits::AddressMask);
    if (names && seal == expectedSeal()) {
        storage &= Traced;
        reseal();
    }
}

// --- views ---

template <class L, class Base>
std::vector<typename L::Element> ArrayInterfaceListPtr<L, Base>::snapshot()
{
    if (!list)
        return {};
    list->count(owner); // runs the pending binding
    return list->elements(owner);
}

template <class L, class Base>
bool ArrayInterfaceListPtr<L, Base>::mark(GC::Marker* marker)
{
    return owner && GC::markObject(marker, owner);
}

template <class L, class Base>
int32_t ArrayInterfaceListPtr<L, Base>::count()
{
    return list ? list->count(owner) : 0;
}

template <class L, class Base>
bool ArrayInterfaceListPtr<L, Base>::equals(const ArrayVoid& other)
{
    const std::vector<T> items = snapshot();
    if (other.count() != static_cast<int32_t>(items.size()) || !holdsElementsOf<T>(other.get()))
        return false;
    for (size_t i = 0; i < items.size(); ++i) {
        const T& item = items[i];
        if (!other->elementEquals(static_cast<int32_t>(i), &item))
            return false;
    }
    return true;
}

template <class L, class Base>
bool ArrayInterfaceListPtr<L, Base>::elementEquals(int32_t index, const void* value)
{
    if (index < 0 || index >= count())
        return false;
    return ElementKind<T>::equal(list->at(owner, index), *static_cast<const T*>(value));
}

template <class L, class Base>
bool ArrayInterfaceListPtr<L, Base>::elementEqualsCell(int32_t index, const void* cell)
{
    if (index < 0 || index >= count())
        return false;
    // An object is compared as the list would store it (an item's children
    // list: a non-item as null).
    return ElementKind<T>::equal(list->at(owner, index), L::admitted(cellValue<T>(cell)));
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::at(void* out, int32_t index)
{
    if (index >= 0 && index < count())
        *static_cast<T*>(out) = list->at(owner, index);
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::atCell(void* cell, int32_t index)
{
    if (index >= 0 && index < count())
        storeCell<T>(cell, list->at(owner, index));
}

template <class L, class Base>
JsonValue ArrayInterfaceListPtr<L, Base>::toJson()
{
    if (!owner)
        return JsonValue();
    ArrayInterfaceT<T> copy(snapshot());
    return copy.toJson();
}

template <class L, class Base>
ArrayInterface* ArrayInterfaceListPtr<L, Base>::copyForReference()
{
    return new ArrayInterfaceT<T>(snapshot());
}

template <class L, class Base>
ArrayVoid ArrayInterfaceListPtr<L, Base>::reversed()
{
    std::vector<T> items = snapshot();
    return ArrayVoid::adopt(new ArrayInterfaceT<T>(std::vector<T>(items.rbegin(), items.rend())));
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::assign(ArrayVoid&, const ArrayVoid& other)
{
    if (list)
        list->assign(owner, other, 0, nullptr);
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::setCell(ArrayVoid&, int32_t index, const void* cell)
{
    if (index < 0 || !list || !storeMayPadTo(list->count(owner), index, sizeof(T)))
        return;
    const T value = cellValue<T>(cell);
    const T fill{};
    while (list->count(owner) <= index)
        list->insert(owner, list->count(owner), &fill, 1, 0);
    list->set(owner, index, value);
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::clear(ArrayVoid&)
{
    if (list)
        list->clear(owner, 0);
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::prependCell(ArrayVoid&, const void* cell)
{
    const T value = cellValue<T>(cell);
    if (list)
        list->insert(owner, 0, &value, 1, 0);
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::appendCell(ArrayVoid&, const void* cell)
{
    const T value = cellValue<T>(cell);
    if (list)
        list->insert(owner, list->count(owner), &value, 1, 0);
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::append(ArrayVoid&, const void* value)
{
    if (list)
        list->insert(owner, list->count(owner), static_cast<const T*>(value), 1, 0);
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::insertCell(ArrayVoid&, int32_t index, const void* cell)
{
    if (index < 0 || !list)
        return;
    const T value = cellValue<T>(cell);
    list->insert(owner, index, &value, 1, 0);
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::removeAt(ArrayVoid&, int32_t index)
{
    if (list && index >= 0 && index < list->count(owner))
        list->removeAt(owner, index);
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::sort(ArrayVoid&)
{
    if (list)
        list->sort(owner);
}

template <class L, class Base>
void ArrayInterfaceListPtr<L, Base>::sortBy(ArrayVoid&, const FunctionObject& lessThan)
{
    if (list)
        list->sortBy(owner, lessThan);
}

// --- the list cell's handle operations ---

template <class T, int N>
void* listDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    if (!object || !reference)
        return nullptr;
    using L = List<T, N>;
    auto* list =
        reinterpret_cast<L*>(HandleBits::displaced(object, HandleBits::signedOffset(reference->offset, ~uint64_t(0))));
    // The offset came with compiled data: a misaligned cell is not touched.
    if (reinterpret_cast<uintptr_t>(list) % alignof(L) != 0) {
        Ruda::VM::logRefusal("member reference to a misaligned cell");
        return nullptr;
    }
    // And one outside the object's context is not touched either.
    const char* cell = reinterpret_cast<const char*>(list);
    if (!HandleOps::cellPlaced(object, cell, cell + sizeof(L), false, reference))
        return nullptr;
    if (void* answer; answerCommonOp(op, object, reference, argument, list, &list->dependents, answer))
        return answer;
    switch (op) {
    case HandleOps::Read:
        if (auto* destination = static_cast<ArrayVoid*>(argument)) {
            auto* view = new ArrayInterfaceListPtrRefCounted<L, ArrayInterfaceT<T>>(object, list);
            destination->reset(view);
            view->release();
        } else {
            list->count(object);
        }
        return nullptr;
    case HandleOps::ReadTracked: {
        auto* args = static_cast<HandleOps::ReadTrackedArgs*>(argument);
        if (!args)
            return nullptr;
        list->count(object);
        auto* call = static_cast<JSContext*>(args->callContext);
        Runtime* runtime = call && call->runtime ? call->runtime : Runtime::instance();
        if (args->slot && *args->slot) {
            auto* view = runtime->pool.make<ArrayInterfaceListPtr<L, ArrayInterface>>(object, list);
            reinterpret_cast<ArrayVoid*>(static_cast<uintptr_t>(*args->slot))->reset(view);
        }
        if (runtime->binding)
            runtime->trackDependency(&list->dependents, object);
        return nullptr;
    }
    case HandleOps::Write:
    case HandleOps::WriteFull: {
        const void* value = nullptr;
        uint32_t flags = 0;
        ChangeFrame* frame = nullptr;
        if (op == HandleOps::Write) {
            auto* args = static_cast<HandleOps::WriteArgs*>(argument);
            value = args->value;
            flags = args->flags ? *args->flags : 0;
        } else {
            auto* args = static_cast<HandleOps::WriteFullArgs*>(argument);
            value = args->value;
            flags = args->flags ? *args->flags : 0;
            frame = args->frame;
        }
        if (value)
            list->assign(object, *static_cast<const ArrayVoid*>(value), flags, frame);
        return object;
    }
    case HandleOps::RunBinding:
        HandleState::runBinding(&list->binding, object);
        return nullptr;
    case HandleOps::BindingInstance:
        return HandleState::bindingOf(&list->binding, object);
    case HandleOps::DebuggerValue: {
        if (!argument) {
            list->state &= ~L::Watched;
            return nullptr;
        }
        auto* record = static_cast<HandleOps::DebuggerValueRecord*>(argument);
        std::ostringstream text;
        text << "Array(" << list->count(object) << ")";
        const std::string s = text.str();
        record->location = list->state & L::LocationMask;
        record->binding = HandleState::bindingOf(&list->binding, object);
        record->value =
            DebuggerVariant::withText(idOf(ValueType::Array), KString::fromCString(s.data(), int(s.size())));
        DebuggerValues::setLocation(record->value, object, record->location);
        list->state |= L::Watched;
        return list;
    }
    case HandleOps::SetBinding:
        list->state &= ~L::Evaluated; // the next read runs the new binding
        list->binding = (list->binding & HandleBits::TagMask) |
            (argument ? static_cast<uint64_t>(static_cast<char*>(argument) - reinterpret_cast<char*>(object)) : 0);
        return nullptr;
    case 20: { // appendValues
        auto* args = static_cast<ListAppendArgs*>(argument);
        if (args && args->count > 0)
            list->insert(object, list->count(object), static_cast<const T*>(args->values), args->count, 0);
        return nullptr;
    }
    case GetListStorage:
        if (argument)
            *static_cast<uint64_t*>(argument) = list->storage;
        return nullptr;
    case SetListStorage:
        if (argument) {
            list->storage = *static_cast<const uint64_t*>(argument);
            list->seal = 0;
        }
        return nullptr;
    case GetElementSlots: // a list without a table answers the empty word
        if (argument) {
            if constexpr (N == ItemChildrenList)
                *static_cast<uint64_t*>(argument) = list->elementSlots;
            else
                *static_cast<uint64_t*>(argument) = 0;
        }
        return nullptr;
    case SetElementSlots: // only lists that keep a table
        if constexpr (N == ItemChildrenList) {
            if (argument) {
                list->elementSlots = *static_cast<const uint64_t*>(argument);
                list->seal = 0;
            }
        }
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace Ruda::VM
