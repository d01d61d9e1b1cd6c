#pragma once

#include "core/color/color.h"
#include "runtime/controls/animated_float.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/canvas_hooks.h"

#include <cstdint>
#include <memory>

class CanvasPainter;
struct TouchEvent;

// "$AppleStepper": the iOS-style stepper, a minus half and a plus half that
// step an integer value between a minimum and a maximum, optionally
// wrapping to the opposite bound and repeating while a finger rests on a
// half. "$style" 0 is the iOS 13 look (a grey rounded track, a divider,
// symbol glyphs and a growing grey press highlight), any other the iOS 12
// look (a tinted 1-pixel outline mesh with drawn glyphs and a faint tint on
// the pressed half).
class AppleStepper : public Item {
public:
    class Gesture;

    // The press feedback of both halves and the live recognizer; made on
    // first use, deleted with the control.
    struct Highlights {
        AnimatedFloat plusGrow{0};
        AnimatedFloat plusHighlight{0};
        AnimatedFloat minusGrow{0};
        AnimatedFloat minusHighlight{0};
        GestureRecognizerRef liveGesture;
        void stopTweens();
    };

    AppleStepper();
    ~AppleStepper();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void destroyCallback() override;

    // --- properties ---
    uint32_t style() { return m_style.read(this); }
    bool wrap() { return m_wrap.read(this); }
    bool autorepeat() { return m_autorepeat.read(this); }
    Color tint() { return m_tint.read(this); }
    Color labelColor() { return m_labelColor.read(this); }
    Color backgroundColor() { return m_backgroundColor.read(this); }
    int32_t value() { return m_value.read(this); }
    int32_t minValue() { return m_minValue.read(this); }
    int32_t maxValue() { return m_maxValue.read(this); }
    int32_t stepValue() { return m_stepValue.read(this); }
    bool setStyle(uint32_t s) { return m_style.write(this, s); }
    bool setWrap(bool on) { return m_wrap.write(this, on); }
    bool setAutorepeat(bool on) { return m_autorepeat.write(this, on); }
    bool setTint(Color c) { return m_tint.write(this, c); }
    bool setLabelColor(Color c) { return m_labelColor.write(this, c); }
    bool setBackgroundColor(Color c) { return m_backgroundColor.write(this, c); }
    bool setValue(int32_t v) { return m_value.write(this, v); }
    bool setMinValue(int32_t v) { return m_minValue.write(this, v); }
    bool setMaxValue(int32_t v) { return m_maxValue.write(this, v); }
    bool setStepValue(int32_t v) { return m_stepValue.write(this, v); }
    // The default of a colour property for a style (0 tint, 1 label, 2 background).
    static Color defaultColor(int which, uint32_t style);

    // --- stepping ---
    bool atMinimum();
    bool atMaximum();
    // k steps up or down, computed in 64 bits and kept within the bounds;
    // nothing at that direction's limit.
    void increment(int64_t k);
    void decrement(int64_t k);

    Highlights* highlights();
    Highlights* existingHighlights() const { return m_highlights.get(); }

    // --- Item ---
    std::vector<GestureRecognizerRef> touchGestures() override;
    void paint(const CanvasPainter& painter) override;
    float implicitSize(int axis) override;

private:
    friend struct AppleStepperMembers;
    void paintIOS13(const CanvasPainter& painter);
    void paintIOS12(const CanvasPainter& painter);
    void dropHighlights();

    void colorRead(void* cell, Color* out, uint32_t);
    void autorepeatRead(void*, bool* out, uint32_t) { *out = true; }
    void stepRead(void*, int32_t* out, uint32_t) { *out = 1; }
    void repaint(void*, uint32_t) { update(); }
    void styleChanged(void*, uint32_t);

    KHandle<uint32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &AppleStepper::styleChanged>>
        m_style;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>> m_wrap;
    KHandle<bool,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &NullHandleCallback,
            &AppleStepper::autorepeatRead>>
        m_autorepeat;
    KHandle<Color,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &AppleStepper::repaint,
            &AppleStepper::colorRead>>
        m_tint;
    KHandle<Color,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &AppleStepper::repaint,
            &AppleStepper::colorRead>>
        m_labelColor;
    KHandle<Color,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &AppleStepper::repaint,
            &AppleStepper::colorRead>>
        m_backgroundColor;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &AppleStepper::repaint>>
        m_value;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &AppleStepper::repaint>>
        m_minValue;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &AppleStepper::repaint>>
        m_maxValue;
    KHandle<int32_t,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &NullHandleCallback,
            &AppleStepper::stepRead>>
        m_stepValue;

    std::unique_ptr<Highlights> m_highlights;
};

// The stepper's recognizer: one per touch sequence. It follows the first
// point, steps once on a release when no repeat step was applied, and runs
// a repeat clock on the canvas's per-frame callbacks while the finger rests
// within 70 of the control.
class AppleStepper::Gesture : public GestureRecognizer {
public:
    explicit Gesture(AppleStepper* stepper);
    ~Gesture() override;

    AppleStepper* stepper() const { return ownerItem() ? m_stepper : nullptr; }
    // Forgets the stepper and stops the clock (the style changed or the
    // stepper goes away).
    void detach();
    bool repeating() const { return m_repeating; }
    int32_t side() const { return m_side; }

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;

    // The repeat steps due t milliseconds after the clock started: every
    // 500 ms to 2.5 s, every 100 ms to 4 s, then every 50 ms.
    static int64_t repeatCount(int64_t t);

private:
    void startRepeat();
    void stopRepeat();
    static Ruda::VM::FrameResult repeatTick(
        Ruda::VM::FramePhase phase, double elapsed, double start, bool* done, void* data);

    AppleStepper* m_stepper;
    bool m_autorepeat;
    bool m_repeating = false;
    int64_t m_applied = 0;
    int32_t m_side = -1;
};
