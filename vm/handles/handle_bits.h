#pragma once

#include <cstddef>
#include <cstdint>

// The bits of the tagged words that cells and their bookkeeping hold, and of
// the packed forms of a cell's state. A tagged word keeps two tag bits at the
// bottom; the rest is an address or an offset, and a word below FirstTarget
// designates nothing.
namespace HandleBits {

constexpr uint64_t TagMask = 3;
constexpr uint64_t AddressMask = ~TagMask;
constexpr uint64_t FirstTarget = 4;

// The offset a word carries once the bits outside the mask are cleared, as a
// signed distance: a target may lie below the address it is measured from,
// and the pointer arithmetic must not wrap.
constexpr std::ptrdiff_t signedOffset(uint64_t word, uint64_t mask = AddressMask)
{
    return static_cast<std::ptrdiff_t>(word & mask);
}

// The address at a signed distance from base, computed on integers: the
// distance comes with compiled data and may lead anywhere, where pointer
// arithmetic may not go. The caller checks the address before it uses it.
template <class T = char>
inline T* displaced(const void* base, std::ptrdiff_t distance)
{
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(distance));
}

// Dependents words (HandleState::dependents, DependencyNode::next).
constexpr uint64_t RunTimeNode = 1; // the address of a run-time node; clear: an offset into the module image
constexpr uint64_t HolderBit = 2; // belongs to the word's holder, not to the list the word heads

// DependencyNode::kind: the connection kind above this shift.
constexpr unsigned ConnectionKindShift = 16;

// Binding words (HandleState::binding): the binding has run once by refresh.
constexpr uint64_t BindingRefreshed = 1;

// Value and object-reference slots of cells.
constexpr uint64_t SlotKeep = 1; // kept across stores; on object slots: the collector traces the slot
constexpr uint64_t SlotConstant = 2; // value slots: an offset of a constant in the module image
constexpr uint64_t SlotForeign = 2; // object slots: the target lies outside the owner's context chain

// The flag bits of a state word (above HandleState::LocationMask), as a
// snapshot captures them.
constexpr unsigned StateFlagsShift = 22;
constexpr uint32_t SnapshotFlagsMask = 0x1FF;
constexpr uint32_t SnapshotAssigned = 2; // HandleState::Assigned >> StateFlagsShift

// Packed cell state (HandleOps::Pack): bit 0 is the packer's, then eight
// state flags, then the location.
constexpr unsigned PackedFlagsShift = 1;
constexpr uint32_t PackedFlagsMask = 0xFF;
constexpr unsigned PackedLocationShift = 9;
constexpr uint32_t PackedOwnBit = 1;
constexpr uint32_t PackedAssigned = SnapshotAssigned << PackedFlagsShift;

// ChangeFrame::flags: which events the frame is called back with.
constexpr uint32_t FrameCallsQueued = 1;
constexpr uint32_t FrameCallsRan = 2;

} // namespace HandleBits
