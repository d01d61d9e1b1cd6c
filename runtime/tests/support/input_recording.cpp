/*
 * Writes gesture events down as text lines, and drives a canvas from a text script. The recognizer
 * half turns each touch, wheel and state callback into one line in a shared EventRecorder,
 * rounding coordinates so expected tables stay readable. The script half runs statement by
 * statement: it takes the time stamp off, steps the canvas frame loop to that time, hands the
 * input to the canvas, then reports a changed cursor. Script time, the last position of each touch
 * id and the last cursor seen carry over from one statement to the next.
 */
#include "support/input_recording.h"

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/input/input.h"
#include "runtime/input/key_event.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace {

// Rounds to hundredths so that small float errors don't disturb a comparison: 12.346 is written
// 12.35 and 10.001 is written 10. Magnitudes below 0.0005 are replaced by a plain 0 first, so
// -0.0001 does not come out as "-0".
std::string number(float v)
{
    std::ostringstream s;
    s << (std::fabs(v) < 0.0005f ? 0.0f : std::round(v * 100) / 100);
    return s.str();
}

const char* phaseName(int phase)
{
    switch (phase) {
    case TouchEvent::PointPressed:
        return "press";
    case TouchEvent::PointMoved:
        return "move";
    case TouchEvent::PointStationary:
        return "still";
    case TouchEvent::PointReleased:
        return "release";
    }
    return "?";
}

} // namespace

RecordingRecognizer::RecordingRecognizer(Item* owner, EventRecorder* recorder, std::string recorderName)
    : GestureRecognizer(owner), name(std::move(recorderName)), m_recorder(recorder)
{
}

// The flags are set before the recognizer is handed out, so a gesture filter can return the result
// as it is.
GestureRecognizerRef RecordingRecognizer::make(Item* owner, EventRecorder* recorder, std::string name, uint8_t flags)
{
    auto* r = new RecordingRecognizer(owner, recorder, std::move(name));
    r->setFlag(flags, true);
    return GestureRecognizerRef::adopt(r);
}

void RecordingRecognizer::stateChanged(int newState, int oldState)
{
    // Written old state first, the opposite of the parameter order, so the line reads in the
    // direction of the change.
    m_recorder->add(name + " " + std::to_string(oldState) + "->" + std::to_string(newState));
}

void RecordingRecognizer::touchEvent(TouchEvent& event)
{
    // Indexed by the low two bits of the type, so the lookup stays within the four entries; index
    // 2 has no name here and prints "?".
    static const char* types[] = {"press", "move", "?", "release"};
    std::string line = name + " " + types[event.type & 3] + " " + std::to_string(event.pointCount());
    if (event.flags & TouchEvent::Replay)
        line += " replay";
    // Each point carries its own phase, which may differ from the event's type: with one finger
    // held while a second lands, a line can read "a press 2 [0:still 10,10] [1:press 40,20]".
    for (int i = 0; i < event.pointCount(); ++i) {
        const TouchEvent::Point p = event.point(i);
        line += " [" + std::to_string(p.id) + ":" + phaseName(p.phase) + " " + number(p.position.x) + "," +
            number(p.position.y) + "]";
    }
    // Recorded before the callback runs, so whatever the callback causes to be logged follows the
    // event that caused it.
    m_recorder->add(line);
    if (onTouch)
        onTouch(*this, event);
}

void RecordingRecognizer::wheelEvent(const WheelEvent& event, _Vector2<float> point)
{
    m_recorder->add(name + " wheel " + number(event.delta.x) + "," + number(event.delta.y) + " at " + number(point.x) +
        "," + number(point.y));
    if (onWheel)
        onWheel(*this, event);
}

namespace {

// Blanks around the comma are accepted, as >> skips them. The comma is checked after the reads:
// "10 20" takes the 2 as the separator and 0 as y, and is then rejected. On failure x and y may
// already have been overwritten.
bool readPair(std::istream& in, float& x, float& y)
{
    char comma = 0;
    return bool(in >> x >> comma >> y) && comma == ',';
}

} // namespace

// An error ends the script at once, but the statements before it have already taken effect on the
// canvas, and so has the clock step of the failing statement if its stamp was accepted.
std::string runInputScript(Canvas& canvas, Canvas::Root* root, const std::string& script, double tickSeconds,
    const std::function<void()>& betweenTicks, double origin)
{
    std::string text = script;
    // With both separators made one, the number in an error counts pieces between separators,
    // empty ones included: in "a;\nb" the statement b is number 3.
    for (char& c : text) {
        if (c == '\n')
            c = ';';
    }
    std::istringstream statements(text);
    std::string statement;
    int line = 0;
    // A negative value means the clock has not been stepped yet. A first statement without a stamp
    // then runs at origin, and no run of ticks is made up for the time before it.
    double lastSeconds = -1;
    // Read once, so every position in the script is scaled by the size the root had at the start.
    // The touch, wheel and mouse calls take fractions of it: 50,25 in a 200 by 100 root is passed
    // as 0.25,0.25. The drag calls take root units unchanged.
    const _Vector2<float> size = root->size();
    std::map<int64_t, _Vector2<float>> lastPosition;
    int32_t lastCursor = 0;
    auto fraction = [&](float x, float y) { return _Vector2<float>{x / size.x, y / size.y}; };
    while (std::getline(statements, statement, ';')) {
        ++line;
        double seconds = lastSeconds < 0 ? origin : lastSeconds;
        if (size_t at = statement.find('@'); at != std::string::npos) {
            // strtod stops at the first character that is not part of the number, so the "ms"
            // needs no handling: "@250ms" gives origin + 0.25. The statement is then cut at the
            // '@', which is why the stamp has to come last.
            seconds = origin + std::strtod(statement.c_str() + at + 1, nullptr) / 1000.0;
            statement.resize(at);
        }
        std::istringstream in(statement);
        std::string verb;
        // Skips empty pieces, such as the one after a trailing separator. A piece holding nothing
        // but a stamp is skipped here too, before the clock is touched, so a stamp needs a
        // statement to take effect.
        if (!(in >> verb))
            continue;
        // Statements sharing a time run within the same frame; the frame loop advances only when
        // the time differs from the last one.
        if (seconds != lastSeconds) {
            if (!std::isfinite(seconds) || seconds < origin)
                return "line " + std::to_string(line) + ": a time stamp must be a number of milliseconds from 0";
            if (tickSeconds > 0 && lastSeconds >= 0 && seconds > lastSeconds) {
                // A stepped tick moves the frame clock by one tick whatever
                // the host time, so the gap takes its length in ticks (the
                // last one lands on the stamp).
                const double ticks = std::round((seconds - lastSeconds) / tickSeconds);
                // Bounds the loop below and keeps the conversion of ticks to int in range.
                if (ticks > 1e6)
                    return "line " + std::to_string(line) + ": a time stamp more than a million ticks ahead";
                // Stops one short of the count because the advance after the loop makes the last
                // tick. From 0.1 to 0.2 with a tick of 0.02 the count is 5: four steps here to
                // 0.12, 0.14, 0.16 and 0.18, then one to 0.2.
                for (int n = 1; n < int(ticks); ++n) {
                    canvas.frameLoop().advance(true, lastSeconds + n * tickSeconds);
                    if (betweenTicks)
                        betweenTicks();
                }
            }
            canvas.frameLoop().advance(true, seconds);
            if (betweenTicks)
                betweenTicks();
            lastSeconds = seconds;
        }
        auto error = [&](const std::string& what) { return "line " + std::to_string(line) + ": " + what; };
        std::string word;
        if (verb == "press" || verb == "move") {
            int64_t id = 0;
            float x = 0, y = 0;
            if (!(in >> id >> word) || !readPair(in, x, y))
                return error("expected '" + verb + " <id> at|to <x>,<y>'");
            std::string source;
            in >> source;
            // Kept in root units, before scaling, so a later release of this id can be sent
            // without coordinates.
            lastPosition[id] = {x, y};
            CanvasInput::TouchData t{fraction(x, y), id, seconds};
            canvas.input().touchEvent(root, verb == "press" ? CanvasInput::TouchBegan : CanvasInput::TouchMoved, t,
                source == "mouse" ? CanvasInput::MouseSource : CanvasInput::FingerSource);
        } else if (verb == "release") {
            int64_t id = 0;
            if (!(in >> id))
                return error("expected 'release <id>'");
            // A release happens where the touch was last reported.
            _Vector2<float> at = lastPosition[id];
            // The root's own record of the touch wins over the position remembered from the
            // script. The remembered one serves when the root holds no record of the id, and an id
            // the script never placed starts from 0,0.
            for (const CanvasInput::TouchRecord& record : root->input().touches) {
                if (record.id == id)
                    at = record.position;
            }
            CanvasInput::TouchData t{fraction(at.x, at.y), id, seconds};
            canvas.input().touchEvent(root, CanvasInput::TouchEnded, t, CanvasInput::FingerSource);
        } else if (verb == "cancel") {
            canvas.input().cancelTouches(root);
        } else if (verb == "pause" || verb == "resume") {
            canvas.setPauseMode(verb == "pause" ? 1 : 0);
        } else if (verb == "modifiers") {
            uint32_t bits = 0;
            if (!(in >> bits))
                return error("expected 'modifiers <bits>'");
            Input::setCurrentModifiers(bits);
        } else if (verb == "wheel") {
            WheelEvent e;
            float x = 0, y = 0;
            if (!readPair(in, e.delta.x, e.delta.y) || !(in >> word) || !readPair(in, x, y))
                return error("expected 'wheel <dx>,<dy> at <x>,<y>'");
            // Options come as word and number pairs in either order; one left out keeps the
            // default of WheelEvent, and a repeated one takes the last value.
            while (in >> word) {
                int value = 0;
                if (!(in >> value))
                    return error("expected a number after '" + word + "'");
                if (word == "phase")
                    e.phase = value;
                else if (word == "kind")
                    e.kind = value;
                else
                    return error("unknown wheel option '" + word + "'");
            }
            // Script time rather than host time, so the event agrees with the frame clock just
            // stepped and a run can be repeated exactly.
            e.timestamp = seconds;
            const _Vector2<float> p = fraction(x, y);
            canvas.input().wheelEvent(root, e, p.x, p.y);
        } else if (verb == "magnify") {
            float scale = 0, x = 0, y = 0;
            if (!(in >> scale >> word) || !readPair(in, x, y))
                return error("expected 'magnify <scale> at <x>,<y>'");
            const _Vector2<float> p = fraction(x, y);
            canvas.input().mouseEvent(root, CanvasInput::Magnify, p.x, p.y, scale);
        } else if (verb == "pointer" || verb == "leave" || verb == "menu") {
            // The three verbs differ in what follows them: menu has a word before the position,
            // pointer has the position alone, and leave has neither and sends 0,0.
            float x = 0, y = 0;
            if (verb == "menu" && !(in >> word))
                return error("expected 'menu at <x>,<y>'");
            if (verb != "leave" && !readPair(in, x, y))
                return error("expected '" + verb + (verb == "menu" ? " at" : "") + " <x>,<y>'");
            const _Vector2<float> p = fraction(x, y);
            const CanvasInput::MouseEventType type = verb == "pointer" ? CanvasInput::MouseMove
                : verb == "leave"                                      ? CanvasInput::MouseLeave
                                                                       : CanvasInput::ContextMenu;
            canvas.input().mouseEvent(root, type, p.x, p.y);
        } else if (verb == "files") {
            float x = 0, y = 0;
            if (!(in >> word) || word != "at" || !readPair(in, x, y))
                return error("expected 'files at <x>,<y> <name>...'");
            std::vector<KString> names;
            while (in >> word)
                names.push_back(KString::fromUtf8(word));
            // Flushed at once, here and after the other printed answers, so the lines keep their
            // place among other output even when stdout is a pipe or a file.
            std::printf("drag enter: %d\n", int(canvas.input().dragEnterFiles(root, {x, y}, names)));
            std::fflush(stdout);
        } else if (verb == "image") {
            // A one-pixel PNG named as given, dragged in as the window layer
            // would bring an image from another program.
            static const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00,
                0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x38, 0xe3,
                0xe2, 0x02, 0x00, 0x03, 0x34, 0x01, 0x55, 0xf3, 0xab, 0xed, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
                0x44, 0xae, 0x42, 0x60, 0x82};
            float x = 0, y = 0;
            std::string name;
            if (!(in >> word) || word != "at" || !readPair(in, x, y))
                return error("expected 'image at <x>,<y> [<name>]'");
            in >> name;
            Object* made = createComponentInstance<DragAndDrop::Image>(nullptr, 0, 0);
            if (!made)
                return error("no image payload could be made");
            // Holds the new object as a garbage collection root while its data is allocated and
            // the canvas handles the drag; the hold ends with this branch.
            GC::Root<DragAndDrop::Image> image(static_cast<DragAndDrop::Image*>(made));
            // The length is passed explicitly because the PNG bytes contain zeros, at which a C
            // string would end.
            image->setImageData(std::make_shared<Clipboard::ImageData>(KString::fromLiteral("public.png"),
                KString(reinterpret_cast<const char*>(png), int(sizeof png)), KString::fromUtf8(name)));
            std::printf("drag enter: %d\n", int(canvas.input().dragEnter(root, {x, y}, image.get())));
            std::fflush(stdout);
        } else if (verb == "dragto") {
            float x = 0, y = 0;
            if (!readPair(in, x, y))
                return error("expected 'dragto <x>,<y>'");
            std::printf("drag move: %d\n", int(canvas.input().dragMove(root, {x, y})));
            std::fflush(stdout);
        } else if (verb == "dragdrop") {
            // What a window reports to the drag's source.
            std::printf("drop: %s\n", canvas.input().drop(root) ? "taken" : "refused");
            std::fflush(stdout);
        } else if (verb == "dragexit") {
            canvas.input().cancelDrag(root);
        } else if (verb == "key") {
            KeyEvent key;
            uint32_t bits = 0;
            // Codes outside 0 to Key_Unknown are refused before they reach the canvas.
            if (!(in >> key.key) || key.key < 0 || key.key > KeyEvent::Key_Unknown)
                return error("expected 'key <code> [<modifier bits>]'");
            // Without the optional bits the event keeps its default modifiers.
            if (in >> bits)
                key.modifiers = bits;
            std::printf("key %d: %s\n", int(key.key), canvas.input().keyEvent(root, &key) ? "taken" : "not taken");
            std::fflush(stdout);
        } else if (verb == "escape") {
            KeyEvent key;
            key.key = KeyEvent::Key_Escape;
            std::printf("escape: %s\n", canvas.input().keyEvent(root, &key) ? "taken" : "not taken");
            std::fflush(stdout);
        } else {
            return error("unknown statement '" + verb + "'");
        }
        // The cursor the window would show, after pointer moves and after the
        // frames that refresh hover.
        if (root->input().cursor != lastCursor) {
            lastCursor = root->input().cursor;
            std::printf("cursor %d\n", int(lastCursor));
            std::fflush(stdout);
        }
    }
    return "";
}
