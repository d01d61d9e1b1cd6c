/*
 * Animates and paints one edge's glow as a small state machine. pull, release and absorb set start
 * and finish values, a start time and a duration; update, which draw runs before painting,
 * interpolates between them and enters the next phase once the time is up. A pull that is not
 * renewed passes through Pulled, PullDecaying and Receding to Idle. setSize has to come first,
 * since pull and draw take their geometry from it.
 */
#include "runtime/views/edge_glow.h"

#include "runtime/paint/frame_clock.h"
#include "runtime/paint/nvg_painter.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t (*g_clock)() = nullptr;

} // namespace

void EdgeGlow::setClockForTests(int64_t (*clock)())
{
    g_clock = clock;
}

int64_t EdgeGlow::now()
{
    if (g_clock)
        return g_clock();
    const FrameClock* clock = FrameClock::current();
    const double ms = clock ? clock->clock() * 1000 : 0;
    return std::isfinite(ms) ? int64_t(ms) : 0;
}

void EdgeGlow::setSize(int32_t width, int32_t height)
{
    // For width 400 and height 100, r is 600 and h about 80.4; the height's own value is about
    // 20.1, so the base scale is 0.25 and the bottom lies 80 below the top.
    const float r = float(width) * 0.75f * 2;
    m_radius = r;
    const float h = r - r * 0.8660254f;
    if (h > 0) {
        const float r2 = float(height) * 0.75f * 2;
        m_baseGlowScale = std::min(1.0f, (r2 - r2 * 0.8660254f) / h);
    } else {
        m_baseGlowScale = 1;
    }
    m_right = m_left + float(width);
    m_bottom = m_top + std::trunc(std::min(h, float(height)));
}

void EdgeGlow::pull(float distance, float displacement)
{
    if (!std::isfinite(distance))
        distance = 0;
    if (!std::isfinite(displacement))
        displacement = 0.5f;
    m_targetDisplacement = displacement;
    const int64_t t = now();
    // While a pull decays, further pulls are dropped for its 2000 ms, apart from the target
    // displacement stored above.
    if (m_state == PullDecaying && float(t - m_startTime) < m_duration)
        return;
    m_startTime = t;
    m_duration = 167;
    m_state = Pulled;
    m_pullDistance += distance;
    m_alpha = m_alphaStart = std::min(0.15f, std::fabs(distance) * 0.8f + m_alpha);
    if (m_pullDistance == 0) {
        m_scale = m_scaleStart = 0;
    } else {
        const float root = std::sqrt(std::fabs(m_pullDistance) * (m_bottom - m_top));
        // With a height of 100 and a pulled total of 0.25, root is 5 and the scale (1 - 0.2 - 0.3)
        // / 0.7, about 0.71; a small root gives 0.
        const double s = std::max(0.0, 1.0 - 1.0 / double(root) - 0.3) / 0.7;
        m_scale = m_scaleStart = std::isfinite(s) ? float(s) : 0;
    }
    m_alphaFinish = m_alpha;
    m_scaleFinish = m_scale;
}

void EdgeGlow::release()
{
    m_pullDistance = 0;
    if (m_state != Pulled && m_state != PullDecaying)
        return;
    m_state = Receding;
    m_alphaStart = m_alpha;
    m_scaleStart = m_scale;
    m_alphaFinish = m_scaleFinish = 0;
    m_startTime = now();
    m_duration = 600;
}

void EdgeGlow::absorb(int32_t velocity)
{
    m_state = Absorbing;
    // |INT_MIN| does not fit an int: work in 64 bits.
    const int64_t v = std::clamp<int64_t>(std::llabs(int64_t(velocity)), 100, 10000);
    m_startTime = now();
    m_duration = 0.15f + float(v) * 0.02f;
    m_alphaStart = 0.09f;
    m_scaleStart = std::max(0.0f, m_scale);
    // v / 100 is an integer division: velocity 1000 gives 10 * 1000 * 0.00015 * 0.5 + 0.025 =
    // 0.775.
    m_scaleFinish = std::min(1.0f, float(v / 100) * float(v) * 0.00015f * 0.5f + 0.025f);
    m_alphaFinish = std::max(0.09f, std::min(0.15f, 6 * float(v) * 0.00001f));
    m_targetDisplacement = 0.5f;
}

void EdgeGlow::update()
{
    const int64_t t0 = now();
    float t = m_duration > 0 ? float(t0 - m_startTime) / m_duration : 1;
    t = std::min(1.0f, std::max(t, 0.0f));
    // Eases out: half the time covers three quarters of the way.
    const float e = 1 - (1 - t) * (1 - t);
    m_alpha = m_alphaStart + (m_alphaFinish - m_alphaStart) * e;
    m_scale = m_scaleStart + (m_scaleFinish - m_scaleStart) * e;
    m_displacement = (m_displacement + m_targetDisplacement) * 0.5f;
    if (t < 0.999f)
        return;
    switch (m_state) {
    case Pulled:
    case Absorbing:
        m_duration = m_state == Pulled ? 2000 : 600;
        m_state = m_state == Pulled ? PullDecaying : Receding;
        m_startTime = t0;
        m_alphaStart = m_alpha;
        m_scaleStart = m_scale;
        m_alphaFinish = m_scaleFinish = 0;
        break;
    case PullDecaying:
        m_state = Receding;
        break;
    case Receding:
        m_state = Idle;
        break;
    default:
        break;
    }
}

bool EdgeGlow::draw(NVGPainter& painter, Color color)
{
    update();
    painter.save();
    const float cx = (m_left + m_right) * 0.5f;
    painter.scale(1, std::min(1.0f, m_scale) * m_baseGlowScale, cx, 0);
    const float d = std::max(0.0f, std::min(1.0f, m_displacement));
    painter.translate((m_right - m_left) * (d - 0.5f) * 0.5f, 0);
    painter.beginPath();
    painter.circle(cx, (m_bottom - m_top) - m_radius, m_radius);
    painter.setFillColor(color.withOpacity(m_alpha));
    painter.fill();
    painter.restore();
    // Receding at scale 0, as when update has just left PullDecaying, becomes Idle but still
    // answers true; the next draw answers false.
    if (m_state == Receding && m_scale == 0) {
        m_state = Idle;
        return true;
    }
    return m_state != Idle;
}
