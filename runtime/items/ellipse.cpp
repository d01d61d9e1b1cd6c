#include "runtime/items/ellipse.h"

#include "runtime/items/ellipse_mesh.h"
#include "runtime/items/gradient_painting.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/rectangle_mesh.h"
#include "runtime/paint/shape_mesh.h"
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
    static void build(MetaObject* m)
    {
        // The gradient's class is made before the cells, as it always was.
        const auto gradientType = NativeMembers::objectType(Gradient::Linear::staticMetaObject());
        NativeMembers::Members<KEllipse> members(m);
        members.cell("color", &KEllipse::m_color);
        members.cell("borderWidth", &KEllipse::m_borderWidth);
        members.cell("borderColor", &KEllipse::m_borderColor);
        // An object reference: a "Gradient.Linear" block may be assigned.
        members.cell(
            "gradient", &KEllipse::m_gradient, gradientType, MemberFlag::ValueProperty | MemberFlag::ObjectValue);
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
    return rowMetaObject<KEllipse>(&EllipseMembers::build);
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
