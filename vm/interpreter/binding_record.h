#pragma once

// The compiled form of a binding as the component compiler lays it out in the
// module image, read by the binding engine.

#include "vm/handles/handle_ops.h"

#include <cstddef>
#include <cstdint>

// One condition of an alternative: a state range of one region of a state
// machine, reached through a member path from the binding's target object.
struct BindingCondition {
    uint32_t stateTest = 0; // a packed state reference (state_ref.h): first state, state count, region
    uint32_t unused = 0;
    uint64_t path = 0; // a reference pointer from the target object; bit 0 set: direct, needs no dependency

    bool isStatic() const { return path & 1; }
};
static_assert(sizeof(BindingCondition) == 16);

// One alternative of a conditional binding.
struct BindingAlternative {
    uint32_t flags = 0; // bit 0 fallback, bits 1-31 device mask
    uint32_t conditionCount = 0;
    uint64_t conditions = 0; // image offset of the conditions
    uint64_t entry = 0; // entry word; 0: no value for this alternative

    static constexpr uint32_t Fallback = 0x1;
};
static_assert(sizeof(BindingAlternative) == 24);

// The compiled record of one bound property.
struct CompiledBindingRecord {
    uint64_t thisObject = 0; // offset from the instance to the object the code runs as
    uint64_t targetObject = 0; // offset from the instance to the owner of the target property
    MemberReference target;
    uint32_t unused = 0;
    uint32_t alternativeCount = 0; // 1 for an unconditional binding
    // The entry word (unconditional) or the alternatives (conditional) follow.

    static constexpr size_t EntryOffset = 40;
    static size_t bytes(bool conditional, uint32_t alternatives)
    {
        return EntryOffset + (conditional ? size_t(alternatives) * sizeof(BindingAlternative) : 8);
    }
    // Writes at `at` (bytes(false, 1) of them) an unconditional record whose
    // code, at entry, runs as the object `self` bytes from the holder and
    // binds that object's member `target`: a static initialiser's record.
    static void writeUnconditional(char* at, int64_t self, const MemberReference& target, uint64_t entry)
    {
        CompiledBindingRecord record;
        record.thisObject = uint64_t(self);
        record.targetObject = record.thisObject;
        record.target = target;
        record.alternativeCount = 1;
        __builtin_memcpy(at, &record, sizeof record);
        __builtin_memcpy(at + EntryOffset, &entry, 8);
    }
    uint64_t entry() const
    {
        uint64_t word;
        __builtin_memcpy(&word, reinterpret_cast<const char*>(this) + EntryOffset, 8);
        return word;
    }
    const BindingAlternative* alternatives() const
    {
        return reinterpret_cast<const BindingAlternative*>(reinterpret_cast<const char*>(this) + EntryOffset);
    }
};
static_assert(sizeof(CompiledBindingRecord) == 40);
static_assert(offsetof(CompiledBindingRecord, target) == 16);
static_assert(offsetof(CompiledBindingRecord, alternativeCount) == 36);

// Entry words, by their low two bits.
namespace BindingEntry {
constexpr uint64_t KindMask = 3;
constexpr uint64_t Function = 0; // image offset of the binding's function (word >= 4)
constexpr uint64_t Constant = 2; // image offset of a packed snapshot word and its value
constexpr uint64_t Alias = 3; // offset from the instance of another binding instance
} // namespace BindingEntry
