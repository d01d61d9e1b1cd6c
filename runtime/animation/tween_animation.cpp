/*
 * Drives one property over time: each frame's step turns elapsed milliseconds into a curve value
 * and writes it to the target's cell. The first step of an iteration claims the cell in a shared
 * table and fixes the start and end values; later steps only interpolate between them, and the
 * last one gives the claim back. A displaced tween keeps its timing but stops writing, because
 * step writes only while the claim is held. The private state also follows the target's context,
 * so a target that goes away ends the movement at the next step. Changes to target, duration,
 * delay, easing or loops reload the slot that the frame callback reads.
 */
#include "runtime/animation/tween_animation.h"

#include "core/color/color.h"
#include "core/log/klog.h"
#include "core/motion/easing_functions.h"
#include "core/string/kstring.h"
#include "runtime/animation/animation_meta.h"
#include "vm/handles/easing_curve.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/handles/transition_animator.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"
#include "vm/object/vm_log.h"
#include "vm/types/type_descriptor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace {

constexpr uint32_t IntType = Ruda::idOf(Ruda::ValueType::Int);
constexpr uint32_t SingleType = Ruda::idOf(Ruda::ValueType::Float);
constexpr uint32_t DoubleType = Ruda::idOf(Ruda::ValueType::Double);
constexpr uint32_t ColorType = Ruda::idOf(Ruda::ValueType::Color);

// The cell a tween drives, mapped to its driver. Made on first use and
// never destroyed: tweens may end during exit.
std::unordered_map<void*, TweenAnimation::Targetable*>& drivers()
{
    static auto* table = new std::unordered_map<void*, TweenAnimation::Targetable*>;
    return *table;
}

// A type can be served by any of three dispatchers, one for each cell form, so all three are
// compared.
bool servesType(uint32_t dispatcher, Ruda::ValueType type)
{
    const Ruda::VM::TypeDescriptor& t = Ruda::VM::TypeDescriptor::at(type);
    return dispatcher == t.fullCellOps || dispatcher == t.itemCellOps || dispatcher == t.compactCellOps;
}

} // namespace

// --- the driver table ---

void TweenAnimation::Targetable::claim(void* cell)
{
    // A null cell leaves an existing claim untouched, since the check comes before release.
    if (!cell)
        return;
    // Giving up the old cell first means a driver holds at most one table entry, even when it
    // claims the same cell again.
    release();
    auto& table = drivers();
    auto [it, added] = table.emplace(cell, this);
    // emplace keeps an existing entry, so a second driver arrives here with added false and takes
    // the entry over by hand. If A drives the cell and B claims it, A's driven becomes null, the
    // entry points to B, and only then is A told, so A's callback already sees itself as
    // displaced.
    if (!added && it->second != this) {
        Targetable* previous = it->second;
        previous->driven = nullptr; // displaced
        it->second = this;
        if (previous->displaced)
            previous->displaced(previous);
    }
    driven = cell;
}

void TweenAnimation::Targetable::release()
{
    if (!driven)
        return;
    auto& table = drivers();
    auto it = table.find(driven);
    // Erases the entry only if it still names this driver; otherwise the claim of a driver that
    // took the cell over would be lost.
    if (it != table.end() && it->second == this)
        table.erase(it);
    driven = nullptr;
}

size_t TweenAnimation::Targetable::driverCount()
{
    return drivers().size();
}

bool TweenAnimation::Private::Mark::mark(GC::Marker* marker)
{
    // Reports the tween as reachable whenever the context this mark is attached to is marked, so a
    // running tween needs no other reference.
    return GC::markObject(marker, m_tween);
}

void TweenAnimation::Private::Cleanup::run()
{
    // The target's context is going: its cells must not be written again.
    m_owner->release();
    m_owner->targetGone = true; // targetObject stays, to recognise the dead target
    m_owner->mark.setContext(nullptr);
    m_owner->mark.tween()->reloadSlot(); // its frames go through the tween's own advance
}

TweenAnimation::Private::Private(TweenAnimation* tween) : mark(tween), cleanup(this)
{
    // Runs inside the new driver's claim. It only reloads the slot; the displaced tween's started
    // flag and values stay, and its step goes on without writing.
    displaced = [](Targetable* self) { static_cast<Private*>(self)->mark.tween()->reloadSlot(); };
}

TweenAnimation::Private::~Private()
{
    // The table stores raw pointers, so the entry has to go before this object's memory does.
    release();
    TweenSlots::release(slot);
}

// --- the meta-object ---

struct TweenMembers {
    static MetaObject* build()
    {
        using namespace AnimationMeta;
        // Each property pairs a byte offset in TweenAnimation with the dispatcher that reads and
        // writes the cell there. The offset given for "target" must stay the one targetDispatch
        // compares against, or accesses to it are refused.
        MetaObject* m =
            MetaObject::createNative(Animation::staticMetaObject(), KString::fromLiteral("Animation.Tween"));
        const uint64_t intType = typeWordOf(Ruda::ValueType::Int);
        m->addProperty(KString::fromLiteral("target"),
            cell(offsetIn<TweenAnimation>(&TweenAnimation::m_target), TweenAnimation::targetDispatcher(),
                typeWordOf(Ruda::ValueType::PropertyReference), MemberFlag::ValueProperty));
        // Expression members: given in source, never read back by scripts.
        m->addProperty(KString::fromLiteral("from"),
            cell(offsetIn<TweenAnimation>(&TweenAnimation::m_from), TweenAnimation::expressionDispatcher(), 0,
                MemberFlag::Expression));
        m->addProperty(KString::fromLiteral("to"),
            cell(offsetIn<TweenAnimation>(&TweenAnimation::m_to), TweenAnimation::expressionDispatcher(), 0,
                MemberFlag::Expression));
        m->addProperty(KString::fromLiteral("duration"),
            cell(offsetIn<TweenAnimation>(&TweenAnimation::m_duration),
                decltype(TweenAnimation::m_duration)::dispatcherId(), intType, MemberFlag::ValueProperty));
        m->addProperty(KString::fromLiteral("delay"),
            cell(offsetIn<TweenAnimation>(&TweenAnimation::m_delay), decltype(TweenAnimation::m_delay)::dispatcherId(),
                intType, MemberFlag::ValueProperty));
        m->addProperty(KString::fromLiteral("easing"),
            cell(offsetIn<TweenAnimation>(&TweenAnimation::m_easing),
                decltype(TweenAnimation::m_easing)::dispatcherId(), objectTypeWordOf(EasingCurve::staticMetaObject()),
                0x41));
        return m;
    }
};

TweenAnimation::TweenAnimation()
{
    const int32_t duration = 250;
    // The default goes straight into the handle's storage, not through its write function.
    __builtin_memcpy(m_duration.slot, &duration, sizeof duration);
}

MetaObject* TweenAnimation::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* TweenAnimation::staticMetaObject()
{
    static MetaObject* meta = TweenMembers::build();
    return meta;
}

// Fixes the value type once: any later call is refused, even with the same type. Float and Double
// both become Double, so the start and end boxes hold doubles whichever of the two the property
// stores. An unknown type leaves the field at 0, and typeOf then works from the target's cell.
bool TweenAnimation::acceptValueType(uint32_t typeId)
{
    if (m_valueType != 0)
        return false;
    if (typeId == IntType)
        m_valueType = IntType;
    else if (typeId == SingleType || typeId == DoubleType)
        m_valueType = DoubleType;
    else if (typeId == ColorType)
        m_valueType = ColorType;
    else
        return false;
    return true;
}

void* TweenAnimation::expressionDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    // Only a tween's own start and end expressions are served.
    if (!declaresMember(object, reference))
        return nullptr;
    if (op == HandleOps::ExpressionValueType) {
        const auto* tween = static_cast<const TweenAnimation*>(object);
        // The type id itself travels in the pointer result; it is not an address. It is 0 while no
        // type has been fixed.
        return reinterpret_cast<void*>(uintptr_t(tween->m_valueType));
    }
    // Storage, connection and release are those of an event cell.
    static const HandleOps::Dispatcher events = HandleOps::dispatcher(NativeMembers::eventDispatcherId());
    return events(op, object, reference, argument);
}

uint32_t TweenAnimation::expressionDispatcher()
{
    static const uint32_t id = HandleOps::registerDispatcher(&expressionDispatch);
    return id;
}

// Fills box from the connected expression if there is one, else from the native value. On false,
// box is untouched and step picks the fallback.
bool TweenAnimation::evaluate(uint64_t* cell, const std::pair<bool, double>& native, uint32_t type, uint64_t* box)
{
    // The holder bit is masked off first because it says nothing about whether an expression is
    // connected; what remains must reach FirstTarget to count as one.
    if ((*cell & ~HandleBits::HolderBit) >= HandleBits::FirstTarget) {
        // The expression runs with the tween as its scope; its result is a
        // register of the tween's type.
        Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
        // Starts at zero so that an expression which stores nothing yields zero. For Int only the
        // low 32 bits are kept, whatever the upper half holds.
        uint64_t result = 0;
        call.context = context();
        call.self = this;
        call.arguments = nullptr;
        call.argumentCount = 0;
        call.result = &result;
        HandleState::notify(*cell, context(), this, &call, nullptr, false);
        *box = type == IntType ? (result & 0xFFFFFFFFu) : result;
        return true;
    }
    if (!native.first)
        return false;
    // The Int box is the 32-bit pattern zero-extended: a native value of -3.7 truncates to -3 and
    // is stored as 0xFFFFFFFD.
    if (type == IntType) {
        *box = uint32_t(intValue(native.second, 0));
    } else if (type == DoubleType) {
        std::memcpy(box, &native.second, 8);
    } else {
        // A native double cannot express a color, so a Color tween falls back as if no value had
        // been given.
        return false;
    }
    return true;
}

// The "target" cell: written by its binding or by scripts with a property
// reference; reads give the reference.
void* TweenAnimation::targetDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    if (op != HandleOps::CellAddress && op != HandleOps::Read && op != HandleOps::ReadTracked &&
        op != HandleOps::Write && op != HandleOps::WriteFull)
        return nullptr;
    // A member reference of compiled data may name this dispatcher with any
    // object and offset: only a tween's own target cell is served.
    auto* tween = dynamic_cast<TweenAnimation*>(object);
    // A null object also ends here, since dynamic_cast gives null for it.
    if (!tween || !reference ||
        reference->offset != AnimationMeta::offsetIn<TweenAnimation>(&TweenAnimation::m_target)) {
        Ruda::VM::logRefusal("member reference to a tween's target on another object or offset");
        return nullptr;
    }
    TargetCell* cell = &tween->m_target;
    switch (op) {
    case HandleOps::CellAddress:
        return cell;
    case HandleOps::Read:
        if (argument)
            std::memcpy(argument, &cell->value, sizeof cell->value);
        return nullptr;
    case HandleOps::ReadTracked: {
        auto* args = static_cast<HandleOps::ReadTrackedArgs*>(argument);
        if (args && args->slot)
            std::memcpy(args->slot, &cell->value, sizeof(uint64_t));
        return nullptr;
    }
    case HandleOps::Write:
    case HandleOps::WriteFull: {
        const void* value = op == HandleOps::Write ? static_cast<HandleOps::WriteArgs*>(argument)->value
                                                   : static_cast<HandleOps::WriteFullArgs*>(argument)->value;
        if (!value)
            return nullptr;
        Ruda::VM::PropertyReferenceValue given;
        std::memcpy(&given, value, sizeof given);
        // The two low bits of the stored object word are not part of the address and are cleared:
        // 0x1003 names the object at 0x1000.
        Object* target = reinterpret_cast<Object*>(reinterpret_cast<uintptr_t>(given.object) & ~uintptr_t(3));
        tween->setTarget(target, MemberReference{given.offset, given.dispatcher, 0});
        return nullptr;
    }
    default:
        return nullptr;
    }
}

uint32_t TweenAnimation::targetDispatcher()
{
    static const uint32_t id = [] {
        const uint32_t registered = HandleOps::registerDispatcher(&targetDispatch);
        // The dispatcher is marked before its id is handed out, so no cell can use the id without
        // the marking. The static makes both happen once.
        HandleOps::markBoxedValues(registered);
        return registered;
    }();
    return id;
}

void TweenAnimation::setTarget(Object* object, const MemberReference& member)
{
    // Writing the same reference again stores it but causes no reload and no new attachment to the
    // context.
    const bool changed = m_target.value.object != object || m_target.value.offset != member.offset ||
        m_target.value.dispatcher != member.dispatcher;
    m_target.value = {object, member.offset, member.dispatcher, 0};
    // Only a running tween follows its target's context; one that is not running is attached by
    // reset when it starts.
    if (changed && isRunningMarked())
        followTarget(static_cast<Private*>(d()), object);
    if (changed)
        reloadSlot();
}

void TweenAnimation::frameFieldChanged(TweenAnimation* tween, void*, uint32_t)
{
    tween->reloadSlot();
}

void TweenAnimation::loopsChanged()
{
    reloadSlot();
}

void TweenAnimation::reloadSlot()
{
    // existingPrivate is used so that setting fields on a tween that has never run does not create
    // its private state. Before the first frameData call there is no slot, and nothing to reload.
    if (auto* p = static_cast<Private*>(existingPrivate())) {
        if (TweenSlots::Slot* slot = p->slot)
            TweenSlots::load(slot);
    }
}

Ruda::VM::CanvasHooks::FrameCallback TweenAnimation::frameCallback()
{
    return &TweenSlots::frame;
}

void* TweenAnimation::frameData()
{
    auto* p = static_cast<Private*>(d());
    // The slot is acquired once and reused for later runs; the private state's destructor releases
    // it.
    if (!p->slot)
        p->slot = TweenSlots::acquire(this);
    return p->slot;
}

bool TweenAnimation::target(Object** object, MemberReference* member)
{
    *object = m_target.value.object;
    *member = {m_target.value.offset, m_target.value.dispatcher, 0};
    return *object != nullptr;
}

// Gives the fixed type, or derives one from the dispatcher of the target's cell. A result of 0
// means that no supported type serves the cell, and step then ends the iteration without writing.
uint32_t TweenAnimation::typeOf(const MemberReference& member) const
{
    if (m_valueType)
        return m_valueType;
    // Fixed when the program was compiled; a tween made elsewhere learns it
    // from the target's cell.
    if (Ruda::VM::NativeCall::isFloatCell(member.dispatcher) || servesType(member.dispatcher, Ruda::ValueType::Double))
        return DoubleType;
    if (servesType(member.dispatcher, Ruda::ValueType::Int))
        return IntType;
    if (servesType(member.dispatcher, Ruda::ValueType::Color))
        return ColorType;
    return 0;
}

// Attaches the mark and the cleanup to the target's context.
void TweenAnimation::followTarget(Private* p, Object* object)
{
    Context* context = object ? object->context() : nullptr;
    // Without this return, a restart with the same reference would clear targetGone and let step
    // use the dead object again. Only a different target or a stop resets the flag.
    if (p->targetGone && object == p->targetObject)
        return; // the target died; a reference to it names nothing
    // With no live context to attach to, mark and cleanup are both detached, so neither keeps
    // following the previous target.
    if (!object || object->contextOffset == 0 || !context || context->isDying()) {
        p->mark.setContext(nullptr);
        p->cleanup.setContext(nullptr);
        p->targetObject = nullptr;
        p->targetGone = false;
        return;
    }
    p->mark.setContext(context);
    p->cleanup.setContext(context);
    p->targetObject = object;
    p->targetGone = false;
}

uint64_t TweenAnimation::readCellValue(Object* object, const MemberReference& member, uint32_t type)
{
    // Zeroed because a read may fill only the first four bytes, as with a float cell, and the rest
    // must not be garbage.
    uint64_t box = 0;
    HandleOps::dispatch(HandleOps::Read, object, &member, &box);
    if (type == IntType)
        return box & 0xFFFFFFFFu;
    // A float cell leaves four bytes in the box; they are widened so that callers can treat the
    // box as a double. 1.5f comes back as the eight bytes of 1.5.
    if (Ruda::VM::NativeCall::isFloatCell(member.dispatcher)) {
        float f;
        std::memcpy(&f, &box, 4);
        const double d = f;
        std::memcpy(&box, &d, 8);
    }
    return box;
}

void TweenAnimation::writeCellValue(Object* object, const MemberReference& member, uint32_t type, uint64_t value)
{
    const uint32_t flags = 0;
    // Declared outside the branch because args holds its address until the dispatch below has
    // finished.
    float narrowed = 0;
    const void* at = &value;
    if (type == DoubleType && Ruda::VM::NativeCall::isFloatCell(member.dispatcher)) {
        double d;
        std::memcpy(&d, &value, 8);
        narrowed = static_cast<float>(d);
        at = &narrowed;
    }
    HandleOps::WriteFullArgs args{at, nullptr, &flags, nullptr, nullptr, nullptr};
    const uint32_t location = 0;
    args.location = &location;
    HandleOps::dispatch(HandleOps::WriteFull, object, &member, &args);
}

// Converts a curve value to Int: 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647. The limits
// are tested before the cast because casting an out-of-range double to int32_t is undefined
// behaviour.
int32_t TweenAnimation::intValue(double value, int32_t start)
{
    if (std::isnan(value))
        return start;
    const double t = std::trunc(value);
    if (t <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (t >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

void TweenAnimation::reset(int mode)
{
    Animation::reset(mode);
    auto* p = static_cast<Private*>(d());
    // Stopping clears everything a run has set up: the next run claims and evaluates afresh, the
    // target's context no longer keeps the tween alive, and a target recorded as dead is
    // forgotten.
    if (mode == Stopped) {
        p->started = false;
        p->mark.setContext(nullptr);
        p->cleanup.setContext(nullptr);
        p->targetObject = nullptr;
        p->targetGone = false;
        p->release();
        reloadSlot();
        return;
    }
    // Any other mode attaches mark and cleanup to the current target's context, which has to
    // happen before frames write to it.
    followTarget(p, m_target.value.object);
    reloadSlot();
}

Animation::Private* TweenAnimation::createPrivate()
{
    return new Private(this);
}

// Advances one iteration to e milliseconds. Returns Running while the curve has not finished,
// otherwise the curve's status, never below 0.
int32_t TweenAnimation::step(int32_t e, int32_t, bool* cancelled)
{
    auto* p = static_cast<Private*>(d());
    Object* object = nullptr;
    MemberReference member;
    // A target recorded as gone counts as no target while the reference still names that same
    // object; pointing the tween at another object makes it usable again.
    const bool named = target(&object, &member) && !(p->targetGone && object == p->targetObject);
    const uint32_t type = named ? typeOf(member) : 0;
    // With nothing to drive, the iteration ends at once with no time used beyond it. If cancelled
    // is set, the claim and started are left alone.
    if (!named || type == 0) {
        if (cancelled && *cancelled)
            return 0;
        p->started = false;
        p->release();
        return 0;
    }
    // Runs once per iteration, since started is cleared at each end. Expressions are therefore
    // evaluated again for every loop, and an unset "from" picks up whatever value the property has
    // by then.
    if (!p->started) {
        p->claim(HandleOps::dispatch(HandleOps::CellAddress, object, &member));
        // Unset "from" starts where the property is; unset "to" means zero.
        if (!evaluate(&m_from, m_nativeFrom, type, &p->startValue))
            p->startValue = readCellValue(object, member, type);
        if (!evaluate(&m_to, m_nativeTo, type, &p->endValue))
            p->endValue = 0;
        p->started = true;
    }
    const int32_t delay = std::max(0, m_delay.read(this));
    const int32_t duration = m_duration.read(this);
    EasingState state;
    if (type == IntType) {
        // Going through uint32_t and int32_t restores the sign: the box 0xFFFFFFFD becomes -3, not
        // 4294967293.
        state.from = int32_t(uint32_t(p->startValue));
        state.to = int32_t(uint32_t(p->endValue));
    } else if (type == ColorType) {
        state.from = 0; // the fraction of the way from start to end
        state.to = 1;
    } else {
        std::memcpy(&state.from, &p->startValue, 8);
        std::memcpy(&state.to, &p->endValue, 8);
    }
    state.duration = duration;
    state.curve = EasingCurve::of(m_easing.read(this));
    // During the delay the value stays at the start, and it is written too. With a delay of 100, e
    // = 40 writes the start value, while e = 130 evaluates the curve at 30.
    EasingValue v{-1, state.from};
    if (delay <= e)
        v = EasingCurve::valueAt(state, Easing::leftover(e, delay));
    // A displaced tween has no driven cell: it skips the write but still runs to its end, so its
    // loops and completion keep their timing.
    if (p->driven) {
        uint64_t box = 0;
        if (type == IntType) {
            box = uint32_t(intValue(v.value, int32_t(uint32_t(p->startValue))));
        } else if (type == ColorType) {
            // An overshooting curve may give a fraction outside 0 to 1, which is passed on. Only
            // NaN and infinities are replaced, by 1 once the curve has finished and by 0 before
            // that.
            const float t = std::isfinite(v.value) ? static_cast<float>(v.value) : (v.status >= 0 ? 1.0f : 0.0f);
            box = Color(TransitionColors::resolve(object, p->startValue))
                      .mix(Color(TransitionColors::resolve(object, p->endValue)), t)
                      .value();
        } else {
            // NaN falls back to the start value; infinities are written as they are.
            const double value = std::isnan(v.value) ? state.from : v.value;
            std::memcpy(&box, &value, 8);
        }
        writeCellValue(object, member, type, box);
    }
    // Checked after the write; once cancelled is set, started and the claim are not touched here.
    if (cancelled && *cancelled)
        return 0;
    if (v.status == Running)
        return Running;
    // Clearing started makes the next iteration claim the cell and evaluate both ends again.
    p->started = false;
    p->release();
    return std::max(v.status, 0);
}

void TweenAnimation::destroyCallback()
{
    // The claim goes before the base class tears down, so the table no longer names this tween by
    // then.
    static_cast<Private*>(d())->release();
    Animation::destroyCallback();
}
