#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"

#include <cstdint>

// The scroll physics object's adapter slots: what a scrolled thing answers
// so that a scrollable can drive it. The physics (drag, fling, snap-back,
// edge glows) and the scroll indicators belong to the scrolling subsystem,
// which is not built yet; until then only the adapters' answers exist.
class Scrollable {
public:
    // Bits of the scroll state.
    static constexpr uint32_t Dragging = 1;
    static constexpr uint32_t Tracking = 2;
    static constexpr uint32_t Decelerating = 4;
    // "ScrollView.IndicatorStyle".
    enum IndicatorStyle : int32_t {
        NoIndicators = 0,
        DefaultIndicators = 1
    };
    struct OffsetBounds {
        _Vector2<float> minimum;
        _Vector2<float> maximum;
    };

    virtual ~Scrollable() = default;
    virtual bool scrollingEnabled() { return true; }
    virtual bool directionalLock() { return false; }
    virtual int32_t indicatorStyle() { return DefaultIndicators; }
    virtual void repaintRequest() = 0;
    virtual void scrollStateChanged(uint32_t) { }
    virtual Color edgeGlowColor() { return Color::fromArgb(0xFF616161); }
    virtual OffsetBounds offsetBounds() = 0;
    virtual KRect viewport() = 0;
    virtual _Vector2<float> currentOffset() = 0;
    virtual void setOffset(_Vector2<float> offset) = 0;
};
