#pragma once

#include "runtime/gestures/gesture_timer.h"
#include "runtime/gestures/tap_gesture.h"

#include <cstdint>

// "Interaction.Button": a tap element in button style that fades its item
// while it is pressed: at once to "fade" on the first press, back to full
// over 250 ms when the finger leaves or lifts, to "fade" again over 400 ms
// when it comes back.
class ButtonInteraction : public TapGesture {
public:
    static constexpr int64_t FadeInMs = 400;
    static constexpr int64_t FadeOutMs = 250;
    static constexpr float DefaultFade = 0.2f;

    ButtonInteraction();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    // Takes touches and changes how its item is painted.
    uint32_t features() const override { return TouchGestures | DragBlocker; }
    void destroyCallback() override;
    // Paints the item with its opacity times the current fade value.
    void adjustPaintData(ItemPaintData& out, const ItemPaintData& in) override;

    float fade() { return m_fade.read(this); }
    bool setFade(float v) { return m_fade.write(this, v); }
    // "fade" held in 0..1 (NaN counts as the default).
    float pressedValue();
    // The opacity factor the item is painted with now.
    float currentValue() const { return m_current; }
    int fadeState() const { return m_fadeState; }
    bool isAnimating() const { return m_timer.isRunning(); }

protected:
    void pressedChanged() override;

private:
    friend struct ButtonInteractionMembers;
    void startAnimation();
    void step(int64_t elapsedMs);
    void fadeRead(void*, float* out, uint32_t) { *out = DefaultFade; }

    KHandle<float, HandleConfig<0, &NullHandleCallback, &ButtonInteraction::fadeRead>> m_fade;
    uint8_t m_fadeState = 0; // 0 idle, 1 pressed, 2 pressed outside, 3 pressed back inside
    float m_start = 0;
    float m_current = 1;
    GestureTimer<ButtonInteraction, &ButtonInteraction::step> m_timer;
};
