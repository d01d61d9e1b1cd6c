/*
 * Turns painting calls into records on the frame script's operation list and issues no GL call
 * itself. Each drawing call first checks that there is a paint state and a script, then puts its
 * vertices into the recorder's buffers and its payload into the frame arena, and ends in addDraw
 * or addMeshOp. The current paint state is shared by all calls: saving, transforming and clipping
 * act on it, and addDraw copies it into the record. Clip scopes bracket the records made while
 * they live, so they must close in reverse order of opening. The last functions round coordinates
 * to the pixel grid.
 */
#include "runtime/paint/canvas_painter.h"

#include "core/device/device_info.h"
#include "core/log/kdebug.h"
#include "runtime/paint/canvas_draw_callbacks.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/rectangle_mesh.h"
#include "runtime/paint/shape_mesh.h"
#include "runtime/paint/sprite_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Indices of the fringed rectangle: inner corners 0-3, outer corners 4-7.
constexpr uint16_t FringeIndices[30] = {
    0, 1, 2, 1, 2, 3, 4, 5, 0, 5, 0, 1, 1, 5, 3, 5, 3, 7, 2, 3, 6, 3, 6, 7, 4, 0, 6, 0, 6, 2};

// True when a pixel coordinate lies more than about 0.05 from the nearest whole pixel: 10.03 and
// 10.97 count as on the grid, 10.5 does not. The tolerance absorbs float error from the transform.
bool outsideGrid(float pixels)
{
    const float f = std::fabs(pixels) - std::floor(std::fabs(pixels));
    return f > 0.05f && f < 0.95f;
}

} // namespace

// States that were never restored are dropped here. The inline state is part of the StateStack
// itself, so only an array that has outgrown it came from malloc and may be passed to free.
CanvasPainter::~CanvasPainter()
{
    if (savedStates) {
        if (savedStates->states != &savedStates->inlineState)
            std::free(savedStates->states);
        delete savedStates;
    }
}

// --- paint state ---

void CanvasPainter::save() const
{
    if (!state)
        return;
    // The stack is made at the first save, so a painter that never saves allocates nothing. It
    // starts with room for one state, held inline.
    if (!savedStates) {
        savedStates = new StateStack;
        savedStates->states = &savedStates->inlineState;
    }
    StateStack& stack = *savedStates;
    if (stack.count == stack.capacity) {
        // Capacity doubles: the second save moves from the inline state to a heap array of 2, the
        // third to one of 4.
        const int32_t capacity = stack.capacity * 2;
        auto* grown = static_cast<ItemPaintData*>(std::malloc(sizeof(ItemPaintData) * size_t(capacity)));
        if (!grown)
            std::abort();
        // States move as raw bytes and the old array is freed without destructors, so
        // ItemPaintData must stay a type that can be copied this way.
        std::memcpy(static_cast<void*>(grown), stack.states, sizeof(ItemPaintData) * size_t(stack.count));
        if (stack.states != &stack.inlineState)
            std::free(stack.states);
        stack.states = grown;
        stack.capacity = capacity;
    }
    stack.states[stack.count++] = *state;
}

void CanvasPainter::restore() const
{
    // A restore without a save has nothing to restore.
    if (!savedStates || savedStates->count == 0 || !state)
        return;
    *state = savedStates->states[--savedStates->count];
}

bool CanvasPainter::isDark() const
{
    if (!state)
        return ItemPaintData::shared().appearance == 1;
    // Only the lowest bit decides here, so an appearance of 3 is dark and one of 2 is not.
    return state->appearance & 1;
}

void CanvasPainter::translate(float x, float y) const
{
    if (state)
        state->transform.translate(x, y);
}

void CanvasPainter::scaleAbout(_Vector2<float> point, float factor) const
{
    scaleAbout(point.x, point.y, factor, factor);
}

void CanvasPainter::scaleAbout(float x, float y, float sx, float sy) const
{
    if (!state)
        return;
    // The translation added last reaches a point first. Scaling by 2 about x = 10 takes 12 to 2,
    // then 4, then 14, while 10 itself returns to 10.
    state->transform.translate(x, y);
    state->transform.scale(sx, sy);
    state->transform.translate(-x, -y);
}

// Ownership passes to the caller, who has to hand the stack back through restoreSavedStates,
// because the destructor no longer sees it.
CanvasPainter::StateStack* CanvasPainter::takeSavedStates() const
{
    StateStack* stack = savedStates;
    savedStates = nullptr;
    return stack;
}

void CanvasPainter::restoreSavedStates(StateStack* stack) const
{
    // Nested painting may have made a stack of its own, which is released before the outer one
    // returns. The argument must therefore not be the stack the painter currently holds.
    if (savedStates) {
        if (savedStates->states != &savedStates->inlineState)
            std::free(savedStates->states);
        delete savedStates;
    }
    savedStates = stack;
}

// --- operation list ---

CanvasPaintScript* CanvasPainter::script() const
{
    return canvas ? canvas->paintScript() : nullptr;
}

PaintOp* CanvasPainter::addOp() const
{
    CanvasPaintScript* frame = script();
    return frame ? frame->addOp() : nullptr;
}

PaintOp* CanvasPainter::lastOp() const
{
    CanvasPaintScript* frame = script();
    return frame ? frame->lastOp() : nullptr;
}

PaintOp* CanvasPainter::addJumpOp() const
{
    // Unlike addDraw, this copies no paint state into the record.
    PaintOp* record = addOp();
    if (record) {
        record->kind = PaintOp::Jump;
        record->setJumpTarget(-1);
    }
    return record;
}

MemoryPool* CanvasPainter::frameAllocator() const
{
    // Null without a script. The drawing calls test script() before they use the result unchecked.
    CanvasPaintScript* frame = script();
    return frame ? &frame->arena() : nullptr;
}

void CanvasPainter::useTexture(const void* sharedData) const
{
    CanvasPaintScript* frame = script();
    if (frame && sharedData)
        frame->usedTextures().insert(sharedData);
}

// --- clip scope ---

CanvasPainter::ClipScope::ClipScope(const CanvasPainter& painter, float left, float top, float right, float bottom)
    : m_painter(painter), m_rect{left, top, right, bottom}
{
    CanvasPaintScript* frame = painter.script();
    PaintOp* record = frame && painter.state ? frame->addOp() : nullptr;
    if (!record)
        return;
    record->state = *painter.state;
    // A scissor can only express an upright rectangle, so transform types above 3 go to the
    // stencil. isPixelAligned draws the line at the same value.
    if (painter.state->transform.type() > 3) {
        record->kind = PaintOp::StencilPush;
        // The record stores only a size, so the origin goes into its own copy of the transform and
        // the painter's state stays untouched. A clip from (10, 20) to (110, 70) becomes a
        // translation by (10, 20) and a size of 100 x 50.
        if (left != 0 || top != 0)
            record->state.transform.translate(left, top);
        record->setClipSize(right - left, bottom - top);
        return;
    }
    m_usesScissor = true;
    KRect mapped = painter.state->transform.mapRect(KRect(left, top, right, bottom));
    // A mirroring transform can swap the edges, hence the normalizing. Intersecting with the clip
    // in force means a nested scope can only narrow it.
    KRect clipped = mapped.normalized().intersected(frame->currentClip(painter.state->target));
    frame->scissorStack().push_back(clipped);
    record->kind = PaintOp::Scissor;
    record->setScissorRect(clipped);
}

CanvasPainter::ClipScope::~ClipScope()
{
    CanvasPaintScript* frame = m_painter.script();
    if (!frame || !m_painter.state)
        return;
    // The state is read again here, not remembered from the constructor. Transform changes made
    // inside the scope must be undone before it ends, or a stencil pop would cover a different
    // area than its push.
    PaintOp* record = frame->addOp();
    record->state = *m_painter.state;
    if (m_usesScissor) {
        // Popping comes first, so that currentClip then gives the enclosing clip to return to.
        if (!frame->scissorStack().empty())
            frame->scissorStack().pop_back();
        const KRect rect = frame->currentClip(m_painter.state->target);
        record->kind = PaintOp::Scissor;
        record->setScissorRect(rect);
        return;
    }
    record->kind = PaintOp::StencilPop;
    if (m_rect[0] != 0 || m_rect[1] != 0)
        record->state.transform.translate(m_rect[0], m_rect[1]);
    record->setClipSize(m_rect[2] - m_rect[0], m_rect[3] - m_rect[1]);
}

// --- drawing calls ---

PaintOp* CanvasPainter::addDraw(PaintDrawCallback callback, void* payload) const
{
    // The state is dereferenced below without a test, so callers must have checked it.
    PaintOp* record = addOp();
    if (!record)
        return nullptr;
    record->kind = PaintOp::Draw;
    // A copy by value: later translations or restores do not alter draws already recorded.
    record->state = *state;
    record->setDrawCallback(callback);
    record->payload = payload;
    return record;
}

Color::Static CanvasPainter::resolveColor(Color color) const
{
    return color.resolve(uint8_t(isDark() ? 1 : 0));
}

bool CanvasPainter::isPixelAligned(const KRect& rect) const
{
    if (!state || state->transform.type() > 3)
        return false;
    // Without a target both sizes are 0, so finite corners all land on pixel 0 and the rectangle
    // counts as aligned.
    const float pw = state->target ? state->target->pixelSize[0] : 0;
    const float ph = state->target ? state->target->pixelSize[1] : 0;
    // Two opposite corners are enough, since the transform keeps the rectangle upright.
    // Coordinates from -1 to 1 become pixels: on a target 200 wide, 0.5 gives 150, which is
    // aligned, and 0.505 gives 150.5, which is not.
    for (const _Vector2<float>& corner : {rect.topLeft(), rect.bottomRight()}) {
        const _Vector2<float> ndc = state->transform.map(corner);
        if (outsideGrid((ndc.x + 1) * 0.5f * pw) || outsideGrid((ndc.y + 1) * 0.5f * ph))
            return false;
    }
    return true;
}

PaintOp* CanvasPainter::fillRect(Color color, float x, float y, float w, float h) const
{
    if (!state || !script())
        return nullptr;
    // Edges on pixel boundaries need no smoothing, so the cheaper four-vertex path gives a sharp
    // result.
    if (isPixelAligned(KRect(x, y, x + w, y + h)))
        return fillRectAliased(color, x, y, w, h);
    const uint32_t premultiplied = color.premultiplied();
    constexpr float root2 = 1.41421354f; // 0x3FB504F3
    // Both rings start at the same corners but carry opposite offsets: the inner four keep the
    // colour and move inwards, the outer four have colour 0 and move outwards. Interpolation
    // between them fades the edge out.
    ShapeVertex v[8] = {
        {x, y, premultiplied, 1, 1, root2},
        {x + w, y, premultiplied, -1, 1, root2},
        {x, y + h, premultiplied, 1, -1, root2},
        {x + w, y + h, premultiplied, -1, -1, root2},
        {x, y, 0, -1, -1, root2},
        {x + w, y, 0, 1, -1, root2},
        {x, y + h, 0, -1, 1, root2},
        {x + w, y + h, 0, 1, 1, root2},
    };
    reportBounds(KRect(x, y, x + w, y + h));
    // Must run before the loop below, which adds the offsets straight to the positions.
    ShapeMesh::convertOffsets(*state, v, 8);
    GLBufferWriteRef reserved = canvas->reserveVertexBytes(8 * sizeof(ColoredVertex));
    auto* out = static_cast<ColoredVertex*>(reserved.data);
    for (int i = 0; i < 8; ++i)
        out[i] = {v[i].x + v[i].offsetX, v[i].y + v[i].offsetY, v[i].color};
    auto* payload = frameAllocator()->make<ColoredMeshPayload>();
    // The 30 indices make 10 triangles: two for the inside and two for the fringe along each side.
    payload->indices = canvas->appendIndices(FringeIndices, sizeof(FringeIndices), 30);
    payload->vertices = reserved;
    return addDraw(CanvasDrawCallbacks::current().antialiasedRect, payload);
}

PaintOp* CanvasPainter::fillRectAliased(Color color, float x, float y, float w, float h) const
{
    if (!state || !script())
        return nullptr;
    reportBounds(KRect(x, y, x + w, y + h));
    const float vertices[8] = {x, y, x + w, y, x, y + h, x + w, y + h};
    auto* payload = frameAllocator()->make<AliasedRectPayload>();
    payload->vertices = canvas->appendVertexBytes(vertices, sizeof(vertices));
    payload->color = Color(resolveColor(color));
    PaintOp* record = addDraw(CanvasDrawCallbacks::current().aliasedRect, payload);
    // The test uses the resolved colour, because the appearance can change the value. A top byte
    // of zero marks the draw opaque: 0x00FF8000 qualifies, 0x80FF8000 does not. The flag is added
    // to the Draw kind, so code reading kind must expect both bits.
    if (record && payload->color.value() <= 0xFFFFFF)
        record->kind |= PaintOp::Opaque;
    return record;
}

PaintOp* CanvasPainter::fillRoundedRect(Color color, float x, float y, float w, float h, float radius) const
{
    if (!state || !script())
        return nullptr;
    // The radius is limited to half the shorter side: 30 on a 100 x 40 rectangle becomes 20. A
    // NaN, zero or negative radius, or a rectangle without area, falls back to fillRect.
    const float effective = std::isnan(radius) ? 0 : std::min(std::min(w, h) / 2, radius);
    if (radius == 0 || std::isnan(radius) || !(effective > 0))
        return fillRect(color, x, y, w, h);
    // One mesh per thread is reused between calls, so it still holds the previous shape until
    // cleared.
    static thread_local ShapeMesh mesh;
    mesh.clear();
    RectangleMesh::roundedFill(mesh, *state, KRect(x, y, x + w, y + h), effective, color.premultiplied());
    return canvas->addMeshOp(*this, mesh);
}

PaintOp* CanvasPainter::drawSprite(const KRect& rect, int builtinImage, float opacity) const
{
    if (!state || !script())
        return nullptr;
    const BuiltinImages::Descriptor* sprite = BuiltinImages::descriptor(builtinImage);
    // Written as a negated comparison so that a NaN opacity is rejected along with zero and
    // negative ones.
    if (!sprite || !(opacity > 0))
        return nullptr;
    if (!std::isfinite(rect.x0) || !std::isfinite(rect.y0) || !std::isfinite(rect.x1) || !std::isfinite(rect.y1) ||
        !(rect.x1 > rect.x0) || !(rect.y1 > rect.y0))
        return nullptr;
    const BuiltinImages::Range t = BuiltinImages::textureRange(sprite);
    const float vertices[16] = {rect.x0, rect.y0, t.left, t.top, rect.x1, rect.y0, t.right, t.top, rect.x0, rect.y1,
        t.left, t.bottom, rect.x1, rect.y1, t.right, t.bottom};
    auto* payload = frameAllocator()->make<SpritePayload>();
    payload->vertices = canvas->appendVertexBytes(vertices, sizeof(vertices));
    // Opacity above 1 is capped, so 1.5 draws as 1.
    payload->opacity = std::fmin(opacity, 1.0f);
    return addDraw(CanvasDrawCallbacks::current().sprite, payload);
}

PaintOp* CanvasPainter::drawAtlasQuad(const TexturedVertex corners[4], float opacity) const
{
    if (!state || !script() || !corners || !(opacity > 0))
        return nullptr;
    float vertices[16];
    // Every corner is checked before any frame memory is taken, so a rejected quad leaves nothing
    // in the buffers or the arena.
    for (int i = 0; i < 4; ++i) {
        const TexturedVertex& c = corners[i];
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.u) || !std::isfinite(c.v))
            return nullptr;
        vertices[i * 4] = c.x;
        vertices[i * 4 + 1] = c.y;
        vertices[i * 4 + 2] = c.u;
        vertices[i * 4 + 3] = c.v;
    }
    auto* payload = frameAllocator()->make<SpritePayload>();
    payload->vertices = canvas->appendVertexBytes(vertices, sizeof(vertices));
    payload->opacity = std::fmin(opacity, 1.0f);
    return addDraw(CanvasDrawCallbacks::current().sprite, payload);
}

void CanvasPainter::beginNoOverlap() const
{
    if (state && script())
        addDraw(CanvasDrawCallbacks::current().noOverlapBegin, nullptr);
}

void CanvasPainter::endNoOverlap(const KRect& bounds) const
{
    if (!state || !script())
        return;
    const CanvasDrawCallbacks& routines = CanvasDrawCallbacks::current();
    reportBounds(bounds);
    // Three records close the bracket, in this order; only the middle one carries geometry, the
    // bounds as a four-vertex quad.
    addDraw(routines.noOverlapEndFirst, nullptr);
    const float vertices[8] = {bounds.x0, bounds.y0, bounds.x1, bounds.y0, bounds.x0, bounds.y1, bounds.x1, bounds.y1};
    auto* payload = frameAllocator()->make<NoOverlapPayload>();
    payload->vertices = canvas->appendVertexBytes(vertices, sizeof(vertices));
    addDraw(routines.noOverlapEndQuad, payload);
    addDraw(routines.noOverlapEndLast, nullptr);
}

// --- pixel grid ---

float pixelGridStep()
{
    // A configured device with a double-density display: half units.
    return DeviceInfo::isHighDensity() ? 0.5f : 1.0f;
}

float snapToPixelGrid(float value, float step)
{
    // On the half grid 2.3 doubles to 4.6, rounds to 5 and gives 2.5. Any step other than exactly
    // 0.5 rounds to whole units, giving 2.
    return step == 0.5f ? std::round(value * 2) / 2 : std::round(value);
}

float snapToPixelGrid(float value)
{
    return snapToPixelGrid(value, pixelGridStep());
}

_Vector2<float> snapToPixelGrid(_Vector2<float> value)
{
    return {snapToPixelGrid(value.x), snapToPixelGrid(value.y)};
}
