#include "runtime/animation/tween_slots.h"

#include "core/motion/easing_functions.h"
#include "runtime/animation/tween_animation.h"
#include "vm/handles/easing_curve.h"
#include "vm/interpreter/native_call.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t IntType = Ruda::idOf(Ruda::ValueType::Int);
constexpr uint32_t DoubleType = Ruda::idOf(Ruda::ValueType::Double);

enum Kind : uint8_t {
    Full = 0,
    DoubleCell = 1,
    FloatCell = 2,
    IntCell = 3
};

// Slabs of slots, never freed (tweens may end during exit); slots of
// tweens started one after another lie side by side.
struct Slabs {
    static constexpr size_t PerSlab = 1024;
    std::vector<std::unique_ptr<TweenSlots::Slot[]>> slabs;
    size_t usedInLast = PerSlab;
    TweenSlots::Slot* free = nullptr;
};

Slabs& slabs()
{
    static auto* s = new Slabs;
    return *s;
}

} // namespace

namespace TweenSlots {

Slot* acquire(TweenAnimation* tween)
{
    Slabs& s = slabs();
    Slot* slot = nullptr;
    uint16_t ahead = 0;
    if (s.free) {
        slot = s.free;
        s.free = slot->nextFree;
        ahead = slot->ahead;
    } else {
        if (s.usedInLast == Slabs::PerSlab) {
            s.slabs.push_back(std::make_unique<Slot[]>(Slabs::PerSlab));
            s.usedInLast = 0;
        }
        ahead = uint16_t(Slabs::PerSlab - 1 - s.usedInLast);
        slot = &s.slabs.back()[s.usedInLast++];
    }
    *slot = Slot{};
    slot->tween = tween;
    slot->ahead = ahead;
    return slot;
}

void release(Slot* slot)
{
    if (!slot)
        return;
    Slabs& s = slabs();
    const uint16_t ahead = slot->ahead;
    *slot = Slot{};
    slot->ahead = ahead;
    slot->nextFree = s.free;
    s.free = slot;
}

void load(Slot* slot)
{
    TweenAnimation* tween = slot->tween;
    auto* p = static_cast<TweenAnimation::Private*>(tween->d());
    slot->kind = Full;
    slot->consumed = p->consumed;
    Object* object = nullptr;
    MemberReference member;
    if (!tween->isRunningMarked() || !tween->target(&object, &member) || (p->targetGone && object == p->targetObject))
        return;
    // A plain running frame: the iteration began, the tween drives the
    // cell and "loops" lets the iteration run.
    if (!p->started || !p->driven || p->checkReady || !tween->iterationRemains(p->loop))
        return;
    HandleOps::Dispatcher write = HandleOps::dispatcher(member.dispatcher);
    if (!write)
        return;
    const uint32_t type = tween->typeOf(member);
    if (type == DoubleType) {
        std::memcpy(&slot->from, &p->startValue, 8);
        std::memcpy(&slot->to, &p->endValue, 8);
        slot->kind = Ruda::VM::NativeCall::isFloatCell(member.dispatcher) ? FloatCell : DoubleCell;
    } else if (type == IntType) {
        slot->from = int32_t(uint32_t(p->startValue));
        slot->to = int32_t(uint32_t(p->endValue));
        slot->kind = IntCell;
    } else {
        return; // colours mix through the target's palette: the tween's own advance
    }
    slot->object = object;
    slot->member = member;
    slot->write = write;
    // The cell checked once: each frame then only writes it.
    FrameWriter writer;
    if (write(HandleOps::FrameWriter, object, &member, &writer) == object && writer.write)
        slot->writer = writer;
    slot->duration = tween->m_duration.read(tween);
    slot->delay = std::max(0, tween->m_delay.read(tween));
    slot->curve = EasingCurve::of(tween->m_easing.read(tween));
}

namespace {

// Elapsed milliseconds past a start, saturated at the int32 range (as
// Easing::leftover, inline: it runs once per tween and frame).
inline int32_t since(int32_t elapsed, int32_t start)
{
    const int64_t d = int64_t(elapsed) - int64_t(start);
    return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : int32_t(d);
}

// A plain running frame: the value at e written into the target's cell.
// False, having written nothing, when the frame is any other kind: the
// tween's own advance runs it.
inline bool writeFrame(Slot* slot, int32_t e)
{
    // Tweens started together run in the order of their slots: the targets
    // of the slots some way ahead are fetched now, as their addresses are
    // at hand (each target is an object of its own, in its own context).
    constexpr uint16_t Ahead = 8;
    if (slot->ahead >= Ahead) {
        const Slot* next = slot + Ahead;
        if (next->kind != Full) {
            __builtin_prefetch(next->writer.cell.state);
            __builtin_prefetch(next->object);
        }
    }
    if (slot->kind == Full || e <= slot->consumed)
        return false;
    const int32_t iteration = since(e, slot->consumed);
    const int32_t at = since(iteration, slot->delay);
    double value;
    if (slot->delay > iteration) {
        value = slot->from; // inside the delay
    } else if (!slot->curve) {
        // Linear, as Easing::linearValueAt, without its call.
        if (at >= slot->duration)
            return false;
        value = slot->from + at * (slot->to - slot->from) / slot->duration;
    } else {
        const EasingValue v = slot->curve->evaluate(at, {slot->from, slot->to, slot->duration, slot->curve});
        if (v.status != TweenAnimation::Running)
            return false;
        value = v.value;
    }
    uint64_t box = 0;
    if (slot->kind == IntCell) {
        box = uint32_t(TweenAnimation::intValue(value, int32_t(slot->from)));
    } else {
        if (std::isnan(value))
            value = slot->from;
        if (slot->kind == FloatCell) {
            const float narrowed = static_cast<float>(value);
            std::memcpy(&box, &narrowed, 4);
        } else {
            std::memcpy(&box, &value, 8);
        }
    }
    if (slot->writer.write) {
        slot->writer.write(slot->writer.cell, slot->object, box);
    } else {
        const uint32_t flags = 0;
        const uint32_t location = 0;
        HandleOps::WriteFullArgs args{&box, nullptr, &flags, nullptr, nullptr, nullptr};
        args.location = &location;
        slot->write(HandleOps::WriteFull, slot->object, &slot->member, &args);
    }
    return true;
}

} // namespace

Ruda::VM::FrameResult frame(Ruda::VM::FramePhase phase, double elapsed, double start, bool* cancelled, void* data)
{
    Slot* slot = static_cast<Slot*>(data);
    TweenAnimation* tween = slot->tween;
    if (phase != Ruda::VM::FramePhase::Tick) {
        tween->setRunning(false);
        return Ruda::VM::FrameResult::Finished;
    }
    const int32_t e = Easing::saturatedMs(elapsed);
    if (writeFrame(slot, e))
        return cancelled && *cancelled ? Ruda::VM::FrameResult::Finished : Ruda::VM::FrameResult::KeepRunning;
    // Anything else: the tween's own advance.
    if (tween->advance(e, Easing::saturatedMs(start), cancelled) != TweenAnimation::Running)
        return Ruda::VM::FrameResult::Finished;
    load(slot);
    return Ruda::VM::FrameResult::KeepRunning;
}

bool plainFrame(void* data, int32_t elapsedMs)
{
    return writeFrame(static_cast<Slot*>(data), elapsedMs);
}

} // namespace TweenSlots
