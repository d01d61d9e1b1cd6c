// The job behind Animation.tween: one movement of one property, started by
// the call, registered with the canvas clock, and deleted at its end, when
// another tween displaces it or when the target's context goes; deleting it
// completes the task the call returned.

#include "runtime/animation/tween_animation.h"

#include "core/log/value_type.h"
#include "runtime/animation/animation_meta.h"
#include "vm/handles/easing_curve.h"
#include "vm/handles/native_members.h"
#include "vm/handles/transition_animator.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/task.h"
#include "vm/object/gc.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t IntType = Ruda::idOf(Ruda::ValueType::Int);
constexpr uint32_t DoubleType = Ruda::idOf(Ruda::ValueType::Double);
constexpr uint32_t ColorType = Ruda::idOf(Ruda::ValueType::Color);

// The named options, in the order of their ids.
enum Option : uint32_t {
    // The values are the ids under which tweenOptions publishes the names; both must change
    // together.
    DurationOption = 0,
    DelayOption = 1,
    EasingOption = 2,
};

// Tells a missing option from an explicit 0: only a missing one gives the fallback. The value is
// the low 32 bits of the slot, read as signed.
int32_t intOption(Ruda::VM::JSContext* call, uint32_t id, int32_t fallback)
{
    const uint64_t* slot = call->namedArgument(id);
    return slot ? static_cast<int32_t>(static_cast<uint32_t>(*slot)) : fallback;
}

} // namespace

// Owns itself from creation on: frame deletes it when the movement ends or is displaced. It sets
// no displaced callback, so losing the cell shows only as a null driven at the next tick.
struct TweenAnimation::Tween final : Context::Cleanup, TweenAnimation::Targetable {
    // Keeps the easing curve alive while the target's context is.
    class EasingMark final : public Context::Mark {
    public:
        EasingMark(Context* context, Object* easing) : Context::Mark(context), m_easing(easing) { }
        bool mark(GC::Marker* marker) override { return GC::markObject(marker, m_easing); }

    private:
        Object* m_easing;
    };

    Tween(Context* context, Object* object, const MemberReference& member, uint32_t valueType)
        : Context::Cleanup(context), target(object), property(member), type(valueType)
    {
    }
    ~Tween() override
    {
        // The clock holds a raw pointer to this job, so the callback is withdrawn before anything
        // else is torn down. The pair passed here must match the one given to startAnimation.
        if (registered) {
            if (Ruda::VM::CanvasHooks* canvas = Ruda::VM::CanvasHooks::current())
                canvas->stopAnimation(&frame, this);
        }
        release();
        delete easingMark;
        // Completing comes last, when the claim is already released; it happens on every way out,
        // so a displaced job completes its task too.
        task.complete();
    }

    // Takes the cell and then reads the start value. started is set as well because a null driven
    // alone cannot tell a job still waiting out its delay from a displaced one.
    void begin()
    {
        started = true;
        claim(HandleOps::dispatch(HandleOps::CellAddress, target, &property));
        startValue = readCellValue(target, property, type);
    }

    static Ruda::VM::FrameResult frame(Ruda::VM::FramePhase phase, double elapsedMs, double, bool*, void* data)
    {
        auto* job = static_cast<Tween*>(data);
        if (phase != Ruda::VM::FramePhase::Tick)
            return Ruda::VM::FrameResult::KeepRunning;
        // A job in its delay has no claim yet and must survive this test, hence the check of
        // started. A displaced job goes without writing, leaving the property to its new driver.
        if (!job->driven && job->started) {
            delete job; // displaced by another tween
            return Ruda::VM::FrameResult::KeepRunning;
        }
        const int32_t e = Easing::saturatedMs(elapsedMs);
        // With a delay of 100, a tick at 60 does nothing. A tick at 120 begins the job and
        // evaluates the curve at 20, so the start value is the one the property has after the
        // delay, not at the call.
        if (e < job->delay)
            return Ruda::VM::FrameResult::KeepRunning;
        if (!job->started)
            job->begin();
        const Interpolated v =
            interpolate(job->type == DoubleType ? DoubleType : job->type, job->startValue, job->endValue,
                uint32_t(std::max(job->duration, 0)), job->easing, Easing::leftover(e, job->delay), job->target);
        uint64_t value = v.value;
        // The last write uses the exact end value, so rounding or a curve that does not end at 1
        // cannot leave the property slightly off.
        if (v.status >= 0)
            value = job->endValue;
        writeCellValue(job->target, job->property, job->type, value);
        // The write above needs the job's fields, so deletion comes after it, and nothing may
        // touch job from here on.
        if (v.status >= 0)
            delete job;
        return Ruda::VM::FrameResult::KeepRunning;
    }

    Ruda::TaskVoid task;
    Object* target;
    MemberReference property;
    uint32_t type;
    uint64_t startValue = 0;
    uint64_t endValue = 0;
    bool started = false;
    bool registered = false;
    int32_t delay = 0;
    int32_t duration = 250;
    Object* easing = nullptr;
    EasingMark* easingMark = nullptr;
};

void TweenAnimation::tweenFunction(uint32_t type, Ruda::VM::JSContext* call)
{
    // The result slot may be absent when the caller ignores the task; the movement runs all the
    // same.
    auto answer = [call](const Ruda::TaskVoid& task) {
        if (call->result)
            Ruda::VM::JSContext::newPooledValue(call->result, task, call);
    };
    // The first argument is the address of a property reference, not the reference itself. Fewer
    // than two arguments count as no reference, which also protects the read of arguments[1]
    // further down.
    const auto* reference = call->argumentCount >= 2 && call->arguments
        ? reinterpret_cast<const Ruda::VM::PropertyReferenceValue*>(static_cast<uintptr_t>(call->arguments[0]))
        : nullptr;
    Object* object =
        reference ? reinterpret_cast<Object*>(reinterpret_cast<uintptr_t>(reference->object) & ~uintptr_t(3)) : nullptr;
    Context* context = object && object->contextOffset != 0 ? object->context() : nullptr;
    // Without a live context there is nothing to tie the job's lifetime to, so no job is made and
    // the caller gets a task that is already complete.
    if (!object || !context || context->isDying()) {
        answer(Ruda::TaskVoid::completed());
        return;
    }
    auto* job = new Tween(context, object, MemberReference{reference->offset, reference->dispatcher, 0}, type);
    const uint64_t value = call->arguments[1];
    // Int values are cut to 32 bits to match the boxes readCellValue makes: -1 is kept as
    // 0xFFFFFFFF.
    if (type == IntType)
        job->endValue = value & 0xFFFFFFFFu;
    else
        job->endValue = value;
    job->duration = intOption(call, DurationOption, 250);
    job->delay = std::max(0, intOption(call, DelayOption, 0));
    if (const uint64_t* slot = call->namedArgument(EasingOption))
        job->easing = EasingCurve::of(reinterpret_cast<Object*>(static_cast<uintptr_t>(*slot)));
    // The job itself is not a collected object, so the curve it points to needs a mark of its own
    // in the target's context.
    if (job->easing)
        job->easingMark = new Tween::EasingMark(context, job->easing);
    // Copied out first, so that the answer below does not depend on the job still existing.
    Ruda::TaskVoid task = job->task;
    // Without a delay the cell is claimed during the call itself: an earlier driver is displaced
    // at once, and the start value is the property's value now, not at the first tick.
    if (intOption(call, DelayOption, 0) == 0)
        job->begin();
    if (Ruda::VM::CanvasHooks* canvas = Ruda::VM::CanvasHooks::current()) {
        canvas->startAnimation(&Tween::frame, job);
        // Set only when a canvas took the callback; the destructor relies on it to know whether
        // there is something to stop.
        job->registered = true;
    }
    answer(task);
}

namespace {

// Binds the value type at compile time, giving each overload its own function and thus its own
// dispatcher id.
template <uint32_t Type>
void callTween(Object*, Ruda::VM::JSContext* call)
{
    if (call)
        TweenAnimation::tweenFunction(Type, call);
}

struct TweenOptions {
    uint32_t count = 3;
    uint32_t reserved = 0;
    MetaObject::MethodData::NamedOption options[3];
};
// Pins the record to an 8-byte header followed by three 24-byte options; a changed field or
// padding fails the build.
static_assert(sizeof(TweenOptions) == 8 + 3 * 24);

const TweenOptions* tweenOptions()
{
    // Built on first use and never freed, since the method records of all three overloads point to
    // it.
    static const TweenOptions* record = [] {
        auto* r = new TweenOptions;
        const char* names[3] = {"duration", "delay", "easing"};
        const uint64_t types[3] = {AnimationMeta::typeWordOf(Ruda::ValueType::Int),
            AnimationMeta::typeWordOf(Ruda::ValueType::Int),
            AnimationMeta::objectTypeWordOf(EasingCurve::staticMetaObject())};
        for (uint32_t i = 0; i < 3; ++i) {
            // The id is the array index, so the order of names has to follow the Option enum.
            // Swapping the first two names would deliver a script's delay as its duration.
            r->options[i].id = i;
            r->options[i].name = TypeRegistry::encodeNativeType(names[i]);
            r->options[i].typeWord = types[i];
        }
        return r;
    }();
    return record;
}

} // namespace

namespace TweenFunctions {

void addTo(MetaObject* m)
{
    using namespace AnimationMeta;
    // Task<void>: a task type word names its inner type through a pair.
    const uint64_t task = Ruda::VM::Stdlib::taskVoidType();
    const std::pair<uint64_t, uint32_t> overloads[3] = {
        {typeWordOf(Ruda::ValueType::Int), NativeMethod<&callTween<IntType>>::dispatcherId()},
        {typeWordOf(Ruda::ValueType::Double), NativeMethod<&callTween<DoubleType>>::dispatcherId()},
        {typeWordOf(Ruda::ValueType::Color), NativeMethod<&callTween<ColorType>>::dispatcherId()},
    };
    // The property parameter names its referenced type, so a call picks the
    // overload of the property's type.
    static const uint64_t referencePairs[3][2] = {
        {typeWordOf(Ruda::ValueType::PropertyReference), typeWordOf(Ruda::ValueType::Int)},
        {typeWordOf(Ruda::ValueType::PropertyReference), typeWordOf(Ruda::ValueType::Double)},
        {typeWordOf(Ruda::ValueType::PropertyReference), typeWordOf(Ruda::ValueType::Color)},
    };
    bool first = true;
    int k = 0;
    for (const auto& [valueType, dispatcher] : overloads) {
        // The pair's address becomes the type word, with its two low bits set as a tag; 8-byte
        // alignment leaves those bits free. The pairs are static because the words outlive this
        // call, and k keeps them in step with the overloads.
        const uint64_t reference = reinterpret_cast<uintptr_t>(referencePairs[k++]) | 3;
        // The three share one name and one option record and differ in value type, reference pair
        // and dispatcher; the first is also registered with a different flag word.
        m->addStaticProperty(KString::fromLiteral("tween"),
            methodRecord(dispatcher, task, AllRequired, {{"property", reference}, {"value", valueType}},
                first ? 0x20100 : 0x20300, tweenOptions()));
        first = false;
    }
}

} // namespace TweenFunctions
