#pragma once

#include "core/geometry/matrix4.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "runtime/paint/item_paint_data.h"

#include <cstdint>
#include <memory>

class GLStateCache;
class KImage;

// A clip shape for drawing a layer: none, four corner radii (top-left,
// top-right, bottom-left, bottom-right) or the ellipse inscribed in the
// rectangle.
struct CornerShape {
    // The same numbers as an item's clip-shape kinds.
    enum Kind : int32_t {
        NoShape = 0,
        Corners = 1,
        Ellipse = 2,
    };
    Kind kind = NoShape;
    float radii[4] = {0, 0, 0, 0};

    // No shape, or four radii that are all 0 (a NaN radius is not plain).
    bool isPlain() const
    {
        if (kind == NoShape)
            return true;
        return kind == Corners && radii[0] == 0 && radii[1] == 0 && radii[2] == 0 && radii[3] == 0;
    }
};

// An off-screen render target (a framebuffer with a colour or depth texture)
// that painting code fills with operations of its own and then samples.
class CanvasPaintLayer {
public:
    static constexpr int32_t DepthOnly = 0x1;
    static constexpr int32_t ColorOnly = 0x2;
    static constexpr int32_t Additive = 0x4;
    static constexpr int32_t AllocateAtOnce = 0x8;
    // A frame's atlas: small frame layers draw into parts of its target.
    static constexpr int32_t Atlas = 0x10;

    // The per-size state of a layer: its paint target and how it is sampled.
    struct Data {
        bool dark = false;
        ItemWorldData target;
        bool hasContentTransform = false;
        Matrix4 contentTransform;
        int32_t viewport[4] = {0, 0, 0, 0}; // left, top, right, bottom in pixels
        Matrix4 textureTransform;
        float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1}; // TL, TR, BL, BR texture coordinates
    };
    // The GL objects of the render target (0 = none). With packed depth and
    // stencil the depth renderbuffer serves both.
    struct Target {
        uint32_t framebuffer = 0;
        uint32_t texture = 0;
        uint32_t depth = 0;
        uint32_t stencil = 0;
        // The names are an atlas's: releasing the record deletes nothing.
        bool borrowed = false;
    };

    CanvasPaintLayer() = default;
    // Releases the GL objects (GL side only).
    ~CanvasPaintLayer();
    CanvasPaintLayer(const CanvasPaintLayer&) = delete;
    CanvasPaintLayer& operator=(const CanvasPaintLayer&) = delete;

    int32_t flags = 0;
    std::unique_ptr<Data> data;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    float scale = 0;
    std::unique_ptr<Target> target;
    bool dirty = true;
    // A layer packed into a frame atlas (a layer of the same frame with the
    // Atlas flag): its pixels start at atlasOrigin there, its corners are that
    // part of the atlas's texture and its target is the atlas's.
    CanvasPaintLayer* atlas = nullptr;
    int32_t atlasOrigin[2] = {0, 0};
    // Of an atlas: where the next layer goes (x, y) and the height of the
    // shelf being filled.
    int32_t atlasCursor[3] = {0, 0, 0};

    // Sizes the layer; a change of any value makes it dirty and gives it new
    // data for that size. Sides beyond the driver's texture limit and areas
    // beyond the memory budget are clamped (logged once); a size or scale
    // that is not a finite positive number sizes the layer to nothing. With
    // AllocateAtOnce the target is made at once. Answers whether the layer
    // is dirty (true after an immediate allocation).
    bool setSize(int32_t width, int32_t height, int32_t flags, float scale);
    // The size in pixels that a side of points x scale makes: 0 for NaN,
    // infinite, negative or empty input; else truncated, at most the limit.
    static int32_t pixelsFor(double points, double scale);
    // Whether the layer has a size that can be drawn into.
    bool hasSize() const { return pixelWidth > 0 && pixelHeight > 0; }
    // Makes the render target when dirty; true when one was made now. The
    // framebuffer's status is checked; an incomplete one is tried again with
    // the other depth-stencil arrangement and, when that fails too, dropped
    // (logged): the layer then has no target and draws nothing.
    bool allocateTarget(GLStateCache* gl);
    // Releases the GL objects and the target record.
    void releaseTarget();
    // Hands the render target to the pool of the current GL context, for a
    // later layer of the same size and flags (a frame layer whose frame was
    // drawn). Without a target it does nothing.
    void recycleTarget();
    // Ends a frame's use of the pool: deletes the current context's pooled
    // targets that no layer took since the frame before. GL side only.
    static void trimPool();
    // Pooled targets, all contexts (for tests).
    static size_t pooledTargetCount();
    uint32_t texture() const { return target ? target->texture : 0; }
    // Sets the corner coordinates and the texture transform from a
    // quadrilateral in texture space.
    void setCorners(_Vector2<float> c0, _Vector2<float> c1, _Vector2<float> c2, _Vector2<float> c3);

    // Left, top, right, bottom in pixels.
    KRecti pixelRect() const;
    const float* corners() const;
    Matrix4 textureTransform() const;
    _Vector2<float> pixelExtent() const;
    _Vector2<float> pointExtent() const;
    // The paint state for painting into the layer.
    ItemPaintData paintState();

    // The side limit (the driver's GL_MAX_TEXTURE_SIZE once the canvas is set
    // up, 16384 before) and the largest area, in pixels, of one layer.
    static int32_t maxTextureSize();
    static void setMaxTextureSize(int32_t size);
    static constexpr int64_t MaxPixelArea = int64_t(8192) * 8192;

private:
    bool attach(bool packed);
};

// Makes a layer's framebuffer the GL target while it lives; end restores the
// previous framebuffer and viewport.
class LayerTargetBinding {
public:
    LayerTargetBinding(GLStateCache* gl, CanvasPaintLayer* layer);
    ~LayerTargetBinding() { end(); }
    LayerTargetBinding(const LayerTargetBinding&) = delete;
    LayerTargetBinding& operator=(const LayerTargetBinding&) = delete;
    void end();
    // Reads the bound framebuffer's width x height pixels (row 0 first) into
    // an image; an empty one for no pixels.
    static KImage readPixels(int32_t width, int32_t height);

private:
    GLStateCache* m_gl;
    int32_t m_framebuffer = 0;
    int32_t m_viewport[4] = {0, 0, 0, 0};
    bool m_ended = false;
};
