#pragma once

#include "runtime/gestures/gesture_timer.h"
#include "runtime/input/drag_and_drop.h"
#include "vm/handles/khandle.h"

#include <cstdint>

// "DragOver": "over" tells whether a drag is over its item ("enabled",
// true at first; a disabled one hears of no drag).
class KivoDragOver : public DropOverExtension {
public:
    KivoDragOver();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    bool accepts(Object* object, _Vector2<float> point) override;
    void dragUpdate(Object* object, _Vector2<float> point) override;

    bool over() { return m_over.read(this); }
    bool setEnabled(bool on) { return m_enabled.write(this, on); }

private:
    friend struct KivoDragBehaviourMembers;
    void trueRead(void*, bool* out, uint32_t) { *out = true; }

    KHandle<bool, HandleConfig<0, &NullHandleCallback, &KivoDragOver::trueRead>> m_enabled;
    KHandle<bool, HandleConfig<>> m_over;
};

// "DragAutoscroll": scrolls its scroll view (a scroll, list or grid view)
// while a drag hovers within 32 units of an edge it can still scroll
// toward: nothing for the first 64 ms, then faster nearer the edge and over
// the first second, up to 2 units a millisecond. Items under 64 units in
// either dimension never autoscroll.
class KivoDragAutoscroll : public DropHoverExtension {
public:
    static constexpr float EdgeBand = 32;
    static constexpr float SmallestSide = 64;
    // The direction bits of the scroll views.
    enum Direction : int32_t {
        None = 0,
        Left = 1,
        Right = 2,
        Up = 4,
        Down = 8
    };

    KivoDragAutoscroll();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    bool attach(Object* target) override;
    void destroyCallback() override;
    bool accepts(Object* object, _Vector2<float> point) override;
    void dragUpdate(Object* object, _Vector2<float> point) override;

    bool setEnabled(bool on) { return m_enabled.write(this, on); }
    int32_t direction() const { return m_direction; }
    float factor() const { return m_factor; }
    bool isRunning() const { return m_running; }

    // The first band of a w x h item the point lies in, among the
    // directions the view can scroll (left, right, up, down in that order).
    static int32_t directionAt(_Vector2<float> point, float w, float h, int32_t scrollable);
    // The speed factor in a direction's band: 1 at the edge, 0 32 units in.
    static float factorAt(int32_t direction, _Vector2<float> point, float w, float h);
    // The distance of one tick from elapsed prev to t milliseconds.
    static float stepFor(int64_t t, int64_t prev, float factor);

private:
    friend struct KivoDragBehaviourMembers;
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void start();
    void stop();
    void tick(int64_t elapsedMs);

    KHandle<bool, HandleConfig<0, &NullHandleCallback, &KivoDragAutoscroll::trueRead>> m_enabled;
    bool m_running = false;
    bool m_ticked = false;
    int32_t m_direction = None;
    float m_factor = 0;
    int64_t m_lastElapsed = 0;
    bool m_cleanupRegistered = false;
    GestureTimer<KivoDragAutoscroll, &KivoDragAutoscroll::tick> m_timer;
};
