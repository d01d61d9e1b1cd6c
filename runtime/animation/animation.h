#pragma once

// "Animation": the base of every script-visible animation. While it runs
// the canvas clock hands it, once per frame, the whole milliseconds since it
// started; advance counts its loops, checks its readiness and guards
// against iterations that take no time, and a kind's step says what one
// iteration does with a given elapsed time.

#include "vm/handles/khandle.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <cstdint>

class Animation;
namespace TweenSlots {
struct Slot;
void load(Slot* slot);
} // namespace TweenSlots
namespace Ruda::VM {
struct JSContext;
}

// The change hook of "running".
void animationRunningChanged(Animation* animation, void* cell, uint32_t flags);
// The change hook of "loops".
void animationLoopsChanged(Animation* animation, void* cell, uint32_t flags);

class Animation : public Object {
public:
    // The run state of one animation, created on first use.
    struct Private {
        virtual ~Private() = default;
        Animation* animation = nullptr;
        bool checkReady = true;
        int32_t consumed = 0; // elapsed time at which the current iteration began
        int32_t loop = 0; // index of the current iteration
        GC::Root<Object> root; // holds the animation while it runs as its context's root object
    };

    // Flag bit 0: registered with the clock (also in a puppet context).
    static constexpr uint64_t RunningMark = 1;
    // The result of a step or an advance while the iteration runs.
    static constexpr int32_t Running = -1;
    // reset modes
    static constexpr int AboutToStart = 0;
    static constexpr int Stopped = 1;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static Animation* of(Object* object);

    bool running() { return m_running.read(this); }
    bool setRunning(bool value, uint32_t flags = 0) { return m_running.write(this, value, flags); }
    int32_t loops() { return m_loops.read(this); }
    bool setLoops(int32_t value) { return m_loops.write(this, value); }
    bool isRunningMarked() const { return flags & RunningMark; }

    // The script methods.
    void start();
    void stop();
    void restart();

    Private* d();
    // The private part, or null before its first use.
    Private* existingPrivate() const { return m_private; }
    // Advances the whole animation to elapsed ms after its start: -1 while
    // it runs, else the leftover after its end; 0 at once when the flag
    // behind cancelled becomes true.
    int32_t advance(int32_t elapsed, int32_t iterationStart, bool* cancelled);
    void startRunning();
    void stopRunning();
    static Ruda::VM::FrameResult clockCallback(
        Ruda::VM::FramePhase phase, double elapsed, double start, bool* cancelled, void* data);

    virtual void reset(int mode);
    virtual Private* createPrivate();
    virtual bool ready();
    virtual int32_t step(int32_t elapsed, int32_t iterationStart, bool* cancelled) = 0;
    // The frame-loop callback and data the animation runs with while it
    // runs (clockCallback with the animation, unless a kind steps itself).
    virtual Ruda::VM::CanvasHooks::FrameCallback frameCallback();
    virtual void* frameData();
    // Told when "loops" changes.
    virtual void loopsChanged() { }

    void completeInitialize() override;
    void destroyCallback() override;

protected:
    Animation();
    ~Animation() = default;

private:
    friend struct AnimationMembers;
    friend void animationRunningChanged(Animation*, void*, uint32_t);
    friend void TweenSlots::load(TweenSlots::Slot*);
    static bool finishesWithoutEnd(int32_t loops) { return (uint32_t(loops) & 0x7FFFFFFFu) == 0x7FFFFFFFu; }
    // Whether iteration i runs; "loops" is read afresh at every test.
    bool iterationRemains(int32_t i)
    {
        const int32_t n = loops();
        return finishesWithoutEnd(n) || n > i;
    }
    bool isPuppet() const;

    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::RegistersObject, &animationRunningChanged>>
        m_running;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &animationLoopsChanged>> m_loops;
    Private* m_private = nullptr;
};
