#include "runtime/items/ellipse.h"

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_painter.h"
#include "runtime/canvas/shape_mesh.h"
#include "runtime/items/ellipse_mesh.h"
#include "runtime/items/gradient_painting.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/rectangle_mesh.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>

namespace {

bool isVisible(Color c)
{
    return c.alpha() != 0;
}

} // namespace

// The meta-object builder (friend, for the cells' offsets).
struct EllipseMembers {
    template <class M>
    static uint64_t offsetIn(M KEllipse::*member)
    {
        return NativeMembers::offsetIn(member);
    }
    static MetaObject::PropertyData cell(uint64_t offset, uint32_t dispatcher, uint64_t type)
    {
        return NativeMembers::cell(offset, dispatcher, type,
            MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::DesignerSimple);
    }
    static void build(MetaObject* m)
    {
        const uint64_t colorType = NativeMembers::typeWordOf(Ruda::ValueType::Color);
        const uint64_t objectType = NativeMembers::objectTypeWordOf(Gradient::Linear::staticMetaObject());
        m->addProperty(KString::fromLiteral("color"),
            cell(offsetIn(&KEllipse::m_color), decltype(KEllipse::m_color)::dispatcherId(), colorType));
        m->addProperty(KString::fromLiteral("borderWidth"),
            cell(offsetIn(&KEllipse::m_borderWidth), decltype(KEllipse::m_borderWidth)::dispatcherId(),
                ItemLanguage::FloatType));
        m->addProperty(KString::fromLiteral("borderColor"),
            cell(offsetIn(&KEllipse::m_borderColor), decltype(KEllipse::m_borderColor)::dispatcherId(), colorType));
        // An object reference: a "Gradient.Linear" block may be assigned.
        m->addProperty(KString::fromLiteral("gradient"),
            NativeMembers::cell(offsetIn(&KEllipse::m_gradient), decltype(KEllipse::m_gradient)::dispatcherId(),
                objectType, MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::ObjectValue));
    }
};

KEllipse::KEllipse()
{
    flags |= KindCode | PaintsOwnContent | NeedsOpacityGroup;
}

MetaObject* KEllipse::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KEllipse::staticMetaObject()
{
    static MetaObject* meta = nullptr;
    if (!meta) {
        meta = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("Ellipse"));
        EllipseMembers::build(meta);
    }
    return meta;
}

bool KEllipse::paintsContent()
{
    if (isVisible(Color(color().resolved())))
        return true;
    return gradient() != nullptr;
}

Item::ClipShape KEllipse::clipShape()
{
    ClipShape shape;
    if (clip())
        shape.kind = ClipShape::Ellipse;
    return shape;
}

bool KEllipse::needsOpacityGroup()
{
    // The raw width: a negative border paints as none but still asks.
    return gradient() != nullptr && borderWidth() != 0;
}

void KEllipse::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || !painter.canvas || !painter.state)
        return;
    const float given = borderWidth();
    float bw = given > 0 ? std::min(given, 1.0e7f) : 0; // NaN and negative widths count as 0
    Color fill = Color(painter.resolveColor(color()));
    const Color border = bw != 0 ? Color(painter.resolveColor(borderColor())) : Color(0);
    Gradient::Linear* g = GradientPainting::effectiveGradient(gradient());
    Color overlay(0xFF000000ull); // fully transparent
    if (2 * bw >= std::min(w, h)) {
        // The border covers the ellipse: a translucent one tints the
        // gradient's colours, any other one is composited over the fill.
        if (g && !border.isOpaque()) {
            overlay = border;
        } else {
            fill = RectangleMesh::over(border, fill);
            g = nullptr;
        }
        bw = 0;
    } else if (bw != 0 && !g && border.value() == fill.value() && fill.isOpaque()) {
        bw = 0;
    }
    if (!g && !isVisible(fill) && (bw == 0 || !isVisible(border)))
        return;
    static thread_local ShapeMesh mesh;
    mesh.clear();
    if (g) {
        // The fill from the gradient's strip; an opaque ring covers the edge.
        const bool fringe = bw == 0 || !border.isOpaque();
        EllipseMesh::filled(mesh, *painter.state, w, h, GradientPainting::coverage(1), fringe);
        GradientPainting::fillCoverageMesh(
            painter, mesh, g, fill, overlay, KRect(0, 0, w, h), g->x1() * w, g->y1() * h, g->x2() * w, g->y2() * h);
        if (bw == 0)
            return;
        mesh.clear();
        EllipseMesh::ring(mesh, *painter.state, w, h, bw, Color(0xFF000000ull), border);
    } else if (bw == 0)
        EllipseMesh::filled(mesh, *painter.state, w, h, fill.premultiplied(), true);
    else
        EllipseMesh::ring(mesh, *painter.state, w, h, bw, fill, border);
    painter.canvas->addMeshOp(painter, mesh);
}
