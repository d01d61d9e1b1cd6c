#pragma once

// The value "Canvas.Painter" and what stands behind it: a script canvas's
// recording (a flat list of 8-byte command slots and a pool of strings) and
// the painter state a script draws with. The item layer owns recordings and
// replays them; the VM's members of the type record into them.

#include "core/color/color.h"
#include "core/string/kstring.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <vector>

namespace Ruda::VM {

// The recorded drawing of one canvas. A command is one slot holding its code
// in the low half, followed by one slot per argument (floats and integers in
// the low 4 bytes, colours as the whole 64-bit word).
struct CanvasRecording {
    enum Code : uint32_t {
        BeginPath = 0,
        Translate = 1,
        Rotate = 2,
        MoveTo = 3,
        LineTo = 4,
        BezierTo = 5,
        ClosePath = 6,
        Fill = 7,
        FillColor = 8,
        Stroke = 9,
        StrokeColor = 10,
        Rect = 11,
        RoundRect = 12,
        Circle = 13,
        Arc = 14,
        DrawText = 15,
        SetFillColor = 16,
        SetStrokeColor = 17,
        SetLineWidth = 18,
        SetLineCap = 19,
        SetLineJoin = 20,
        SetFont = 21,
        SetFontSize = 22,
        Push = 23,
        Pop = 24,
        CodeCount = 25
    };
    // The slots of each code's arguments (-1: no such code). Inline, with the
    // slot conversions: a replay decodes every command of every frame.
    static int argumentCount(uint32_t code)
    {
        constexpr int8_t counts[CodeCount] = {
            0, 2, 1, 2, 2, 6, 0, 0, 1, 0, 1, 4, 5, 3, 6, 4, 1, 1, 1, 1, 1, 1, 1, 0, 0};
        return code < CodeCount ? counts[code] : -1;
    }

    // A kept painter can append for ever (a timer drawing into it while
    // nothing rebuilds): slots and pooled strings beyond these are dropped,
    // with one log line per recording.
    static constexpr size_t SlotLimit = 1000000;
    static constexpr size_t StringLimit = 1000000;

    bool stale = true;
    bool overflowLogged = false;
    std::vector<uint64_t> commands;
    std::vector<KString> strings;

    // Empties the command list and the string pool.
    void clear();
    // Appends a command with its argument slots; false (and nothing
    // appended) when the recording is full.
    bool append(uint32_t code, std::initializer_list<uint64_t> arguments);
    // Appends a command whose last argument slot (before extra ones) is the
    // index of a new pooled string: the slots are arguments, then the index,
    // then trailing.
    bool appendWithString(uint32_t code, std::initializer_list<uint64_t> arguments, const KString& text,
        std::initializer_list<uint64_t> trailing = {});

    static uint64_t floatSlot(float value) { return std::bit_cast<uint32_t>(value); }
    static uint64_t intSlot(int32_t value) { return uint32_t(value); }
    static float floatOf(uint64_t slot) { return std::bit_cast<float>(uint32_t(slot)); }
    static int32_t intOf(uint64_t slot) { return int32_t(uint32_t(slot)); }

private:
    bool fits(size_t slots, size_t strings);
};

// The link between a recording and the painters that draw into it: shared
// by them and the canvas, which clears it when it goes, so a painter a
// script kept never reaches a freed recording.
struct CanvasRecordingLink {
    CanvasRecording* recording = nullptr;
};

// One entry of a painter's state stack.
struct CanvasPainterState {
    Color fillColor;
    Color strokeColor;
    float lineWidth = 1.0f;
    KString font;
    float fontSize = 12.0f;
    int32_t lineCap = 0; // "Canvas.Painter.LineCap", Butt
    int32_t lineJoin = 4; // "Canvas.Painter.LineJoin", Miter
};

// The state behind a painter, shared by the painter values that copy it.
class CanvasPainterData {
public:
    CanvasPainterData() = default;
    explicit CanvasPainterData(std::shared_ptr<CanvasRecordingLink> target) : m_target(std::move(target)) { }

    // The recording to draw into, or null (no target, or its canvas is gone).
    CanvasRecording* recording() const { return m_target ? m_target->recording : nullptr; }

    CanvasPainterState& top() { return m_pushed.empty() ? m_base : m_pushed.back(); }
    const CanvasPainterState& top() const { return m_pushed.empty() ? m_base : m_pushed.back(); }
    // The number of states, the base state included.
    size_t depth() const { return m_pushed.size() + 1; }
    void push();
    // False when only the base state is left.
    bool pop();

private:
    std::shared_ptr<CanvasRecordingLink> m_target;
    // The base state lives in the object; pushing allocates.
    CanvasPainterState m_base;
    std::vector<CanvasPainterState> m_pushed;
};

// The script value: a shared reference to painter state, or null (the
// type's default value, which prints "Canvas.Painter()").
struct CanvasPainter {
    std::shared_ptr<CanvasPainterData> data;

    bool operator==(const CanvasPainter& other) const { return data == other.data; }
    KString toString() const { return KString::fromLiteral("Canvas.Painter()"); }
    friend std::ostream& operator<<(std::ostream& stream, const CanvasPainter& painter);
};
static_assert(sizeof(CanvasPainter) == 16);

} // namespace Ruda::VM
