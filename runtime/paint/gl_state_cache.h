#pragma once

#include "runtime/paint/canvas_frame_data.h"

#include <cstdint>

class FrameRecorder;
class CanvasPaintLayer;
class CanvasPaintScript;

// A shadow of the GL state the canvas changes most: program, texture units,
// vertex arrays, buffers, blend, depth, stencil, scissor and sRGB switches.
// Cached operations compare with the shadow first and make no GL call when
// nothing changes. One serves each executed frame; the executor resets it
// before drawing.
class GLStateCache {
public:
    static constexpr uint8_t StencilTestBit = 1;
    static constexpr uint8_t ScissorTestBit = 2;

    GLStateCache(FrameRecorder* canvas = nullptr, CanvasPaintScript* frame = nullptr);

    // Forgets program, active unit and 2D textures; stencil test on, scissor
    // off, stencil (GL_ALWAYS, 0, 0xFF), blend (ONE, ONE_MINUS_SRC_ALPHA),
    // depth GL_GEQUAL, sRGB off, each with its GL call.
    void reset();

    void useProgram(uint32_t name);
    void setBlendFunc(int32_t src, int32_t dst);
    void bindTexture(int32_t unit, int32_t target, uint32_t name);
    void enable(int32_t cap);
    void disable(int32_t cap);
    void setStencilFunc(int32_t func, int32_t ref, int32_t mask);
    void setDepthFunc(int32_t func);
    void setFramebufferSRGB(bool on);
    void bindArrayBuffer(int32_t name);
    void bindElementBuffer(int32_t name);
    // Exactly these arrays enabled (others switched off, bit 0 upwards), then
    // the two buffer bindings.
    void setVertexState(uint32_t attributes, int32_t arrayBuffer, int32_t elementBuffer);
    // Enables one array when the mask lacks it.
    void enableAttribute(int32_t index);

    // Never cached.
    void setStencilOp(int32_t fail, int32_t zfail, int32_t zpass);
    void setStencilOpSeparate(int32_t face, int32_t fail, int32_t zfail, int32_t zpass);
    void setColorMask(bool r, bool g, bool b, bool a);
    void setDepthMask(bool on);
    void drawArrays(int32_t mode, int32_t first, int32_t count);

    // The frame's unit quad (four vertices (0,0), (1,0), (0,1), (1,1)).
    GLBufferRef unitQuad() const;
    // The frame's open stencil clips, and the stencil function they ask for:
    // (GL_EQUAL, depth, mask) inside a clip, else (GL_ALWAYS, 0, 0xFF).
    int32_t clipStencilDepth() const;
    void applyClipStencil();
    // The layer of the target node the frame keeps for a key, or null.
    CanvasPaintLayer* layerFor(const void* nodeKey) const;

    int32_t program = -1;
    int32_t activeTextureUnit = -1;
    int32_t boundTexture2D[4] = {-1, -1, -1, -1};
    uint32_t enabledAttributes = 0;
    int32_t arrayBuffer = 0;
    int32_t elementBuffer = 0;
    bool framebufferSRGB = false;
    int32_t blendSrc;
    int32_t blendDst;
    int32_t depthFunc;
    int32_t stencilFunc = 0;
    int32_t stencilRef = 0;
    int32_t stencilMask = 0;
    uint8_t enabledCaps = 0;
    int32_t frameIndexBuffer = 0;
    int32_t frameVertexBuffer = 0;
    FrameRecorder* canvas;
    CanvasPaintScript* frame;
};
