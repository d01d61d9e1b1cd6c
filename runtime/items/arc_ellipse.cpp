/*
 * Draws a coloured band along an ellipse and publishes its three inputs as cells. Painting reads
 * the cells, leaves early when nothing would be visible, and only then has EllipseMesh fill a mesh
 * that goes to the canvas as one operation.
 */
#include "runtime/items/arc_ellipse.h"

#include "runtime/items/ellipse_mesh.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/shape_mesh.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>

// The meta-object builder (friend, for the cells' offsets).
struct ArcEllipseMembers {
    static void build(MetaObject* m)
    {
        NativeMembers::Members<ArcEllipse> members(m);
        members.cell("color", &ArcEllipse::m_color);
        members.cell("arcLength", &ArcEllipse::m_arcLength);
        members.cell("borderWidth", &ArcEllipse::m_borderWidth);
    }
};

ArcEllipse::ArcEllipse()
{
    flags |= PaintsOwnContent;
    m_arcLength.setDefault(this, 360.0f);
}

MetaObject* ArcEllipse::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ArcEllipse::staticMetaObject()
{
    return rowMetaObject<ArcEllipse>(&ArcEllipseMembers::build);
}

void ArcEllipse::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    // A zero height has no radius to measure along (the width ratio divides
    // by it); non-finite sizes draw nothing.
    if (!(w >= 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || !painter.canvas || !painter.state)
        return;
    const Color c = Color(painter.resolveColor(color()));
    if (c.alpha() == 0)
        return;
    const float given = arcLength();
    // NaN is replaced first because std::clamp would hand it through unchanged. An arc of 400
    // degrees is cut to a full 360, and -30 becomes 0, which draws nothing.
    const float length = std::isnan(given) ? 0 : std::clamp(given, 0.0f, 360.0f);
    const float bw = borderWidth();
    if (length == 0 || !(bw > 0) || !std::isfinite(bw))
        return;
    // The mesh is reused by later paints on the same thread, so it has to be cleared first;
    // otherwise the previous item's geometry would be submitted again.
    static thread_local ShapeMesh mesh;
    mesh.clear();
    EllipseMesh::arc(mesh, *painter.state, w, h, length, bw, c.premultiplied());
    painter.canvas->addMeshOp(painter, mesh);
}
