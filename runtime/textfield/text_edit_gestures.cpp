// The pointer and touch gestures of the text field's platform variants:
// clicks and drags on the desktop, taps, long presses and handle drags on
// iOS and Android, and the edge auto-scroll while a finger or the pointer
// rests near (or beyond) an edge of the field.
//
// Every recognizer finds its field through its owner item and the field's
// private part anew at each event: once the field's context is gone the
// owner is null and nothing touches the field again.

#include "core/log/kdebug.h"
#include "core/text/text_cursor.h"
#include "core/text/text_document.h"
#include "runtime/gestures/long_press_gesture_recognizer.h"
#include "runtime/gestures/tap_gesture_recognizer.h"
#include "runtime/input/input.h"
#include "runtime/input/loupe.h"
#include "runtime/input/touch_event.h"
#include "runtime/items/positioner.h"
#include "runtime/items/text_edit.h"
#include "runtime/paint/frame_clock.h"
#include "runtime/paint/sprite_atlas.h"
#include "runtime/textfield/text_edit_variants.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The static_cast rests on the isTextField check before it. The result is null when the owner item
// is gone or is not a text field, so callers test it before each use and again after a call that
// can run handlers.
TextEdit* fieldOf(const GestureRecognizer* recognizer)
{
    Item* item = recognizer->ownerItem();
    return item && TextEdit::isTextField(item) ? static_cast<TextEdit*>(item) : nullptr;
}

// A null field gives a null variant, so variantOf(fieldOf(this)) can be tested once: a non-null
// result also proves that the field exists and has a private part of this platform's type.
template <class Variant>
Variant* variantOf(TextEdit* field)
{
    return field ? dynamic_cast<Variant*>(field->existingPrivate()) : nullptr;
}

// The size of a built-in image of the sprite atlas.
_Vector2<float> spriteSize(int image)
{
    const BuiltinImages::Descriptor* sprite = BuiltinImages::descriptor(image);
    return {float(BuiltinImages::width(sprite)), float(BuiltinImages::height(sprite))};
}

// Item rectangles without the scroll offset (as selectionEdges gives them)
// in document coordinates.
KRect withoutInsets(const TextEditPrivate* d, const KRect& r)
{
    return r.translated({-d->insets[0], -d->insets[2]});
}

float squaredDistance(_Vector2<float> a, _Vector2<float> b)
{
    // Distances stay squared throughout, so every limit compared with them is squared too: 100
    // means 10 units and 400 means 20 units.
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The squared distance from p to r, 0 inside.
float squaredDistance(const KRect& r, _Vector2<float> p)
{
    // Each axis counts only the overshoot past the nearer side. With x0 = 10 and x1 = 20, p.x = 23
    // gives dx = 3 and p.x = 15 gives 0.
    const float dx = p.x < r.x0 ? r.x0 - p.x : (p.x > r.x1 ? p.x - r.x1 : 0);
    const float dy = p.y < r.y0 ? r.y0 - p.y : (p.y > r.y1 ? p.y - r.y1 : 0);
    return dx * dx + dy * dy;
}

_Vector2<float> centreOf(const KRect& r)
{
    return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
}

bool isBlank(KChar c)
{
    const uint16_t u = c.unicode();
    return (u >= 9 && u <= 13) || u == 32;
}

// A cursor selecting from the smallest to the largest of the ends of a and b.
TextCursor unionOf(TextDocument* doc, const TextCursor& a, const TextCursor& b)
{
    // The position always lands on the larger end and the anchor on the smaller, whichever way a
    // or b ran. The direction of a drag is therefore not kept in the result.
    const int lo = std::min(a.selectionStart(), b.selectionStart());
    const int hi = std::max(a.selectionEnd(), b.selectionEnd());
    TextCursor out = doc->cursorForPosition(lo);
    out.setValues(hi, lo, -1);
    return out;
}

// The word a cursor lies in: to the end of its word, then back to the word's
// start keeping that end; an empty result takes the previous word, or the
// character after the position at a line's start.
void selectWordAt(TextCursor& c)
{
    // After both moves the anchor is at the word's end and the position at its start. Callers that
    // need ordered ends must use selectionStart and selectionEnd.
    c.movePosition(TextCursor::EndOfWord, TextCursor::MoveAnchor);
    c.movePosition(TextCursor::StartOfWord, TextCursor::KeepAnchor);
    if (c.hasSelection())
        return;
    if (c.column() != 0)
        c.movePosition(TextCursor::PreviousWord, TextCursor::KeepAnchor);
    else
        c.movePosition(TextCursor::NextCharacter, TextCursor::KeepAnchor);
}

// Installs a cursor made with the pointer: arrow keys then move the end that
// lies in their direction.
void setPointerCursor(TextEdit* field, const TextCursor& c)
{
    TextDocument* doc = field->document();
    TextEditPrivate* d = field->existingPrivate();
    if (!doc || !d)
        return;
    // The cursor is installed first and the flag is raised only for a real selection. A collapsed
    // caret leaves the flags as setCursor left them.
    doc->setCursor(c);
    if (c.hasSelection())
        d->flags |= TextEditPrivate::PointerSelection;
}

// --- edge auto-scroll of the touch variants ---

// While a finger that moves the caret or a selection edge rests in an edge
// band of the field (the outer 10 units, or the halves of a field under 20
// units), the text scrolls by 2 units per 16 ms of canvas time towards what
// is hidden there, and the gesture applies the finger again.
class TextEditCursorScroller {
public:
    // stop() calls no virtual method, which matters here because the derived part, with its
    // trackPoint and scrollField, is already destroyed when this runs.
    virtual ~TextEditCursorScroller() { stop(); }
    virtual void trackPoint(_Vector2<float> point) = 0;
    virtual TextEdit* scrollField() = 0;

    // The point is stored even while the timer runs, because tick reads it from here. The timer
    // starts when a point first falls in an edge band and then runs until stop(); leaving the band
    // only makes its ticks do nothing.
    void update(_Vector2<float> point)
    {
        lastPoint = point;
        if (running)
            return;
        const _Vector2<float> v = edgeSpeed(1);
        if (v.x != 0 || v.y != 0) {
            running = true;
            // Ticks carry the time since the timer's start, so the previous tick must go back to 0
            // with every start. Otherwise the first step of a second run would be computed from a
            // stale time.
            lastTick = 0;
            m_timer.start(this);
        }
    }
    void stop()
    {
        running = false;
        m_timer.stop(this);
    }

    bool running = false;
    int64_t lastTick = 0;
    _Vector2<float> lastPoint;

private:
    _Vector2<float> edgeSpeed(float factor)
    {
        TextEdit* field = scrollField();
        if (!field)
            return {0, 0};
        // Returns +2 near the low edge, -2 near the high edge and 0 between. An extent of 100 has
        // a margin of 10, so v < 10 gives 2 and v > 90 gives -2. An extent of 16 has a margin of
        // 8, and only v = 8 is neutral. A negative or non-finite extent counts as 0.
        auto axis = [](float v, float extent) {
            if (!std::isfinite(extent) || extent < 0)
                extent = 0;
            const float margin = std::min(extent * 0.5f, 10.0f);
            if (v < margin)
                return 2.0f;
            if (v > margin + std::max(extent - 20, 0.0f))
                return -2.0f;
            return 0.0f;
        };
        return {axis(lastPoint.x, field->width()) * factor, axis(lastPoint.y, field->height()) * factor};
    }
    void tick(int64_t ms)
    {
        TextEdit* field = scrollField();
        if (!field) {
            stop();
            return;
        }
        // The factor is the elapsed time divided by 16 ms, so the speed does not depend on the
        // frame rate: a gap of 32 ms gives a factor of 2 and a step of 4 units.
        const _Vector2<float> v = edgeSpeed(float(ms - lastTick) * 0.0625f);
        // Stored before the early returns below, so time spent outside the bands is not saved up
        // and released as one large jump when the finger comes back.
        lastTick = ms;
        if (v.x == 0 && v.y == 0)
            return;
        const _Vector2<float> offset = field->scrollOffset();
        const _Vector2<float> lo = field->minimumOffset(), hi = field->maximumOffset();
        const _Vector2<float> o{std::clamp(offset.x + v.x, lo.x, std::max(lo.x, hi.x)),
            std::clamp(offset.y + v.y, lo.y, std::max(lo.y, hi.y))};
        if (o.x == offset.x && o.y == offset.y)
            return;
        field->setOffset(o.x, o.y);
        trackPoint(lastPoint);
    }

    GestureTimer<TextEditCursorScroller, &TextEditCursorScroller::tick> m_timer;
};

// --- desktop ---

// The pointer sequence on a desktop field: a press places the caret (the
// second and third press of a series make the following moves select words
// or lines), a drag extends the selection, the release counts the click.
// While it lives, a pointer beyond the field's edges scrolls the text.
class TextEditGesture : public GestureRecognizer {
public:
    TextEditGesture(TextEdit* field, bool activateOnly) : GestureRecognizer(field), m_activateOnly(activateOnly)
    {
        // The frame clock keeps a raw pointer to this recognizer. m_scrolling records that the
        // registration took place, so stopScrolling can undo it exactly once. Without a current
        // frame clock the gesture works but does not auto-scroll.
        if (FrameClock* canvas = FrameClock::current()) {
            canvas->startAnimation(&frame, this);
            m_scrolling = true;
        }
    }

    void stateChanged(int newState, int) override
    {
        // A cancelled sequence gets no release, and the release is what normally clears the
        // anchors. Left in place they would make the next press select words or lines.
        if (newState == Cancelled) {
            if (TextEditPrivateDefault* d = variantOf<TextEditPrivateDefault>(fieldOf(this))) {
                d->clickCount = 0;
                d->lineAnchor = d->wordAnchor = -1;
            }
        }
        if (isFinalState(newState))
            stopScrolling();
    }
    void touchEvent(TouchEvent& event) override;

protected:
    // Covers a recognizer destroyed before it reached a final state; the clock would otherwise
    // call frame with a dangling pointer.
    ~TextEditGesture() override { stopScrolling(); }

private:
    static Ruda::VM::FrameResult frame(Ruda::VM::FramePhase phase, double, double, bool*, void* data)
    {
        if (phase == Ruda::VM::FramePhase::Tick)
            static_cast<TextEditGesture*>(data)->autoScroll();
        // The callback never ends itself, so only stopAnimation in stopScrolling removes it.
        return Ruda::VM::FrameResult::KeepRunning;
    }
    void stopScrolling()
    {
        // The exchange makes repeated calls harmless: stateChanged and the destructor both come
        // here.
        if (!std::exchange(m_scrolling, false))
            return;
        if (FrameClock* canvas = FrameClock::current())
            canvas->stopAnimation(&frame, this);
    }
    void autoScroll();
    TextCursor cursorForPointer(TextEdit* field, TextEditPrivateDefault* d, bool place);
    static TextCursor wordAtCursor(TextDocument* doc, TextCursor c);

    // The last pointer position in the field's coordinates. autoScroll reuses it between events,
    // when the pointer rests outside the field and sends nothing.
    _Vector2<float> m_point;
    // Set when the press found a field without focus that is activated by a tap. The press then
    // neither takes the focus nor places the caret; a completed click does both.
    bool m_activateOnly;
    bool m_selectAllOnRelease = false;
    bool m_scrolling = false;
};

// c's position moved out of a tagged unit to its nearer end.
TextCursor snapOutOfUnit(TextDocument* doc, TextCursor c)
{
    // The unit's end is inclusive, hence the + 1, and positions on either boundary stay as they
    // are. For a unit from 4 to 8 the bounds are 4 and 9: position 6 gives 4 > 5, false, and goes
    // to 4, while position 7 gives 6 > 5 and goes to 9. A tie goes to the start.
    const TextFormatList::Unit unit = doc->unitAt(c.position());
    if (!unit.isValid())
        return c;
    const int start = unit.start, end = unit.end + 1;
    const int p = c.position();
    if (p <= start || p >= end)
        return c;
    const int to = (p - start) * 2 > end - start ? end : start;
    return doc->cursorForPosition(to);
}

TextCursor TextEditGesture::wordAtCursor(TextDocument* doc, TextCursor c)
{
    // A position at the document's end has no character under it, so the last one is taken
    // instead.
    if (c.position() >= doc->length())
        c.movePosition(TextCursor::PreviousCharacter);
    const int p = c.position();
    const int line = doc->lineOf(p);
    const int lineStart = doc->lineStart(line);
    // The line length includes the line break, which is trimmed below for every line but the last.
    // A line starting at 10 that holds "ab" and a carriage return plus line feed has length 4, so
    // end goes from 14 to 12.
    int end = lineStart + doc->lineLength(line);
    if (line < doc->lineCount() - 1) {
        // The line break is not part of the line's words.
        if (end - 2 >= lineStart && doc->at(end - 2).unicode() == '\r' && doc->at(end - 1).unicode() == '\n')
            end -= 2;
        else
            end -= 1;
    }
    // The pointer is on the line break or at the end of the last line. Returning here also keeps
    // the character tests below inside the line's text.
    if (p == end) {
        TextCursor out = doc->cursorForPosition(p);
        out.movePosition(TextCursor::NextCharacter, TextCursor::KeepAnchor);
        return out;
    }
    const TextFormatList::Unit unit = doc->unitAt(p);
    // A run of blanks is selected as a whole, within its line: for "a   b" with p = 2, j stops at
    // 1 and i at 4. Blanks in a tagged unit skip this, so the run does not cut the unit apart.
    if (isBlank(doc->at(p)) && !unit.isValid()) {
        int j = p, i = p;
        while (j > lineStart && isBlank(doc->at(j - 1)))
            --j;
        while (i < end && isBlank(doc->at(i)))
            ++i;
        TextCursor out = doc->cursorForPosition(j);
        out.setValues(i, j, -1);
        return out;
    }
    TextCursor word = c;
    word.movePosition(TextCursor::StartOfWord, TextCursor::MoveAnchor);
    word.movePosition(TextCursor::EndOfWord, TextCursor::KeepAnchor);
    // The range is half-open: a position right at the word's end belongs to the character after
    // it, not to the word.
    if (p < word.selectionEnd() && p >= word.selectionStart())
        return word;
    // Not inside a word (punctuation): that one character.
    TextCursor out = doc->cursorForPosition(p);
    out.movePosition(TextCursor::NextCharacter, TextCursor::KeepAnchor);
    return out;
}

// Chooses by priority: whole lines if lineAnchor is set, else whole words if wordAnchor is set,
// else a plain caret when place is true, else the current selection extended to the pointer.
// Nothing is installed here; the caller does that.
TextCursor TextEditGesture::cursorForPointer(TextEdit* field, TextEditPrivateDefault* d, bool place)
{
    TextDocument* doc = field->document();
    const _Vector2<float> q = field->toDocument(m_point);
    const TextCursor c = snapOutOfUnit(doc, doc->cursorAt(q));
    if (d->lineAnchor >= 0) {
        const int b = doc->visualLineOf(c.position());
        // The anchor line was stored at the press, and the layout may have fewer visual lines by
        // now, so it is limited to the last one.
        const int anchorLine = std::min(d->lineAnchor, doc->visualLineCount() - 1);
        auto lineEnd = [doc](int line) { return doc->visualLineStart(line) + doc->visualLineLength(line); };
        TextCursor out = doc->cursorForPosition(0);
        if (b < anchorLine)
            out.setValues(lineEnd(anchorLine), doc->visualLineStart(b), -1);
        else
            out.setValues(lineEnd(b), doc->visualLineStart(anchorLine), -1);
        return out;
    }
    if (d->wordAnchor >= 0) {
        const TextCursor under = wordAtCursor(doc, snapOutOfUnit(doc, doc->cursorAt(q, 1)));
        // The anchored word is found anew from its stored position at every move, so a drag that
        // returns towards it shrinks the selection again but never below that word.
        const TextCursor anchored = wordAtCursor(doc, doc->cursorForPosition(d->wordAnchor));
        return unionOf(doc, under, anchored);
    }
    if (place)
        return c;
    // Keeps the anchor of the installed cursor and moves only its position. This is how a drag
    // grows the selection that the press started.
    TextCursor out = doc->cursor();
    out.setValues(c.position(), out.anchor(), -1);
    return out;
}

void TextEditGesture::touchEvent(TouchEvent& event)
{
    TextEdit* field = fieldOf(this);
    TextEditPrivateDefault* d = variantOf<TextEditPrivateDefault>(field);
    if (!d || !field->document() || event.pointCount() < 1)
        return;
    // Taking the focus, setting the cursor and emitting the tap can run handlers, so the item is
    // rooted for the rest of the event.
    GC::Root<Item> hold(field);
    // The focus before this event. takeFocus below may change it, and the later tests need to know
    // whether this very click activates the field.
    const bool f0 = field->activeFocus();
    const bool shift = Input::isShiftDown();
    if (event.isPress()) {
        for (int i = event.pointCount() - 1; i >= 1; --i)
            event.ignorePoint(i);
        // A press that does not begin the sequence is a further pointer joining it. It must not
        // place the caret or count as a click.
        if (!event.isBegin())
            return;
        if (!m_activateOnly || f0) {
            field->takeFocus();
            setState(Began);
            // Select-all is armed only if this press brought the focus. It waits for the release,
            // so that a drag can still make its own selection.
            if (!f0 && field->activeFocus() && field->selectAllOnFocus())
                m_selectAllOnRelease = true;
        }
    }
    field->update(Item::UpdateRepaint);
    const TouchEvent::Point t = event.point(0);
    m_point = t.position;
    const int64_t interval = Input::doubleClickInterval();
    const bool pressed = t.phase == TouchEvent::PointPressed;
    const bool released = t.phase == TouchEvent::PointReleased;
    if (pressed) {
        // A pressTime of 0 means that the current press no longer counts as a click. seriesPoint
        // stays at the first press of a series, while seriesTime moves on to the latest counted
        // press.
        d->pressTime = Input::hostClock();
        auto startSeries = [&] {
            d->clickCount = 0;
            d->seriesTime = d->pressTime;
            d->seriesPoint = m_point;
        };
        if (m_activateOnly && !f0) {
            // A new series also starts after a press more than 10 units from the first one, or
            // more than the interval after the previous press. An activating press always starts
            // one, so that its release can count as the first click.
            startSeries();
        } else if (d->clickCount == 0 || squaredDistance(m_point, d->seriesPoint) > 100 || d->seriesTime == 0 ||
            int64_t(d->pressTime - d->seriesTime) > interval) {
            startSeries();
        }
        if (shift) {
            // A Shift+click never counts as a multiple click.
            d->pressTime = 0;
            d->clickCount = 0;
        } else if (d->clickCount == 1) {
            // One click is already counted, so this is the second press. Setting the anchor here
            // makes cursorForPointer select the word at once, before any move.
            d->wordAnchor = field->document()->cursorAt(field->toDocument(m_point)).position();
        }
    } else if (squaredDistance(m_point, d->seriesPoint) > 100) {
        d->pressTime = 0;
        d->clickCount = 0;
    }
    // The third press of a series. The point is clamped into the field before the hit test, so the
    // anchor comes from a point within the field's bounds even if the press lies slightly outside.
    if (pressed && d->clickCount == 2 && d->pressTime && int64_t(d->pressTime - d->seriesTime) <= interval) {
        const float w = std::isfinite(field->width()) ? std::max(field->width(), 0.0f) : 0;
        const float h = std::isfinite(field->height()) ? std::max(field->height(), 0.0f) : 0;
        const _Vector2<float> inside{std::clamp(m_point.x, 0.0f, w), std::clamp(m_point.y, 0.0f, h)};
        TextDocument* doc = field->document();
        d->lineAnchor = doc->visualLineOf(doc->cursorAt(field->toDocument(inside)).position());
    }
    bool place = pressed;
    if (released) {
        // The third release closes the series, so a fourth press starts again with a plain caret.
        if (d->clickCount == 2) {
            d->clickCount = 0;
        } else if (d->pressTime) {
            // With an interval of 500: a press at 1000 and release at 1100 give count 1. A press
            // at 1300 selects the word, and its release at 1400 is 400 after 1000, so the count is
            // 2 and seriesTime 1300. A press at 1600 then selects the line.
            if (int64_t(Input::hostClock() - d->seriesTime) <= interval) {
                ++d->clickCount;
                d->seriesTime = d->pressTime;
            } else {
                d->clickCount = 0;
            }
            // The completed first click activates the field. Its press placed no caret, so place
            // is set here; otherwise the release would extend the old selection to the pointer.
            if (d->clickCount == 1 && m_activateOnly && !f0) {
                field->takeFocus();
                setState(Ended);
                place = true;
            }
        }
    }
    // The first click of an activating field may have let the field go.
    if (!fieldOf(this) || field->existingPrivate() != d)
        return;
    if (field->activeFocus()) {
        TextCursor c = cursorForPointer(field, d, place);
        // A Shift press keeps the end farther from the click. With 4 to 10 selected the middle is
        // 7: a click at 12 anchors at 4 and selects 4 to 12, a click at 2 anchors at 10 and
        // selects 2 to 10.
        if (pressed && shift) {
            const TextCursor current = field->document()->cursor();
            const int m = current.selectionStart(), M = current.selectionEnd();
            const int anchor = float(m + M) / 2 < float(c.position()) ? m : M;
            c.setValues(c.position(), anchor, -1);
        }
        setPointerCursor(field, c);
    }
    if (released) {
        // Cleared only after cursorForPointer has used them for the release point. Select-all also
        // has to come after the cursor is installed, or that cursor would replace it. Only the
        // first click of a series is reported as a tap.
        d->lineAnchor = d->wordAnchor = -1;
        if (d->clickCount == 1) {
            if (m_selectAllOnRelease)
                field->selectAll();
            field->emitTextTapped();
        }
    }
}

void TextEditGesture::autoScroll()
{
    TextEdit* field = fieldOf(this);
    TextEditPrivateDefault* d = variantOf<TextEditPrivateDefault>(field);
    if (!d || !field->document())
        return;
    const float w = field->width(), h = field->height();
    // The overshoot past the edge, signed, and 0 inside the field. A tenth of it is scrolled per
    // frame: a pointer 30 units below the field lowers the vertical offset by 3, so scrolling
    // speeds up with distance.
    const float dx = m_point.x < 0 ? m_point.x : (m_point.x > w ? m_point.x - w : 0);
    const float dy = m_point.y < 0 ? m_point.y : (m_point.y > h ? m_point.y - h : 0);
    if ((dx == 0 && dy == 0) || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    const _Vector2<float> offset = field->scrollOffset();
    const _Vector2<float> lo = field->minimumOffset(), hi = field->maximumOffset();
    const _Vector2<float> o{std::clamp(offset.x - dx * 0.1f, lo.x, std::max(lo.x, hi.x)),
        std::clamp(offset.y - dy * 0.1f, lo.y, std::max(lo.y, hi.y))};
    if (o.x == offset.x && o.y == offset.y)
        return;
    field->setOffset(o.x, o.y);
    // The pointer has not moved but lies over other text now, so the selection is extended again,
    // with place false to keep its anchor.
    if (field->activeFocus())
        setPointerCursor(field, cursorForPointer(field, d, false));
}

// --- Android ---

// Taps, double taps and long presses: a tap places the caret where it
// lands, a second touch within 380 ms or a press of 300 ms selects the word
// and a following drag grows the selection by whole words.
class TextEditSelectGestureAndroid : public GestureRecognizer {
public:
    // The focus is sampled once, at creation. stateChanged uses it to decide whether this gesture
    // has to take the focus, and a tap shows the cursor handle only if the field was focused
    // already.
    TextEditSelectGestureAndroid(TextEdit* field) : GestureRecognizer(field), m_focusedAtStart(field->activeFocus()) { }

    int phase() const { return m_phase; }
    void stateChanged(int newState, int) override;
    void touchEvent(TouchEvent& event) override;

protected:
    ~TextEditSelectGestureAndroid() override { m_timer.stop(this); }

private:
    void tick(int64_t ms);
    TextCursor wordAt(TextEdit* field, _Vector2<float> p)
    {
        TextCursor c = field->document()->cursorAt(field->toDocument(p), 0, 4);
        selectWordAt(c);
        return c;
    }

    _Vector2<float> m_lastPoint;
    _Vector2<float> m_initialPoint;
    int32_t m_phase = 0; // 0 idle, 1 tapped once, 2 selecting
    bool m_focusedAtStart;
    GestureTimer<TextEditSelectGestureAndroid, &TextEditSelectGestureAndroid::tick> m_timer;
};

void TextEditSelectGestureAndroid::touchEvent(TouchEvent& event)
{
    TextEdit* field = fieldOf(this);
    if (!field || !field->document() || event.pointCount() < 1)
        return;
    for (int i = event.pointCount() - 1; i >= 1; --i)
        event.ignorePoint(i);
    GC::Root<Item> hold(field);
    const TouchEvent::Point t = event.point(0);
    m_lastPoint = t.position;
    TextDocument* doc = field->document();
    if (t.phase == TouchEvent::PointPressed) {
        if (m_phase == 0) {
            // In phase 0 the timer measures the press towards a long press; after a tap it
            // measures the wait for a second touch. The same recognizer object serves both
            // touches.
            if (!m_timer.isRunning())
                m_timer.start(this);
        } else if (m_phase == 1) {
            setState(Began);
            m_phase = 2;
            m_initialPoint = m_lastPoint;
            doc->setCursor(wordAt(field, m_lastPoint));
        }
    } else if (t.phase == TouchEvent::PointMoved) {
        if (m_phase == 2) {
            // The selection is rebuilt at each move from the word first touched and the word under
            // the finger, so it can shrink as well as grow. If it has become empty, the word under
            // the finger starts it again.
            if (!doc->cursor().hasSelection())
                doc->setCursor(wordAt(field, m_lastPoint));
            else
                doc->setCursor(unionOf(doc, wordAt(field, m_lastPoint), wordAt(field, m_initialPoint)));
        }
    } else if (t.phase == TouchEvent::PointReleased) {
        // Releasing in any phase but 0 ends a selection. A release in phase 0 is a tap: the
        // gesture begins but stays open in phase 1, and either a second press or the tick settles
        // it.
        if (m_phase != 0) {
            setState(Ended);
            return;
        }
        setState(Began);
        m_phase = 1;
        m_timer.start(this);
        // Beginning can take the focus and so run handlers; the field is looked up again before
        // the caret is placed.
        if (!fieldOf(this))
            return;
        doc->setCursor(doc->cursorAt(field->toDocument(m_lastPoint), 0, 4));
        if (m_focusedAtStart) {
            if (TextEditPrivateAndroid* d = variantOf<TextEditPrivateAndroid>(field))
                d->setShowCursorHandle(true);
        }
    }
}

void TextEditSelectGestureAndroid::tick(int64_t ms)
{
    TextEdit* field = fieldOf(this);
    if (!field || !field->document()) {
        m_timer.stop(this);
        return;
    }
    // Neither branch applies in phase 2, so a tick during a selection drag does nothing. In phase
    // 1, passing 380 ms without a second press ends the gesture as a single tap.
    if (m_phase == 0 && ms >= 300) {
        // A long press.
        m_timer.stop(this);
        setState(Began);
        m_phase = 2;
        m_initialPoint = m_lastPoint;
        if (fieldOf(this))
            field->document()->setCursor(wordAt(field, m_lastPoint));
    } else if (m_phase == 1 && ms > 380) {
        m_timer.stop(this);
        setState(Ended);
    }
}

void TextEditSelectGestureAndroid::stateChanged(int newState, int)
{
    TextEdit* field = fieldOf(this);
    if (!field)
        return;
    // The field's private part may hold the last reference to this recognizer. The local one keeps
    // it alive while selectGesture is cleared below, which lets touchGestures create a fresh
    // recognizer for the next touch.
    GestureRecognizerRef hold(this);
    if (!m_focusedAtStart && (newState == Began || newState == Ended))
        field->takeFocus();
    if (isFinalState(newState)) {
        m_timer.stop(this);
        if (TextEditPrivateAndroid* d = variantOf<TextEditPrivateAndroid>(field)) {
            if (d->selectGesture.get() == this)
                d->selectGesture = GestureRecognizerRef();
        }
        field->update(Item::UpdateRepaint);
    }
}

// Drags of the cursor handle (under a collapsed caret) and of the two
// selection handles.
class TextEditHandlesGestureAndroid : public GestureRecognizer, public TextEditCursorScroller {
public:
    explicit TextEditHandlesGestureAndroid(TextEdit* field) : GestureRecognizer(field) { }

    int handle() const { return m_handle; }
    void stateChanged(int newState, int) override;
    void touchEvent(TouchEvent& event) override;
    void trackPoint(_Vector2<float> t) override;
    TextEdit* scrollField() override { return fieldOf(this); }

protected:
    ~TextEditHandlesGestureAndroid() override = default;

private:
    int32_t m_handle = 0; // 0 none, 1 selection start, 2 selection end, 3 cursor handle
    // From the finger to the centre of the grabbed caret or edge, in document coordinates. With
    // the centre at (50, 10) and the finger at (52, 30) it is (-2, -20), so a move to (62, 30)
    // aims at (60, 10) and the text position does not jump on grabbing.
    _Vector2<float> m_grabOffset;
};

// The start handle stays before the end and on or above the end's line
// middle; the end handle after the start and on or below the start's line
// middle. The moved edge is returned through edge.
bool dragSelectionHandle(TextEdit* field, int handle, _Vector2<float> q, int clampMode, int* edge)
{
    // Returns true only if the selection changed. Otherwise edge gets the unchanged end, and for
    // any other handle it is not written at all, so callers initialise it. The strict comparisons
    // keep at least one position between the ends: with 4 to 10 selected, dragging the start to 12
    // changes nothing.
    TextDocument* doc = field->document();
    const TextCursor current = doc->cursor();
    const int lo = current.selectionStart(), hi = current.selectionEnd();
    if (handle == 1) {
        const KRect r = doc->caretRect(doc->cursorForPosition(hi), 1);
        // Without this a finger below the end's line would hit positions past the end and the
        // start would stop moving. On the line's middle its x still chooses a position.
        if (q.y > r.y1)
            q.y = (r.y0 + r.y1) / 2;
        const int n = doc->cursorAt(q, 0, clampMode).position();
        *edge = lo;
        if (n != lo && n < hi) {
            TextCursor c = doc->cursorForPosition(n);
            c.setValues(hi, n, -1);
            doc->setCursor(c);
            *edge = n;
            return true;
        }
    } else if (handle == 2) {
        const KRect r = doc->caretRect(doc->cursorForPosition(lo), 1);
        if (q.y < r.y0)
            q.y = (r.y0 + r.y1) / 2;
        const int n = doc->cursorAt(q, 0, clampMode).position();
        *edge = hi;
        if (n != hi && n > lo) {
            TextCursor c = doc->cursorForPosition(lo);
            c.setValues(n, lo, -1);
            doc->setCursor(c);
            *edge = n;
            return true;
        }
    }
    return false;
}

void TextEditHandlesGestureAndroid::touchEvent(TouchEvent& event)
{
    TextEdit* field = fieldOf(this);
    TextEditPrivateAndroid* d = variantOf<TextEditPrivateAndroid>(field);
    if (!d || !field->document() || event.pointCount() < 1)
        return;
    GC::Root<Item> hold(field);
    TextDocument* doc = field->document();
    const _Vector2<float> t = event.point(0).position;
    const _Vector2<float> p = field->toDocument(t);
    const float slop = event.hitToleranceSquared();
    if (event.isBegin()) {
        const TextCursor cursor = doc->cursor();
        if (!cursor.hasSelection()) {
            // A handle that is not drawn cannot be grabbed. Failing leaves the touch to the
            // field's other recognizers.
            if (!d->cursorHandleShown) {
                setState(Failed);
                return;
            }
            const KRect caret = doc->caretRect(cursor, 1);
            const float centre = (caret.x0 + caret.x1) / 2;
            const _Vector2<float> image = spriteSize(7);
            const float iw = image.x, ih = image.y;
            // The handle image hangs below the caret, centred by integer halving: a width of 23
            // puts its left side 11 units left of the centre. A touch above the caret's bottom
            // belongs to the text, even within the tolerance.
            const KRect rect(centre - float(int(iw) / 2), caret.y1, centre - float(int(iw) / 2) + iw, caret.y1 + ih);
            if (p.y < caret.y1 || squaredDistance(rect, p) > slop) {
                setState(Failed);
                return;
            }
            m_handle = 3;
            m_grabOffset = _Vector2<float>{centre, (caret.y0 + caret.y1) / 2} - p;
            d->draggingCursorHandle = true;
            setState(Began);
            return;
        }
        KRect s, e;
        if (!field->selectionEdges(cursor, &s, &e)) {
            setState(Failed);
            return;
        }
        s = withoutInsets(d, s);
        e = withoutInsets(d, e);
        const _Vector2<float> image = spriteSize(6);
        const float iw = image.x, ih = image.y;
        // The start handle hangs to the lower left of the selection's start, the end handle to the
        // lower right of its end. If both are equally near, the start handle wins.
        const KRect startHandle(s.x0 - iw, s.y1, s.x0, s.y1 + ih);
        const KRect endHandle(e.x1, e.y1, e.x1 + iw, e.y1 + ih);
        const float dS = squaredDistance(startHandle, p), dE = squaredDistance(endHandle, p);
        if (p.y >= s.y1 && dS <= dE && dS <= slop) {
            m_handle = 1;
            m_grabOffset = centreOf(s) - p;
        } else if (p.y >= e.y1 && dE <= slop) {
            m_handle = 2;
            m_grabOffset = centreOf(e) - p;
        } else {
            setState(Failed);
            return;
        }
        setState(Began);
        return;
    }
    if (event.isMove()) {
        // update stores the point and may start edge scrolling; trackPoint then applies the move
        // at once instead of waiting for a tick.
        update(t);
        trackPoint(t);
    } else if (event.isEnd()) {
        setState(Ended);
    }
}

// Runs for finger moves and for scroll ticks alike, so it derives everything from the point and
// the current scroll offset and keeps no state of its own.
void TextEditHandlesGestureAndroid::trackPoint(_Vector2<float> t)
{
    TextEdit* field = fieldOf(this);
    TextEditPrivateAndroid* d = variantOf<TextEditPrivateAndroid>(field);
    if (!d || !field->document())
        return;
    const _Vector2<float> q = field->toDocument(t) + m_grabOffset;
    TextDocument* doc = field->document();
    if (m_handle == 3) {
        doc->setCursor(doc->cursorAt(q, 0, 4));
        d->setShowCursorHandle(true);
    } else if (m_handle == 1 || m_handle == 2) {
        int edge = 0;
        dragSelectionHandle(field, m_handle, q, 4, &edge);
    }
}

void TextEditHandlesGestureAndroid::stateChanged(int newState, int)
{
    if (!isFinalState(newState))
        return;
    stop();
    TextEdit* field = fieldOf(this);
    TextEditPrivateAndroid* d = variantOf<TextEditPrivateAndroid>(field);
    if (!d)
        return;
    if (m_handle == 3)
        d->draggingCursorHandle = false;
    // touchGestures makes a new handles gesture for each touch. An older one that finishes late
    // must not clear its successor's reference.
    if (d->handlesGesture.get() != this)
        return;
    GestureRecognizerRef hold(this);
    // Cleared before the handle is shown again, so that setShowCursorHandle no longer finds a held
    // handle and starts the hide timer. The local reference keeps this object alive meanwhile.
    d->handlesGesture = GestureRecognizerRef();
    if (m_handle == 3)
        d->setShowCursorHandle(true);
}

// --- iOS ---

// Snaps a tap to the nearer edge of the word under it; a tap nearer to a
// collapsed caret inside that word keeps the caret.
TextCursor snappedTap(TextEdit* field, _Vector2<float> p, bool focusedAtStart)
{
    TextDocument* doc = field->document();
    const TextCursor hit = doc->cursorAt(p, 0, 3);
    TextCursor a = hit;
    a.move(TextCursor::EndOfWord);
    TextCursor b = a;
    b.move(TextCursor::StartOfWord);
    // Only horizontal distances are compared, and FLT_MAX takes the caret out of the contest
    // unless it lies strictly inside the word. With edges at 40 and 80, a caret at 58 and a tap at
    // 60, the distances are 20, 20 and 2, so the current cursor is returned. Equal edges go to the
    // word's start.
    const float da = std::fabs(doc->caretRect(a, 1).x0 - p.x);
    const float db = std::fabs(doc->caretRect(b, 1).x0 - p.x);
    float dc = FLT_MAX;
    const TextCursor current = doc->cursor();
    if (focusedAtStart && !current.hasSelection() && b.position() < current.position() &&
        current.position() < a.position())
        dc = std::fabs(doc->caretRect(current, 1).x0 - p.x);
    if (da >= db && dc > db)
        return b;
    if (db > da && dc > da)
        return a;
    return current;
}

// The loupe's target: a vertical segment in root coordinates.
void setLoupeTarget(TextEdit* field, _Vector2<float> top, _Vector2<float> bottom)
{
    Loupe* loupe = Loupe::current();
    if (!loupe)
        return;
    const Matrix4 m = field->globalTransform();
    loupe->setLoupeFocus(m.map(top), m.map(bottom).y);
}

// The vertical centre line of a cursor rectangle, document coordinates,
// as a loupe target.
void setLoupeAtEdge(TextEdit* field, int position)
{
    TextDocument* doc = field->document();
    const KRect r = doc->caretRect(doc->cursorForPosition(position), 1);
    const _Vector2<float> toItem = _Vector2<float>{0, 0} - field->toDocument({0, 0});
    const float x = (r.x0 + r.x1) / 2;
    setLoupeTarget(field, _Vector2<float>{x, r.y0} + toItem, _Vector2<float>{x, r.y1} + toItem);
}

// A long press (500 ms): on a focused, editable field the caret follows the
// finger under the loupe; otherwise the word under the finger is selected
// and the handles hide until the press ends. tapAndSelect makes the tap
// and hold (a tap, then 300 ms) that selects word-wise from the tapped word.
class TextEditLongPressIOS : public LongPressGestureRecognizer, public TextEditCursorScroller {
public:
    TextEditLongPressIOS(TextEdit* field, bool tapAndSelect)
        : LongPressGestureRecognizer(field), m_tapAndSelect(tapAndSelect)
    {
        if (tapAndSelect) {
            setTapsRequired(1);
            setMinimumPressDuration(300);
        }
        // Ending and failing share one clean-up, which the destructor runs as well. finished must
        // therefore stand being called more than once.
        onBegan = [this] { began(); };
        onMoved = [this] { changed(); };
        onEnded = [this] { finished(); };
        onFailed = [this] { finished(); };
    }
    void trackPoint(_Vector2<float> point) override;
    TextEdit* scrollField() override { return fieldOf(this); }

protected:
    ~TextEditLongPressIOS() override { finished(); }

private:
    void began();
    void changed();
    void finished();

    bool m_tapAndSelect;
    TextCursor m_initialSelection;
};

void TextEditLongPressIOS::began()
{
    TextEdit* field = fieldOf(this);
    TextEditPrivateIOS* d = variantOf<TextEditPrivateIOS>(field);
    if (!d || !field->document())
        return;
    if (m_tapAndSelect) {
        // The word comes from the document's cursor, not from the finger. It is stored before
        // changed() runs, because trackPoint grows the selection from it.
        TextCursor c = field->document()->cursor();
        selectWordAt(c);
        field->document()->setCursor(c);
        m_initialSelection = c;
    }
    d->holdLoupe(this);
    changed();
}

void TextEditLongPressIOS::changed()
{
    TextEdit* field = fieldOf(this);
    if (!field || !field->document())
        return;
    const _Vector2<float> p = point();
    // The plain press aims the loupe at the finger itself. For tap and hold, trackPoint sets the
    // target from the height of the selection's moving edge.
    if (!m_tapAndSelect)
        setLoupeTarget(field, p, p);
    update(p);
    trackPoint(p);
}

void TextEditLongPressIOS::finished()
{
    stop();
    TextEdit* field = fieldOf(this);
    TextEditPrivateIOS* d = variantOf<TextEditPrivateIOS>(field);
    if (!d)
        return;
    // Does nothing unless this gesture holds the loupe, so a press that failed before it began
    // cannot hide another gesture's loupe.
    d->releaseLoupe(this);
    if (m_tapAndSelect) {
        if (d->tapAndSelect.get() == this) {
            GestureRecognizerRef hold(this);
            d->tapAndSelect = GestureRecognizerRef();
        }
    } else if (!d->handlesShown) {
        d->handlesShown = true;
        field->update(Item::UpdateRepaint);
    }
}

void TextEditLongPressIOS::trackPoint(_Vector2<float> point)
{
    TextEdit* field = fieldOf(this);
    TextEditPrivateIOS* d = variantOf<TextEditPrivateIOS>(field);
    if (!d || !field->document())
        return;
    TextDocument* doc = field->document();
    if (m_tapAndSelect) {
        // Each move starts from the initial word, not from the last selection. With the word at 10
        // to 15, a hit at 22 gives 10 to 22, a hit at 4 gives 4 to 15, and a hit at 12 restores
        // the word.
        TextCursor s = m_initialSelection;
        if (!s.document() || !s.hasSelection())
            return;
        const int n = doc->cursorAt(field->toDocument(point), 0, 3).position();
        const int lo = s.selectionStart(), hi = s.selectionEnd();
        int edge = lo;
        if (n < lo) {
            s.setValues(hi, n, -1);
            edge = n;
        } else if (n > hi) {
            s.setValues(n, lo, -1);
            edge = n;
        }
        doc->setCursor(s);
        const KRect r = doc->caretRect(doc->cursorForPosition(edge), 1);
        const _Vector2<float> toItem = _Vector2<float>{0, 0} - field->toDocument({0, 0});
        // The loupe follows the finger sideways but stays on the line of the moving edge
        // vertically.
        setLoupeTarget(field, _Vector2<float>{point.x, r.y0 + toItem.y}, _Vector2<float>{point.x, r.y1 + toItem.y});
        return;
    }
    const float w = std::isfinite(field->width()) ? std::max(field->width(), 0.0f) : 0;
    const float h = std::isfinite(field->height()) ? std::max(field->height(), 0.0f) : 0;
    // A finger outside the field acts at the nearest point of its border; hidden text is reached
    // through the edge scrolling instead.
    const _Vector2<float> inside{std::clamp(point.x, 0.0f, w), std::clamp(point.y, 0.0f, h)};
    TextCursor c = doc->cursorAt(field->toDocument(inside), 0, 3);
    if (!field->activeFocus() || !field->editable()) {
        if (d->handlesShown) {
            d->handlesShown = false;
            field->update(Item::UpdateRepaint);
        }
        selectWordAt(c);
    }
    doc->setCursor(c);
}

// Drags of the two selection handles (bars with knobs); the loupe shows at
// the first change of the selection or after 500 ms of holding.
class TextEditSelectionGesture : public GestureRecognizer, public TextEditCursorScroller {
public:
    explicit TextEditSelectionGesture(TextEdit* field) : GestureRecognizer(field) { }
    void stateChanged(int newState, int) override
    {
        if (isFinalState(newState))
            cleanUp();
    }
    void touchEvent(TouchEvent& event) override;
    void trackPoint(_Vector2<float> point) override;
    TextEdit* scrollField() override { return fieldOf(this); }

protected:
    ~TextEditSelectionGesture() override { cleanUp(); }

private:
    void cleanUp()
    {
        // Runs from the final state and again from the destructor. Stopping the delay matters
        // most: firing later, it would hold a loupe that no gesture is left to release.
        m_loupeDelay.stop(this);
        stop();
        if (TextEditPrivateIOS* d = variantOf<TextEditPrivateIOS>(fieldOf(this)))
            d->releaseLoupe(this);
    }
    void loupeDelay(int64_t ms)
    {
        if (ms <= 500)
            return;
        m_loupeDelay.stop(this);
        // If the first change of the selection has already brought up the loupe, holdLoupe finds a
        // holder and does nothing.
        if (TextEditPrivateIOS* d = variantOf<TextEditPrivateIOS>(fieldOf(this)))
            d->holdLoupe(this);
    }

    int32_t m_handle = 0; // 0 none, 1 selection start, 2 selection end
    _Vector2<float> m_grabOffset;
    GestureTimer<TextEditSelectionGesture, &TextEditSelectionGesture::loupeDelay> m_loupeDelay;
};

void TextEditSelectionGesture::touchEvent(TouchEvent& event)
{
    TextEdit* field = fieldOf(this);
    TextEditPrivateIOS* d = variantOf<TextEditPrivateIOS>(field);
    if (!d || !field->document() || event.pointCount() < 1)
        return;
    TextDocument* doc = field->document();
    // Tested at every event, not just the first, so a selection that disappears during the drag
    // fails the gesture too.
    if (!doc->cursor().hasSelection()) {
        setState(Failed);
        return;
    }
    GC::Root<Item> hold(field);
    const _Vector2<float> t = event.point(0).position;
    const _Vector2<float> p = field->toDocument(t);
    if (event.isBegin()) {
        KRect s, e;
        if (!field->selectionEdges(doc->cursor(), &s, &e)) {
            setState(Failed);
            return;
        }
        s = withoutInsets(d, s);
        e = withoutInsets(d, e);
        // Each bar gets an area 11 units wide, extended by 11 units above the start and below the
        // end. A touch up to 20 units away still counts, and a tie goes to the start.
        const KRect startArea(s.x0 - 5.5f, s.y0 - 11, s.x0 + 5.5f, s.y1);
        const KRect endArea(e.x0 - 5.5f, e.y0, e.x0 + 5.5f, e.y1 + 11);
        const float dS = squaredDistance(startArea, p), dE = squaredDistance(endArea, p);
        const KRect* grabbed = nullptr;
        if (dS <= 400 && dS <= dE) {
            m_handle = 1;
            grabbed = &s;
        } else if (dE < dS && dE <= 400) {
            m_handle = 2;
            grabbed = &e;
        } else {
            setState(Failed);
            return;
        }
        m_grabOffset = centreOf(*grabbed) - p;
        // The loupe is aimed now but shown later, by the delay or by the first change, so it
        // appears at the right place.
        setLoupeAtEdge(field, m_handle == 1 ? doc->cursor().selectionStart() : doc->cursor().selectionEnd());
        m_loupeDelay.start(this);
        setState(Began);
        return;
    }
    if (event.isMove()) {
        update(t);
        trackPoint(t);
    } else if (event.isEnd()) {
        setState(Ended);
    }
}

void TextEditSelectionGesture::trackPoint(_Vector2<float> t)
{
    TextEdit* field = fieldOf(this);
    TextEditPrivateIOS* d = variantOf<TextEditPrivateIOS>(field);
    if (!d || !field->document() || m_handle == 0)
        return;
    int edge = 0;
    if (dragSelectionHandle(field, m_handle, field->toDocument(t) + m_grabOffset, 3, &edge))
        d->holdLoupe(this);
    setLoupeAtEdge(field, edge);
}

} // namespace

// --- the field's side ---

std::vector<GestureRecognizerRef> TextEditPrivate::touchGestures()
{
    return {};
}

std::vector<GestureRecognizerRef> TextEditPrivate::wheelGestures()
{
    return {};
}

std::vector<GestureRecognizerRef> TextEdit::wheelGestures()
{
    std::vector<GestureRecognizerRef> out;
    // The field's own recognizers come before those of Item. A disabled field contributes none of
    // its own but still returns the inherited ones.
    if (TextEditPrivate* d = editPrivate(); d && enabled())
        out = d->wheelGestures();
    for (GestureRecognizerRef& r : Item::wheelGestures())
        out.push_back(std::move(r));
    return out;
}

std::vector<GestureRecognizerRef> TextEdit::touchGestures()
{
    std::vector<GestureRecognizerRef> out;
    if (TextEditPrivate* d = editPrivate(); d && enabled())
        out = d->touchGestures();
    for (GestureRecognizerRef& r : Item::touchGestures())
        out.push_back(std::move(r));
    return out;
}

void TextEdit::emitTextTapped()
{
    PositionerSupport::emit(this, m_textTapped);
}

_Vector2<float> TextEdit::toDocument(_Vector2<float> point)
{
    const TextEditPrivate* d = editPrivate();
    if (!d)
        return point;
    // Maps from the field's coordinates to the document's. With a top inset of 4 and a vertical
    // offset of -100, y = 24 becomes 120. Without a private part the point is returned unchanged.
    return {point.x - d->insets[0] - d->scrollOffset[0], point.y - d->insets[2] - d->scrollOffset[1]};
}

std::vector<GestureRecognizerRef> TextEditPrivateDefault::touchGestures()
{
    std::vector<GestureRecognizerRef> out;
    out.push_back(
        GestureRecognizerRef::adopt(new TextEditGesture(edit, edit->tapToActivate() && !edit->activeFocus())));
    return out;
}

std::vector<GestureRecognizerRef> TextEditPrivateDefault::wheelGestures()
{
    std::vector<GestureRecognizerRef> out;
    // Without vertical overflow there is nothing to scroll, so no recognizer is offered for the
    // wheel.
    if (edit->minimumOffset().y < edit->maximumOffset().y)
        out.push_back(GestureRecognizerRef::adopt(scrollable()->createGesture(edit)));
    return out;
}

// --- Android ---

TextEditPrivateAndroid::~TextEditPrivateAndroid()
{
    m_hideTimer.stop(this);
    cursorHandleShown = false;
    // Moved into locals so that the members are already empty when the recognizers go; their
    // handlers then find no reference to clear on this part.
    GestureRecognizerRef select = std::move(selectGesture), handles = std::move(handlesGesture);
}

bool TextEditPrivateAndroid::selecting()
{
    auto* g = static_cast<TextEditSelectGestureAndroid*>(selectGesture.get());
    return g && g->phase() == 2;
}

std::vector<GestureRecognizerRef> TextEditPrivateAndroid::touchGestures()
{
    // Kept across touches, because the double tap needs the phase left by the first tap. It is
    // replaced only after the recognizer reached a final state and cleared itself. The handles
    // gesture is made anew for each touch.
    if (!selectGesture)
        selectGesture = GestureRecognizerRef::adopt(new TextEditSelectGestureAndroid(edit));
    handlesGesture = GestureRecognizerRef::adopt(new TextEditHandlesGestureAndroid(edit));
    return {selectGesture, handlesGesture, GestureRecognizerRef::adopt(scrollable()->createGesture(edit))};
}

void TextEditPrivateAndroid::setShowCursorHandle(bool show)
{
    // A request to show is granted only for a focused, editable field. The timer is stopped in
    // every case and started again while the handle shows, so the 4 seconds count from the latest
    // call.
    const bool effective = show && edit->activeFocus() && edit->editable();
    if (effective != cursorHandleShown) {
        cursorHandleShown = effective;
        edit->update(Item::UpdateRepaint);
    }
    m_hideTimer.stop(this);
    if (!cursorHandleShown)
        return;
    auto* g = static_cast<TextEditHandlesGestureAndroid*>(handlesGesture.get());
    if (g && g->handle() == 3 && !g->isFinal())
        return; // no timer while the handle is held
    m_hideTimer.start(this);
}

void TextEditPrivateAndroid::hideTick(int64_t elapsedMs)
{
    if (elapsedMs < 4000)
        return;
    m_hideTimer.stop(this);
    setShowCursorHandle(false);
}

// --- iOS ---

TextEditPrivateIOS::~TextEditPrivateIOS()
{
    // Hidden directly rather than through releaseLoupe, which would also update the caret's
    // opacity on a part that is going away.
    if (loupeHolder) {
        loupeHolder = nullptr;
        loupeHeld = false;
        if (Loupe* loupe = Loupe::current())
            loupe->hideLoupe();
    }
    scrollableAdapter.reset();
    // Taken out first: a recognizer going now runs its handlers, which look
    // for these references on this part.
    GestureRecognizerRef tap = std::move(doubleTap), hold = std::move(tapAndSelect);
}

void TextEditPrivateIOS::holdLoupe(const void* gesture)
{
    // The first holder keeps the loupe until it releases it. The pointer serves only as an
    // identity and is never dereferenced here.
    if (loupeHolder)
        return;
    loupeHolder = gesture;
    loupeHeld = true;
    if (Loupe* loupe = Loupe::current())
        loupe->showLoupe();
    updateCaretOpacity();
}

void TextEditPrivateIOS::releaseLoupe(const void* gesture)
{
    if (!loupeHolder || loupeHolder != gesture)
        return;
    loupeHolder = nullptr;
    loupeHeld = false;
    if (Loupe* loupe = Loupe::current())
        loupe->hideLoupe();
    updateCaretOpacity();
}

std::vector<GestureRecognizerRef> TextEditPrivateIOS::touchGestures()
{
    // Sampled once and captured by value, so the tap is judged by the focus at the start of the
    // touch, even if another recognizer has focused the field before it is recognized.
    const bool focusedAtStart = edit->activeFocus();
    auto* single = new TapGestureRecognizer(edit);
    single->onRecognized = [single, focusedAtStart] {
        TextEdit* field = fieldOf(single);
        if (!field || !field->document())
            return;
        TextDocument* doc = field->document();
        const TextCursor c = snappedTap(field, field->toDocument(single->tapPoint()), focusedAtStart);
        if (focusedAtStart) {
            if (c != doc->cursor()) {
                doc->setCursor(c);
                field->ensureCursorVisible();
            }
            // Otherwise the edit menu would show; there is none.
            return;
        }
        doc->setCursor(c);
        field->ensureCursorVisible();
        // Comes last because gaining the focus can run handlers; the field is not used after it.
        field->takeFocus();
    };
    // A double tap spans two touches, so its recognizer is kept on this part and offered again for
    // the second one. The single tap needs no such memory and is new each time.
    if (!doubleTap) {
        auto* tap = new TapGestureRecognizer(edit);
        tap->setTapsRequired(2);
        doubleTap = GestureRecognizerRef::adopt(tap);
        // Dropped after each double tap, so that a third tap starts anew.
        auto drop = [tap] {
            if (TextEditPrivateIOS* d = variantOf<TextEditPrivateIOS>(fieldOf(tap))) {
                if (d->doubleTap.get() == tap) {
                    // Clearing the member could drop the last reference and destroy the recognizer
                    // together with the callback now running; the local reference delays that
                    // until the member is cleared.
                    GestureRecognizerRef hold(tap);
                    d->doubleTap = GestureRecognizerRef();
                }
            }
        };
        tap->onFailed = drop;
        tap->onRecognized = [tap, drop] {
            if (TextEdit* field = fieldOf(tap); field && field->document()) {
                TextCursor c = field->document()->cursorAt(field->toDocument(tap->tapPoint()), 0, 3);
                selectWordAt(c);
                field->document()->setCursor(c);
            }
            drop();
        };
    }
    // Kept for the same reason as the double tap: the tap comes in one touch and the hold in the
    // next. finished clears the member when the gesture is over.
    if (!tapAndSelect)
        tapAndSelect = GestureRecognizerRef::adopt(new TextEditLongPressIOS(edit, true));
    std::vector<GestureRecognizerRef> out;
    out.push_back(GestureRecognizerRef::adopt(single));
    out.push_back(doubleTap);
    out.push_back(tapAndSelect);
    out.push_back(GestureRecognizerRef::adopt(new TextEditLongPressIOS(edit, false)));
    out.push_back(GestureRecognizerRef::adopt(new TextEditSelectionGesture(edit)));
    out.push_back(GestureRecognizerRef::adopt(scrollable()->createGesture(edit)));
    return out;
}
