#pragma once

// Behaviours: what animates a property instead of letting it jump to a new
// value. A Behavior object carries a duration and an easing curve, and may be
// limited to certain state-machine transitions; compiled behaviour lists
// say which behaviour applies to a bound property on which device, in which
// state and in which transition.

#include "vm/object/object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class Context;
class MetaObject;
struct AnimatorSpec;
struct BindingInstance;

// System.Behavior: the restriction word, then two full cells, "duration"
// (Int, 250 by default) and "easing" (an EasingCurve object or none).
class Behavior : public Object {
public:
    static constexpr int32_t DefaultDuration = 250;

    Behavior();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    // The behaviour an object is, or null.
    static Behavior* of(Object* object);

    int32_t duration();
    Object* easing();
    // Whether the behaviour applies to every transition (its restriction
    // word is below 4), or lists the transition id.
    bool isUnrestricted() const { return restriction < 4; }
    bool allowsTransition(uint32_t transitionId) const;

    // Tagged image offset of {u32 count, u32 transition ids...}; below 4: unrestricted.
    uint64_t restriction = 0;
    alignas(8) unsigned char durationCell[32] = {};
    alignas(8) unsigned char easingCell[32] = {};

protected:
    ~Behavior() = default;
};
static_assert(sizeof(Behavior) == 104);

// One entry of a compiled behaviour list (the binding instance's behaviors
// word points at {u32 count, u32 pad, entries...}).
struct BehaviorListEntry {
    static constexpr uint32_t InTransition = 0x1;

    uint32_t flags = 0;
    uint32_t deviceMask = 0; // 0: any device
    uint32_t stateTest = 0; // 0: always; else the state-machine range test of binding conditions
    uint32_t unused = 0;
    uint64_t machinePath = 0; // reference pointer to the state machine of the test
    uint64_t behaviorPath = 0; // reference pointer to the Behavior
};
static_assert(sizeof(BehaviorListEntry) == 32);

// The state-machine transition a change follows, as the state-machine engine
// hands it to the bindings it drives (the collecting instance's extra data).
struct BehaviorTransition {
    uint64_t key = 0;
    uint32_t id = 0;
    std::shared_ptr<void> progress; // the running transition; null when time drives it
};

namespace Behaviors {

// The behaviour that applies to a write of the owner's target: the first
// applicable entry whose behaviour suits the change (without a transition
// id: an entry not in a transition with an unrestricted behaviour; with one:
// an entry in a transition, an unrestricted behaviour, or one listing the
// id). Entries whose paths lead nowhere do not apply. Null when none.
Behavior* findBehavior(
    const BindingInstance* owner, Context* context, Object* object, std::optional<uint32_t> transitionId);

// Fills an animator from the behaviour (duration, easing) and, when given,
// the state-machine transition (key, id, progress source).
void makeAnimatorSpec(AnimatorSpec* out, Behavior* behavior, const BehaviorTransition* transition);

// Installs the lookup the binding engine calls for animated writes.
void installBehaviorLookup();

} // namespace Behaviors
