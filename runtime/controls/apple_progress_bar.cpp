/*
 * Draws a progress bar as two half capsules that meet at a split, gathered in one vertex-coloured
 * mesh. The paint method bounds the progress, settles the cap radius and the split, then has
 * addHalfCapsule append the left half and the right half in turn. At exactly 0 or 1 it skips the
 * mesh and fills one rounded rectangle.
 */
#include "runtime/controls/apple_progress_bar.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/shape_mesh.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <numbers>

struct AppleProgressBarMembers {
    static void build(MetaObject* m)
    {
        using A = AppleProgressBar;
        NativeMembers::Members<A> members(m);
        members.cell("$progress", &A::m_progress);
        members.cell("$progressTint", &A::m_progressTint);
        members.cell("$trackTint", &A::m_trackTint);
    }
};

AppleProgressBar::AppleProgressBar()
{
    flags |= Item::PaintsOwnContent;
}

MetaObject* AppleProgressBar::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleProgressBar::staticMetaObject()
{
    return rowMetaObject<AppleProgressBar>(&AppleProgressBarMembers::build);
}

int AppleProgressBar::capSegments(float pixelScale, float h)
{
    const double t = std::ceil(double(pixelScale) * double(h) * 0.5 * std::numbers::pi / 6);
    // Written as a negated test so that a NaN also gives 3. At scale 3 a bar 4 high gives 3.14,
    // rounded up to 4; at scale 2 it gives 2.09, rounded up to 3.
    if (!(t >= 4))
        return 3;
    return t > 36 ? 36 : int(t);
}

void AppleProgressBar::addHalfCapsule(
    ShapeMesh& mesh, float x0, float y0, float x1, float y1, uint32_t color, float r, int t, bool left)
{
    const float h = y1 - y0;
    const float e = left ? x1 : x0;
    const float cx = left ? x0 + r : x1 - r;
    const int n = 2 * t + 4;
    const int b = mesh.vertexCount();
    // The two split vertices have no sideways offset, so both halves keep their edge on the same x
    // and meet without a gap.
    mesh.vertices.push_back({e, y0, color, 0, 1, 1});
    // The direction turns counter-clockwise as displayed for a left cap,
    // clockwise for a right one.
    const double step = std::numbers::pi / (2.0 * t);
    const double c = std::cos(step), s = left ? std::sin(step) : -std::sin(step);
    double dx = 0, dy = -1;
    // The turn is skipped at i = t + 1, so the sideways direction is used twice, the second time h
    // - 2r lower: that makes the straight side when r is below h / 2.
    for (int i = 0; i <= 2 * t + 1; ++i) {
        if (i != 0 && i != t + 1) {
            const double nx = dx * c + dy * s, ny = -dx * s + dy * c;
            dx = nx, dy = ny;
        }
        const float y = y0 + r + r * float(dy) + (i > t ? h - 2 * r : 0);
        mesh.vertices.push_back({cx + r * float(dx), y, color, float(-dx), float(-dy), 1});
    }
    mesh.vertices.push_back({e, y0 + h, color, 0, -1, 1});
    // The fringe: transparent copies pushed outward.
    for (int j = 0; j < n; ++j) {
        ShapeVertex v = mesh.vertices[size_t(b + j)];
        v.color = 0;
        v.offsetX = -v.offsetX;
        v.offsetY = -v.offsetY;
        mesh.vertices.push_back(v);
    }
    // The interior, zipped from both ends of the split edge.
    int lo = b, hi = b + n - 1;
    // With t = 3, n is 10 and the pairs run from (0, 9) to (4, 5): 4 quads, 8 triangles.
    for (int i = 0; i <= t; ++i, ++lo, --hi) {
        for (int v : {lo, hi, lo + 1, hi, lo + 1, hi - 1})
            mesh.indices.push_back(uint16_t(v));
    }
    const int f = b + n;
    for (int j = 0; j < n; ++j) {
        const int k = (j + 1) % n;
        for (int v : {b + j, f + j, b + k, f + j, b + k, f + k})
            mesh.indices.push_back(uint16_t(v));
    }
}

void AppleProgressBar::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    if (!std::isfinite(w) || !std::isfinite(h) || !painter.state || !painter.canvas)
        return;
    float p = progress();
    if (std::isnan(p))
        p = 0;
    p = std::clamp(p, 0.0f, 1.0f);
    const Color progressColor(painter.resolveColor(progressTint()));
    const Color trackColor(painter.resolveColor(trackTint()));
    const float r = std::max(0.0f, std::min(w, h) * 0.5f);
    // The clamp of the split below leaves room for a cap of each tint, so a wholly empty or full
    // bar can't come from the mesh.
    if (p == 0 || p == 1) {
        painter.fillRoundedRect(KRect(0, 0, w, h), p == 0 ? trackColor : progressColor, r);
        return;
    }
    if (!(w > 0) || !(h > 0))
        return;
    const int t = capSegments(painter.state->pixelScale(), h);
    // r is at most w / 2, so the bounds are in order. With w 100, h 4 and p 0.01 the split is 2,
    // not 1.
    const float split = std::clamp(w * p, r, w - r);
    // Reused between paints: the bar's working lists grow once.
    static thread_local ShapeMesh mesh;
    mesh.clear();
    addHalfCapsule(mesh, 0, 0, split, h, progressColor.premultiplied(), r, t, true);
    addHalfCapsule(mesh, split, 0, w, h, trackColor.premultiplied(), r, t, false);
    painter.canvas->addMeshOp(painter, mesh);
}
