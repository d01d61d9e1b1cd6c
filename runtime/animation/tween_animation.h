#pragma once

// "Animation.Tween": moves one Int, Float or Color property from a start to
// an end value through an easing curve. A process-wide driver table lets
// one tween at a time drive a property: the one that began on it last takes
// it over and the one it displaced stops writing.

#include "runtime/animation/animation.h"
#include "runtime/animation/tween_slots.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/native_call.h"
#include "vm/object/context.h"

#include <utility>

class TweenAnimation final : public Animation {
public:
    // Something that drives a property cell while it holds its claim.
    struct Targetable {
        void* driven = nullptr; // the cell while this is its registered driver
        void (*displaced)(Targetable*) = nullptr; // told when another driver takes the cell
        // Claims the cell (displacing its current driver).
        void claim(void* cell);
        void release();
        static size_t driverCount();
    };

    struct Private : Animation::Private, Targetable {
        // Keeps the running tween alive while the target's context is.
        class Mark final : public Context::Mark {
        public:
            explicit Mark(TweenAnimation* tween) : Context::Mark(nullptr), m_tween(tween) { }
            bool mark(GC::Marker* marker) override;
            TweenAnimation* tween() const { return m_tween; }

        private:
            TweenAnimation* m_tween;
        };
        // Ends the claim when the target's context goes.
        class Cleanup final : public Context::Cleanup {
        public:
            explicit Cleanup(Private* owner) : Context::Cleanup(nullptr), m_owner(owner) { }
            void run() override;

        private:
            Private* m_owner;
        };
        explicit Private(TweenAnimation* tween);
        ~Private() override;
        Mark mark;
        Cleanup cleanup;
        Object* targetObject = nullptr; // the object whose context the mark and cleanup follow
        bool targetGone = false;
        bool started = false;
        uint64_t startValue = 0;
        uint64_t endValue = 0;
        TweenSlots::Slot* slot = nullptr; // the frame data, from the first start on
    };

    // The "target" cell: a property reference.
    struct TargetCell {
        Ruda::VM::PropertyReferenceValue value;
        uint64_t dependents = 0;
        uint32_t state = 0;
        uint32_t reserved = 0;
    };

    TweenAnimation();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // The value type fixed for the tween: 2 Int, 5 (double) Float, 23 Color; 0 none.
    uint32_t valueType() const { return m_valueType; }
    bool acceptValueType(uint32_t typeId) override;

    void setTarget(Object* object, const MemberReference& member);
    // Native start and end values (as doubles; Int tweens truncate them),
    // used when no expression of the program gives them.
    void setFrom(double v) { m_nativeFrom = {true, v}; }
    void setTo(double v) { m_nativeTo = {true, v}; }
    int32_t duration() { return m_duration.read(this); }
    bool setDuration(int32_t v) { return m_duration.write(this, v); }
    bool setDelay(int32_t v) { return m_delay.write(this, v); }
    bool setEasing(Object* v) { return m_easing.write(this, v); }

    void reset(int mode) override;
    Animation::Private* createPrivate() override;
    int32_t step(int32_t elapsed, int32_t iterationStart, bool* cancelled) override;
    void destroyCallback() override;
    Ruda::VM::CanvasHooks::FrameCallback frameCallback() override;
    void* frameData() override;
    void loopsChanged() override;

    // Animation.tween(property, value, duration:, delay:, easing:): starts a
    // tween job and answers its task (done at once for a reference without
    // an object). type is 2 (Int), 5 (Float) or 23 (Color).
    struct Tween;
    static void tweenFunction(uint32_t type, Ruda::VM::JSContext* call);
    // A property's value as an 8-byte box of the tween's type (floats
    // widened), and a write of such a box (narrowed for float cells).
    static uint64_t readCellValue(Object* object, const MemberReference& member, uint32_t type);
    static void writeCellValue(Object* object, const MemberReference& member, uint32_t type, uint64_t value);

    // The Int result of a curve value: truncated toward zero and saturated;
    // NaN gives the start value.
    static int32_t intValue(double value, int32_t start);

private:
    friend struct TweenMembers;
    friend void TweenSlots::load(TweenSlots::Slot*);
    // Changes of the fields a frame reads load the tween's slot again.
    static void frameFieldChanged(TweenAnimation* tween, void* cell, uint32_t flags);
    void reloadSlot();
    static void* targetDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);
    static uint32_t targetDispatcher();
    // "from" and "to": a compiled expression connected to the cell (the
    // event cells' storage), evaluated when an iteration begins.
    static void* expressionDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);
    static uint32_t expressionDispatcher();
    // Evaluates one expression cell into a box of the tween's type; false
    // when nothing gives it a value.
    bool evaluate(uint64_t* cell, const std::pair<bool, double>& native, uint32_t type, uint64_t* box);
    // The target's object and member, or false when it names no object.
    bool target(Object** object, MemberReference* member);
    uint32_t typeOf(const MemberReference& member) const;
    void followTarget(Private* p, Object* object);

    uint64_t m_from = 0;
    uint64_t m_to = 0;
    std::pair<bool, double> m_nativeFrom{false, 0};
    std::pair<bool, double> m_nativeTo{false, 0};
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &TweenAnimation::frameFieldChanged>> m_duration;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &TweenAnimation::frameFieldChanged>> m_delay;
    KHandle<Object*,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::ObjectValue, &TweenAnimation::frameFieldChanged>>
        m_easing;
    TargetCell m_target;
    uint32_t m_valueType = 0;
};

namespace TweenFunctions {
// Adds the three overloads of the static "tween" to Animation's meta-object.
void addTo(MetaObject* meta);
} // namespace TweenFunctions
