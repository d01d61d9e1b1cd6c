#pragma once

// The animation kinds that tween nothing themselves: the sequential,
// parallel and conditional groups, which advance their children, and the
// pause, the action (a handler that takes no time), the context wait and the
// custom animation (every frame's time handed to a handler; it never ends by
// itself).

#include "runtime/animation/animation.h"
#include "vm/containers/list_cell.h"

#include <vector>

// "Animation.Sequential": the children one after another.
class SequentialAnimation : public Animation {
public:
    struct Private : Animation::Private {
        int32_t childStart = 0; // elapsed time within the iteration at which the current child began
        int32_t index = 0; // the current child
    };

    SequentialAnimation() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    int32_t childCount() { return m_animations.count(this); }
    Animation* childAt(int32_t index) { return Animation::of(m_animations.at(this, index)); }
    void appendChild(Animation* child)
    {
        Object* o = child;
        m_animations.insert(this, childCount(), &o, 1, 0);
    }

    void reset(int mode) override;
    Animation::Private* createPrivate() override;
    int32_t step(int32_t elapsed, int32_t iterationStart, bool* cancelled) override;

protected:
    ~SequentialAnimation() = default;

private:
    friend struct AnimationKindMembers;
    Ruda::VM::List<Object*, 0> m_animations;
};

// "Animation.Condition": a sequence that runs only while "when" is true.
class ConditionAnimation final : public SequentialAnimation {
public:
    ConditionAnimation();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    bool when() { return m_when.read(this); }
    bool ready() override;

private:
    friend struct AnimationKindMembers;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_when;
};

// "Animation.Parallel": every child on the group's time; finished children
// are remembered (one bit per child) and not advanced again.
class ParallelAnimation final : public Animation {
public:
    struct Private : Animation::Private {
        std::vector<bool> done; // grows once to the number of children
    };

    ParallelAnimation() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    int32_t childCount() { return m_animations.count(this); }
    Animation* childAt(int32_t index) { return Animation::of(m_animations.at(this, index)); }
    void appendChild(Animation* child)
    {
        Object* o = child;
        m_animations.insert(this, childCount(), &o, 1, 0);
    }

    void reset(int mode) override;
    Animation::Private* createPrivate() override;
    int32_t step(int32_t elapsed, int32_t iterationStart, bool* cancelled) override;

private:
    friend struct AnimationKindMembers;
    Ruda::VM::List<Object*, 0> m_animations;
};

// "Animation.Delay": a pause of "duration" ms, drawn from
// [duration - variance, duration + variance) when a variance is given.
class PauseAnimation final : public Animation {
public:
    struct Private : Animation::Private {
        int32_t length = -1; // the length of the current iteration; -1 while none is chosen
    };

    PauseAnimation();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    bool setDuration(int32_t v) { return m_duration.write(this, v); }
    bool setDurationVariance(int32_t v) { return m_durationVariance.write(this, v); }
    // The length of one iteration for a duration and variance, from the
    // random value r: lo + r mod (hi - lo), lo when the range is empty.
    static int32_t chooseLength(int32_t duration, int32_t variance, int r);

    void reset(int mode) override;
    Animation::Private* createPrivate() override;
    int32_t step(int32_t elapsed, int32_t iterationStart, bool* cancelled) override;

private:
    friend struct AnimationKindMembers;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty>> m_duration;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty>> m_durationVariance;
};

// "Animation.Action": emits "animate" once per iteration and takes no time.
class ActionAnimation final : public Animation {
public:
    ActionAnimation() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    int32_t step(int32_t elapsed, int32_t iterationStart, bool* cancelled) override;

private:
    friend struct AnimationKindMembers;
    uint64_t m_animate = 0; // the event's dependents word
};

// "$ContextWaitAnimation": waits while the context owning "object" (the
// animation itself when null) is busy, then hands on the time since the last
// busy frame.
class ContextWaitAnimation final : public Animation {
public:
    struct Private : Animation::Private {
        int32_t waited = 0; // elapsed time of the last frame in which the context was busy
    };

    ContextWaitAnimation() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    bool setObject(Object* v) { return m_object.write(this, v); }

    void reset(int mode) override;
    Animation::Private* createPrivate() override;
    int32_t step(int32_t elapsed, int32_t iterationStart, bool* cancelled) override;

private:
    friend struct AnimationKindMembers;
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ObjectValue>> m_object;
};

// "Animation.Custom": writes "time" and "delta" and emits "animate" on every
// frame; runs until it is stopped.
class CustomAnimation final : public Animation {
public:
    CustomAnimation() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    int32_t time() { return m_time.read(this); }
    int32_t delta() { return m_delta.read(this); }

    void reset(int mode) override;
    int32_t step(int32_t elapsed, int32_t iterationStart, bool* cancelled) override;

private:
    friend struct AnimationKindMembers;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_time;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_delta;
    uint64_t m_animate = 0;
};

namespace AnimationEvents {
// Runs the handlers connected to an event word of the animation.
void emit(Animation* animation, uint64_t* event);
} // namespace AnimationEvents
