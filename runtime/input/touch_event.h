#pragma once

#include "core/geometry/matrix4.h"
#include "core/geometry/vector2.h"
#include "runtime/input/input_router.h"

#include <cstdint>
#include <vector>

class CanvasRoot;
class GestureRecognizer;

// One touch event as a recognizer receives it: the touch records of its
// root that the mask selects, with positions raw or mapped into the
// recognizer's item.
struct TouchEvent {
    enum Type : int32_t {
        Press = 0,
        Move = 1,
        Release = 3
    };
    enum Phase : int {
        PointPressed = 0,
        PointMoved = 1,
        PointStationary = 2,
        PointReleased = 3
    };
    static constexpr uint8_t Replay = 0x1;

    struct Point {
        int phase = 0;
        uint64_t uid = 0;
        int64_t id = 0;
        int recordIndex = -1;
        _Vector2<float> position;
        _Vector2<float> previousPosition;
        _Vector2<float> startPosition;
        double startTime = 0;
        double lastTime = 0;
    };

    int32_t type = Press;
    int32_t source = 0;
    double time = 0;
    GestureRecognizer* recognizer = nullptr;
    CanvasRoot* root = nullptr;
    // The root's records (indices are bits of mask); null without records.
    const std::vector<InputRouter::TouchRecord>* records = nullptr;
    const Matrix4* transform = nullptr; // root coordinates into the recognizer's item
    uint32_t mask = 0;
    uint8_t flags = 0;

    // Points a touch travels before movement recognizers react: 10 for a
    // finger, 2 for a mouse.
    float moveThreshold() const { return source == InputRouter::MouseSource ? 2.0f : 10.0f; }
    // Squared distance beside a target that still counts as on it.
    float hitToleranceSquared() const { return source == InputRouter::MouseSource ? 0.0f : 400.0f; }
    bool isPress() const { return type == Press; }
    bool isMove() const { return type == Move; }
    bool isRelease() const { return type == Release; }

    int pointCount() const;
    // Point i (the i-th set bit of mask, lowest first), mapped through
    // transform when asked; a point past the count, or a record that went
    // away, is a zero point with phase stationary.
    Point point(int i, bool mapped = true) const;
    bool isBegin() const; // a press with every point pressed
    bool isEnd() const; // a release with every point released
    // Means of the points' positions, previous positions and press
    // positions; (0, 0) without points.
    _Vector2<float> centroid(bool mapped = true) const;
    _Vector2<float> previousCentroid(bool mapped = true) const;
    _Vector2<float> pressCentroid(bool mapped = true) const;

    // "Press", "Move", "Stationary", "Release"; "Unknown" outside 0 to 3.
    static const char* phaseName(int32_t phase);
    // "FingerSource", "MouseSource"; "Unknown" for other values.
    static const char* sourceName(int32_t source);
    // The recognizer stops receiving the touch of point i (or all of them);
    // the current event keeps its mask.
    void ignorePoint(int i);
    void ignoreAllPoints();
};
