#pragma once

#include "core/string/kstring.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

class Context;
class Object;

// The layouts of a property cell.
enum class CellLayout : uint32_t {
    Full = 0,     // value slot, then HandleState, inside the object
    Item = 1,     // as Full, inside an item: a change also tells the item
    Compact = 2,  // value slot, then the state word, in the context's block
};

// One cell as the operations see it: where its value slot and its words are.
struct CellView {
    void* slot = nullptr;          // null for a bool full cell (the value is state bit 31)
    HandleState* handle = nullptr; // null for compact cells
    uint32_t* state = nullptr;
    CellLayout layout = CellLayout::Full;

    bool hasDependents() const { return handle && (handle->dependents & ~uint64_t(2)) >= 4; }
    bool hasBinding() const { return handle && handle->binding >= 4; }
};

namespace HandleNotification {
// The item's changed hook (the item layer installs it).
void setItemChangedHook(void (*hook)(Object* item));
void itemChanged(Object* item);
} // namespace HandleNotification

// The typed operations on cells of T: read, write, defaults, snapshot words
// and reset. T is bool, int32_t, uint32_t, float, double, KString, Object*
// or another value of at most 8 bytes that is copied as bytes.
template <class T>
class KHandle {
public:
    static T read(CellView& cell, Object* object, uint32_t flags);
    static bool write(CellView& cell, const T& value, Object* object, uint32_t flags, ChangeFrame* frame,
                      void* animator, uint32_t location);
    static bool setDefault(CellView& cell, const T& value, Object* object, uint32_t flags, void* animator,
                           uint32_t location);
    static void packState(CellView& cell, Object* object, void* out);
    static void applySnapshot(CellView& cell, const void* packed, Object* object, uint32_t flags, void* animator);
    static void reset(CellView& cell, const T& value, Object* object, uint32_t location);

    // The value as stored, without running a binding or setting any bit.
    static T load(const CellView& cell, Object* object);
    static bool equal(const T& a, const T& b);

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
