#pragma once

#include "core/color/color.h"

#include <cstdint>

class NVGPainter;

// The overscroll glow of Material scrolling at one edge of a viewport, drawn
// as the top edge's glow (callers rotate and mirror it for the others). It
// grows while pulled, swells and fades when it absorbs a fling, and recedes
// when released. "Now" is the canvas clock in whole milliseconds.
class EdgeGlow {
public:
    enum State : int32_t {
        Idle = 0,
        Pulled = 1,
        Absorbing = 2,
        Receding = 3,
        PullDecaying = 4
    };

    void setSize(int32_t width, int32_t height);
    // distance: a fraction of the extent across the edge; displacement 0..1
    // along it.
    void pull(float distance, float displacement);
    void release();
    // velocity in points per second.
    void absorb(int32_t velocity);
    // Draws the glow in colour; false once it has finished.
    bool draw(NVGPainter& painter, Color color);
    void update();

    State state() const { return State(m_state); }
    float alpha() const { return m_alpha; }
    float scale() const { return m_scale; }

    // The clock a test may fix (milliseconds); null uses the canvas clock.
    static void setClockForTests(int64_t (*clock)());

private:
    static int64_t now();

    float m_alpha = 0;
    float m_scale = 0;
    float m_alphaStart = 0;
    float m_alphaFinish = 0;
    float m_scaleStart = 0;
    float m_scaleFinish = 0;
    int64_t m_startTime = 0;
    float m_duration = 0;
    int32_t m_state = Idle;
    float m_pullDistance = 0;
    float m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    float m_radius = 0;
    float m_baseGlowScale = 0;
    float m_displacement = 0.5f;
    float m_targetDisplacement = 0.5f;
};
