/*
 * Draws a quad through a program built from item code's own shader texts. init() gets the program,
 * looks up the uniform locations and attaches the record of values already sent; until there is a
 * program the draw routine does nothing. A draw sends the matrix, the opacity and then the
 * captured values in the order of the description's uniforms, skipping those the program already
 * holds. GL keeps uniform values per program, so descriptions sharing one must share that record
 * too, or one would rely on values the other has overwritten.
 */
#include "runtime/paint/draw_ops/custom_shader.h"

#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/gl_shader_program.h"
#include "runtime/paint/gl_state_cache.h"
#include "runtime/paint/shader_program_cache.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

using Kind = CustomShader::Kind;

void drawCustomShader(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    auto* p = static_cast<const CustomShaderDraw*>(payload);
    const CustomShader* d = p->shader.description();
    const GLShaderProgram* program = p->shader.program();
    if (!d || !program || !program->program)
        return;
    // glUniform calls write to the program in use, so the binding has to be made before the first
    // of them.
    GLProgramBinding binding(program, gl);
    // These two go on every draw, without a cache.
    if (d->matrixLocation != -1)
        kgl().glUniformMatrix4fv(d->matrixLocation, 1, GL_FALSE, state.transform.data());
    if (d->opacityLocation != -1)
        kgl().glUniform1fv(d->opacityLocation, 1, &state.opacity);
    // Values pair with uniforms by index; the smaller count keeps both reads in range.
    const size_t count = std::min<size_t>(p->count, d->uniforms.size());
    CustomShader::SentValues* sent = d->sent.get();
    for (size_t i = 0; i < count; ++i) {
        const CustomShader::Uniform& u = d->uniforms[i];
        const CustomUniformValue& v = p->values[i];
        if (u.location == -1)
            continue;
        // This points into a vector that at() may grow, so it is used only within this turn of the
        // loop. When it is null, the value is sent every time.
        CustomShader::SentValues::Value* last = sent ? sent->at(u.location) : nullptr;
        // Sends floats unless the program holds the same ones (bitwise, so
        // a NaN that was sent is not sent again).
        auto sendFloats = [&](int n, void (*call)(GLint, GLsizei, const GLfloat*)) {
            // Compares just the n floats of the kind, so a Vector2 leaves f[2] and f[3] out. Being
            // bitwise, it takes 0 and -0 as different and sends again.
            if (last && last->valid && std::memcmp(last->f, v.f, sizeof(float) * size_t(n)) == 0)
                return;
            call(u.location, 1, v.f);
            if (last) {
                last->valid = true;
                std::memcpy(last->f, v.f, sizeof(float) * size_t(n));
            }
        };
        auto sendInt = [&](int32_t value) {
            if (last && last->valid && last->i == value)
                return;
            kgl().glUniform1i(u.location, value);
            if (last) {
                last->valid = true;
                last->i = value;
            }
        };
        switch (u.kind) {
        case Kind::Number:
            sendFloats(1, kgl().glUniform1fv);
            break;
        case Kind::Integer:
            sendInt(v.i);
            break;
        case Kind::Vector2:
            sendFloats(2, kgl().glUniform2fv);
            break;
        case Kind::ColorValue:
            sendFloats(4, kgl().glUniform4fv);
            break;
        case Kind::ImageTexture: {
            // An image with no picture yet (none named, still loading, or
            // failed) reads transparent, not as texture 0's opaque black.
            uint32_t name = v.texture;
            if (!name && gl && gl->canvas)
                name = gl->canvas->transparentTexture();
            // The sampler uniform holds the unit number, not the texture, so a new picture changes
            // only the binding below, which is made on each draw.
            sendInt(u.textureUnit);
            binding.bindTexture(u.textureUnit, name);
            break;
        }
        case Kind::SourceTexture: {
            // A source that made no layer (or one that could not be drawn)
            // reads transparent.
            uint32_t name = v.layer && v.layer->target ? v.layer->target->texture : 0;
            if (!name && gl && gl->canvas)
                name = gl->canvas->transparentTexture();
            sendInt(u.textureUnit);
            binding.bindTexture(u.textureUnit, name);
            break;
        }
        default:
            break;
        }
    }
    // One vertex is four floats, 16 bytes: x and y at offset 0 for attribute 0, s and t at offset
    // 8 for attribute 1.
    binding.pointer(0, 2, GL_FLOAT, false, 16, p->vertices, 0);
    binding.pointer(1, 2, GL_FLOAT, false, 16, p->vertices, 8);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

CustomShader::CustomShader(const KString& vertexText, const KString& fragmentText, const std::vector<Uniform>& uniforms)
    : vertexText(vertexText.toStdString()), fragmentText(fragmentText.toStdString()), uniforms(uniforms)
{
}

// Grows the table on demand: location 5 on an empty one makes six values, not yet valid, so their
// first send goes through. The returned pointer lasts until the next growth.
CustomShader::SentValues::Value* CustomShader::SentValues::at(int32_t location)
{
    // Locations are small indices; a driver handing out huge ones is not cached.
    if (location < 0 || location >= 4096)
        return nullptr;
    if (size_t(location) >= byLocation.size())
        byLocation.resize(size_t(location) + 1);
    return &byLocation[size_t(location)];
}

std::shared_ptr<CustomShader::SentValues> CustomShader::sentValuesOf(const std::shared_ptr<GLShaderProgram>& program)
{
    // Keyed by the program's control block: it outlives the program while
    // the key is held, so a new program never meets an old one's values.
    using Key = std::weak_ptr<GLShaderProgram>;
    static std::map<Key, std::shared_ptr<SentValues>, std::owner_less<Key>> table;
    if (!program)
        return nullptr;
    // Expired keys are dropped on each call, so the table does not pile up programs that are gone.
    // owner_less orders by control block, which stays the same after a program has expired.
    for (auto it = table.begin(); it != table.end();)
        it = it->first.expired() ? table.erase(it) : std::next(it);
    std::shared_ptr<SentValues>& values = table[program];
    if (!values)
        values = std::make_shared<SentValues>();
    return values;
}

std::shared_ptr<GLShaderProgram> CustomShader::init()
{
    std::shared_ptr<GLShaderProgram> program = ShaderProgramCache::instance().program(vertexText, fragmentText);
    sent = sentValuesOf(program);
    // Without a linked program every location becomes -1, which is also what GL returns for a
    // uniform the program does not use.
    const uint32_t name = program ? program->program : 0;
    auto locate = [name](const char* uniform) { return name ? kgl().glGetUniformLocation(name, uniform) : -1; };
    matrixLocation = locate("kivo_Matrix");
    opacityLocation = locate("kivo_Opacity");
    for (Uniform& u : uniforms)
        u.location = locate(u.name.toStdString().c_str());
    return program;
}

PaintOp* DrawOps::customShader(const CanvasPainter& painter, CustomShaderDraw* draw, uint32_t flags)
{
    return add(painter, drawCustomShader, draw, flags);
}
