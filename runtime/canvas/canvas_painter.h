#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "runtime/canvas/canvas_frame_data.h"
#include "runtime/canvas/item_paint_data.h"
#include "runtime/canvas/paint_op.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class Canvas;
class CanvasPaintScript;
class Item;

// What item code paints with: the canvas, the item being painted and the
// current paint state, with a stack of saved states. Every call records into
// the one frame being recorded (reached through the canvas); nothing draws.
class CanvasPainter {
public:
    struct StateStack {
        int32_t capacity = 1;
        int32_t count = 0;
        ItemPaintData* states = nullptr; // the inline one until it grows
        ItemPaintData inlineState;
    };

    // Payloads of the drawing calls (frame arena).
    // Indexed triangles of coloured vertices: the fringed rectangle (30
    // indices, 8 vertices) and every mesh of Canvas::addMeshOp.
    struct ColoredMeshPayload : MemoryPool::SimplePOD {
        GLIndexRange indices;
        GLBufferRef vertices;
    };
    struct AliasedRectPayload : MemoryPool::SimplePOD {
        GLBufferRef vertices; // 4 position vertices
        Color color; // resolved
    };
    struct SpritePayload : MemoryPool::SimplePOD {
        GLBufferRef vertices; // 4 vertices {x, y, s, t}
        float opacity;
    };
    struct NoOverlapPayload : MemoryPool::SimplePOD {
        GLBufferRef vertices; // 4 position vertices
    };
    // The coloured vertex of anti-aliased geometry: colour premultiplied RGBA8.
    struct ColoredVertex {
        float x, y;
        uint32_t color;
    };
    static_assert(sizeof(ColoredVertex) == 12, "coloured vertices are 12 bytes");

    CanvasPainter() = default;
    CanvasPainter(Canvas* canvas, Item* item, ItemPaintData* state) : item(item), canvas(canvas), state(state) { }
    ~CanvasPainter();
    CanvasPainter(const CanvasPainter&) = delete;
    CanvasPainter& operator=(const CanvasPainter&) = delete;

    Item* item = nullptr;
    Canvas* canvas = nullptr;
    ItemPaintData* state = nullptr;
    mutable StateStack* savedStates = nullptr;

    // --- paint state ---
    void save() const;
    // Pops into the current state; without a saved state it does nothing.
    void restore() const;
    bool isDark() const;
    void translate(float x, float y) const;
    bool isRecording() const { return false; }
    // The saved-state stack, taken out (the painter has none afterwards) and
    // put back; nested painting starts with no saved states.
    StateStack* takeSavedStates() const;
    void restoreSavedStates(StateStack* stack) const;

    // --- operation list ---
    CanvasPaintScript* script() const;
    PaintOp* addOp() const;
    PaintOp* lastOp() const;
    PaintOp* addJumpOp() const;
    MemoryPool* frameAllocator() const;
    // Adds a texture's shared data to the frame's used set (null: nothing).
    void useTexture(const void* sharedData) const;

    // Clips what is recorded during its life to a rectangle in item units:
    // a scissor when the transform keeps rectangles axis-aligned, else a
    // stencil clip.
    class ClipScope {
    public:
        ClipScope(const CanvasPainter& painter, float left, float top, float right, float bottom);
        ~ClipScope();
        ClipScope(const ClipScope&) = delete;
        ClipScope& operator=(const ClipScope&) = delete;
        bool usesScissor() const { return m_usesScissor; }

    private:
        const CanvasPainter& m_painter;
        bool m_usesScissor = false;
        float m_rect[4];
    };

    // --- drawing calls ---
    PaintOp* fillRect(Color color, float x, float y, float w, float h) const;
    PaintOp* fillRect(const KRect& rect, Color color) const
    {
        return fillRect(color, rect.x0, rect.y0, rect.width(), rect.height());
    }
    PaintOp* fillRectAliased(Color color, float x, float y, float w, float h) const;
    PaintOp* fillRectAliased(const KRect& rect, Color color) const
    {
        return fillRectAliased(color, rect.x0, rect.y0, rect.width(), rect.height());
    }
    bool isPixelAligned(const KRect& rect) const;
    PaintOp* fillRoundedRect(Color color, float x, float y, float w, float h, float radius) const;
    PaintOp* fillRoundedRect(const KRect& rect, Color color, float radius) const
    {
        return fillRoundedRect(color, rect.x0, rect.y0, rect.width(), rect.height(), radius);
    }
    // Images and tiled images need textures, which do not exist yet: like a
    // texture that is not ready, they record nothing and return null.
    PaintOp* drawImage(const void* texture, float x, float y, float w, float h, float opacity) const;
    PaintOp* drawTiledImage(const void* texture, float x, float y, float w, float h, float opacity) const;
    // A built-in sprite (sprite_atlas.h) stretched over rect at the opacity;
    // null for an id that names no sprite, an empty or non-finite rect or an
    // opacity that shows nothing.
    PaintOp* drawSprite(const KRect& rect, int builtinImage, float opacity) const;
    // Brackets draws so that each pixel is drawn at most once.
    void beginNoOverlap() const;
    void endNoOverlap(const KRect& bounds) const;

    // A colour through the current state's appearance.
    Color::Static resolveColor(Color color) const;

private:
    PaintOp* addDraw(PaintDrawCallback callback, void* payload) const;
};

// The pixel grid of item painting: 0.5 when the device profile paints on
// half units, else 1.
float pixelGridStep();
float snapToPixelGrid(float value);
// The same on a given grid (1 or 0.5); halves round away from zero.
float snapToPixelGrid(float value, float step);
_Vector2<float> snapToPixelGrid(_Vector2<float> value);
