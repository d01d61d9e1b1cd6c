/*
 * Ties an animation's running property to the canvas clock and counts its loops. A change of
 * running reaches animationRunningChanged, which registers or unregisters the frame callback; a
 * Tick then goes through clockCallback to advance, which calls the kind's step for the iterations
 * that fit. When the clock reports Removed, running is written back to false. Progress lives in
 * the Private part, whose counters go back to their start values in reset and at the end of
 * advance, so one object can run again.
 */
#include "runtime/animation/animation.h"

#include "core/log/klog.h"
#include "core/motion/easing_functions.h"
#include "core/string/kstring.h"
#include "runtime/animation/animation_kinds.h"
#include "runtime/animation/animation_meta.h"
#include "runtime/animation/tween_animation.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/object/context.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

namespace {

template <void (Animation::*F)()>
void callMethod(Object* self, Ruda::VM::JSContext*)
{
    if (Animation* animation = Animation::of(self))
        (animation->*F)();
}

} // namespace

void animationRunningChanged(Animation* animation, void*, uint32_t)
{
    // Called after the stored value changed and before its dependents hear of it.
    if (animation->m_running.read(animation, 0))
        animation->startRunning();
    else
        animation->stopRunning();
}

void animationLoopsChanged(Animation* animation, void*, uint32_t)
{
    animation->loopsChanged();
}

// The meta-object builder (friend, for the cells' offsets).
struct AnimationMembers {
    static MetaObject* build()
    {
        using namespace AnimationMeta;
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Animation"));
        m->addProperty(KString::fromLiteral("running"),
            cell(offsetIn<ActionAnimation>(&Animation::m_running), decltype(Animation::m_running)::dispatcherId(),
                typeWordOf(Ruda::ValueType::Bool), MemberFlag::ValueProperty | MemberFlag::RegistersObject));
        m->addProperty(KString::fromLiteral("loops"),
            cell(offsetIn<ActionAnimation>(&Animation::m_loops), decltype(Animation::m_loops)::dispatcherId(),
                typeWordOf(Ruda::ValueType::Int), MemberFlag::ValueProperty));
        m->addProperty(KString::fromLiteral("start"),
            methodRecord(
                NativeMethod<&callMethod<&Animation::start>>::dispatcherId(), 0, AllRequired, {}, MemberFlag::Method));
        m->addProperty(KString::fromLiteral("stop"),
            methodRecord(
                NativeMethod<&callMethod<&Animation::stop>>::dispatcherId(), 0, AllRequired, {}, MemberFlag::Method));
        m->addProperty(KString::fromLiteral("restart"),
            methodRecord(NativeMethod<&callMethod<&Animation::restart>>::dispatcherId(), 0, AllRequired, {},
                MemberFlag::Method));
        TweenFunctions::addTo(m);
        return m;
    }
};

Animation::Animation()
{
    // loops starts at 1. The bytes go straight into the cell's slot rather than through write, so
    // no change hook is involved during construction.
    const int32_t one = 1;
    __builtin_memcpy(m_loops.slot, &one, sizeof one);
}

MetaObject* Animation::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Animation::staticMetaObject()
{
    static MetaObject* meta = nullptr;
    if (!meta) {
        // meta is set before the kinds are gathered: a kind asks for its base, which leads back
        // here, and must find this record instead of building another.
        meta = AnimationMembers::build();
        // The kinds, reached from script as "Animation.Tween" and so on.
        const std::pair<const char*, MetaObject*> kinds[] = {
            {"Tween", TweenAnimation::staticMetaObject()},
            {"Action", ActionAnimation::staticMetaObject()},
            {"Sequential", SequentialAnimation::staticMetaObject()},
            {"Parallel", ParallelAnimation::staticMetaObject()},
            {"Delay", PauseAnimation::staticMetaObject()},
            {"Custom", CustomAnimation::staticMetaObject()},
            {"Condition", ConditionAnimation::staticMetaObject()},
        };
        for (const auto& [name, kind] : kinds)
            meta->addNestedName({KString(name), 8, kind});
    }
    return meta;
}

Animation* Animation::of(Object* object)
{
    return static_cast<Animation*>(Object::castTo(object, staticMetaObject()));
}

// An object outside a context is not a puppet. A puppet keeps its running value, mark and
// counters, but is neither handed to the clock nor rooted.
bool Animation::isPuppet() const
{
    const Context* owner = context();
    return contextOffset != 0 && owner && (owner->flags & Context::SafeMode);
}

void Animation::start()
{
    if (!running())
        setRunning(true);
}

void Animation::stop()
{
    setRunning(false);
}

void Animation::restart()
{
    if (!running()) {
        start();
        return;
    }
    // running is already true and stays the wanted value, so the two halves are called directly to
    // register afresh and zero the counters.
    stopRunning();
    startRunning();
}

// createPrivate is virtual, so the part has the kind's own type, and the static_casts on d() in
// the kinds depend on that. A call from Animation's constructor would create the base type
// instead.
Animation::Private* Animation::d()
{
    if (!m_private) {
        m_private = createPrivate();
        m_private->animation = this;
        if (contextOffset != 0)
            registerDestroyCallback(); // deletes the private part with the context
    }
    return m_private;
}

void Animation::startRunning()
{
    Private* p = d();
    if (!isPuppet()) {
        if (Ruda::VM::CanvasHooks* canvas = Ruda::VM::CanvasHooks::current())
            canvas->startAnimation(frameCallback(), frameData());
        // owner plus rootOffset is the address of the context's root object; the root is taken
        // only when that object is this animation.
        const Context* owner = context();
        if (contextOffset != 0 && owner &&
            reinterpret_cast<const char*>(owner) + owner->rootOffset == reinterpret_cast<const char*>(this))
            p->root = this;
    }
    flags |= RunningMark;
    reset(AboutToStart);
}

void Animation::stopRunning()
{
    if (!isPuppet()) {
        if (Ruda::VM::CanvasHooks* canvas = Ruda::VM::CanvasHooks::current())
            canvas->stopAnimation(frameCallback(), frameData());
    }
    flags &= ~RunningMark;
    if (m_private)
        m_private->root = nullptr;
    reset(Stopped);
}

// For an animation run by the clock itself the leftover from advance is dropped; it only means
// Finished. data must be a void* made from an Animation*, as frameData returns, or the cast below
// is wrong.
Ruda::VM::FrameResult Animation::clockCallback(
    Ruda::VM::FramePhase phase, double elapsed, double start, bool* cancelled, void* data)
{
    auto* animation = static_cast<Animation*>(data);
    if (phase == Ruda::VM::FramePhase::Tick)
        return animation->advance(Easing::saturatedMs(elapsed), Easing::saturatedMs(start), cancelled) == -1
            ? Ruda::VM::FrameResult::KeepRunning
            : Ruda::VM::FrameResult::Finished;
    if (phase == Ruda::VM::FramePhase::Removed)
        animation->setRunning(false);
    return Ruda::VM::FrameResult::Finished;
}

void Animation::reset(int)
{
    Private* p = d();
    p->consumed = 0;
    p->loop = 0;
    p->checkReady = true;
}

Animation::Private* Animation::createPrivate()
{
    return new Private;
}

bool Animation::ready()
{
    return true;
}

Ruda::VM::CanvasHooks::FrameCallback Animation::frameCallback()
{
    return &clockCallback;
}

void* Animation::frameData()
{
    return this;
}

// Each turn hands step the part of e after c; r is the time step left unused, so e minus r is
// where the iteration ended. With loops 2, a step 100 ms long and e = 250, the first turn leaves
// 150 and c becomes 100; the second leaves 50 and c becomes 200; no iteration remains and 50 is
// returned.
int32_t Animation::advance(int32_t e, int32_t s, bool* cancelled)
{
    Private* p = d();
    int32_t c = p->consumed;
    auto finish = [p] {
        p->consumed = 0;
        p->loop = 0;
        p->checkReady = true;
    };
    // Asked before the first iteration, not again on later frames of it. When not ready, the
    // animation ends at once and passes its time on.
    if (p->checkReady && !ready())
        return Easing::leftover(e, c);
    p->checkReady = false;
    int32_t i = p->loop;
    for (;;) {
        if (!iterationRemains(i)) {
            finish();
            return Easing::leftover(e, c);
        }
        // At e = 0 the first iteration is still stepped, so a kind that takes no time can act in
        // the starting frame.
        if (c == e && (e != 0 || i != 0)) {
            // No time is left for iteration i in this frame.
            p->loop = i;
            p->consumed = e;
            return Running;
        }
        // s grows by c as the elapsed time shrinks by it: e = 250, s = 1000 and c = 100 give 150
        // and 1100, the same moment.
        const int32_t r = step(Easing::leftover(e, c), Easing::leftover(s, -c), cancelled);
        if (cancelled && *cancelled)
            return 0;
        if (r == Running) {
            p->loop = i;
            p->consumed = c;
            return Running;
        }
        const int32_t ended = Easing::leftover(e, r < 0 ? 0 : r);
        if (ended == 0) {
            // Every iteration so far took no time: one iteration only.
            ++i;
            if (iterationRemains(i) && ready())
                KLog(static_cast<const Object*>(this)).appendObject(this)
                    << "Not looping: children took 0ms to animate";
            finish();
            return e;
        }
        if (!ready()) {
            finish();
            return r;
        }
        ++i;
        c = ended;
    }
}

void Animation::completeInitialize()
{
    // True without the mark means startRunning has not taken effect yet; testing the mark avoids a
    // second registration.
    if (running() && !isRunningMarked())
        startRunning();
}

// Unregisters before the private part goes, so the clock is not left with a pointer to a destroyed
// object. stopRunning would not do here: its reset calls d(), which would create a new private
// part.
void Animation::destroyCallback()
{
    if (running() && isRunningMarked() && !isPuppet()) {
        if (Ruda::VM::CanvasHooks* canvas = Ruda::VM::CanvasHooks::current())
            canvas->stopAnimation(frameCallback(), frameData());
    }
    flags &= ~RunningMark;
    delete m_private;
    m_private = nullptr;
}
