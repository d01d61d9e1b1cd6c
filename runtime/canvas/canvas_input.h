#pragma once

// The input state of the canvas and of its roots (internal to the canvas's
// input files and their tests).

#include "core/geometry/vector2.h"
#include "runtime/canvas/canvas.h"
#include "runtime/input/gesture_recognizer.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class GestureFilter;
class KeyEventFilter;

struct Canvas::TouchRecord {
    enum Phase : uint8_t {
        Began = 0,
        Moved = 1,
        Stationary = 2,
        Ended = 3
    };
    static constexpr uint8_t PhaseMask = 0x7;
    static constexpr uint8_t FromMouse = 0x8;

    int64_t id = 0;
    uint64_t uid = 0; // OpaqueId value, fresh per touch
    uint8_t flags = 0;
    _Vector2<float> position;
    _Vector2<float> previousPosition;
    _Vector2<float> startPosition;
    double startTime = 0;
    double lastTime = 0;
    // The recognizers that receive this touch, in priority order.
    std::vector<GestureRecognizerRef> recognizers;

    int phase() const { return flags & PhaseMask; }
    void setPhase(int phase) { flags = uint8_t((flags & ~PhaseMask) | (phase & PhaseMask)); }
    bool fromMouse() const { return flags & FromMouse; }
};

struct CanvasRootInput {
    static constexpr int32_t MouseInside = 0x1;
    static constexpr int32_t MousePressed = 0x2;

    explicit CanvasRootInput(Canvas::Root* owner) : root(owner) { }
    // Recognizers that outlive the root forget it.
    ~CanvasRootInput();

    Canvas::Root* root;
    std::vector<Canvas::TouchRecord> touches; // at most Canvas::MaxTouches, in order of beginning
    std::unordered_map<Item*, std::vector<GestureRecognizerRef>> recognizerCache;
    std::unordered_set<int64_t> releasedWhilePaused;
    std::vector<GestureRecognizerRef> wheelRecognizers;
    int32_t inputFlags = 0;
    _Vector2<float> mousePosition;
    GC::Root<Item> grabItem;
    int32_t cursor = 0;
    bool wheelMagnify = true;
    bool keyNavigation = false;
};

struct CanvasInputPrivate {
    std::unordered_map<Item*, std::vector<GestureFilter*>> gestureFilters;
    std::unordered_map<Item*, std::vector<KeyEventFilter*>> keyFilters;
    bool inKeyDispatch = false;
    uint64_t keyHandlingTime = 0;
    int pauseMode = 0;
    uint64_t touchHandlingTime = 0;
};
