// The iOS 13 look of the segmented control: a grey track clipped to
// rounded corners, separators that fade next to the thumb, the raised thumb
// (a ModernSegmented knob) and the labels; and its recognizer.

#include "core/text/text_document.h"
#include "runtime/controls/apple_knob.h"
#include "runtime/controls/apple_segmented.h"
#include "runtime/controls/apple_segmented_gesture.h"
#include "runtime/input/touch_event.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int SeparatorPalette = 50; // "Apple.Fill"

// The thumb's shift along x while it is scaled down at an end cell, so that
// it stays against the track's end.
float thumbShift(float p, int32_t n, float a)
{
    // With two cells each is an end, so the shift runs the whole way from -a at p = 0 through 0 at
    // 0.5 to a at 1.
    if (n == 2 && p <= 1)
        return a * (2 * std::clamp(p, 0.0f, 1.0f) - 1);
    if (p < 1)
        return a * (std::clamp(p, 0.0f, 1.0f) - 1);
    // Grows over the last step only: with four cells, p = 2.5 gives half of a and p = 3 the whole.
    if (float(n - 2) < p && p <= float(n - 1))
        return a * std::clamp(p - float(n - 2), 0.0f, 1.0f);
    return 0;
}

// Maps a label's highlight to its opacity in dark mode: 0.2 gives 0.4, 0.6 gives 0.7 and 1 gives
// 1. Both branches meet at 0.2, so a fade has no step.
float darkOpacity(float o)
{
    if (o <= 0.2f)
        return 0.4f;
    return 0.4f + 0.6f * std::min(1.0f, (o - 0.2f) / 0.8f);
}

} // namespace

// The content is painted with square corners into a layer, and drawing that layer with a radius of
// 8 rounds the track and whatever lies over it together.
void AppleSegmented::paintIOS13(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    const float scale = painter.state ? painter.state->pixelScale() : 1;
    CanvasPaintLayer* layer = painter.newLayer(w, h, scale > 0 ? scale : 1, 0,
        [this](const CanvasPainter& inner, CanvasPaintLayer*) { paintIOS13Content(inner); });
    if (layer)
        painter.drawLayer(KRect(0, 0, w, h), layer, 8.0f);
}

void AppleSegmented::paintIOS13Content(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    painter.fillRoundedRect(KRect(0, 0, w, h), Color(painter.resolveColor(backgroundColor())), 0);
    if (h < 5)
        return;
    const int32_t n = visibleCount();
    if (n <= 0)
        return;
    // What is left of the width after 4 for the two ends and 5 for each gap: w = 300 and three
    // cells give (300 - 4 - 10) / 3 = 95.33. Too many cells make it negative, and then only the
    // track is drawn.
    const float c = (w - 4 - 5 * float(std::max(n - 1, 0))) / float(n);
    if (!(c >= 0))
        return;

    // Separators in the middle of the gap after each segment.
    if (h > 14 && w > 14) {
        const Color separator(painter.resolveColor(Color::fromPalette(SeparatorPalette)));
        const int32_t count = segmentCount();
        int32_t k = 0;
        for (int32_t i = 0; i < count; ++i) {
            AppleSegmentedSegment* segment = segmentAtIndex(i);
            if (!segment || !segment->isVisible())
                continue;
            // Counts visible segments from 1, so k is the number of cells left of the separator.
            // With c = 95.33 the first separator spans 99.33 to 100.33.
            ++k;
            AppleSegmentedSegment::Private* state = segment->existingPrivate();
            const float s = state ? state->separator.value() : 0;
            if (s != 0)
                painter.fillRoundedRect(
                    KRect((c + 5) * float(k) - 1, 7, (c + 5) * float(k), h - 7), separator.withOpacity(s), 0.5f);
        }
    }

    // The thumb.
    const float p = m_thumb ? m_thumb->position.value() : float(visibleIndexOf(selected()));
    const float s = m_thumb ? m_thumb->scale.value() : 1;
    if (p >= 0 && c >= 14 && std::isfinite(p) && std::isfinite(s)) {
        const KRect r = cellRect(p);
        // Scaling about the centre pulls the sides in by (1 - s) * width / 2 but the top by only
        // (1 - s) * height / 2. Shifting by the difference leaves an end cell's gap equal on both;
        // a 95 by 28 cell at 0.95 gives 1.675.
        const float a = s < 1 ? (1 - s) * (r.width() - r.height()) / 2 : 0;
        const Color thumbColor(painter.resolveColor(tint()));
        painter.save();
        const float dx = thumbShift(p, n, a);
        if (dx != 0)
            painter.translate(dx, 0);
        painter.scaleAbout({(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}, s);
        AppleKnob::paintKnob(painter, r, AppleKnob::ModernSegmented, thumbColor, thumbColor.isOpaque());
        painter.restore();
    }

    // The labels, the one under the thumb's destination in the medium weight.
    if (!labelsFit())
        return;
    int32_t t;
    if (m_thumb) {
        const float destination = m_thumb->position.target();
        // Truncating to int is defined only for values in its range, hence the bounds; -1 matches
        // no cell. The target is used rather than the current value, so the medium weight is at
        // the destination while the thumb still slides.
        t = std::isfinite(destination) && destination > -2 && destination < 1e6f ? int32_t(destination) : -1;
    } else {
        t = visibleIndexOf(selected());
    }
    const Color label(painter.resolveColor(labelColor()));
    const bool dark = painter.isDark();
    const int32_t count = segmentCount();
    int32_t v = -1;
    for (int32_t i = 0; i < count; ++i) {
        AppleSegmentedSegment* segment = segmentAtIndex(i);
        if (!segment || !segment->isVisible())
            continue;
        ++v;
        AppleSegmentedSegment::Private* state = stateOf(segment);
        TextDocument* layout = v == t ? boldLabel(state) : state->text.get();
        if (!layout)
            continue;
        const KRect cell = cellRect(float(v));
        const KRect b = layout->layoutRect();
        const _Vector2<float> at{
            cell.x0 + (cell.width() - b.width()) * 0.5f, cell.y0 + (cell.height() - b.height()) * 0.5f};
        const float l = state->labelScale.value();
        const bool scaled = l != 1 && std::isfinite(l);
        if (scaled) {
            painter.save();
            // The same shift as the thumb's, so that a label pressed at an end cell stays centred
            // on the shrunken thumb.
            const float shift = l < 1 ? (1 - l) * (cell.width() - cell.height()) / 2 : 0;
            if (v == 0 && shift != 0)
                painter.translate(-shift, 0);
            else if (v == n - 1 && shift != 0)
                painter.translate(shift, 0);
            painter.scaleAbout({(cell.x0 + cell.x1) / 2, (cell.y0 + cell.y1) / 2}, l);
        }
        float o = state->highlight.value();
        if (dark)
            o = darkOpacity(o);
        layout->paint(painter, label.withOpacity(o), at, cell, 0);
        if (scaled)
            painter.restore();
    }
}

// --- the recognizer ---

void AppleSegmented::GestureIOS13::touchEvent(TouchEvent& event)
{
    AppleSegmented* c = control();
    if (!c)
        return;
    beginOnFirstPoint(event);
    const _Vector2<float> at = event.point(0).position;
    const int32_t k = c->selected();
    const int32_t m = c->segmentCount();
    const float w = c->width(), h = c->height();
    const bool near = at.x >= 2 - 70 && at.x <= w - 2 + 70 && at.y >= -70 && at.y <= h + 70;
    // Only a press can be lost by moving away; while dragging, d sticks to the nearest cell along
    // x however far the finger goes. The inset of 2 leaves out the margin at each end of the
    // track.
    const int32_t d = m_mode != Pressing || near ? segmentUnder(c, at.x, 2) : -1;
    const AnimatedFloat::Curve& press = AnimatedFloat::curve(AnimatedFloat::Press);
    const AnimatedFloat::Curve& fade = AnimatedFloat::curve(AnimatedFloat::LabelFade);
    if (m_mode == Undecided) {
        // Decided by the first event and kept: a touch that starts on the selected segment drags
        // the thumb, any other start presses a label.
        m_mode = d == k ? Dragging : Pressing;
        if (m_mode == Dragging)
            c->thumb()->scale.animate(0.95f, press, c);
    }
    if (m_mode == Dragging) {
        c->moveThumb(d, false);
        for (int32_t i = 0; i < m; ++i) {
            AppleSegmentedSegment* segment = c->segmentAtIndex(i);
            if (segment && segment->isVisible())
                c->stateOf(segment)->labelScale.animate(i == d ? 0.95f : 1, press, c);
        }
    } else {
        for (int32_t i = 0; i < m; ++i) {
            AppleSegmentedSegment* segment = c->segmentAtIndex(i);
            // Only a label that would change the selection dims to 0.2; with the finger over the
            // selected one, all go to 1.
            if (segment && segment->isVisible())
                c->stateOf(segment)->highlight.animate(i == d && d != k ? 0.2f : 1, fade, c);
        }
    }
    if (event.isEnd()) {
        if (d != -1 && d != k) {
            // An old index outside the list gives no cell to start from, so jumpThumb is called in
            // place of moveThumb.
            if (k >= 0 && k < m)
                c->moveThumb(d, true);
            else if (c->existingThumb())
                c->jumpThumb(d, true);
        }
        setState(Ended);
    }
    c->update();
}

void AppleSegmented::GestureIOS13::stateChanged(int newState, int oldState)
{
    GestureRecognizer::stateChanged(newState, oldState);
    if (!isFinalState(newState))
        return;
    AppleSegmented* c = control();
    if (!c)
        return;
    // Dropping the thumb's reference must not end this recognizer here.
    const GestureRecognizerRef keep(this);
    releaseThumb(c);
    Thumb* t = c->thumb();
    const AnimatedFloat::Curve& press = AnimatedFloat::curve(AnimatedFloat::Press);
    const AnimatedFloat::Curve& fade = AnimatedFloat::curve(AnimatedFloat::LabelFade);
    const int32_t m = c->segmentCount();
    for (int32_t i = 0; i < m; ++i) {
        if (AppleSegmentedSegment::Private* state = c->stateOf(c->segmentAtIndex(i))) {
            // Undoes both kinds of touch without asking for the mode: opacity and scale go back to
            // 1 across the list, hidden segments included.
            state->highlight.animate(1, fade, c);
            state->labelScale.animate(1, press, c);
        }
    }
    t->scale.animate(1, press, c);
    c->update();
}
