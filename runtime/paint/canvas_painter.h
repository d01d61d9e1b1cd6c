#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/item_paint_data.h"
#include "runtime/paint/paint_op.h"
#include "runtime/paint/shape_mesh.h"
#include "runtime/textures/texture.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class GLStateCache;
class FrameRecorder;
class CanvasPaintScript;
struct GradientRamp;
class Item;
class CanvasPaintLayer;
struct CornerShape;
class ShaderEffectSource;

// What item code paints with: the canvas's recorder, the item being painted and the
// current paint state, with a stack of saved states. Every call records into
// the one frame being recorded (reached through the recorder); nothing draws.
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
    // indices, 8 vertices) and every mesh of FrameRecorder::addMeshOp.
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
    using ColoredVertex = SubmittedShapeVertex;

    CanvasPainter() = default;
    CanvasPainter(FrameRecorder* canvas, Item* item, ItemPaintData* state)
        : item(item), canvas(canvas), state(state) { }
    ~CanvasPainter();
    CanvasPainter(const CanvasPainter&) = delete;
    CanvasPainter& operator=(const CanvasPainter&) = delete;

    Item* item = nullptr;
    FrameRecorder* canvas = nullptr; // the recorder of the canvas painted on
    ItemPaintData* state = nullptr;
    mutable StateStack* savedStates = nullptr;

    // --- paint state ---
    void save() const;
    // Pops into the current state; without a saved state it does nothing.
    void restore() const;
    bool isDark() const;
    void translate(float x, float y) const;
    // Scales the current transform about a point, which stays where it is:
    // a translation to the point, the scale, and the translation back.
    void scaleAbout(_Vector2<float> point, float factor) const;
    void scaleAbout(float x, float y, float sx, float sy) const;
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
    // Images (runtime/paint/texture_painting.cpp): stretched over the
    // rectangle, or through the texture's nine-patch grid when it has one;
    // tiled at the texture's natural size from the top-left corner. A
    // texture that is not ready or has no GL name records nothing (null).
    PaintOp* drawImage(const Texture& texture, float x, float y, float w, float h, float opacity) const;
    PaintOp* drawImage(const KRect& rect, const Texture& texture, float opacity) const
    {
        return drawImage(texture, rect.x0, rect.y0, rect.width(), rect.height(), opacity);
    }
    PaintOp* drawTiledImage(const Texture& texture, float x, float y, float w, float h, float opacity) const;
    PaintOp* drawTiledImage(const KRect& rect, const Texture& texture, float opacity) const
    {
        return drawTiledImage(texture, rect.x0, rect.y0, rect.width(), rect.height(), opacity);
    }
    // A built-in sprite (sprite_atlas.h) stretched over rect at the opacity;
    // null for an id that names no sprite, an empty or non-finite rect or an
    // opacity that shows nothing.
    PaintOp* drawSprite(const KRect& rect, int builtinImage, float opacity) const;

    // The textured vertex of images {x, y, u, v} and their payloads.
    struct TexturedVertex {
        float x, y, u, v;
    };
    static_assert(sizeof(TexturedVertex) == 16, "textured vertices are 16 bytes");
    // A quad of the built-in sprite atlas: corners top-left, top-right,
    // bottom-left, bottom-right, their u and v in the atlas's range (a piece
    // of a sprite, or a mirrored one). Null as for drawSprite.
    PaintOp* drawAtlasQuad(const TexturedVertex corners[4], float opacity) const;
    // A video or camera frame: width x height premultiplied RGBA rows, top
    // row first, copied into a rectangle texture of this frame
    // (CanvasGL::videoFrameTexture, whose coordinates are pixels) and drawn
    // as the quad top-left, top-right, bottom-left, bottom-right with
    // textureRShader. Null when nothing can be drawn (no GL, an empty or
    // oversized frame, corners that are not finite).
    // A serial other than 0 names the frame: the same serial painted again
    // reuses its texture (see CanvasGL::videoFrameTexture). texelPerPixel:
    // the quad spans as many target pixels as the frame has texels.
    PaintOp* drawVideoFrame(const uint32_t* pixels, int width, int height, const TexturedVertex corners[4],
        float opacity, uint64_t serial = 0, bool texelPerPixel = false) const;
    // A rectangle texture that its owner keeps (a GL name, coordinates in
    // pixels) drawn as a triangle fan of four vertices with textureRShader.
    // Null for texture 0 or vertices that are not finite.
    PaintOp* drawRectangleTexture(uint32_t texture, const TexturedVertex fan[4], float opacity) const;
    // The same cut by a mask's alpha (textureRMaskShader, the mask on unit
    // 1): mask coordinates run over the unit square of the mask picture and
    // are mapped onto its texture's range here. Null as above, or when the
    // mask is not ready to draw.
    struct MaskedTexturedVertex {
        float x, y, u, v, maskU, maskV;
    };
    static_assert(sizeof(MaskedTexturedVertex) == 24, "masked textured vertices are 24 bytes");
    PaintOp* drawMaskedRectangleTexture(
        uint32_t texture, const MaskedTexturedVertex fan[4], const Texture& mask, float opacity) const;
    struct MaskedQuadPayload : MemoryPool::SimplePOD {
        int32_t texture;
        int32_t mask;
        float opacity;
        GLBufferRef vertices;
    };
    // A texture drawn through a triangle strip of textured vertices in the
    // current paint state (texture_strips.cpp): a layer's texture (name 0
    // when it has none) or a GL texture name, at an opacity times the
    // state's. The vertices go to the frame's vertex data and the payload to
    // the frame arena. Null for no vertices; the state is neither saved nor
    // restored.
    struct LayerStripPayload : MemoryPool::SimplePOD {
        CanvasPaintLayer* layer; // not owned
        float opacity;
        GLBufferRef vertices;
        int64_t count;
    };
    struct TextureStripPayload : MemoryPool::SimplePOD {
        uint32_t texture;
        float opacity;
        GLBufferRef vertices;
        int64_t count;
    };
    PaintOp* drawLayerVertices(
        const TexturedVertex* vertices, int64_t count, CanvasPaintLayer* layer, float opacity) const;
    PaintOp* drawTextureStrip(const TexturedVertex* vertices, int64_t count, uint32_t texture, float opacity) const;
    struct TexturedQuadPayload : MemoryPool::SimplePOD {
        int32_t texture;
        float opacity;
        GLBufferRef vertices;
        int64_t count;
    };
    struct NinePatchPayload : MemoryPool::SimplePOD {
        GLIndexRange indices;
        GLBufferRef vertices;
        float opacity;
        int32_t texture;
    };
    struct TiledImagePayload : MemoryPool::SimplePOD {
        GLBufferRef vertices; // 4 textured vertices
        float rangeWidth;
        float rangeHeight;
        int32_t texture;
        float opacity;
    };
    // The nine-patch grid of a texture of tw x th points whose coordinates
    // span range, drawn over (x, y, w, h): rows of vertices from the top.
    // Empty when the grid has no segments or more vertices than 16-bit
    // indices reach.
    static std::vector<TexturedVertex> nineGridVertices(const Texture::NineGrid& grid, float tw, float th,
        const Texture::Range& range, float x, float y, float w, float h);
    // Brackets draws so that each pixel is drawn at most once.
    void beginNoOverlap() const;
    void endNoOverlap(const KRect& bounds) const;

    // --- layers (canvas_layers.cpp) ---
    // Content of a layer: painted when the frame's layer contents are
    // recorded, with a painter for the layer.
    using LayerCallback = std::function<void(const CanvasPainter&, CanvasPaintLayer*)>;
    // A layer kept across frames by its owner: its content is recorded once,
    // in the first frame after it was made. Destroying it releases the layer
    // on the GL side after the next frame.
    class CachedLayer {
    public:
        CachedLayer() = default;
        ~CachedLayer() { reset(); }
        CachedLayer(const CachedLayer&) = delete;
        CachedLayer& operator=(const CachedLayer&) = delete;
        CanvasPaintLayer* layer() const { return m_layer; }
        void reset();

    private:
        friend class CanvasPainter;
        CanvasPaintLayer* m_layer = nullptr;
    };
    // The cached layer, made and recorded when it has no target yet. Null
    // when the size or scale makes no pixel.
    CanvasPaintLayer* newLayer(
        CachedLayer& cache, float width, float height, float scale, LayerCallback callback) const;
    // A layer of this frame in points at a scale, cleared to a colour
    // (transparent without one). Null when the size or scale makes no pixel.
    CanvasPaintLayer* newLayer(
        float width, float height, float scale, int32_t flags, Color::Static clear, LayerCallback callback) const;
    CanvasPaintLayer* newLayer(float width, float height, float scale, int32_t flags, LayerCallback callback) const;
    // A layer of the same flags, size, scale and data as another.
    CanvasPaintLayer* newLayer(CanvasPaintLayer* like, LayerCallback callback) const;
    // A layer over the device pixels under a rectangle as the current
    // transform places them; null when it covers no whole pixel.
    CanvasPaintLayer* newScreenSpaceLayer(
        const KRect& rect, int32_t flags, Color::Static clear, LayerCallback callback) const;
    CanvasPaintLayer* newScreenSpaceLayer(const KRect& rect, int32_t flags, LayerCallback callback) const;
    CanvasPaintLayer* newScreenSpaceLayer(const KRect& rect, LayerCallback callback) const;
    // A copy of source scaled to width x height pixels with a transparent
    // border, halving at most 2:1 per step; null for no size or source.
    CanvasPaintLayer* newScaledLayerPx(int32_t width, int32_t height, int32_t border, CanvasPaintLayer* source) const;
    CanvasPaintLayer* newScaledLayerPx(int32_t width, int32_t height, CanvasPaintLayer* source) const;
    // A layer over the bounds that a bounds-tracking target has gathered; the
    // extent of the covered region in the target's device coordinates goes
    // to extent (two floats) when given. Null for bounds of no whole pixel.
    CanvasPaintLayer* newLayerForBounds(const ItemWorldData* world, float* extent) const;
    // Draws a layer into a rectangle, clipped to a corner shape; mode 1
    // marks a clip draw. Null for a null layer.
    PaintOp* drawLayer(const KRect& rect, CanvasPaintLayer* layer, const CornerShape& shape, int mode) const;
    PaintOp* drawLayer(const KRect& rect, CanvasPaintLayer* layer) const;
    PaintOp* drawLayer(const KRect& rect, CanvasPaintLayer* layer, float radius) const;
    // The layer the frame made for a capture source, and the layer of the
    // target node the frame keeps for a key (an item drawn through a layer);
    // null when there is none.
    CanvasPaintLayer* layerFor(const ShaderEffectSource* source) const;
    CanvasPaintLayer* layerFor(const void* nodeKey) const;
    // Grows the target's tracked bounds by a rectangle in item units (a
    // target without TracksBounds ignores it). Every drawing call reports
    // what it covers, so that a group can be turned into a layer.
    void reportBounds(const KRect& rect) const;
    // Linear gradients (canvas_gradient.cpp): allocates the ramp of the
    // stops (relative positions along start to end) for the visible part of
    // bounds in the frame's ramp atlases and fills ramp; null (ramp left
    // empty) outside a frame or for non-finite points.
    GradientRamp* linearGradient(GradientRamp& ramp, const KRect& bounds,
        const std::vector<std::pair<float, Color>>& stops, _Vector2<float> start, _Vector2<float> end) const;
    // Item units to the ramp's texture coordinates; identity without atlas.
    static Matrix4 gradientTransform(const GradientRamp& ramp);
    // GL side: the atlas texture (made on first use), 0 without atlas.
    static uint32_t gradientTexture(const GradientRamp& ramp);
    // GL side: a mesh of {x, y, opacity} vertices filled with the ramp.
    static void drawGradient(GLStateCache* gl, const ItemPaintData& state, GradientRamp& ramp,
        const GLBufferRef& vertices, const GLIndexRange& indices);

    // A colour through the current state's appearance.
    Color::Static resolveColor(Color color) const;

    // Programs of item code's own (canvas_shader.h).
    class ShaderPrivate;
    template <class T>
    class Shader;

private:
    PaintOp* addDraw(PaintDrawCallback callback, void* payload) const;
    friend struct CanvasTexturePainting;
};

// The pixel grid of item painting: 0.5 when the device profile paints on
// half units, else 1.
float pixelGridStep();
float snapToPixelGrid(float value);
// The same on a given grid (1 or 0.5); halves round away from zero.
float snapToPixelGrid(float value, float step);
_Vector2<float> snapToPixelGrid(_Vector2<float> value);
