// The iOS 12 look of the segmented control: one mesh of the tinted 1-pixel
// outline, the dividers and the cell fills (the selected cell filled with
// the tint, a pressed one at alpha 0.15), then the labels; and its
// recognizer. The labels are not cut out of the fill (no stencilled label
// layers yet): a selected label in a fully transparent label colour is not
// drawn.

#include "core/text/text_document.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_painter.h"
#include "runtime/canvas/shape_mesh.h"
#include "runtime/controls/apple_segmented.h"
#include "runtime/controls/apple_segmented_gesture.h"
#include "runtime/controls/outline_mesh.h"
#include "runtime/input/touch_event.h"

#include <algorithm>
#include <cmath>

void AppleSegmented::paintIOS12(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    if (w < 8 || h < 8 || !std::isfinite(w) || !std::isfinite(h) || !painter.state || !painter.canvas)
        return;
    const Color tintColor(painter.resolveColor(tint()));
    const Color background(painter.resolveColor(backgroundColor()));
    const Color label(painter.resolveColor(labelColor()));
    if (background.alpha() != 0)
        painter.fillRoundedRect(KRect(0, 0, w, h), background, OutlineMesh::Radius);
    const int m = OutlineMesh::cornerSteps(OutlineMesh::Radius * painter.state->pixelScale());
    const uint32_t outline = tintColor.premultiplied();

    ShapeMesh mesh;
    const int32_t n = visibleCount();
    const int32_t count = segmentCount();
    if (n == 0) {
        OutlineMesh::roundedShape(mesh, m, outline, 0, w, h);
    } else {
        int32_t v = -1;
        for (int32_t i = 0; i < count; ++i) {
            AppleSegmentedSegment* segment = segmentAtIndex(i);
            if (!segment || !segment->isVisible())
                continue;
            ++v;
            AppleSegmentedSegment::Private* state = stateOf(segment);
            float fill = std::min(state->highlight.value(), 1.0f);
            if (!(fill >= 0))
                fill = 0;
            if (state->pressed)
                fill = std::max(fill, 0.15f);
            const uint32_t fillColor = tintColor.withAlphaF(fill).premultiplied();
            const KRect cell = cellRect(float(v));
            if (n == 1) {
                if (fill == 1)
                    OutlineMesh::solidShape(mesh, m, outline, w, h);
                else
                    OutlineMesh::roundedShape(mesh, m, outline, fillColor, w, h);
            } else if (v == 0 || v == n - 1) {
                OutlineMesh::endShape(mesh, m, cell, outline, fill == 1 ? outline : fillColor, v == 0);
            } else {
                OutlineMesh::middleShape(mesh, cell, outline, fill == 1 ? outline : fillColor);
            }
        }
    }
    painter.canvas->addMeshOp(painter, mesh);

    if (!labelsFit())
        return;
    int32_t v = -1;
    for (int32_t i = 0; i < count; ++i) {
        AppleSegmentedSegment* segment = segmentAtIndex(i);
        if (!segment || !segment->isVisible())
            continue;
        ++v;
        AppleSegmentedSegment::Private* state = stateOf(segment);
        if (!state->text)
            continue;
        const float highlight = state->highlight.value();
        if (highlight == 1 && label.alpha() == 0)
            continue;
        const KRect cell = cellRect(float(v));
        const KRect b = state->text->layoutRect();
        const _Vector2<float> at{(cell.width() - b.width()) * 0.5f + cell.x0, (h - b.height()) * 0.5f};
        state->text->paint(painter, label.mix(tintColor, 1 - highlight), at, KRect(), 0);
    }
}

// --- the recognizer ---

void AppleSegmented::GestureIOS12::touchEvent(TouchEvent& event)
{
    AppleSegmented* c = control();
    if (!c)
        return;
    beginOnFirstPoint(event);
    const _Vector2<float> at = event.point(0).position;
    const int32_t k = c->selected();
    const int32_t m = c->segmentCount();
    const float w = c->width(), h = c->height();
    const bool near = at.x >= -70 && at.x <= w + 70 && at.y >= -70 && at.y <= h + 70;
    const int32_t d = near ? segmentUnder(c, at.x, 0) : -1;
    for (int32_t i = 0; i < m; ++i) {
        if (AppleSegmentedSegment::Private* state = c->stateOf(c->segmentAtIndex(i)))
            state->pressed = i == d;
    }
    if (event.isEnd()) {
        if (d != -1 && d != k) {
            if (k >= 0 && k < m)
                c->stateOf(c->segmentAtIndex(k))->highlight.animateLinear(0, 100, c);
            AppleSegmentedSegment::Private* target = c->stateOf(c->segmentAtIndex(d));
            target->highlight.set(0.15f, c);
            target->highlight.animateLinear(1, 100, c);
            c->writeOwnSelection(d);
        }
        setState(Ended);
    }
    c->update();
}

void AppleSegmented::GestureIOS12::stateChanged(int newState, int oldState)
{
    GestureRecognizer::stateChanged(newState, oldState);
    if (!isFinalState(newState))
        return;
    AppleSegmented* c = control();
    if (!c)
        return;
    const GestureRecognizerRef keep(this);
    releaseThumb(c);
    const int32_t m = c->segmentCount();
    for (int32_t i = 0; i < m; ++i) {
        if (AppleSegmentedSegment* segment = c->segmentAtIndex(i); segment && segment->existingPrivate())
            segment->existingPrivate()->pressed = false;
    }
    c->update();
}
