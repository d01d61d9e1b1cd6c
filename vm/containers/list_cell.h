#pragma once

// List<T, N>: the cell of an array-typed property, a member of its object,
// and the views that show it as a script array. The list keeps a tagged
// storage word: 0 or 1 no storage; otherwise bits 2-63 an offset, from the
// owning context's image base when bit 1 is set (the compiled image's
// storage, never written), else from the owning context itself (a heap block
// of its own). Bit 0 says that the list is a traced cell of its context. A
// storage block is {u32 count, u32 capacity, capacity 8-aligned slots}.
//
// A list in a context made from a module starts with the words of the image,
// which are outside data: before they are followed they are checked once
// (image storage only for object lists, inside the image, its elements
// objects of the context; no heap words), and the list then carries a seal of
// its words, made with a key of this process and the cell's address. Words
// this process writes are sealed as they are written, so a word that does not
// match its seal came from outside and is checked again; a heap word from
// outside is refused.

#include "vm/containers/typed_array.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <type_traits>

class Context;
class Object;
struct ChangeFrame;

namespace Ruda::VM {

// The N of an item's children list: its stores keep only items, and it
// keeps an element-slot table beside its storage.
inline constexpr int ItemChildrenList = 70;

// What a list without an element-slot table keeps in its place.
struct NoElementSlots { };

// Handle operations of list cells beyond the common ones (HandleOps).
enum ListOp : uint32_t {
    // Links the object, a child that compiled data placed into a list
    // property, to the list's owner: the argument is a ParentArgs.
    ParentToOwner = 27,
    // The raw words: the storage word and the element-slot table. They lay
    // out an image (the compiler's instance images): a set leaves the seal
    // clear, since a seal names this process and the cell's address and
    // would make equal sources compile to different module bytes. A context
    // made from the image checks such words once, as it does any image word.
    GetListStorage = 28,
    SetListStorage = 29,
    GetElementSlots = 30,
    SetElementSlots = 31,
};
struct ParentArgs {
    Object* owner;
    uint64_t value;
};

namespace Detail {
template <class L>
struct ListBlockOwner;
} // namespace Detail

template <class T, int N>
struct List {
    using Element = T;

    uint64_t binding = 0;
    uint64_t storage = 0;
    uint32_t state = 0;
    uint32_t seal = 0;
    uint64_t dependents = 0;
    // An item's children list: the element-slot table, a word like the
    // storage word (bit 1: in the module image) leading to {u32 count, count
    // u32 positions}, where the elements that declarations and repeaters
    // place begin. Other lists have none and keep their 32 bytes.
    [[no_unique_address]] std::conditional_t<N == ItemChildrenList, uint64_t, NoElementSlots> elementSlots{};

    // state bits beyond the location (bits 0-22)
    static constexpr uint32_t LocationMask = 0x7FFFFF;
    static constexpr uint32_t Watched = 1u << 23;
    static constexpr uint32_t CleanupRegistered = 1u << 24;
    // The attached binding has run once (later runs are scheduled by its inputs).
    static constexpr uint32_t Evaluated = 1u << 25;
    // A use as a list of another element type was reported (foreign).
    static constexpr uint32_t ForeignReported = 1u << 26;
    // storage word bits
    static constexpr uint64_t Traced = 1;
    static constexpr uint64_t Frozen = 2;
    static constexpr size_t SlotBytes = (sizeof(T) + 7) & ~size_t(7);

    struct Block {
        uint32_t count;
        uint32_t capacity;
    };

    // Runs the pending binding, then answers the element count.
    int32_t count(Object* owner);
    // Runs the pending binding, then copies element index (the caller checks the range).
    T at(Object* owner, int32_t index);
    // Makes room for n more elements (a new heap block, with room to grow,
    // when they do not fit) and raises the count; releases the binding
    // unless the flags keep it.
    void extend(Object* owner, int32_t n, uint32_t flags);
    void insert(Object* owner, int32_t index, const T* values, int32_t n, uint32_t flags);
    void set(Object* owner, int32_t index, const T& value);
    void removeAt(Object* owner, int32_t index);
    void clear(Object* owner, uint32_t flags);
    void assign(Object* owner, const ArrayVoid& source, uint32_t flags, ChangeFrame* frame);
    void sort(Object* owner);
    void sortBy(Object* owner, const FunctionObject& lessThan);
    // What a store keeps of a value: an item's children list (N =
    // ItemChildrenList) keeps items only, and anything else becomes null.
    static T admitted(const T& value);
    // Frees a heap block (the context is going); frozen storage stays.
    void contextCleanup(Context* context);
    // Heap blocks: a prefix word before each leads to the cleanup that owns
    // it (Detail::ListBlockOwner). forgetBlock clears the words when they
    // still lead to b (its owner is freeing it).
    static constexpr size_t BlockPrefix = 8;
    static Block* newBlock(uint64_t capacity);
    static void freeBlock(Block* b);
    // Ends a heap block's elements, then frees it (its owner is not told).
    static void endBlock(Block* b);
    static Detail::ListBlockOwner<List>*& ownerOf(Block* b);
    void forgetBlock(Context* context, Block* b);
    // An item's children list: the element-slot table {u32 count, count u32
    // positions}, its words checked; null for none.
    const uint32_t* elementSlotTable(Object* owner) const;
    // Seals the words as they are now: after every write of this process's
    // own (the raw word operations included).
    void reseal();
    // Whether the words hold storage that a list of another element type
    // sealed (or that no list of this process made): such a list shows
    // nothing and every write to it is refused, its words left as they are.
    bool foreign(const Context* context) const;

    // The elements as they are (no binding run); for snapshots and marking.
    std::vector<T> elements(Object* owner) const;
    // The storage block, its words checked first (the elements of image
    // storage only where the owner is given).
    Block* block(const Context* context, Object* owner = nullptr) const;
    static T* slot(Block* block, uint32_t index)
    {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(block + 1) + size_t(index) * SlotBytes);
    }

private:
    // Element index of block as a value. Compiled images keep the elements
    // of an object list as offsets from the list's owner (an image is copied
    // into every context made from it), so frozen storage of objects turns
    // them back into objects; 0 stays null.
    T elementAt(Object* owner, Block* block, uint32_t index) const;
    // Checks words that do not match the seal (see above): a refused word is
    // dropped (the list shows nothing) with one log line. The elements of
    // image storage need the owner; without it nothing is sealed. False for
    // foreign words, which are left as they are.
    bool checkWords(const Context* context, Object* owner) const;
    // Why image words of the list are refused, or null.
    const char* storageRefusal(const Context* context, Object* owner) const;
    const char* slotsRefusal(const Context* context) const;
    uint64_t slotsWord() const;
    uint32_t expectedSeal() const;
    static uint32_t kindKey();
    void runPendingBinding(Object* owner);
    // An item's children list: the positions of the element-slot table that
    // lie after from move by `by` (never below from); a table in the module
    // image is copied out first. releaseElementSlots frees a table of its own.
    void shiftElementSlots(Object* owner, uint32_t from, int32_t by);
    void releaseElementSlots(Context* context);
    void notify(Object* owner, int a, int b, int c);
    void registerMarking(Object* owner);
    // Ends the elements of a heap block, then the block and its owner.
    void dropBlock(Block* b);
};

// A view of a list as a script array. Base is ArrayInterface for the plain
// view (pool-allocated, never counted) or ArrayInterfaceT<T> for the counted
// view's base. Every write uses flags 0: it releases the list's binding and
// notifies.
template <class L, class Base>
class ArrayInterfaceListPtr : public MemoryPool::ForceSimplePOD, public Base {
public:
    using T = typename L::Element;

    ArrayInterfaceListPtr(Object* listOwner, L* viewed) : owner(listOwner), list(viewed) { }

    const void* identity() const override { return list ? static_cast<const void*>(list) : this; }
    const ElementTag* elementTag() const override { return elementTagOf<T>(); }
    ArrayInterfaceTBase* shareable() override { return nullptr; }
    bool mark(GC::Marker* marker) override;
    void retain() override { }
    void release() override { }
    int32_t count() override;
    bool equals(const ArrayVoid& other) override;
    bool elementEquals(int32_t index, const void* value) override;
    bool elementEqualsCell(int32_t index, const void* cell) override;
    void at(void* out, int32_t index) override;
    void atCell(void* cell, int32_t index) override;
    JsonValue toJson() override;
    ArrayInterface* copyForReference() override;
    ArrayVoid reversed() override;
    void assign(ArrayVoid& self, const ArrayVoid& other) override;
    void setCell(ArrayVoid& self, int32_t index, const void* cell) override;
    void clear(ArrayVoid& self) override;
    void prependCell(ArrayVoid& self, const void* cell) override;
    void appendCell(ArrayVoid& self, const void* cell) override;
    void append(ArrayVoid& self, const void* value) override;
    void insertCell(ArrayVoid& self, int32_t index, const void* cell) override;
    void removeAt(ArrayVoid& self, int32_t index) override;
    void sort(ArrayVoid& self) override;
    void sortBy(ArrayVoid& self, const FunctionObject& lessThan) override;

    std::vector<T> snapshot();

    Object* owner;
    L* list;
};

// The counted view: shared by references like an ArrayInterfaceT (written
// through by all of them), keeping its owner alive through mark.
template <class L, class Base>
class ArrayInterfaceListPtrRefCounted final : public ArrayInterfaceListPtr<L, Base> {
public:
    using ArrayInterfaceListPtr<L, Base>::ArrayInterfaceListPtr;
    ArrayInterfaceTBase* shareable() override { return this; }
    void retain() override { m_viewCount.fetch_add(1, std::memory_order_relaxed); }
    void release() override
    {
        if (m_viewCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    std::atomic<int32_t> m_viewCount{1};
};

template <class T>
using ListView = ArrayInterfaceListPtr<List<T, 0>, ArrayInterface>;
template <class T>
using CountedListView = ArrayInterfaceListPtrRefCounted<List<T, 0>, ArrayInterfaceT<T>>;

// The argument of the list dispatcher's appendValues (20).
struct ListAppendArgs {
    const void* values;
    int32_t count;
};

// The list cell dispatcher of element type T (List<T, N> at the member's offset).
template <class T, int N = 0>
void* listDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);

// The list operations of an item's children list (List<Object*,
// ItemChildrenList>); the item's own dispatcher adds the operation that
// links a child to its container and hands the rest to this one.
extern template void* listDispatch<Object*, ItemChildrenList>(uint32_t, Object*, const MemberReference*, void*);

} // namespace Ruda::VM
