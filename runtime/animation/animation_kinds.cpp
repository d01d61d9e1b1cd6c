/*
 * Defines what one iteration of each animation kind does and builds the property records through
 * which script sees them. Animation::advance calls step with the time since the iteration began;
 * step answers Running or the milliseconds it did not use. Sequential and parallel kinds call
 * advance on their children in turn, so leftover time flows from a finished child to the next one
 * or up to the parent. Progress between frames sits in each kind's Private, and a step that ends
 * must put it back to its start values, because the next iteration begins without a reset.
 */
#include "runtime/animation/animation_kinds.h"

#include "core/motion/easing_functions.h"
#include "core/string/kstring.h"
#include "runtime/animation/animation_meta.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/register_types.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"
#include "vm/object/native_meta_object.h"

#include <algorithm>
#include <cstdlib>

// A word below FirstTarget, once HolderBit is masked off, has nothing to notify, so no call is set
// up. Handlers get the animation as self and no arguments.
void AnimationEvents::emit(Animation* animation, uint64_t* event)
{
    if ((*event & ~HandleBits::HolderBit) < HandleBits::FirstTarget)
        return;
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    call.context = animation->context();
    call.self = animation;
    call.arguments = nullptr;
    call.argumentCount = 0;
    HandleState::notify(*event, animation->context(), animation, &call, nullptr, false);
}

// The meta-object builder of the kinds (friend, for the cells' offsets).
struct AnimationKindMembers {
    static uint32_t listOps()
    {
        // A list of objects reads as an array.
        static const uint32_t ops = HandleOps::registerDispatcher(
            &declaredMemberDispatch<&Ruda::VM::listDispatch<Object*, 0>>, Ruda::idOf(Ruda::ValueType::Array));
        return ops;
    }
    template <class P, class C>
    static void addAnimations(MetaObject* m, Ruda::VM::List<Object*, 0> C::*member)
    {
        using namespace AnimationMeta;
        m->addProperty(KString::fromLiteral("animations"),
            cell(offsetIn<P>(member), listOps(), objectTypeWordOf(Animation::staticMetaObject()),
                MemberFlag::List | MemberFlag::ObjectValue));
        // Must follow addProperty, since the result of the lookup is dereferenced unchecked.
        m->setDefaultPropertyIndex(m->findProperty(KString::fromLiteral("animations"))->index);
    }
    template <class P, class C>
    static void addEvent(MetaObject* m, uint64_t C::*member)
    {
        using namespace AnimationMeta;
        // methodRecord takes no cell offset, so the event word's place in the object is filled in
        // before the record is added.
        PropertyData data = methodRecord(
            NativeMembers::eventDispatcherId(), 0, AllRequired, {}, MemberFlag::Method | MemberFlag::Event);
        data.offset = offsetIn<P>(member);
        m->addProperty(KString::fromLiteral("animate"), data);
    }
    static void sequential(MetaObject* m) { addAnimations<SequentialAnimation>(m, &SequentialAnimation::m_animations); }
    static void condition(MetaObject* m)
    {
        using namespace AnimationMeta;
        m->addProperty(KString::fromLiteral("when"),
            cell(offsetIn<ConditionAnimation>(&ConditionAnimation::m_when),
                decltype(ConditionAnimation::m_when)::dispatcherId(), typeWordOf(Ruda::ValueType::Bool),
                MemberFlag::ValueProperty));
    }
    static void parallel(MetaObject* m) { addAnimations<ParallelAnimation>(m, &ParallelAnimation::m_animations); }
    static void pause(MetaObject* m)
    {
        using namespace AnimationMeta;
        m->addProperty(KString::fromLiteral("duration"),
            cell(offsetIn<PauseAnimation>(&PauseAnimation::m_duration),
                decltype(PauseAnimation::m_duration)::dispatcherId(), typeWordOf(Ruda::ValueType::Int),
                MemberFlag::ValueProperty));
        m->addProperty(KString::fromLiteral("durationVariance"),
            cell(offsetIn<PauseAnimation>(&PauseAnimation::m_durationVariance),
                decltype(PauseAnimation::m_durationVariance)::dispatcherId(), typeWordOf(Ruda::ValueType::Int),
                MemberFlag::ValueProperty));
    }
    static void action(MetaObject* m) { addEvent<ActionAnimation>(m, &ActionAnimation::m_animate); }
    static void contextWait(MetaObject* m)
    {
        using namespace AnimationMeta;
        m->addProperty(KString::fromLiteral("object"),
            cell(offsetIn<ContextWaitAnimation>(&ContextWaitAnimation::m_object),
                decltype(ContextWaitAnimation::m_object)::dispatcherId(), objectTypeWordOf(Object::staticMetaObject()),
                0x41));
    }
    static void custom(MetaObject* m)
    {
        using namespace AnimationMeta;
        // time and delta are ReadOnly in the record; reset and step write them from C++.
        m->addProperty(KString::fromLiteral("time"),
            cell(offsetIn<CustomAnimation>(&CustomAnimation::m_time), decltype(CustomAnimation::m_time)::dispatcherId(),
                typeWordOf(Ruda::ValueType::Int), MemberFlag::ValueProperty | MemberFlag::ReadOnly));
        m->addProperty(KString::fromLiteral("delta"),
            cell(offsetIn<CustomAnimation>(&CustomAnimation::m_delta),
                decltype(CustomAnimation::m_delta)::dispatcherId(), typeWordOf(Ruda::ValueType::Int),
                MemberFlag::ValueProperty | MemberFlag::ReadOnly));
        addEvent<CustomAnimation>(m, &CustomAnimation::m_animate);
    }
};

// Each kind's record is made once under its slot, its base first: a kind asked
// for before Animation makes Animation, whose nested names ask for every kind
// again while the first request is still on the stack; the slot answers those
// (a function-local static entered again would abort instead).
#define KIVO_ANIMATION_META(Class, Base, name, builder)                                                                \
    MetaObject* Class::classMetaObject() const                                                                         \
    {                                                                                                                  \
        return staticMetaObject();                                                                                     \
    }                                                                                                                  \
    MetaObject* Class::staticMetaObject()                                                                              \
    {                                                                                                                  \
        static constinit NativeMetaObjectSlot slot;                                                                    \
        return slot.get(&Base::staticMetaObject, name, &AnimationKindMembers::builder);                                \
    }
// The base named here must match the C++ base: ConditionAnimation gets its animations list from
// the SequentialAnimation record and adds only when. ContextWaitAnimation is not among the nested
// names that Animation registers.
KIVO_ANIMATION_META(SequentialAnimation, Animation, "Animation.Sequential", sequential)
KIVO_ANIMATION_META(ConditionAnimation, SequentialAnimation, "Animation.Condition", condition)
KIVO_ANIMATION_META(ParallelAnimation, Animation, "Animation.Parallel", parallel)
KIVO_ANIMATION_META(PauseAnimation, Animation, "Animation.Delay", pause)
KIVO_ANIMATION_META(ActionAnimation, Animation, "Animation.Action", action)
KIVO_ANIMATION_META(ContextWaitAnimation, Animation, "$ContextWaitAnimation", contextWait)
KIVO_ANIMATION_META(CustomAnimation, Animation, "Animation.Custom", custom)
#undef KIVO_ANIMATION_META

// --- sequential and condition ---

void SequentialAnimation::reset(int mode)
{
    Animation::reset(mode);
    // Relies on index still naming the child in progress, so it is cleared last. The range test
    // covers a list that shrank since the last step.
    auto* p = static_cast<Private*>(d());
    // Only the child in progress holds run state of this iteration.
    if (p->index >= 0 && p->index < childCount()) {
        if (Animation* child = childAt(p->index))
            child->reset(mode);
    }
    p->childStart = 0;
    p->index = 0;
}

Animation::Private* SequentialAnimation::createPrivate()
{
    return new Private;
}

// childStart is the time at which child index began. With children of 100 and 200 ms, e = 150
// leaves 50 after the first; the second gets 50, keeps running, and index 1 with childStart 100 is
// stored. At e = 350 it gets 250, leaves 50, c becomes 300, and 50 is returned.
int32_t SequentialAnimation::step(int32_t e, int32_t s, bool* cancelled)
{
    auto* p = static_cast<Private*>(d());
    int32_t c = p->childStart;
    int32_t i = p->index;
    while (i < childCount()) {
        // A child that would begin exactly at e waits for the next frame. At e = 0 this is
        // skipped, so leading children that take no time all run in the first frame.
        if (e != 0 && c == e) {
            p->index = i;
            p->childStart = c;
            return Running;
        }
        // A null entry counts as a child that takes no time.
        Animation* child = childAt(i);
        const int32_t r =
            child ? child->advance(Easing::leftover(e, c), Easing::leftover(s, -c), cancelled) : Easing::leftover(e, c);
        if (cancelled && *cancelled)
            return 0;
        if (r == Running) {
            p->index = i;
            p->childStart = c;
            return Running;
        }
        c = Easing::leftover(e, std::max(r, 0));
        ++i;
    }
    p->childStart = 0;
    p->index = 0;
    return Easing::leftover(e, c);
}

ConditionAnimation::ConditionAnimation()
{
    // Makes when start out true, so a condition that is never set does not block its children.
    m_when.state |= HandleState::BoolValue;
}

// advance asks before the first iteration and after each one, so when turning false lets the
// current iteration finish.
bool ConditionAnimation::ready()
{
    return when();
}

// --- parallel ---

void ParallelAnimation::reset(int mode)
{
    Animation::reset(mode);
    auto* p = static_cast<Private*>(d());
    const int32_t n = childCount();
    for (int32_t i = 0; i < n; ++i) {
        // A child marked done has already put its own counters back when its advance ended. done
        // may be shorter than the list if no step has run since children were added.
        if (size_t(i) < p->done.size() && p->done[size_t(i)])
            continue;
        if (Animation* child = childAt(i))
            child->reset(mode);
    }
    std::fill(p->done.begin(), p->done.end(), false);
}

Animation::Private* ParallelAnimation::createPrivate()
{
    return new Private;
}

// The smallest result wins: Running (-1) while a child still runs, else the leftover of the one
// that ended last. With children of 100 and 300 ms, e = 150 gives 50 and -1, so -1; at e = 320 the
// first is skipped and the second gives 20. An empty list returns e, taking no time.
int32_t ParallelAnimation::step(int32_t e, int32_t s, bool* cancelled)
{
    auto* p = static_cast<Private*>(d());
    const int32_t n = childCount();
    if (p->done.size() < size_t(n))
        p->done.resize(size_t(n), false);
    int32_t result = e;
    // done was sized for n, while childCount is read again because a child's handlers may change
    // the list during the loop. Children added meanwhile wait for the next step.
    for (int32_t i = 0; i < n && i < childCount(); ++i) {
        if (p->done[size_t(i)])
            continue;
        Animation* child = childAt(i);
        const int32_t r = child ? child->advance(e, s, cancelled) : e;
        if (cancelled && *cancelled)
            return 0;
        if (r >= 0)
            p->done[size_t(i)] = true;
        result = std::min(result, r);
    }
    if (result >= 0)
        std::fill(p->done.begin(), p->done.end(), false);
    return result;
}

// --- pause ---

PauseAnimation::PauseAnimation()
{
    // A pause lasts 250 ms unless duration is set.
    const int32_t duration = 250;
    __builtin_memcpy(m_duration.slot, &duration, sizeof duration);
}

// Picks a length from duration - variance, but not below 0, up to and excluding duration +
// variance. For 250 and 100 the range is 150 to 349, and r = 450 gives 150 + 450 % 200 = 200. A
// negative variance makes the range negative and yields lo. r must not be negative; the sums are
// 64-bit so that they cannot overflow.
int32_t PauseAnimation::chooseLength(int32_t duration, int32_t variance, int r)
{
    if (variance == 0)
        return duration;
    const int64_t lo = std::max<int64_t>(int64_t(duration) - variance, 0);
    const int64_t hi = int64_t(duration) + variance;
    const int64_t range = hi - lo;
    const int64_t length = range > 0 ? lo + int64_t(r) % range : lo;
    return static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
}

void PauseAnimation::reset(int mode)
{
    Animation::reset(mode);
    // -1 means no length chosen yet.
    static_cast<Private*>(d())->length = -1;
}

Animation::Private* PauseAnimation::createPrivate()
{
    return new Private;
}

int32_t PauseAnimation::step(int32_t e, int32_t, bool*)
{
    auto* p = static_cast<Private*>(d());
    // The length is drawn once per iteration and kept across frames; drawing it every frame would
    // make the end jump about. Changes to duration therefore count from the next iteration. The
    // lower bound of 0 also keeps a chosen length from equalling -1.
    if (p->length == -1) {
        const int32_t variance = m_durationVariance.read(this);
        p->length = std::max(0, chooseLength(m_duration.read(this), variance, variance != 0 ? std::rand() : 0));
    }
    if (p->length > e)
        return Running;
    const int32_t leftover = Easing::leftover(e, p->length);
    p->length = -1;
    return leftover;
}

// --- context wait ---

void ContextWaitAnimation::reset(int mode)
{
    Animation::reset(mode);
    static_cast<Private*>(d())->waited = 0;
}

Animation::Private* ContextWaitAnimation::createPrivate()
{
    return new Private;
}

// Waits while the context of object, or of the animation itself if object is null, has pending
// work. If it is busy at 16 and 32 ms and idle at 48, waited is 32 and 16 is returned. Without a
// context, or if never busy, the whole of e is returned.
int32_t ContextWaitAnimation::step(int32_t e, int32_t, bool*)
{
    auto* p = static_cast<Private*>(d());
    Object* object = m_object.read(this);
    if (!object)
        object = this;
    const Context* owner = object->contextOffset != 0 ? object->context() : nullptr;
    if (owner && owner->pendingCount() > 0) {
        p->waited = e;
        return Running;
    }
    // The wait ended at the last busy frame; the time since then goes on.
    const int32_t leftover = Easing::leftover(e, p->waited);
    p->waited = 0;
    return leftover;
}

// --- action and custom ---

int32_t ActionAnimation::step(int32_t e, int32_t, bool*)
{
    // Returning e means no time was used, so advance ends after a single iteration: with loops 3
    // the event still fires once, and the not-looping message is logged.
    AnimationEvents::emit(this, &m_animate);
    return e;
}

void CustomAnimation::reset(int mode)
{
    Animation::reset(mode);
    // The next run measures its first delta from 0.
    m_time.write(this, 0);
    m_delta.write(this, 0);
}

int32_t CustomAnimation::step(int32_t e, int32_t, bool* cancelled)
{
    // delta must be taken before time is overwritten: frames at 16 and 33 ms give deltas of 16 and
    // 17.
    const int32_t delta = Easing::leftover(e, m_time.read(this));
    m_time.write(this, e);
    m_delta.write(this, delta);
    // The writes above may already have set the flag, and then the event word is not touched.
    if (!(cancelled && *cancelled))
        AnimationEvents::emit(this, &m_animate);
    // An iteration never ends by itself, so a sequential parent does not get past this child and a
    // parallel one keeps running with it.
    return Running;
}
