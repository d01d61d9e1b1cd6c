/*
 * Drives an item's opacity factor from the press state of a tap gesture. pressedChanged() moves a
 * small state machine and starts the timer, step() eases m_current from m_start towards the target
 * the state calls for, and adjustPaintData() multiplies the result into the item's opacity. Each
 * new value asks the item to update, since it takes effect only in painting.
 */
#include "runtime/gestures/button_interaction.h"

#include "core/motion/easing_functions.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/item_paint_data.h"

#include <cmath>

struct ButtonInteractionMembers {
    static void build(MetaObject* m)
    {
        using T = ButtonInteraction;
        NativeMembers::Members<T>(m).cell("fade", &T::m_fade, MemberFlag::ValueProperty);
    }
};

namespace {

// The "Smooth" curve with influences 0.5 and no speeds.
float ease(float s, float from, float to)
{
    return smoothEase(s, from, to, 0, 0, 0.5, 0.5);
}

} // namespace

ButtonInteraction::ButtonInteraction()
{
    m_initialStyle = Button;
}

MetaObject* ButtonInteraction::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ButtonInteraction::staticMetaObject()
{
    return rowMetaObject<ButtonInteraction>([](MetaObject* m) { ButtonInteractionMembers::build(m); });
}

float ButtonInteraction::pressedValue()
{
    const float v = fade();
    // NaN is caught first, since it fails both comparisons below and would pass through the clamp.
    if (std::isnan(v))
        return DefaultFade;
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

void ButtonInteraction::pressedChanged()
{
    const bool p = isPressed();
    const bool t = isTouched();
    switch (m_fadeState) {
    case 0:
        if (p) {
            // The first press jumps to the pressed value without easing, and cuts short a fade
            // back to full that is still running.
            m_timer.stop(this);
            m_fadeState = 1;
            m_current = pressedValue();
            if (Item* host = item())
                host->update();
        }
        break;
    case 1:
    case 3:
        if (p && !t) {
            startAnimation();
            m_fadeState = 2;
        } else if (!p) {
            startAnimation();
            m_fadeState = 0;
        }
        break;
    default:
        // Lifting outside starts no animation: the fade to full already began when the finger
        // left.
        if (!p) {
            m_fadeState = 0;
        } else if (t) {
            startAnimation();
            m_fadeState = 3;
        }
        break;
    }
}

void ButtonInteraction::startAnimation()
{
    m_timer.stop(this);
    ensureCleanup();
    // Starting from the present value keeps a reversal in mid-fade free of a jump.
    m_start = m_current;
    m_timer.start(this);
}

void ButtonInteraction::step(int64_t elapsedMs)
{
    const bool towardsPressed = m_fadeState == 1 || m_fadeState == 3;
    const int64_t duration = towardsPressed ? FadeInMs : FadeOutMs;
    // For example, 125 ms into a fade to full gives s = 125 / 250 = 0.5; a late tick is held at 1.
    const float s = std::fmin(1.0f, float(elapsedMs) / float(duration));
    m_current = ease(s, m_start, towardsPressed ? pressedValue() : 1.0f);
    if (elapsedMs >= duration)
        m_timer.stop(this);
    if (Item* host = item())
        host->update();
}

void ButtonInteraction::adjustPaintData(ItemPaintData& out, const ItemPaintData& in)
{
    out = in;
    if (m_current != 1)
        out.opacity = in.opacity * m_current;
}

void ButtonInteraction::destroyCallback()
{
    m_timer.stop(this);
    TapGesture::destroyCallback();
}
