#pragma once

#include "runtime/canvas/canvas.h"
#include "runtime/input/gesture_filter.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/touch_event.h"
#include "runtime/input/wheel_event.h"

#include <functional>
#include <string>
#include <vector>

class Item;

// An ordered log of what recognizers and handlers saw, compared by tests
// with an expected table.
class EventRecorder {
public:
    void add(std::string line) { m_lines.push_back(std::move(line)); }
    const std::vector<std::string>& lines() const { return m_lines; }
    // The lines so far, then an empty log.
    std::vector<std::string> take() { return std::exchange(m_lines, {}); }

private:
    std::vector<std::string> m_lines;
};

// A recognizer that writes every touch and wheel event and every state
// change to a recorder: "<name> press 2 [0:press 10,10] [1:...]" with points
// mapped into the owner item, "<name> wheel 0,-10 at 5,5", "<name> 0->1".
// onTouch and onWheel run after the line is written.
class RecordingRecognizer : public GestureRecognizer {
public:
    RecordingRecognizer(Item* owner, EventRecorder* recorder, std::string name);
    static GestureRecognizerRef make(Item* owner, EventRecorder* recorder, std::string name, uint8_t flags = 0);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;
    void wheelEvent(const WheelEvent& event, _Vector2<float> point) override;
    bool canBeBlockedBy(GestureRecognizer* other) override
    {
        return blockable && GestureRecognizer::canBeBlockedBy(other);
    }

    std::string name;
    bool blockable = true;
    std::function<void(RecordingRecognizer&, TouchEvent&)> onTouch;
    std::function<void(RecordingRecognizer&, const WheelEvent&)> onWheel;

private:
    EventRecorder* m_recorder;
};

// A gesture filter that answers each new touch sequence (or wheel gesture)
// of an item with what its factory makes.
class RecordingGestureFilter : public GestureFilter {
public:
    using Factory = std::function<std::vector<GestureRecognizerRef>(Item*)>;
    RecordingGestureFilter(Factory touch, Factory wheel = {}) : m_touch(std::move(touch)), m_wheel(std::move(wheel)) { }
    std::vector<GestureRecognizerRef> touchGestures(Item* item) override
    {
        return m_touch ? m_touch(item) : std::vector<GestureRecognizerRef>();
    }
    std::vector<GestureRecognizerRef> wheelGestures(Item* item) override
    {
        return m_wheel ? m_wheel(item) : std::vector<GestureRecognizerRef>();
    }

private:
    Factory m_touch, m_wheel;
};

// Runs an input script against a root: statements separated by ";" or new
// lines, each optionally stamped "@<n>ms" (the clock steps to that time with
// Canvas::advance before the statement runs). Positions are in root units.
//   press <id> at <x>,<y> [mouse]     move <id> to <x>,<y>     release <id>
//   cancel     pause     resume     modifiers <bits>
//   wheel <dx>,<dy> at <x>,<y> [phase <n>] [kind <n>]
//   magnify <magnification> at <x>,<y>
//   pointer <x>,<y> (a mouse move)     leave (the pointer left the root)
//   menu at <x>,<y> (a context-menu request)
//   files at <x>,<y> <name>... (files dragged in from outside: Canvas::dragEnterFiles)
//   image at <x>,<y> [<name>] (a one-pixel PNG of that name dragged in: Canvas::dragEnter)
//   dragto <x>,<y> (a drag from outside moves: Canvas::dragMove)
//   dragdrop (it is dropped: Canvas::drop)     dragexit (it left: Canvas::cancelDrag)
//   escape (the Escape key: Canvas::keyEvent)
//   key <code> [<modifier bits>] (a key press: Canvas::keyEvent)
// The drag statements print what the canvas answered ("drag enter: 1",
// "drag move: 0", "drop: taken" or "drop: refused"), escape whether the key
// was taken, key too ("key 31: taken").
// After a statement that changed the root's cursor, "cursor <n>" is printed.
// With tickSeconds above 0 the clock steps to each stamp in stepped ticks of
// that length, as many as the gap holds (rounded); stamps are best kept at
// multiples of the tick. betweenTicks, when given, runs after every step of
// the clock (a runner's main-loop work). Returns the first error ("line 2:
// unknown statement 'jump'") or "". Stamps count from origin (seconds of the
// canvas clock), so a script can follow other input that moved the clock.
std::string runInputScript(Canvas& canvas, Canvas::Root* root, const std::string& script, double tickSeconds = 0,
    const std::function<void()>& betweenTicks = {}, double origin = 0);
