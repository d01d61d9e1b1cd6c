/*
 * Draws an item with a custom vertex and fragment shader whose uniforms come from the item's own
 * properties. At compile time a table of those uniforms is frozen into the module data; at run
 * time uniforms reads and checks it. The first paint turns the table and the two texts into a
 * painter shader, which is kept until a text changes or the item is destroyed. Each paint then
 * reads the current property values into frame memory and records one textured quad with them.
 */
#include "runtime/items/shader_effect.h"

#include "core/gl/platform/gl_context.h"
#include "core/log/kdebug.h"
#include "core/log/klog.h"
#include "runtime/items/image.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/items/shader_source.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/custom_shader.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/native_members.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_support.h"

#include <cmath>
#include <cstring>
#include <map>

namespace {

using Kind = ShaderUniformTable::Kind;
using CapturedValue = CustomUniformValue;
// The description's uniforms carry the table's kinds as they are.
static_assert(uint32_t(CustomShader::Number) == Kind::Number && uint32_t(CustomShader::Integer) == Kind::Integer &&
        uint32_t(CustomShader::Vector2) == Kind::Vector2 && uint32_t(CustomShader::ColorValue) == Kind::ColorValue &&
        uint32_t(CustomShader::ImageTexture) == Kind::ImageTexture &&
        uint32_t(CustomShader::SourceTexture) == Kind::SourceTexture,
    "uniform kinds agree with the frozen table's");

// Reads a property whose type is known only from the table. The cell is written through an untyped
// pointer, so T must be the property's real value type; callers choose it by the uniform's kind.
template <class T>
void readMember(ShaderEffect* self, const MetaObject::PropertyData* data, T* out)
{
    HandleOps::dispatch(HandleOps::Read, self, reinterpret_cast<const MemberReference*>(data), out);
}

} // namespace

// The meta-object builder (friend, for the cells' offsets).
struct ShaderEffectMembers {
    using PropertyData = MetaObject::PropertyData;
    using MethodData = MetaObject::MethodData;

    // Takes the dispatcher from the member's own handle type, so the operations always fit the
    // cell that the offset points to.
    template <class M>
    static PropertyData cell(M ShaderEffect::*member, uint64_t type)
    {
        PropertyData data;
        data.offset = NativeMembers::offsetIn(member);
        data.handleOps = std::remove_reference_t<decltype(std::declval<ShaderEffect>().*member)>::dispatcherId();
        data.typeWord = type;
        data.flags = PropertyData::ValueProperty | PropertyData::DesignerSimple;
        return data;
    }
    static void build(MetaObject* m)
    {
        m->addNestedName({KString::fromLiteral("Source"), 8, ShaderEffectSource::staticMetaObject()});
        const uint64_t text = Ruda::VM::Stdlib::typeWord(Ruda::VM::Stdlib::StringType);
        m->addProperty(KString::fromLiteral("opaque"), cell(&ShaderEffect::m_opaque, ItemLanguage::BoolType));
        m->addProperty(KString::fromLiteral("fragmentShader"), cell(&ShaderEffect::m_fragmentShader, text));
        m->addProperty(KString::fromLiteral("vertexShader"), cell(&ShaderEffect::m_vertexShader, text));
        PropertyData method;
        // A method has no cell, so its offset is all ones, and its type word holds a pointer to
        // the signature instead of a value type.
        method.offset = ~uint64_t(0);
        method.handleOps = NativeMethod<&ShaderEffect::requestUpdateMethod>::dispatcherId();
        method.typeWord = reinterpret_cast<uint64_t>(MethodData::createSignature(0, 0, {}));
        method.flags = PropertyData::Method;
        m->addProperty(KString::fromLiteral("requestUpdate"), method);
    }
};

ShaderEffect::ShaderEffect()
{
    flags = (flags & ~uint64_t(0x1F)) | ClassCode;
}

MetaObject* ShaderEffect::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ShaderEffect::staticMetaObject()
{
    return rowMetaObject<ShaderEffect>(&ShaderEffectMembers::build);
}

void ShaderEffect::textChanged(void*, uint32_t)
{
    // The next paint builds a painter shader from the new texts; a repaint
    // is what "requestUpdate" asks for.
    m_painterShader.reset();
}

void ShaderEffect::defaultFragment(void*, KString* out, uint32_t)
{
    *out = KString::fromLiteral(DefaultFragmentText);
}

void ShaderEffect::defaultVertex(void*, KString* out, uint32_t)
{
    *out = KString::fromLiteral(DefaultVertexText);
}

void ShaderEffect::requestUpdateMethod(ShaderEffect* self, Ruda::VM::JSContext*)
{
    if (self)
        self->requestUpdate();
}

void ShaderEffect::destroyCallback()
{
    Item::destroyCallback();
    m_painterShader.reset();
}

// The list is thrown away. Reading it here makes a bad table show up in the log when the item is
// created, not at its first paint.
void ShaderEffect::initialize()
{
    Item::initialize();
    std::vector<ShaderUniformTable::Uniform> list;
    uniforms(list);
}

void ShaderEffect::precompile(void* compileData)
{
    // The compiler's freeze step lays the table out (shader_effect_freeze.cpp).
    m_uniformTable = freezeUniformTable(compileData);
}

// Returns false only for a table that is refused; an item without one gets an empty list and true.
// The list is empty in both cases, which is why sourceCount and sourceAt can ignore the result.
bool ShaderEffect::uniforms(std::vector<ShaderUniformTable::Uniform>& out)
{
    out.clear();
    if (m_uniformTable < 4)
        return true;
    Context* c = context();
    // The low two bits of the word are not part of the offset, which is also why values below 4
    // count as no table.
    const uint64_t offset = m_uniformTable & ~uint64_t(3);
    const char* base = c ? c->imageBase : nullptr;
    size_t available = 0;
    // With an image of 1200 bytes and an offset of 1000, the reader may use 200. An offset at or
    // past the end leaves 0, and the refusal text below stands.
    if (c && c->module && offset < c->module->imageSize())
        available = c->module->imageSize() - size_t(offset);
    const char* refusal = "the table lies outside the module data";
    if (base && available)
        refusal = ShaderUniformTable::read(base + offset, available, metaObject(), out);
    if (!refusal)
        return true;
    // Drops entries that the reader may have added before it met the fault, so no caller works
    // with half a table.
    out.clear();
    // Bit 0 of the state limits the message to one per item, since the table is read again by
    // several methods.
    if (!(m_state & 1)) {
        m_state |= 1;
        KDebug() << "Shader: the uniform table is refused (" << refusal << "); the item paints nothing\n";
    }
    return false;
}

int32_t ShaderEffect::sourceCount()
{
    std::vector<ShaderUniformTable::Uniform> list;
    uniforms(list);
    int32_t n = 0;
    for (const ShaderUniformTable::Uniform& u : list)
        n += u.kind == Kind::SourceTexture ? 1 : 0;
    return n;
}

// The index counts source textures only. For a number, source A, an image and source B, index 1
// gives B: the short-circuit lowers the index at A but not at the number or the image. An index
// past the last source gives null.
ShaderEffectSource* ShaderEffect::sourceAt(int32_t index)
{
    std::vector<ShaderUniformTable::Uniform> list;
    uniforms(list);
    const MetaObject* meta = metaObject();
    for (const ShaderUniformTable::Uniform& u : list) {
        if (u.kind != Kind::SourceTexture || index-- != 0)
            continue;
        const MetaObject::PropertyData* data = meta ? meta->property(int(u.propertyIndex)) : nullptr;
        Object* object = nullptr;
        if (data)
            readMember(this, data, &object);
        return static_cast<ShaderEffectSource*>(Object::castTo(object, ShaderEffectSource::staticMetaObject()));
    }
    return nullptr;
}

bool ShaderEffect::buildPainterShader(const CanvasPainter& painter)
{
    // Tested apart from uniforms, which reports success for a missing table; without one no shader
    // is built and the item paints nothing.
    if (m_uniformTable < 4)
        return false;
    std::vector<ShaderUniformTable::Uniform> table;
    if (!uniforms(table))
        return false;
    std::vector<Shader::Uniform> list;
    list.reserve(table.size());
    int32_t unit = 0;
    for (const ShaderUniformTable::Uniform& u : table) {
        Shader::Uniform s;
        s.isTexture = u.isTexture();
        s.name = u.name;
        s.propertyIndex = u.propertyIndex;
        s.kind = u.kind;
        // Units are handed out to textures alone, in table order: a number, an image and a source
        // give the image unit 0 and the source unit 1. A plain value also stores 0.
        s.textureUnit = s.isTexture ? unit++ : 0;
        list.push_back(std::move(s));
    }
    m_painterShader = PainterShader(painter, new Shader(vertexShader(), fragmentShader(), list));
    // The destroy callback releases it with the item.
    registerDestroyCallback();
    return bool(m_painterShader);
}

void ShaderEffect::paint(const CanvasPainter& painter)
{
    if (!painter.state || !painter.canvas || !painter.script())
        return;
    if (!m_painterShader && !buildPainterShader(painter))
        return;
    // An empty, negative or unbounded size covers nothing.
    const float w = width(), h = height();
    // Written as a negated test so that NaN, for which every comparison is false, is turned away
    // too.
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    const Shader* d = m_painterShader.description();
    const MetaObject* meta = metaObject();
    MemoryPool* arena = painter.frameAllocator();
    if (!d || !meta || !arena)
        return;
    // Counted from the shader's description, so values[i] always belongs to the uniform the shader
    // was built with at that index.
    const auto count = uint32_t(d->uniforms.size());
    // Comes from the frame's allocator because the recorded draw keeps the pointer after this
    // method has returned.
    auto* values = count ? static_cast<CapturedValue*>(arena->allocate(sizeof(CapturedValue) * count)) : nullptr;
    Texture::Range range = {0, 0, 1, 1};
    for (uint32_t i = 0; i < count; ++i) {
        const Shader::Uniform& u = d->uniforms[i];
        CapturedValue& v = values[i];
        // Each early exit below relies on this: a missing property or an image that is not ready
        // leaves zeros and null textures, and the quad is still drawn.
        std::memset(&v, 0, sizeof v);
        const MetaObject::PropertyData* data = meta->property(int(u.propertyIndex));
        if (!data)
            continue;
        switch (u.kind) {
        case Kind::Number:
            data->readNumber(this, &v.f[0]);
            break;
        case Kind::Integer:
            readMember(this, data, &v.i);
            break;
        case Kind::Vector2: {
            _Vector2<float> p;
            readMember(this, data, &p);
            v.f[0] = p.x;
            v.f[1] = p.y;
            break;
        }
        case Kind::ColorValue: {
            Color c;
            readMember(this, data, &c);
            // The colour is resolved first and then premultiplied: pure red with alpha 128 gives a
            // = 0.502 and the four values 0.502, 0, 0, 0.502.
            const Color resolved(painter.resolveColor(c));
            const float a = float(resolved.alpha()) / 255.0f;
            v.f[0] = float(resolved.red()) / 255.0f * a;
            v.f[1] = float(resolved.green()) / 255.0f * a;
            v.f[2] = float(resolved.blue()) / 255.0f * a;
            v.f[3] = a;
            break;
        }
        case Kind::ImageTexture: {
            Object* object = nullptr;
            readMember(this, data, &object);
            auto* image = static_cast<Image*>(Object::castTo(object, Image::staticMetaObject()));
            if (!image)
                break;
            const Texture& texture = image->texture();
            Texture::SharedData* shared = texture.shared();
            // Kept alive while this frame may sample it.
            painter.useTexture(shared);
            // Readiness comes first in the test, so the flags behind the shared pointer are read
            // only for a texture that is ready.
            if (!texture.isReady() || (shared->flags & (Texture::Data::Vector | Texture::Data::SkipBitmapDraws)))
                break;
            v.texture = texture.glTexture(painter.state->pixelScale());
            if (!v.texture)
                break;
            // Waits only when an upload fence is pending and this thread has a current GL context.
            if (shared->uploadFence && GLContext::current())
                shared->waitForUpload();
            // The last loaded image sets the quad's texture rectangle: its
            // cell of an atlas or the used part of a padded texture.
            range = texture.textureRange();
            break;
        }
        case Kind::SourceTexture: {
            Object* object = nullptr;
            readMember(this, data, &object);
            auto* source =
                static_cast<ShaderEffectSource*>(Object::castTo(object, ShaderEffectSource::staticMetaObject()));
            if (source) {
                // Tells the source which effect uses it before its layer is requested. A property
                // that holds no source leaves the layer null.
                source->noteConsumer(this);
                v.layer = painter.canvas->captureLayer(source, source->captureSource());
            }
            break;
        }
        default:
            break;
        }
    }
    // Corners run top left, top right, bottom left, bottom right in item coordinates. There is one
    // set of texture coordinates, so all textures of the effect share the range chosen above.
    const CanvasPainter::TexturedVertex quad[4] = {{0, 0, range.uMin, range.vMin}, {w, 0, range.uMax, range.vMin},
        {0, h, range.uMin, range.vMax}, {w, h, range.uMax, range.vMax}};
    auto* payload = arena->make<CustomShaderDraw>();
    payload->shader = m_painterShader;
    payload->count = count;
    payload->values = values;
    payload->vertices = painter.canvas->appendVertices(quad, 4);
    // The operation is marked opaque purely on the word of the item's property; the shader's
    // output is not examined. Bounds are reported only if the draw was accepted.
    if (!DrawOps::customShader(painter, payload, opaque() ? PaintOp::Opaque : 0))
        return;
    painter.reportBounds(KRect(0, 0, w, h));
}
