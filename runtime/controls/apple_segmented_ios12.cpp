// The iOS 12 look of the segmented control: one mesh of the tinted 1-pixel
// outline, the dividers and the cell fills (the selected cell filled with
// the tint, a pressed one at alpha 0.15), then the labels; and its
// recognizer. A selected label whose colour is not opaque is cut out of the
// fill: its text is drawn into a layer, the layer's covered pixels are
// marked in the stencil (and given the fill's share that the label's edge
// coverage leaves), the mesh skips the marked pixels, and the marks are
// cleared again.

#include "core/text/text_document.h"
#include "runtime/controls/apple_segmented.h"
#include "runtime/controls/apple_segmented_gesture.h"
#include "runtime/controls/outline_mesh.h"
#include "runtime/input/touch_event.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/label_marks.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/shape_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One visible segment's label layer in a paint, and whether the layer met
// colour glyphs that it left out (they are drawn over the fill instead).
struct LabelSlot {
    // Null when the segment got no layer: it has no laid-out text, its highlight is exactly 0 or
    // its label is empty. The later loops test this before using the slot.
    CanvasPaintLayer* layer;
    KRect rect;
    // Written by the layer's paint callback through a pointer to this slot, so the slots live in
    // frame memory and not on the stack.
    bool drawn;
};

} // namespace

// Order carries the result here: the background goes down first, the marks are set, the mesh is
// drawn around them, the marks are cleared, and the labels come last. Moving the mesh out of the
// marked stretch would fill over the cut-out text.
void AppleSegmented::paintIOS12(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    if (w < 8 || h < 8 || !std::isfinite(w) || !std::isfinite(h) || !painter.state || !painter.canvas)
        return;
    const Color tintColor(painter.resolveColor(tint()));
    const Color background(painter.resolveColor(backgroundColor()));
    const Color label(painter.resolveColor(labelColor()));
    const int32_t n = visibleCount();
    const int32_t count = segmentCount();
    const bool withLabels = labelsFit();
    const float c = n > 0 ? w / float(n) : 0;

    // The label layers: one per visible segment with some fill, unless the
    // label colour is opaque (it is then simply drawn over the fill).
    LabelSlot* slots = nullptr;
    if (withLabels && n > 0 && label.alpha() != 255) {
        // One slot per visible segment, indexed by visible position. Zeroing gives every slot a
        // null layer and a false drawn flag.
        slots = static_cast<LabelSlot*>(painter.frameAllocator()->allocate(sizeof(LabelSlot) * size_t(n)));
        std::memset(static_cast<void*>(slots), 0, sizeof(LabelSlot) * size_t(n));
        const float scale = painter.state->pixelScale();
        int32_t v = -1;
        for (int32_t i = 0; i < count; ++i) {
            AppleSegmentedSegment* segment = segmentAtIndex(i);
            if (!segment || !segment->isVisible())
                continue;
            // Counted before the next test, since a visible segment without a layer still takes up
            // its slot. With a hidden segment between two visible ones, list indices 0 and 2 get
            // slots 0 and 1.
            ++v;
            AppleSegmentedSegment::Private* state = stateOf(segment);
            if (!state->text || state->highlight.value() == 0 || segment->label().isEmpty())
                continue;
            const KRect b = state->text->layoutRect();
            // Centres the text in cell v: with c = 100, a text 40 wide and v = 1, x is 30 + 100 =
            // 130.
            const _Vector2<float> at{(c - b.width()) * 0.5f + float(v) * c, (h - b.height()) * 0.5f};
            const KRect rect = KRect(b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1).translated(at);
            const bool silhouette = segment->silhouette();
            TextDocument* text = state->text.get();
            LabelSlot* slot = &slots[v];
            slot->rect = rect;
            slot->layer = painter.newLayer(rect.width(), rect.height(), scale, 0,
                [text, at, rect, silhouette, slot](const CanvasPainter& p, CanvasPaintLayer*) {
                    p.translate(-rect.x0, -rect.y0);
                    // A silhouette segment keeps its colour glyphs in the layer, so they are cut
                    // out like the rest and drawn stays false.
                    const unsigned flags = silhouette ? TextDocument::NoSubpixel
                                                      : TextDocument::NoSubpixel | TextDocument::SkipColourGlyphs;
                    const unsigned met = text->paint(p, Color::fromArgb(0xFFFFFFFFu), at, KRect(), flags);
                    if (!silhouette && (met & 1))
                        slot->drawn = true;
                });
        }
    }

    if (background.alpha() != 0)
        painter.fillRoundedRect(KRect(0, 0, w, h), background, OutlineMesh::Radius);
    const int m = OutlineMesh::cornerSteps(OutlineMesh::Radius * painter.state->pixelScale());
    const uint32_t outline = tintColor.premultiplied();

    // The label marks, tinted by each segment's fill share.
    KRect marked;
    bool anyMark = false;
    if (withLabels) {
        DrawOps::beginLabelMarks(painter);
        int32_t v = -1;
        for (int32_t i = 0; slots && i < count; ++i) {
            AppleSegmentedSegment* segment = segmentAtIndex(i);
            if (!segment || !segment->isVisible())
                continue;
            ++v;
            const LabelSlot& slot = slots[v];
            if (!slot.layer)
                continue;
            // The first rectangle is taken as it is, because a union with the default one would
            // let its coordinates into the result. Spans of 10 to 50 and 110 to 150 give 10 to
            // 150.
            marked = !anyMark ? slot.rect
                              : KRect(std::min(marked.x0, slot.rect.x0), std::min(marked.y0, slot.rect.y0),
                                    std::max(marked.x1, slot.rect.x1), std::max(marked.y1, slot.rect.y1));
            anyMark = true;
            const float* t = slot.layer->corners();
            const CanvasPainter::TexturedVertex quad[4] = {{slot.rect.x0, slot.rect.y0, t[0], t[1]},
                {slot.rect.x1, slot.rect.y0, t[2], t[3]}, {slot.rect.x0, slot.rect.y1, t[4], t[5]},
                {slot.rect.x1, slot.rect.y1, t[6], t[7]}};
            auto* payload = painter.frameAllocator()->make<LabelMarkDraw>();
            payload->layer = slot.layer;
            payload->vertices = painter.canvas->appendVertices(quad, 4);
            float share = std::min(stateOf(segment)->highlight.value(), 1.0f);
            // Written as a negated test so that NaN, which std::min lets through here, becomes 0
            // just as a negative value does.
            if (!(share >= 0))
                share = 0;
            // The colour is premultiplied: a tint alpha of 0.5 and a share of 0.5 give a = 0.25,
            // and each channel is multiplied by that.
            const float a = tintColor.alphaF() * share;
            payload->color[0] = tintColor.redF() * a;
            payload->color[1] = tintColor.greenF() * a;
            payload->color[2] = tintColor.blueF() * a;
            payload->color[3] = a;
            painter.reportBounds(slot.rect);
            DrawOps::labelMark(painter, payload);
        }
        DrawOps::endLabelMarks(painter);
    }

    ShapeMesh mesh;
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
            // A press lifts the fill to at least 0.15 and never dims a fuller cell: 0.05 becomes
            // 0.15, while 1 stays 1.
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
                // A full cell takes the outline's own colour value, so that fill and outline are
                // identical. The last argument tells the left end from the right.
                OutlineMesh::endShape(mesh, m, cell, outline, fill == 1 ? outline : fillColor, v == 0);
            } else {
                OutlineMesh::middleShape(mesh, cell, outline, fill == 1 ? outline : fillColor);
            }
        }
    }
    painter.canvas->addMeshOp(painter, mesh);

    if (anyMark) {
        DrawOps::beginClearMarks(painter);
        painter.fillRect(marked, Color::fromArgb(0xFFFFFFFFu));
        DrawOps::endClearMarks(painter);
    }
    if (withLabels)
        DrawOps::restoreClipStencil(painter);

    if (!withLabels)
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
        const KRect cell = cellRect(float(v));
        const KRect b = state->text->layoutRect();
        // Has to agree with the position used for the layer, or the text would not lie over its
        // cut-out.
        const _Vector2<float> at{(cell.width() - b.width()) * 0.5f + cell.x0, (h - b.height()) * 0.5f};
        unsigned flags = 0;
        if (slots && slots[v].layer && slots[v].drawn) {
            // The colour glyphs the layer left out, over the fill.
            state->text->paint(painter, label.mix(tintColor, 1), at, KRect(), TextDocument::SkipMonochromeGlyphs);
            flags = TextDocument::SkipColourGlyphs;
        }
        // A fully transparent label on a full cell shows only as the cut-out. The test comes after
        // the colour glyphs, which are still drawn.
        if (highlight == 1 && label.alpha() == 0)
            continue;
        state->text->paint(painter, label.mix(tintColor, 1 - highlight), at, KRect(), flags);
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
    // For w = 300 a finger counts from x = -70 to 370. Beyond that d is -1, which clears each
    // pressed flag, and lifting there selects nothing.
    const bool near = at.x >= -70 && at.x <= w + 70 && at.y >= -70 && at.y <= h + 70;
    const int32_t d = near ? segmentUnder(c, at.x, 0) : -1;
    for (int32_t i = 0; i < m; ++i) {
        // Rewritten for the whole list on each event, so the press follows a sliding finger and
        // leaves the segment it came from.
        if (AppleSegmentedSegment::Private* state = c->stateOf(c->segmentAtIndex(i)))
            state->pressed = i == d;
    }
    if (event.isEnd()) {
        if (d != -1 && d != k) {
            if (k >= 0 && k < m)
                c->stateOf(c->segmentAtIndex(k))->highlight.animateLinear(0, 100, c);
            AppleSegmentedSegment::Private* target = c->stateOf(c->segmentAtIndex(d));
            // Starts from the pressed fill of 0.15, so the cell does not flash back to empty
            // between the press and the fade to 1.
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
    // Held to the end of the function, since the thumb's reference dropped next may be the last
    // one.
    const GestureRecognizerRef keep(this);
    releaseThumb(c);
    const int32_t m = c->segmentCount();
    for (int32_t i = 0; i < m; ++i) {
        // Reads existing state only: a segment without any cannot be pressed, and the end of a
        // touch need not create it. The highlights and the selection are left alone here.
        if (AppleSegmentedSegment* segment = c->segmentAtIndex(i); segment && segment->existingPrivate())
            segment->existingPrivate()->pressed = false;
    }
    c->update();
}
