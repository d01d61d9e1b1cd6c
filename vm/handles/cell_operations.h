#pragma once

#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/object/object.h"

#include <cstdint>
#include <cstring>

// The operations every member dispatcher answers alike once it knows where
// the member's storage lies and where its dependents word is (null when it
// has none): the storage's address, the owner, a copy of the reference, a new
// dependent and the same-member test. True with answer set for those ops;
// false for any other, which the dispatcher answers itself.
inline bool answerCommonOp(uint32_t op, Object* object, const MemberReference* reference, void* argument, void* storage,
    uint64_t* dependents, void*& answer)
{
    answer = nullptr;
    switch (op) {
    case HandleOps::CellAddress:
        answer = storage;
        return true;
    case HandleOps::Owner:
        answer = object;
        return true;
    case HandleOps::CopyReference:
        if (argument)
            std::memcpy(argument, reference, sizeof *reference);
        return true;
    case HandleOps::AddDependent:
        if (dependents && argument)
            HandleState::addDependent(dependents, *static_cast<uint64_t*>(argument), object->context());
        return true;
    case HandleOps::SameMember: {
        auto* args = static_cast<HandleOps::MemberArgs*>(argument);
        if (args && args->object == object && args->reference->offset == reference->offset &&
            args->reference->dispatcher == reference->dispatcher)
            answer = object;
        return true;
    }
    default:
        return false;
    }
}
