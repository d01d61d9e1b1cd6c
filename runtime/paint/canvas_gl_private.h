#pragma once

#include "core/gl/platform/gl_context.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/gl_state_cache.h"

#include <cstdint>
#include <vector>

class GLProgramBinding;
struct GLBufferRef;

// The state of the canvas's GL part (canvas_gl.h): the context, the
// capability word, the programs, the frame's state cache, the loader's shared
// context and the upload cache of rectangle textures.
struct CanvasGLPrivate {
    GLContext* context = nullptr;
    uint32_t capabilities = 0;
    uint64_t tickTime = 0; // host time of GL set-up, in nanoseconds
    bool setUp = false;
    CanvasPrograms programs;
    GLStateCache state;
    GLContext loaderContext; // shares objects with context
    // Rectangle textures made for this frame's video frames; deleted after it.
    std::vector<uint32_t> frameTextures;
    // Rectangle textures of video frames with a serial, kept while painted.
    struct SerialTexture {
        uint64_t serial;
        uint32_t name;
        bool used; // asked for since the last executed frame
    };
    std::vector<SerialTexture> serialTextures;
    uint32_t transparentTexture = 0; // CanvasGL::transparentTexture
};

// Declares the slot's vertex layout on vertices: one pointer per attribute,
// two floats each except "vertexOpacity" (one float) and "color" (four
// normalised bytes), interleaved in attribute order.
void setVertexLayout(GLProgramBinding& binding, int slot, const GLBufferRef& vertices);
