// The text field's selection geometry and the painting of its platform
// variants: caret, selection highlight and selection handles.

#include "core/geometry/region.h"
#include "core/log/kdebug.h"
#include "core/text/text_cursor.h"
#include "core/text/text_document.h"
#include "runtime/graph/canvas_graph_painter.h"
#include "runtime/items/text_edit.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/text_field.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/sprite_atlas.h"
#include "runtime/textfield/text_edit_variants.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The built-in images of the handles.
constexpr int KnobImage = 5; // iOS selection knob, 11 x 11
constexpr int SelectionHandleImage = 6; // Android, 22 x 22
constexpr int CursorHandleImage = 7; // Android, 20 x 24

// Item sizes go through this before they enter min, max or intersection, where a NaN or an
// infinity would spread into the resulting rectangles.
float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// Shifts r horizontally by dx.
KRect shiftedX(const KRect& r, float dx)
{
    return {r.x0 + dx, r.y0, r.x1 + dx, r.y1};
}

// The highlight rectangles as two triangles each, drawn in one operation.
// Nothing when the geometry has no rectangle.
void drawHighlightRects(const CanvasPainter& painter, const TextEditSelectionGeometry& geometry, Color color,
    bool blended, Color blendConstant)
{
    if (!painter.state || !painter.script() || !painter.canvas || geometry.highlightCount == 0)
        return;
    // Room for three rectangles, the most selectionGeometry() adds: first line, middle block and
    // last line. Each takes 6 vertices of 2 floats, 12 in all.
    float v[3 * 12];
    int n = 0;
    for (int i = 0; i < geometry.highlightCount; ++i) {
        const KRect& r = geometry.highlights[i];
        const float quad[12] = {r.x0, r.y0, r.x1, r.y0, r.x0, r.y1, r.x1, r.y0, r.x0, r.y1, r.x1, r.y1};
        // n counts vertices and not floats, hence the factor 2: the second rectangle starts at v +
        // 12. The byte size below uses the same factor.
        std::copy(quad, quad + 12, v + n * 2);
        n += 6;
        painter.reportBounds(r);
    }
    auto* payload = painter.frameAllocator()->make<HighlightDraw>();
    payload->vertices = painter.canvas->appendVertexBytes(v, int32_t(n * 2 * sizeof(float)));
    payload->count = n;
    payload->color = color;
    // With blended set the colour is combined with what is already drawn by means of
    // blendConstant; without it, as on Android, the colour is passed with an empty constant.
    payload->blended = blended;
    payload->blendConstant = blendConstant;
    DrawOps::highlight(painter, payload);
}

// Handle images collected as textured triangles for one draw.
class AtlasTriangles {
public:
    // The image over rect, whole when whole is true, else clipped to clip
    // with its texture coordinates cut in proportion. The drawn rectangle,
    // or an empty one when nothing of it is left.
    KRect add(int image, const KRect& rect, bool whole, const KRect& clip)
    {
        const BuiltinImages::Descriptor* sprite = BuiltinImages::descriptor(image);
        // An unknown image or a full buffer adds nothing. The empty rectangle tells the caller
        // that nothing was drawn, so Android also records no touch area for it.
        if (!sprite || m_count + 6 > MaxVertices)
            return {};
        KRect r = rect;
        float s0 = sprite->left, s1 = sprite->right, t0 = sprite->top, t1 = sprite->bottom;
        if (!whole) {
            r = rect.intersected(clip);
            // Leaves before anything is stored when the clip takes the whole image, so m_count
            // grows only by whole quads.
            if (r.isEmpty() || !(r.width() > 0))
                return {};
            const float w = rect.width(), h = rect.height();
            const float ds = s1 - s0, dt = t1 - t0;
            // Cuts the texture by the same share as the rectangle. If a 22-wide image loses its
            // left 11 units, s0 moves halfway from left to right, so the visible part keeps its
            // scale and is not squeezed.
            s0 = sprite->left + ds * (r.x0 - rect.x0) / w;
            s1 = sprite->left + ds * (r.x1 - rect.x0) / w;
            t0 = sprite->top + dt * (r.y0 - rect.y0) / h;
            t1 = sprite->top + dt * (r.y1 - rect.y0) / h;
        }
        const CanvasPainter::TexturedVertex quad[6] = {{r.x0, r.y0, s0, t0}, {r.x1, r.y0, s1, t0}, {r.x0, r.y1, s0, t1},
            {r.x1, r.y0, s1, t0}, {r.x0, r.y1, s0, t1}, {r.x1, r.y1, s1, t1}};
        std::copy(quad, quad + 6, m_vertices + m_count);
        m_count += 6;
        return r;
    }

    void draw(const CanvasPainter& painter, bool tinted, Color tint)
    {
        if (!m_count || !painter.state || !painter.script() || !painter.canvas)
            return;
        auto* payload = painter.frameAllocator()->make<AtlasTrianglesDraw>();
        payload->vertices = painter.canvas->appendVertices(m_vertices, m_count);
        payload->count = m_count;
        payload->tinted = tinted;
        payload->tint = tint;
        // In the vertex order used by add(), the first vertex of each six is the top left corner
        // and the sixth the bottom right, which together give back the drawn rectangle.
        for (int i = 0; i < m_count; i += 6)
            painter.reportBounds(KRect(m_vertices[i].x, m_vertices[i].y, m_vertices[i + 5].x, m_vertices[i + 5].y));
        DrawOps::atlasTriangles(painter, payload);
    }

private:
    // Three images of 6 vertices; the painters here add at most two per draw.
    static constexpr int MaxVertices = 18;
    CanvasPainter::TexturedVertex m_vertices[MaxVertices];
    int m_count = 0;
};

KRect spriteRect(int image, float left, float top)
{
    const BuiltinImages::Descriptor* sprite = BuiltinImages::descriptor(image);
    const float w = float(BuiltinImages::width(sprite)), h = float(BuiltinImages::height(sprite));
    return {left, top, left + w, top + h};
}

float spriteWidth(int image)
{
    return float(BuiltinImages::width(BuiltinImages::descriptor(image)));
}

// The 2-unit caret of the touch variants in item coordinates, clipped; an
// empty rectangle when nothing of it is left.
KRect touchCaretRect(TextEdit* field, TextDocument* doc, const float insets[4], _Vector2<float> scroll)
{
    KRect r = doc->caretRect(doc->cursor());
    r.x0 -= 1;
    r.x1 += 1;
    // The limits and the caret are both in layout coordinates here, so the shifts must come before
    // the insets and the scroll offset are added.
    const KRect limits = field->caretLimits(2);
    if (r.x0 < limits.x0)
        r = shiftedX(r, limits.x0 - r.x0);
    // Shifting keeps the full caret width at the edges, where clipping would thin it. Limits of no
    // width are skipped, as there is no right edge to hold the caret to.
    if (limits.x0 != limits.x1 && r.x1 > limits.x1)
        r = shiftedX(r, limits.x1 - r.x1);
    // Taken from the untranslated caret, because caretClipRect compares it with the layout's right
    // edge.
    const KRect clip = field->caretClipRect(r);
    return r.translated({insets[0] + scroll.x, insets[2] + scroll.y}).intersected(clip);
}

// The fading scroll indicators (and Material edge glows) of a touch field
// over its own rectangle.
void paintScrollIndicators(const CanvasPainter& painter, TextEditScrollable* scrollable)
{
    // The painters pass scrollableAdapter.get(), which is null until scrollable() has been called,
    // so a field that has not needed an adapter draws no indicators.
    if (!scrollable || !scrollable->shouldPaintIndicators())
        return;
    NVGPainter nvg(painter);
    scrollable->paintIndicators(nvg);
}

} // namespace

// --- scroll adapter ---

int32_t TextEditScrollable::indicatorStyle()
{
    return m_owner->edit->wrapMode() == Text::SingleLine ? NoIndicators : DefaultIndicators;
}

void TextEditScrollable::update()
{
    m_owner->edit->update(Item::UpdateRepaint);
}

void TextEditScrollable::flagsChanged(HandleBatch*, uint8_t state, uint8_t)
{
    // Dragging and decelerating both count as scrolling. The result is written through m_scrolling
    // into the variant's own flag, which the iOS knobs read, and a repaint is asked for only when
    // it changes.
    const bool on = (state & (Dragging | Decelerating)) != 0;
    if (on != *m_scrolling) {
        *m_scrolling = on;
        m_owner->edit->update(Item::UpdateRepaint);
    }
}

Scrollable::Bounds TextEditScrollable::bounds()
{
    return {m_owner->edit->minimumOffset(), m_owner->edit->maximumOffset()};
}

KRect TextEditScrollable::viewport()
{
    // A size that is not finite counts as 0, giving an empty viewport on that axis.
    return {0, 0, finiteOr(m_owner->edit->width(), 0), finiteOr(m_owner->edit->height(), 0)};
}

_Vector2<float> TextEditScrollable::offset()
{
    return {m_owner->scrollOffset[0], m_owner->scrollOffset[1]};
}

void TextEditScrollable::setOffset(_Vector2<float> offset, HandleBatch*)
{
    // One bad component rejects the whole offset, so the two axes are not updated apart from each
    // other.
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y))
        return;
    m_owner->scrollOffset[0] = offset.x;
    m_owner->scrollOffset[1] = offset.y;
    m_owner->edit->update(Item::UpdateRepaint);
}

// The adapter is made on first use and owned by the variant. It gets the address of the variant's
// scrolling flag, which flagsChanged writes to. The iOS and Android variants do the same with
// their own flags.
TextEditScrollable* TextEditPrivateDefault::scrollable()
{
    if (!scrollableAdapter)
        scrollableAdapter = std::make_unique<TextEditScrollable>(this, &scrolling);
    return scrollableAdapter.get();
}

TextEditScrollable* TextEditPrivateIOS::scrollable()
{
    if (!scrollableAdapter)
        scrollableAdapter = std::make_unique<TextEditScrollable>(this, &scrolling);
    return scrollableAdapter.get();
}

TextEditScrollable* TextEditPrivateAndroid::scrollable()
{
    if (!scrollableAdapter)
        scrollableAdapter = std::make_unique<TextEditScrollable>(this, &scrolling);
    return scrollableAdapter.get();
}

// --- geometry ---

void TextEdit::cursorColorRead(void*, Color* out, uint32_t)
{
    TextEditPrivate* d = editPrivate();
    *out = d ? d->defaultCursorColor() : Color::none();
}

void TextEdit::setCaretForcedVisible()
{
    if (TextEditPrivate* d = editPrivate()) {
        d->flags |= TextEditPrivate::CaretForcedVisible;
        // The opacity is worked out anew right after the flag is set, so the repaint that follows
        // already uses it.
        d->updateCaretOpacity();
        update(UpdateRepaint);
    }
}

void TextEdit::setCaretHidden(bool hidden)
{
    if (TextEditPrivate* d = editPrivate()) {
        if (hidden)
            d->flags |= TextEditPrivate::CaretHidden;
        else
            d->flags &= uint8_t(~TextEditPrivate::CaretHidden);
        update(UpdateRepaint);
    }
}

bool TextEdit::isCaretHidden()
{
    const TextEditPrivate* d = existingPrivate();
    return d && (d->flags & TextEditPrivate::CaretHidden);
}

// How far a highlighted line reaches when the selection runs on past it: the text's right edge or
// the field's inner right edge, whichever is further. With insets of 4, a width of 100 and a
// layout 80 wide it is max(84, 96) = 96; a layout 120 wide gives 124. Needs a document, which
// selectionEdges and selectionGeometry check first.
float TextEdit::selectionRightEdge()
{
    const TextEditPrivate* d = editPrivate();
    const KRect layout = document()->layoutRect();
    return std::max(d->insets[0] + layout.width(), finiteOr(width(), 0) - d->insets[1]);
}

// Gives the caret rectangles at both ends of the selection in item coordinates, insets included
// but not the scroll offset, which selectionGeometry adds. False, with both outputs untouched,
// when there is no document.
bool TextEdit::selectionEdges(const TextCursor& cursor, KRect* start, KRect* end)
{
    TextDocument* doc = document();
    if (!doc)
        return false;
    const TextEditPrivate* d = editPrivate();
    const _Vector2<float> inset{d->insets[0], d->insets[2]};
    const int s = cursor.selectionStart(), e = cursor.selectionEnd();
    const TextCursor atStart = doc->cursorForPosition(s), atEnd = doc->cursorForPosition(e);
    *start = doc->caretRect(atStart).translated(inset);
    const float spacing = doc->lineSpacing();
    // The first line's box is stretched to the line pitch so that the highlight meets the next
    // line: a caret 20 high at spacing 1.5 becomes 30 high. A selection within one line keeps the
    // caret's height.
    if (spacing != 1 && atStart.visualLine() != atEnd.visualLine())
        start->y1 = start->y0 + spacing * (start->y1 - start->y0);
    if (atEnd.visualColumn() != 0) {
        *end = doc->caretRect(atEnd).translated(inset);
    } else {
        // A selection ending at a line start ends at the previous line's end.
        TextCursor before = atEnd;
        // Selecting a line together with its break leaves the end at column 0 of the next line.
        // Going back one character puts the end on the line before, and the shift sets it at the
        // right edge, so the highlight covers that line to the edge and adds no sliver on the
        // next.
        before.movePosition(TextCursor::PreviousCharacter, TextCursor::MoveAnchor, 1);
        const KRect r = doc->caretRect(before).translated(inset);
        *end = shiftedX(r, selectionRightEdge() - r.x1);
    }
    return true;
}

// Builds the shapes the variants draw: up to three highlight rectangles clipped to the item, and
// the two edges the handles hang from. Without a document or a selection it comes back with
// hasSelection not set here and no rectangles added.
TextEditSelectionGeometry TextEdit::selectionGeometry()
{
    TextEditSelectionGeometry g;
    TextDocument* doc = document();
    if (!doc || !doc->cursor().hasSelection())
        return g;
    KRect s, e;
    if (!selectionEdges(doc->cursor(), &s, &e))
        return g;
    g.hasSelection = true;
    const TextEditPrivate* d = editPrivate();
    const float r = selectionRightEdge();
    auto add = [&](const KRect& rect) { g.highlights[g.highlightCount++] = rect; };
    // Equal tops mean that both ends are on one line, and one rectangle will do. Otherwise, with a
    // start at x 30, y 0 to 20, an end at x 50 to 51, y 60 to 80, a left inset of 0 and r at 100,
    // the rectangles are (30, 0, 100, 20), (0, 20, 100, 60) and (0, 60, 51, 80).
    if (s.y0 == e.y0) {
        add({s.x0, s.y0, e.x1, s.y1});
    } else if (s.x0 < r) {
        add({s.x0, s.y0, r, s.y1});
        // Two neighbouring lines leave no gap between them, so the middle rectangle is added only
        // when there is one.
        if (s.y1 < e.y0)
            add({d->insets[0], s.y1, r, e.y0});
        add({d->insets[0], e.y0, e.x1, e.y1});
    }
    const _Vector2<float> scroll{d->scrollOffset[0], d->scrollOffset[1]};
    const KRect item(0, 0, finiteOr(width(), 0), finiteOr(height(), 0));
    int kept = 0;
    for (int i = 0; i < g.highlightCount; ++i) {
        // Scrolls, clips and packs in place. kept does not run ahead of i, so no rectangle is
        // overwritten before it has been read.
        const KRect clipped = g.highlights[i].translated(scroll).intersected(item);
        if (clipped.width() > 0 && clipped.height() > 0)
            g.highlights[kept++] = clipped;
    }
    g.highlightCount = kept;
    // The edges are scrolled but not clipped, because the handle code has to tell whether they lie
    // inside the item.
    g.start = s.translated(scroll);
    g.end = e.translated(scroll);
    return g;
}

KRect TextEdit::caretLimits(float caretWidth)
{
    TextDocument* doc = document();
    if (!doc)
        return {};
    KRect bounds = doc->layoutRect();
    // A clipping field allows the caret no room beyond the layout, so the bounds stay as they are.
    if (clip())
        return bounds;
    // Lets half the caret, rounded down, stand past the text. For a caret of 2 and a layout 80
    // wide the limit is 81 wide; an empty layout still gets 2, enough for the whole caret. For a
    // caret of 1 the extra is 0.
    bounds.x1 = bounds.x0 + std::max(bounds.width() + std::floor(caretWidth / 2), caretWidth);
    return bounds;
}

KRect TextEdit::caretClipRect(const KRect& caret)
{
    KRect area(0, 0, finiteOr(width(), 0), finiteOr(height(), 0));
    TextDocument* doc = document();
    // The caret is expected in layout coordinates. What it reaches beyond the text's right edge is
    // added to the item's width, so a caret after the last character is not cut off there.
    const float beyond = doc ? caret.x1 - doc->layoutRect().x1 : 0;
    if (beyond > 0)
        area.x1 += beyond;
    return area;
}

// --- painting ---

void TextEdit::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    // Written as negated comparisons so that a NaN size is refused too.
    if (!(h > 0) || !(w >= 0))
        return;
    // A zero-width field shows only the caret of an empty text.
    if (w == 0 && (!documentText().isEmpty() || caretOpacity() == 0))
        return;
    if (TextEditPrivate* d = editPrivate())
        d->paint(painter);
}

void TextEdit::paintGraph(const CanvasGraphPainter& painter)
{
    // The variant paints the field as a whole, text included. The node also
    // covers a caret standing past the right edge (all of the caret of a
    // zero-width field), which a node over the item alone would leave out.
    float right = finiteOr(width(), 0);
    TextDocument* doc = document();
    if (doc && caretOpacity() != 0) {
        KRect r = doc->caretRect(doc->cursor());
        const float scale = cursorWidthScale();
        // Widens the caret generously, as only an outer bound is needed. A caret 1 wide with scale
        // 3 gains 3 on the right here, while painting it about its centre adds only 1 on that
        // side. A scale that is not finite, or is 2 or less, counts as 2.
        r.x1 += std::max(r.width(), 1.0f) * (std::isfinite(scale) && scale > 2 ? scale : 2);
        right = std::max(right, caretClipRect(r).x1);
    }
    painter.paint(this, false, right, height());
}

KRegion TextEdit::hitRegion()
{
    KRegion region = Item::hitRegion();
    // The variant may add to the item's own region. Android does so for handles that hang outside
    // the field, which could not be touched otherwise.
    if (TextEditPrivate* d = existingPrivate())
        d->extendRegion(region);
    return region;
}

void TextEditPrivateDefault::paint(const CanvasPainter& painter)
{
    TextDocument* doc = document;
    if (!doc)
        return;
    const float w = edit->width();
    // The highlight is drawn before the text here, so the glyphs lie on top of it.
    if (w != 0 && doc->cursor().hasSelection()) {
        // The system colour while focused, grey without focus. The highlight
        // multiplies what lies below by the colour's channels up to 176 and
        // adds the rest, so that white turns into the colour and dark text
        // stays readable.
        const Color color = hasFocus ? Color(painter.resolveColor(Color::fromRgbF(0.701961f, 0.843137f, 1)))
                                     : Color::fromArgb(0xFFDCDCDC);
        // Splits each channel in two: the grey 220 becomes a multiplier of 176 and an addend of
        // 44. White below gives 176 + 44 = 220, the colour itself, and black below gives 44.
        const auto split = [](int c) { return std::min(c, 176); };
        const Color multiplier = Color::fromArgb((uint32_t(split(color.red())) << 16) |
            (uint32_t(split(color.green())) << 8) | uint32_t(split(color.blue())));
        const Color addend =
            Color::fromArgb((uint32_t(color.alpha()) << 24) | (uint32_t(color.red() - multiplier.red()) << 16) |
                (uint32_t(color.green() - multiplier.green()) << 8) | uint32_t(color.blue() - multiplier.blue()));
        drawHighlightRects(painter, edit->selectionGeometry(), addend, true, multiplier.withAlphaF(0));
    }
    if (w != 0)
        edit->Text::paint(painter);

    // The caret.
    if (flags & CaretHidden) {
        // The stored opacity is cleared along with skipping the caret, so it does not go on
        // claiming a visible caret.
        caretOpacity = 0;
        return;
    }
    if (caretOpacity == 0)
        return;
    Color color = edit->cursorColor();
    // An unset cursor colour falls back to the contrast colour of the theme, white on dark and
    // black on light.
    if (color.value() == Color::none().value())
        color = painter.isDark() ? Color::fromArgb(0xFFFFFFFF) : Color::fromArgb(0xFF000000);
    color = Color(painter.resolveColor(color));
    KRect r = doc->caretRect(doc->cursor());
    float scale = edit->cursorWidthScale();
    // A scale that is not finite or is negative is treated as 1. Zero is let through and gives a
    // caret without width, which the test before fillRect drops.
    if (!std::isfinite(scale) || scale < 0)
        scale = 1;
    if (scale != 1) {
        // Scales about the centre: a caret from 10 to 11 with scale 3 becomes 9 to 12.
        const float centre = (r.x0 + r.x1) / 2, half = scale * (r.x1 - r.x0) / 2;
        r.x0 = centre - half;
        r.x1 = centre + half;
    }
    const KRect limits = edit->caretLimits(1);
    // After widening, the caret may stick out of the limits. It is moved back in whole, the left
    // side first, so the right limit has the last word.
    if (r.x0 < limits.x0)
        r = shiftedX(r, limits.x0 - r.x0);
    if (limits.width() > 0 && r.x1 > limits.x1)
        r = shiftedX(r, limits.x1 - r.x1);
    const KRect clip = edit->caretClipRect(r);
    // Moves from layout to item coordinates only now, after the limits and the clip have been
    // worked out from the layout position.
    const KRect shown = r.translated({insets[0] + scrollOffset[0], insets[2] + scrollOffset[1]}).intersected(clip);
    if (shown.isEmpty() || !(shown.width() > 0))
        return;
    painter.fillRect(shown, color.withOpacity(caretOpacity));
}

Color TextEditPrivateIOS::defaultCursorColor()
{
    return Color::fromArgb(0xFF426BF2);
}

float TextEditPrivateIOS::caretOpacityAt(uint64_t nanoseconds)
{
    // While the loupe is held the caret does not blink.
    if (loupeHeld)
        return 1;
    // Solid for the first second, then a 1000 ms cycle: fade out over 167 ms,
    // hidden 333 ms, fade in over 167 ms, solid 333 ms.
    const uint64_t e = nanoseconds / 1000000;
    if (e < 667)
        return 1;
    // The shift by 500 makes each cycle start with the fade-in. At 1000 ms d is 500 and the
    // opacity 167/167 = 1; at 1083 ms d is 583 and it is 84/167, about a half; from 1167 ms it is
    // 0; at 1500 ms d is 0 again and the fade-in begins.
    const uint64_t d = (e + 500) % 1000;
    if (d <= 166)
        return float(d) / 167;
    if (d <= 499)
        return 1;
    if (d <= 666)
        return float(667 - d) / 167;
    return 0;
}

void TextEditPrivateIOS::paint(const CanvasPainter& painter)
{
    TextDocument* doc = document;
    if (!doc)
        return;
    const float w = edit->width();
    // The text goes first, since the highlight drawn later blends over the glyphs and tints them.
    if (w != 0)
        edit->Text::paint(painter);
    const bool selected = doc->cursor().hasSelection();
    const _Vector2<float> scroll{scrollOffset[0], scrollOffset[1]};
    // The caret and the selection exclude each other: with a selection the bars in paintHandles
    // mark the ends instead.
    if (!selected && caretOpacity != 0) {
        const KRect r = touchCaretRect(edit, doc, insets, scroll);
        if (!r.isEmpty() && r.width() > 0)
            painter.fillRect(r, Color(painter.resolveColor(edit->cursorColor())).withOpacity(caretOpacity));
    }
    if (selected && w == 0)
        return; // not even the indicators
    if (!selected) {
        paintScrollIndicators(painter, scrollableAdapter.get());
        return;
    }
    // On white each channel becomes 208 plus the addend, so the highlight comes out as 208, 224,
    // 239.
    const TextEditSelectionGeometry g = edit->selectionGeometry();
    // Dark blue added to what lies below scaled by 208/255: light blue on
    // white, tinted glyphs.
    drawHighlightRects(painter, g, Color::fromArgb(0xFF00101F), true, Color::fromArgb(0xFFD0D0D0));
    if (handlesShown)
        paintHandles(painter, g);
    paintScrollIndicators(painter, scrollableAdapter.get());
}

void TextEditPrivateIOS::paintHandles(const CanvasPainter& painter, const TextEditSelectionGeometry& g)
{
    const float w = edit->width(), h = edit->height();
    const KRect item(0, 0, w, h);
    KRect limits = edit->caretLimits(1);
    // Brings the limits from layout coordinates to those of g, whose edges already carry the left
    // inset.
    limits = shiftedX(limits, insets[0]);
    KRect startBar(g.start.x0 - 1, g.start.y0, g.start.x0 + 1, g.start.y1);
    // Each bar is held in only on its outer side: the start bar at the left limit, the end bar at
    // the right one.
    if (startBar.x0 < limits.x0)
        startBar = shiftedX(startBar, limits.x0 - startBar.x0);
    KRect endBar(g.end.x0 - 1, g.end.y0, g.end.x0 + 1, g.end.y1);
    if (limits.x0 != limits.x1 && endBar.x1 > limits.x1)
        endBar = shiftedX(endBar, limits.x1 - endBar.x1);
    const Color barColor = Color::fromArgb(0xFF146FE1);
    for (const KRect& bar : {startBar, endBar}) {
        // The bars are clipped to the item, unlike the knobs, which may overhang it.
        const KRect shown = bar.intersected(item);
        if (shown.width() > 0 && shown.height() > 0)
            painter.fillRect(shown, barColor);
    }
    const float knob = spriteWidth(KnobImage);
    const float startCentre = (startBar.x0 + startBar.x1) / 2, endCentre = (endBar.x0 + endBar.x1) / 2;
    // The start knob sits on top of its bar and the end knob below its own, both centred: with a
    // centre of 50 an 11-wide knob runs from 44.5 to 55.5.
    const KRect startKnob = spriteRect(KnobImage, startCentre - knob / 2, g.start.y0 - knob);
    const KRect endKnob = spriteRect(KnobImage, endCentre - knob / 2, g.end.y1);
    AtlasTriangles knobs;
    // A knob is drawn whole only while its edge lies in the item and nothing scrolls. For a start
    // on the first line at y 0 the knob lies from -11 to 0, and clipping would remove it entirely.
    // During scrolling it is clipped, so that it goes out of view with its text.
    knobs.add(KnobImage, startKnob, !scrolling && item.contains({g.start.x0, g.start.y0}), item);
    knobs.add(KnobImage, endKnob, !scrolling && item.contains({g.end.x0, g.end.y1}), item);
    knobs.draw(painter, false, Color());
}

Color TextEditPrivateAndroid::defaultCursorColor()
{
    return Color::fromArgb(0xFF426BF2);
}

void TextEditPrivateAndroid::focusChanged(bool)
{
    // Gaining and losing focus both hide the cursor handle.
    setShowCursorHandle(false);
}

void TextEditPrivateAndroid::selectionChanged(TextDocument* doc, int byEdit)
{
    // Any selection change hides the cursor handle; a dragged handle shows
    // itself again after moving the caret.
    setShowCursorHandle(false);
    TextEditPrivate::selectionChanged(doc, byEdit);
}

void TextEditPrivateAndroid::extendRegion(KRegion& region)
{
    // The region comes from the last paint, so the touchable area matches the handles as they were
    // drawn. It is null when that paint drew none.
    if (handleRegion)
        region.unite(*handleRegion);
}

void TextEditPrivateAndroid::paint(const CanvasPainter& painter)
{
    // Starts afresh on each paint, before the early returns, so that handles no longer drawn do
    // not remain touchable.
    handleRegion.reset();
    TextDocument* doc = document;
    if (!doc)
        return;
    const float w = edit->width(), h = edit->height();
    const Color color(painter.resolveColor(edit->cursorColor()));
    const _Vector2<float> scroll{scrollOffset[0], scrollOffset[1]};
    auto noteHandle = [this](const KRect& r) {
        if (r.isEmpty())
            return;
        if (!handleRegion)
            handleRegion = std::make_unique<KRegion>();
        handleRegion->unite(r);
    };
    if (!doc->cursor().hasSelection()) {
        // While its handle is dragged the caret is fully opaque and does not blink.
        const float opacity = draggingCursorHandle ? 1 : caretOpacity;
        if (w != 0)
            edit->Text::paint(painter);
        // In the hidden half of a blink the caret is still worked out if the handle is shown,
        // because the handle is placed from the caret's rectangle.
        if (opacity == 0 && !cursorHandleShown) {
            paintScrollIndicators(painter, scrollableAdapter.get());
            return;
        }
        const KRect r = touchCaretRect(edit, doc, insets, scroll);
        // A caret scrolled out of the item takes its handle with it, as nothing is left to hang it
        // from.
        if (r.isEmpty() || !(r.width() > 0)) {
            paintScrollIndicators(painter, scrollableAdapter.get());
            return;
        }
        if (opacity != 0)
            painter.fillRect(r, color.withOpacity(opacity));
        if (cursorHandleShown) {
            const float centre = (r.x0 + r.x1) / 2;
            // Half the width is taken in whole units: a handle 20 wide under a caret centred at 50
            // starts at 40. It hangs from the caret's lower edge.
            const KRect handle =
                spriteRect(CursorHandleImage, centre - float(int(spriteWidth(CursorHandleImage)) / 2), r.y1);
            AtlasTriangles triangles;
            // Drawn whole, so the clip argument has no effect, and the handle may hang below the
            // field. Its full rectangle becomes touchable.
            noteHandle(triangles.add(CursorHandleImage, handle, true, handle));
            triangles.draw(painter, true, color);
        }
        paintScrollIndicators(painter, scrollableAdapter.get());
        return;
    }
    if (w == 0)
        return;
    const TextEditSelectionGeometry g = edit->selectionGeometry();
    // A plain overlay at 40 percent, drawn under the text, unlike the blended highlights of the
    // other variants.
    drawHighlightRects(painter, g, color.withOpacity(0.4f), false, Color());
    edit->Text::paint(painter);
    const KRect item(0, 0, w, h);
    const KRect limits = shiftedX(edit->caretLimits(2), insets[0]);
    const float handle = spriteWidth(SelectionHandleImage);
    // The start handle ends one unit left of the selection and the end handle begins one unit
    // right of it, each held to the limit on its side. With edges at 50 and 90, well inside the
    // limits, 22-wide handles run from 27 to 49 and from 91 to 113.
    const float startRight = std::max(g.start.x0 - 1, limits.x0);
    float endLeft = g.end.x0 + 1;
    if (limits.x0 != limits.x1 && limits.x1 < endLeft)
        endLeft = limits.x1;
    const KRect startHandle = spriteRect(SelectionHandleImage, startRight - handle, g.start.y1);
    const KRect endHandle = spriteRect(SelectionHandleImage, endLeft, g.end.y1);
    // No handles while the select gesture extends the selection.
    if (selecting()) {
        // Returning here leaves handleRegion empty as well, so undrawn handles take no touches
        // during the gesture.
        paintScrollIndicators(painter, scrollableAdapter.get());
        return;
    }
    AtlasTriangles triangles;
    // Only the part that add() really drew is recorded: a clipped handle can be touched where it
    // is visible, and one clipped away entirely adds nothing.
    noteHandle(triangles.add(SelectionHandleImage, startHandle, item.contains({g.start.x0, g.start.y0}), item));
    noteHandle(triangles.add(SelectionHandleImage, endHandle, item.contains({g.end.x0, g.end.y1}), item));
    // Both handles go out in one draw, tinted with the cursor colour, whereas the iOS knobs keep
    // the colours of their image.
    triangles.draw(painter, true, color);
    paintScrollIndicators(painter, scrollableAdapter.get());
}
