#include "runtime/items/gradient_color_ramp.h"

#include <cfloat>
#include <cmath>

void GradientColorRamp::clear()
{
    m_size = 0;
    m_heap.clear();
}

void GradientColorRamp::insert(float position, Color color)
{
    if (std::isnan(position))
        position = 0;
    // After every entry of the same position: a step (two stops at one
    // place) keeps both colours in declaration order, whichever way the
    // stops were written.
    Entry* entries = data();
    int32_t at = m_size;
    if (m_size > 0 && position < entries[m_size - 1].position) {
        at = 0;
        while (at < m_size && !(entries[at].position > position))
            ++at;
    }
    if (m_heap.empty() && m_size == 3)
        m_heap.assign(m_inline, m_inline + 3);
    if (!m_heap.empty()) {
        m_heap.insert(m_heap.begin() + at, Entry{position, color});
    } else {
        for (int32_t i = m_size; i > at; --i)
            m_inline[i] = m_inline[i - 1];
        m_inline[at] = {position, color};
    }
    ++m_size;
}

Color GradientColorRamp::Cursor::colorAt(float x)
{
    const int32_t n = m_ramp->size();
    if (n == 0)
        return Color(0xFF000000ull);
    const Entry* e = m_ramp->data();
    while (int32_t(m_index) + 1 < n && e[m_index + 1].position <= x)
        ++m_index;
    const Entry& current = e[m_index];
    if (int32_t(m_index) + 1 >= n || current.position >= x)
        return current.color;
    const Entry& next = e[m_index + 1];
    // tween: straight or premultiplied mixing, and only the other side's
    // alpha scaled when one side is fully transparent.
    return current.color.tween(next.color, (x - current.position) / (next.position - current.position));
}

float GradientColorRamp::Cursor::nextBreakAfter(float x) const
{
    const int32_t n = m_ramp->size();
    if (int32_t(m_index) < n && x < m_ramp->at(int32_t(m_index)).position)
        return m_ramp->at(int32_t(m_index)).position;
    return nextBreak();
}

float GradientColorRamp::Cursor::nextBreak() const
{
    const int32_t n = m_ramp->size();
    return int32_t(m_index) + 1 < n ? m_ramp->at(int32_t(m_index) + 1).position : FLT_MAX;
}
