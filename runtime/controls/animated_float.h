#pragma once

#include <cstdint>
#include <memory>

class Item;

// A float field of a native control that runs at most one tween at a time
// on the canvas's per-frame callbacks, repainting its item on every step.
// The painters read value(); gestures and selection start, retarget and
// cut the tweens. Main thread only. The owner destroys its cells (and so
// their tweens) before the item they repaint goes, or points them at null.
class AnimatedFloat {
public:
    // An eased run: the cubic Bezier control points and the duration.
    struct Curve {
        float x1, y1, x2, y2;
        int32_t durationMs;
    };
    // The controls' curves, one table.
    enum CurveName : uint8_t {
        ThumbSlide, // segmented thumb position
        Press, // segmented thumb and label scale
        LabelFade, // segmented label opacity
        SeparatorFade, // segmented separators
        StepperPress, // stepper highlight grow-in
        StepperRelease, // stepper highlight fade-out
        CurveCount
    };
    static const Curve& curve(CurveName name);

    AnimatedFloat() = default;
    explicit AnimatedFloat(float value) : m_value(value) { }
    ~AnimatedFloat();
    AnimatedFloat(const AnimatedFloat&) = delete;
    AnimatedFloat& operator=(const AnimatedFloat&) = delete;

    float value() const { return m_value; }
    bool isAnimating() const { return m_tween != nullptr; }
    // The target of the running tween; the value when idle.
    float target() const;

    // Cuts the running tween; a different value (NaN always differs) is
    // stored and repaints the item.
    void set(float value, Item* item);
    // A linear run to target over durationMs; nothing when the value is
    // there already. A duration of 0 or less jumps.
    void animateLinear(float target, int32_t durationMs, Item* item);
    // An eased run to target. A run already heading there keeps its timing
    // and only takes the item.
    void animate(float target, const Curve& curve, Item* item);
    void animateAfter(float target, const Curve& curve, int32_t delayMs, Item* item);
    // Jumps to the running tween's end and repaints its item.
    void finish();
    // Cuts the running tween where it stands, without a repaint.
    void stop();
    // Points the running tween's repaints at another item (null: none).
    void retargetItem(Item* item);

    // One run: registered with the canvas's per-frame callbacks while it
    // lives; it deletes itself after its last step.
    struct Tween;

private:
    void start(float target, int kind, const Curve* curve, int32_t durationMs, int32_t delayMs, Item* item);

    float m_value = 0;
    Tween* m_tween = nullptr;
};
