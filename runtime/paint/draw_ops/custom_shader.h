#pragma once

// Programs of item code's own (the "Shader" item): the painter-side
// description of one, the values a paint captures for its uniforms, and
// the draw of a quad through it.

#include "core/string/kstring.h"
#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/canvas_shader.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CanvasPaintLayer;
class GLShaderProgram;
struct PaintOp;

// The painter-side description: the texts, and the uniforms with the
// locations the built program gives them (-1 until built, or unused).
class CustomShader {
public:
    // What a uniform reads (the numbers of the frozen uniform table's kinds).
    enum Kind : uint32_t {
        Number = 0, // one float
        Integer = 1,
        Vector2 = 2,
        ColorValue = 3, // premultiplied vec4
        ImageTexture = 4, // a texture's name; none reads transparent
        SourceTexture = 5, // a layer's target; none reads transparent
    };
    struct Uniform {
        bool isTexture = false;
        KString name;
        uint32_t propertyIndex = 0;
        uint32_t kind = 0;
        int32_t textureUnit = 0;
        int32_t location = -1;
    };
    // The values last sent to the locations of one GL program, shared
    // by every description drawing with it (GL keeps uniforms per
    // program); unchanged values are not sent again.
    struct SentValues {
        struct Value {
            bool valid = false;
            float f[4] = {0, 0, 0, 0};
            int32_t i = 0;
        };
        std::vector<Value> byLocation;
        Value* at(int32_t location);
    };

    CustomShader(const KString& vertexText, const KString& fragmentText, const std::vector<Uniform>& uniforms);
    // GL side: the shared program of the texts and the locations.
    std::shared_ptr<GLShaderProgram> init();
    // The sent values of a program (GL side), made on first use.
    static std::shared_ptr<SentValues> sentValuesOf(const std::shared_ptr<GLShaderProgram>& program);

    std::string vertexText;
    std::string fragmentText;
    int32_t matrixLocation = -1;
    int32_t opacityLocation = -1;
    std::vector<Uniform> uniforms;
    std::shared_ptr<SentValues> sent;
};
using CustomPainterShader = CanvasPainter::Shader<CustomShader>;

// One uniform's value as a paint captured it.
struct CustomUniformValue : MemoryPool::SimplePOD {
    float f[4];
    int32_t i;
    uint32_t texture;
    CanvasPaintLayer* layer;
};

// One draw: a frame-held reference to the painter shader (released when the
// frame's arena is reset), the captured values in the description's uniform
// order and the quad {x, y, s, t} as a 4-vertex strip.
struct CustomShaderDraw {
    CustomPainterShader shader;
    uint32_t count = 0;
    CustomUniformValue* values = nullptr;
    GLBufferRef vertices;
};

namespace DrawOps {
// Records draw (from the frame's allocator) with the painter's state and the
// kind bits in flags.
PaintOp* customShader(const CanvasPainter& painter, CustomShaderDraw* draw, uint32_t flags = 0);
} // namespace DrawOps
