#pragma once

// The values "ScrollView.ScrollEvent" (what a scroll view's "scrollEvent"
// handlers receive) and "ScrollView.ScrollToEvent" (what its
// "scrollToDelegate" is asked). Plain records copied by value.

#include "core/eventloop/opaque_id.h"
#include "core/geometry/vector2.h"
#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace Ruda::VM {

class ScrollEvent {
public:
    // "ScrollView.ScrollEvent.Phase".
    enum Phase : int32_t {
        Start = 0,
        Scrolled = 1,
        Completed = 2,
        Interrupted = 3
    };
    // "ScrollView.ScrollEvent.Flag", a set.
    enum Flag : int32_t {
        TrackingFlag = 1,
        DraggingFlag = 2,
        DeceleratingFlag = 4
    };
    // "ScrollView.ScrollEvent.Source".
    enum Cause : int32_t {
        API = 0,
        System = 1,
        Interaction = 2
    };

    OpaqueId id() const { return m_id; }
    void setId(OpaqueId id) { m_id = id; }
    int32_t phase() const { return m_phase; }
    void setPhase(int32_t phase) { m_phase = phase; }
    int32_t flags() const { return m_flags; }
    // Sets or clears the bits of mask.
    void setFlags(int32_t mask, bool on) { m_flags = on ? (m_flags | mask) : (m_flags & ~mask); }
    void assignFlags(int32_t flags) { m_flags = flags; }
    int32_t cause() const { return m_cause; }
    void setCause(int32_t cause) { m_cause = cause; }
    _Vector2<float> offset() const { return m_offset; }
    void setOffset(_Vector2<float> offset) { m_offset = offset; }

    // "ScrollView.ScrollEvent()".
    KString toString() const;

    // Both ids set and equal, and every other field equal.
    friend bool operator==(const ScrollEvent& a, const ScrollEvent& b)
    {
        return a.m_id == b.m_id && a.m_phase == b.m_phase && a.m_flags == b.m_flags && a.m_cause == b.m_cause &&
            a.m_offset.x == b.m_offset.x && a.m_offset.y == b.m_offset.y;
    }
    friend bool operator!=(const ScrollEvent& a, const ScrollEvent& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const ScrollEvent& event);

private:
    OpaqueId m_id;
    int32_t m_phase = Start;
    int32_t m_flags = 0;
    int32_t m_cause = API;
    _Vector2<float> m_offset;
    int32_t m_reserved = 0;
};
static_assert(sizeof(ScrollEvent) == 32);

struct ScrollToEvent {
    _Vector2<float> target;
    _Vector2<float> lower;
    _Vector2<float> upper;

    bool isTargetOutOfBounds() const
    {
        return target.x < lower.x || target.x > upper.x || target.y < lower.y || target.y > upper.y;
    }
    // The point clamped per axis into [lower, upper].
    _Vector2<float> clamped(_Vector2<float> p) const;
    // "ScrollView.ScrollToEvent()".
    KString toString() const;

    friend bool operator==(const ScrollToEvent& a, const ScrollToEvent& b)
    {
        return a.target.x == b.target.x && a.target.y == b.target.y && a.lower.x == b.lower.x &&
            a.lower.y == b.lower.y && a.upper.x == b.upper.x && a.upper.y == b.upper.y;
    }
    friend bool operator!=(const ScrollToEvent& a, const ScrollToEvent& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const ScrollToEvent& event);
};
static_assert(sizeof(ScrollToEvent) == 24);

} // namespace Ruda::VM
