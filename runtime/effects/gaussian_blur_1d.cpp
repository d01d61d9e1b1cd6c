/*
 * Paints a captured source as one quad, blurred along a single axis by a shader chosen from the
 * blur radius and the capture's scale. The cells are published by the members struct, and a change
 * of the blur radius rewrites the derived sample radius. paint reads the cells, fetches the
 * capture and the shader, works out positions and texture coordinates, then records the pass. It
 * leaves without drawing as soon as one of these is missing.
 */
#include "runtime/effects/gaussian_blur_1d.h"

#include "core/log/kdebug.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/shader_source.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/blur_pass.h"
#include "runtime/paint/draw_ops/gaussian_blur.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/handles/handle_state.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <cmath>

namespace {

// Whether a cell was ever given a value (assigned, or written by a binding),
// the default 0 included.
template <class Cell>
bool wasGiven(Cell& cell)
{
    const CellView view = cell.view();
    // A cell without state was never written and counts as not given. This tells an explicit
    // sourceWidth of 0 from one left alone, which means the whole capture.
    return view.state && (*view.state & HandleState::Assigned);
}

} // namespace

struct GaussianBlur1DMembers {
    static void build(MetaObject* m)
    {
        m->addEnum(GaussianBlur1D::directionEnum());
        const NativeMembers::TypeWord source = NativeMembers::objectType(ShaderEffectSource::staticMetaObject());
        NativeMembers::Members<GaussianBlur1D> members(m);
        members.cell("cacheForever", &GaussianBlur1D::m_cacheForever);
        members.cell("source", &GaussianBlur1D::m_source, source);
        members.cell("sourceX", &GaussianBlur1D::m_sourceX);
        members.cell("sourceY", &GaussianBlur1D::m_sourceY);
        members.cell("sourceWidth", &GaussianBlur1D::m_sourceWidth);
        members.cell("sourceHeight", &GaussianBlur1D::m_sourceHeight);
        members.cell("includeSampleRadius", &GaussianBlur1D::m_includeSampleRadius);
        // Read-only for programs, because the value is derived from blurRadius.
        members.cell(
            "sampleRadius", &GaussianBlur1D::m_sampleRadius, NativeMembers::DefaultCellFlags | MemberFlag::ReadOnly);
        members.cell("blurRadius", &GaussianBlur1D::m_blurRadius);
        members.cell("blurDirection", &GaussianBlur1D::m_blurDirection,
            NativeMembers::enumType(GaussianBlur1D::directionEnum()));
    }
};
;

GaussianBlur1D::GaussianBlur1D()
{
    flags |= Item::PaintsOwnContent;
}

MetaObject* GaussianBlur1D::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* GaussianBlur1D::staticMetaObject()
{
    static MetaObject* meta = nullptr;
    if (!meta) {
        // The pointer is set before the members are added, so a call made while they are being
        // built returns this object and does not create a second one.
        meta = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("$GaussianBlur1D"));
        GaussianBlur1DMembers::build(meta);
    }
    return meta;
}

EnumType* GaussianBlur1D::directionEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("GaussianBlur1D.Direction"));
        e->addValue(KString::fromLiteral("Horizontal"), Horizontal);
        e->addValue(KString::fromLiteral("Vertical"), Vertical);
        return e;
    }();
    return type;
}

ShaderEffectSource* GaussianBlur1D::source()
{
    // The cell holds a plain Object; one of another type fails the cast and reads as no source, so
    // paint draws nothing.
    return static_cast<ShaderEffectSource*>(
        Object::castTo(m_source.read(this), ShaderEffectSource::staticMetaObject()));
}

void GaussianBlur1D::sampleRadiusRead(void*, float* out, uint32_t)
{
    *out = float(gaussianSampleRadius(blurRadius()));
}

void GaussianBlur1D::blurRadiusChanged(void*, uint32_t)
{
    // Keeps the stored value equal to what sampleRadiusRead computes as the default; both must use
    // the same formula.
    m_sampleRadius.write(this, float(gaussianSampleRadius(blurRadius())));
}

void GaussianBlur1D::paint(const CanvasPainter& painter)
{
    ShaderEffectSource* src = source();
    CanvasPaintScript* script = painter.script();
    if (!src || !script || !painter.canvas)
        return;
    const float radius = blurRadius();
    // A radius that is not a number would key a new program every frame.
    if (!std::isfinite(radius))
        return;
    CanvasPaintLayer* layer = painter.canvas->captureLayer(src, src->captureSource());
    // Written as a negated test so that a NaN scale is refused together with 0, before it is used
    // as a divisor below.
    if (!layer || !(layer->scale > 0))
        return;
    // The radius is rounded before scaling, so nearby radii share a program: 2.4 and 1.6 at scale
    // 2 both give sigma 4. A radius of 0.4 rounds to 0 and nothing is drawn, not even the
    // unblurred capture.
    const float sigma = std::roundf(radius) * layer->scale;
    if (!(sigma >= 1))
        return;
    GaussianBlurShader shader = gaussianBlurShader(painter, cacheForever(), sigma);
    if (!shader)
        return;

    const bool vertical = blurDirection() == Vertical;
    const float w = width(), h = height();
    const float pad = includeSampleRadius() ? float(gaussianSampleRadius(radius)) : 0.0f;
    // The capture's size in item units: 200 pixels at scale 2 are 100 units. The source rectangle
    // is given in these units and divided by them to get texture coordinates.
    const float wu = float(layer->pixelWidth) / layer->scale, hu = float(layer->pixelHeight) / layer->scale;
    const float s0 = wasGiven(m_sourceX) ? m_sourceX.read(this) / wu : 0.0f;
    const float t0 = wasGiven(m_sourceY) ? m_sourceY.read(this) / hu : 0.0f;
    // With wu = 100, sourceX = 25 and sourceWidth = 50 the range is 0.25 to 0.75. Without a given
    // width it ends at 1, the capture's far edge, wherever s0 lies.
    const float s1 = wasGiven(m_sourceWidth) ? s0 + m_sourceWidth.read(this) / wu : 1.0f;
    const float t1 = wasGiven(m_sourceHeight) ? t0 + m_sourceHeight.read(this) / hu : 1.0f;
    // The quad grows only along the blur axis; across it the blur spreads nothing.
    const float padX = vertical ? 0 : pad, padY = vertical ? pad : 0;
    // An item of zero width or height gets no texture margin instead of a division by zero.
    const float ms = w != 0 ? padX / w : 0, mt = h != 0 ? padY / h : 0;
    const CanvasPainter::TexturedVertex vertices[4] = {
        {-padX, h + padY, s0 - ms, t1 + mt},
        {-padX, -padY, s0 - ms, t0 - mt},
        {w + padX, h + padY, s1 + ms, t1 + mt},
        {w + padX, -padY, s1 + ms, t0 - mt},
    };

    auto* payload = painter.frameAllocator()->make<BlurPassDraw>();
    payload->shader = shader.d();
    payload->layer = layer;
    // One capture pixel along the blur axis, in texture coordinates: 1 / 200 = 0.005 for 200
    // pixels. The other component stays 0, which keeps the samples on one line.
    payload->texelStep[0] = vertical ? 0 : 1.0f / float(layer->pixelWidth);
    payload->texelStep[1] = vertical ? 1.0f / float(layer->pixelHeight) : 0;
    payload->vertices = painter.canvas->appendVertices(vertices, 4);
    // Leaving here comes before the extra reference is taken, so a refused pass has nothing to
    // give back.
    if (!DrawOps::blurPass(painter, payload))
        return;
    // The frame's reference to the shader, dropped once it was executed.
    shader.d()->retain();
    // The callback captures a bare pointer, so it adds no reference of its own; its single release
    // balances the retain above.
    GaussianBlurShader::Private* held = shader.d();
    painter.canvas->postGL([held] { held->release(); });
    painter.reportBounds(KRect(-padX, -padY, w + padX, h + padY));
}
