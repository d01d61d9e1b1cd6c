#pragma once

#include "runtime/input/gesture_recognizer.h"

#include <cstdint>
#include <functional>

// Follows touches (or the pressed mouse) that move across its item, and
// wheel or trackpad scrolling over it: begins once the movement passes the
// start distance on an allowed axis, then reports each movement until the
// last touch lifts or the scroll sequence ends. In edge mode a press must
// land in a 36-point band along one of the chosen sides.
class PanGestureRecognizer : public GestureRecognizer {
public:
    enum Orientation : uint32_t {
        Horizontal = 1,
        Vertical = 2,
        HorizontalAndVertical = 3
    };
    enum Edge : uint32_t {
        Left = 1,
        Right = 2,
        Top = 4,
        Bottom = 8,
        AllEdges = 15
    };
    static constexpr float EdgeBand = 36;
    static constexpr float WheelStartDistance = 10;

    explicit PanGestureRecognizer(Item* item);
    PanGestureRecognizer(Item* item, Gesture* owner);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;
    void wheelEvent(const WheelEvent& event, _Vector2<float> point) override;

    int32_t minimumTouchesRequired() const { return m_minimumTouchesRequired; }
    void setMinimumTouchesRequired(int32_t n) { m_minimumTouchesRequired = n; }
    int32_t maximumTouchesAllowed() const { return m_maximumTouchesAllowed; }
    void setMaximumTouchesAllowed(int32_t n) { m_maximumTouchesAllowed = n; }
    uint32_t orientation() const { return m_orientation; }
    void setOrientation(uint32_t o) { m_orientation = o; }
    bool directionalLock() const { return m_directionalLock; }
    void setDirectionalLock(bool on) { m_directionalLock = on; }
    bool edgeMode() const { return m_edgeMode; }
    void setEdgeMode(bool on) { m_edgeMode = on; }
    uint32_t edges() const { return m_edges; }
    void setEdges(uint32_t e) { m_edges = e; }
    bool isPanning() const { return m_panning; }
    _Vector2<float> total() const { return m_total; }
    // Points per millisecond.
    _Vector2<float> velocity() const { return m_velocity; }

    // Serves a new touch or wheel sequence of item as a new recognizer would
    // (see GestureRecognizer::reuse): every setting back to its default,
    // nothing moved; the callbacks stay.
    void reuse(Item* item);

    // Asked with the mean press position before a touch pan begins; false
    // fails the recognizer.
    std::function<bool(_Vector2<float>)> shouldBegin;
    std::function<void()> onBegan;
    std::function<void(_Vector2<float>)> onPan;
    std::function<void()> onEnded;

private:
    // Marks the pan begun with the axes of a start movement s (d: the start
    // distance of one touch).
    void chooseAxes(_Vector2<float> s, float d);
    bool callable() const { return ownerItem() != nullptr; }

    bool m_panning = false;
    bool m_horizontalActive = false;
    bool m_verticalActive = false;
    bool m_edgeMode = false;
    bool m_directionalLock = false;
    uint32_t m_edges = AllEdges;
    uint32_t m_orientation = HorizontalAndVertical;
    int32_t m_minimumTouchesRequired = 1;
    int32_t m_maximumTouchesAllowed = 2147483647;
    double m_lastTimestamp = 0;
    _Vector2<float> m_total;
    _Vector2<float> m_velocity;
};
