/*
 * Runs a two-part stepper: a touch on the left half lowers an integer value, one on the right
 * raises it, and the value either stops at its limits or wraps. The recognizer turns a touch into
 * increment and decrement calls, one on lifting or a growing number from the frame clock while
 * held. It leaves its press feedback in the Highlights object, which both paint looks read.
 * Highlights also refers to the live recognizer, so that a change of style or the end of the
 * control can detach it before it reaches the control again.
 */
#include "runtime/controls/apple_stepper.h"

#include "core/fs/builtin_drive_tables.h"
#include "core/text/platform/symbol_name_table.h"
#include "runtime/controls/outline_mesh.h"
#include "runtime/input/touch_event.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_clock.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/shape_mesh.h"
#include "runtime/paint/vector_texture.h"
#include "vm/handles/handle_state.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int FillPalette = 50; // "Apple.Fill"
constexpr float GlyphSize = 17;
constexpr float Reach = 70; // how far outside the control a finger still counts

// Tells a value that was set from one that is only a default; a cell without state counts as not
// set.
template <class Cell>
bool wasAssigned(Cell& cell)
{
    const CellView view = cell.view();
    return view.state && (*view.state & HandleState::Assigned);
}

// The vector glyph of an Apple symbol name at the stepper's glyph size,
// made on first use and kept to process exit.
SymbolIcon symbolDescriptor(const char* name)
{
    const SymbolName* row = AppleSymbolNames.find(name, -1);
    return row ? SymbolIcon(1, 1, uint32_t(row->codePoint), GlyphSize) : SymbolIcon();
}

const VectorTexture& plusGlyph()
{
    static const VectorTexture glyph(symbolDescriptor("plus"));
    return glyph;
}

const VectorTexture& minusGlyph()
{
    static const VectorTexture glyph(symbolDescriptor("minus"));
    return glyph;
}

// A solid rectangle of the iOS 12 glyphs: vertices without offsets.
void addSolidRect(ShapeMesh& mesh, float x0, float y0, float x1, float y1, uint32_t color)
{
    // Taken before the vertices are added, so the indices count from this rectangle's first
    // corner: with 8 vertices present, the two triangles are 8, 9, 10 and 8, 10, 11.
    const auto base = uint16_t(mesh.vertices.size());
    mesh.vertices.push_back({x0, y0, color, 0, 0, 0});
    mesh.vertices.push_back({x1, y0, color, 0, 0, 0});
    mesh.vertices.push_back({x1, y1, color, 0, 0, 0});
    mesh.vertices.push_back({x0, y1, color, 0, 0, 0});
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        mesh.indices.push_back(uint16_t(base + i));
}

int32_t clampToInt32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

struct AppleStepperMembers {
    static void build(MetaObject* m)
    {
        using A = AppleStepper;
        NativeMembers::Members<A> members(m);
        members.cell("$style", &A::m_style);
        members.cell("$wrap", &A::m_wrap);
        members.cell("$autorepeat", &A::m_autorepeat);
        members.cell("$tint", &A::m_tint);
        members.cell("$labelColor", &A::m_labelColor);
        members.cell("$backgroundColor", &A::m_backgroundColor);
        members.cell("$value", &A::m_value);
        members.cell("$minValue", &A::m_minValue);
        members.cell("$maxValue", &A::m_maxValue);
        members.cell("$stepValue", &A::m_stepValue);
    }
};

// --- the control ---

void AppleStepper::Highlights::stopTweens()
{
    // dropHighlights frees these four values right after this call, so no tween may be left
    // running on them.
    plusGrow.stop();
    plusHighlight.stop();
    minusGrow.stop();
    minusHighlight.stop();
}

AppleStepper::AppleStepper()
{
    flags |= PaintsOwnContent | NeedsOpacityGroup | AcceptsTouch;
}

AppleStepper::~AppleStepper()
{
    dropHighlights();
}

MetaObject* AppleStepper::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleStepper::staticMetaObject()
{
    return rowMetaObject<AppleStepper>(&AppleStepperMembers::build);
}

void AppleStepper::dropHighlights()
{
    if (!m_highlights)
        return;
    // Moved out first, so that code reached from the teardown already finds m_highlights null.
    std::unique_ptr<Highlights> gone = std::move(m_highlights);
    gone->stopTweens();
    // A finger still down keeps its recognizer alive: it must neither step
    // nor repaint this control any more.
    if (auto* gesture = static_cast<Gesture*>(gone->liveGesture.get()))
        gesture->detach();
}

void AppleStepper::destroyCallback()
{
    dropHighlights();
    Item::destroyCallback();
}

AppleStepper::Highlights* AppleStepper::highlights()
{
    if (!m_highlights) {
        // Asked for with the first state only, as there is nothing to drop before that. Painting
        // reads m_highlights directly and takes null as no press.
        registerDestroyCallback();
        m_highlights = std::make_unique<Highlights>();
    }
    return m_highlights.get();
}

Color AppleStepper::defaultColor(int which, uint32_t style)
{
    // The background is fully transparent for style 1, which paintIOS12 takes as no background to
    // fill.
    if (style == 1)
        return which == 2 ? Color::fromArgb(0) : Color(0);
    static const int palette[3] = {34, 46, 52};
    return Color::fromPalette(palette[which < 0 || which > 2 ? 0 : which]);
}

void AppleStepper::colorRead(void* cell, Color* out, uint32_t)
{
    const int which = cell == &m_tint ? 0 : cell == &m_labelColor ? 1 : 2;
    *out = defaultColor(which, style());
}

void AppleStepper::styleChanged(void*, uint32_t)
{
    update();
    setImplicitSize(implicitSize(0), implicitSize(1));
    const uint32_t s = style();
    // A colour that was set stays through a change of style; the others move to the new style's
    // default.
    if (!wasAssigned(m_tint))
        m_tint.setDefault(this, defaultColor(0, s));
    if (!wasAssigned(m_labelColor))
        m_labelColor.setDefault(this, defaultColor(1, s));
    if (!wasAssigned(m_backgroundColor))
        m_backgroundColor.setDefault(this, defaultColor(2, s));
    if (!m_highlights)
        return;
    Highlights* h = m_highlights.get();
    // Set without animation, so that the new look does not start from a half-finished press of the
    // old one.
    h->plusGrow.set(0, this);
    h->plusHighlight.set(0, this);
    h->minusGrow.set(0, this);
    h->minusHighlight.set(0, this);
    if (h->liveGesture) {
        GestureRecognizerRef gesture = std::move(h->liveGesture);
        auto* own = static_cast<Gesture*>(gesture.get());
        // Detached before the cancel: stateChanged then finds no stepper and returns before it
        // touches the highlights just reset. The local reference keeps the recognizer alive
        // meanwhile.
        own->detach();
        own->setState(GestureRecognizer::Cancelled);
    }
}

bool AppleStepper::atMinimum()
{
    // With wrapping there is no limit, so no step is refused, no glyph is dimmed and a repeat does
    // not stop here.
    return !wrap() && value() <= minValue();
}

bool AppleStepper::atMaximum()
{
    return !wrap() && value() >= maxValue();
}

void AppleStepper::increment(int64_t k)
{
    if (atMaximum())
        return;
    const int64_t lo = minValue(), hi = maxValue();
    // The result for an empty or reversed range: raising gives the maximum, lowering the minimum.
    int64_t result = hi;
    if (lo < hi) {
        const int64_t s = std::max<int64_t>(stepValue(), 0);
        // Both factors stay far below 2^63: the step is an int32, the count
        // at most a day of 50 ms repeats.
        int64_t v = int64_t(value()) + s * std::clamp<int64_t>(k, 0, int64_t(1) << 31);
        // Passing the end goes to the other limit and drops the excess: for 0 to 10, value 9 and
        // step 3, 12 becomes 0 with wrapping and 10 without.
        if (wrap() && v > hi)
            v = lo;
        result = v <= lo ? lo : std::min(v, hi);
    }
    setValue(clampToInt32(result));
}

void AppleStepper::decrement(int64_t k)
{
    if (atMinimum())
        return;
    const int64_t lo = minValue(), hi = maxValue();
    int64_t result = lo;
    if (lo < hi) {
        const int64_t s = std::max<int64_t>(stepValue(), 0);
        int64_t v = int64_t(value()) - s * std::clamp<int64_t>(k, 0, int64_t(1) << 31);
        // Mirrors increment: value 1 less a step of 3 is -2, which becomes 10 when wrapping in 0
        // to 10 and 0 otherwise.
        if (wrap() && v < lo)
            v = hi;
        result = v <= lo ? lo : std::min(v, hi);
    }
    setValue(clampToInt32(result));
}

float AppleStepper::implicitSize(int axis)
{
    if (axis == 0)
        return 94;
    if (axis == 1)
        return style() == 0 ? 32 : 29;
    return 0;
}

std::vector<GestureRecognizerRef> AppleStepper::touchGestures()
{
    std::vector<GestureRecognizerRef> gestures = Item::touchGestures();
    GestureRecognizerRef gesture = GestureRecognizerRef::adopt(new Gesture(this));
    // Kept beside the returned reference, so that styleChanged and dropHighlights can reach the
    // recognizer while the finger is down.
    highlights()->liveGesture = gesture;
    gestures.push_back(std::move(gesture));
    return gestures;
}

void AppleStepper::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    // Both looks rely on this: the iOS 13 one divides by the height, the iOS 12 one reads the
    // pixel scale from painter.state.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || !painter.state)
        return;
    if (style() == 0)
        paintIOS13(painter);
    else
        paintIOS12(painter);
}

void AppleStepper::paintIOS13(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    const Color background(painter.resolveColor(backgroundColor()));
    const Color fill(painter.resolveColor(Color::fromPalette(FillPalette)));
    const Color tintColor(painter.resolveColor(tint()));
    const Color label(painter.resolveColor(labelColor()));

    painter.fillRoundedRect(KRect(0, 0, w, h), background, 8);
    painter.fillRoundedRect(KRect((w - 1) / 2, 7, (w - 1) / 2 + 1, h - 7), fill, 0.5f);

    if (const Highlights* hl = m_highlights.get()) {
        // Each half takes in the separator: for w = 94 it is 47.5 wide, and the halves 0 to 47.5
        // and 46.5 to 94 overlap on its one unit.
        const float hw = (w - 1) / 2 + 1;
        const auto pressed = [&](float a, float grow, float cx, float x0) {
            if (a == 0)
                return;
            painter.save();
            // At grow 0 the highlight is 8 smaller on each axis, at 1 it is full size: a half of
            // 47.5 by 32 starts at 39.5 by 24.
            painter.scaleAbout(cx, h / 2, (hw - (1 - grow) * 8) / hw, (h - (1 - grow) * 8) / h);
            painter.fillRoundedRect(KRect(x0, 0, x0 + hw, h), tintColor.withOpacity(a), 8);
            painter.restore();
        };
        pressed(hl->minusHighlight.value(), hl->minusGrow.value(), hw / 2, 0);
        pressed(hl->plusHighlight.value(), hl->plusGrow.value(), w - hw / 2, w - hw);
    }

    const auto glyph = [&](const VectorTexture& texture, float left, bool atLimit) {
        const auto [gw, gh] = texture.size();
        // Centred in its half: a glyph 17 wide in a control 94 wide sits (47 - 17) / 2 = 15 from
        // the half's left edge.
        texture.drawAt(
            painter, (w / 2 - float(gw)) / 2 + left, (h - float(gh)) / 2, atLimit ? label.withOpacity(0.5f) : label);
    };
    glyph(minusGlyph(), 0, atMinimum());
    glyph(plusGlyph(), w / 2, atMaximum());
}

void AppleStepper::paintIOS12(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    const Color tintColor(painter.resolveColor(tint()));
    const Color label(painter.resolveColor(labelColor()));
    const Color background(painter.resolveColor(backgroundColor()));
    if (background.alpha() != 0)
        painter.fillRoundedRect(KRect(0, 0, w, h), background, OutlineMesh::Radius);

    const Highlights* hl = m_highlights.get();
    // Touches in this look set the highlight to 0 or 1, so a value in between counts as not
    // pressed.
    const bool minusPressed = hl && hl->minusHighlight.value() == 1;
    const bool plusPressed = hl && hl->plusHighlight.value() == 1;
    const bool minLimit = atMinimum(), maxLimit = atMaximum();
    const uint32_t outline = tintColor.premultiplied();
    const uint32_t pressedFill = tintColor.withAlphaF(0.15f).premultiplied();

    ShapeMesh mesh;
    const int m = OutlineMesh::cornerSteps(OutlineMesh::Radius * painter.state->pixelScale());
    OutlineMesh::endShape(mesh, m, KRect(0, 0, w / 2, h), outline, minusPressed && !minLimit ? pressedFill : 0, true);
    OutlineMesh::endShape(mesh, m, KRect(w / 2, 0, w, h), outline, plusPressed && !maxLimit ? pressedFill : 0, false);

    // The glyphs sit where the implicit 94 x 29 places them.
    const uint32_t minusColor = (minLimit ? label.withOpacity(0.5f) : label).premultiplied();
    const uint32_t plusColor = (maxLimit ? label.withOpacity(0.5f) : label).premultiplied();
    addSolidRect(mesh, 16, 14, 31.5f, 15.5f, minusColor);
    // The plus is three pieces that meet at 13.5 and 15 without overlapping; at half opacity an
    // overlap would show.
    addSolidRect(mesh, 62.5f, 13.5f, 78, 15, plusColor);
    addSolidRect(mesh, 69.5f, 6.5f, 71, 13.5f, plusColor);
    addSolidRect(mesh, 69.5f, 15, 71, 22, plusColor);
    if (painter.canvas)
        painter.canvas->addMeshOp(painter, mesh);
}

// --- the recognizer ---

AppleStepper::Gesture::Gesture(AppleStepper* stepper)
    : GestureRecognizer(stepper), m_stepper(stepper), m_autorepeat(stepper->autorepeat())
{
}

AppleStepper::Gesture::~Gesture()
{
    // The frame clock was given a bare pointer to this object, so the animation has to go first.
    stopRepeat();
}

void AppleStepper::Gesture::detach()
{
    stopRepeat();
    m_stepper = nullptr;
}

// The total of steps due after t milliseconds, not a rate: one per 500 up to 2500, then one per
// 100, then one per 50 from 4000. The pieces join up: 2500 gives 5, 2600 gives 6, 4000 gives 20
// and 4050 gives 21.
int64_t AppleStepper::Gesture::repeatCount(int64_t t)
{
    if (t <= 2500)
        return std::max<int64_t>(t, 0) / 500;
    if (t <= 4000)
        return (t - 2500) / 100 + 5;
    return (t - 4000) / 50 + 20;
}

void AppleStepper::Gesture::startRepeat()
{
    stopRepeat();
    FrameClock* canvas = FrameClock::current();
    if (!canvas)
        return;
    m_repeating = true;
    canvas->startAnimation(&repeatTick, this);
}

void AppleStepper::Gesture::stopRepeat()
{
    if (!m_repeating)
        return;
    m_repeating = false;
    // A repeat begun later counts from 0 again, with the first 500 ms wait.
    m_applied = 0;
    if (FrameClock* canvas = FrameClock::current())
        canvas->stopAnimation(&repeatTick, this);
}

Ruda::VM::FrameResult AppleStepper::Gesture::repeatTick(
    Ruda::VM::FramePhase phase, double elapsed, double, bool*, void* data)
{
    if (phase != Ruda::VM::FramePhase::Tick)
        return Ruda::VM::FrameResult::KeepRunning;
    auto* self = static_cast<Gesture*>(data);
    AppleStepper* s = self->stepper();
    if (!s || !self->m_repeating)
        return Ruda::VM::FrameResult::KeepRunning;
    // A clock beyond any hold (or not a number) counts as a day.
    const double t = std::isfinite(elapsed) ? std::clamp(elapsed, 0.0, 86400000.0) : 0.0;
    const int64_t due = repeatCount(int64_t(t));
    // A late frame catches up in one call: if 1 step was applied and 1600 ms have passed, 3 are
    // due and 2 are made.
    const int64_t d = due - self->m_applied;
    // Recorded before the steps, because stopRepeat below sets it back to 0 at a limit.
    self->m_applied = due;
    if (d <= 0)
        return Ruda::VM::FrameResult::KeepRunning;
    if (self->m_side == 1) {
        s->increment(d);
        if (s->atMaximum()) {
            self->stopRepeat();
            s->highlights()->plusHighlight.animate(0, AnimatedFloat::curve(AnimatedFloat::StepperRelease), s);
        }
    } else if (self->m_side == 0) {
        s->decrement(d);
        if (s->atMinimum()) {
            self->stopRepeat();
            s->highlights()->minusHighlight.animate(0, AnimatedFloat::curve(AnimatedFloat::StepperRelease), s);
        }
    }
    return Ruda::VM::FrameResult::KeepRunning;
}

void AppleStepper::Gesture::touchEvent(TouchEvent& event)
{
    AppleStepper* s = stepper();
    if (!s)
        return;
    if (event.isBegin()) {
        setState(Began);
        for (int i = event.pointCount() - 1; i > 0; --i)
            event.ignorePoint(i);
    }
    if (event.pointCount() <= 0)
        return;
    const _Vector2<float> p = event.point(0).position;
    const float w = s->width(), h = s->height();
    int32_t side = -1;
    if (p.x >= -Reach && p.x <= w + Reach && p.y >= -Reach && p.y <= h + Reach) {
        // Runs on each event within reach, so a finger that left and came back starts a new
        // repeat. Crossing to the other half changes the side but keeps the running count.
        if (m_autorepeat && !m_repeating)
            startRepeat();
        side = p.x < w / 2 ? 0 : 1;
    } else {
        stopRepeat();
    }
    m_side = side;

    if (event.isEnd()) {
        // A repeat step already counted as this press's step.
        if (m_applied == 0) {
            if (side == 1)
                s->increment(1);
            else if (side == 0)
                s->decrement(1);
        }
        // Comes after the test of m_applied, because the final state stops the repeat and clears
        // that count.
        setState(Ended);
        s->update();
        // Leaves out the press feedback below, which would light the half again after its release.
        return;
    }

    Highlights* hl = s->highlights();
    if (s->style() == 0) {
        const AnimatedFloat::Curve& press = AnimatedFloat::curve(AnimatedFloat::StepperPress);
        const AnimatedFloat::Curve& release = AnimatedFloat::curve(AnimatedFloat::StepperRelease);
        const auto follow = [&](bool here, bool atLimit, AnimatedFloat& grow, AnimatedFloat& highlight) {
            if (!here || atLimit) {
                highlight.animateAfter(0, release, 100, s);
                return;
            }
            // Only a highlight that has fully faded starts over, small and at 0.3; one caught
            // while fading carries on from where it is.
            if (highlight.value() == 0) {
                grow.set(0, s);
                highlight.set(0.3f, s);
            }
            grow.animate(1, press, s);
            highlight.animate(1, press, s);
        };
        follow(side == 0, s->atMinimum(), hl->minusGrow, hl->minusHighlight);
        follow(side == 1, s->atMaximum(), hl->plusGrow, hl->plusHighlight);
    } else {
        // Set at a limit too; paintIOS12 leaves out the fill there.
        hl->minusHighlight.set(side == 0 ? 1 : 0, s);
        hl->plusHighlight.set(side == 1 ? 1 : 0, s);
    }
    s->update();
}

void AppleStepper::Gesture::stateChanged(int newState, int oldState)
{
    GestureRecognizer::stateChanged(newState, oldState);
    if (!isFinalState(newState))
        return;
    AppleStepper* s = stepper();
    if (!s)
        return;
    const GestureRecognizerRef keep(this);
    Highlights* hl = s->highlights();
    // A newer touch may have put its own recognizer here, and that one must stay.
    if (hl->liveGesture.get() == this)
        hl->liveGesture = GestureRecognizerRef();
    stopRepeat();
    if (s->style() == 0) {
        const AnimatedFloat::Curve& release = AnimatedFloat::curve(AnimatedFloat::StepperRelease);
        hl->minusHighlight.animateAfter(0, release, 100, s);
        hl->plusHighlight.animateAfter(0, release, 100, s);
    } else {
        hl->minusHighlight.set(0, s);
        hl->plusHighlight.set(0, s);
    }
}
