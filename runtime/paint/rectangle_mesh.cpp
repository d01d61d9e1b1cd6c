/*
 * Builds rectangle meshes whose edges fade to transparent over a fringe. The rounded builders lay
 * an outline at the origin, append copies with opposite offsets, join the loops with ShapeMesh's
 * span fill and rings, and move the result into place last. The square builders write fixed vertex
 * and index tables and leave their offsets as weighted directions for ShapeMesh to convert. The
 * joining steps rely on vertex order: equal counts, adjacent loops and mirrored halves.
 */
#include "runtime/paint/rectangle_mesh.h"

#include "runtime/paint/item_paint_data.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace RectangleMesh {

namespace {

constexpr float Root2 = 1.41421354f;

void translateFrom(ShapeMesh& mesh, size_t first, float x, float y)
{
    if (x == 0 && y == 0)
        return;
    for (size_t i = first; i < mesh.vertices.size(); ++i) {
        mesh.vertices[i].x += x;
        mesh.vertices[i].y += y;
    }
}

// Room for count more triangles; returns where the first one goes.
uint16_t* addTriangles(ShapeMesh& mesh, size_t count)
{
    const size_t at = mesh.indices.size();
    mesh.indices.resize(at + 3 * count);
    return mesh.indices.data() + at;
}

// The unit directions of a quarter turn in n steps: (sin, cos) of k pi / 2n.
const float* quarterTurn(int n)
{
    // Row n is filled on first use and kept; n must be 1 to 36, as 0 would divide by zero and 37
    // lies outside the tables.
    static float tables[37][37][2];
    static bool made[37] = {};
    if (!made[n]) {
        const float step = std::numbers::pi_v<float> / (2 * float(n));
        for (int k = 0; k <= n; ++k) {
            tables[n][k][0] = std::sin(float(k) * step);
            tables[n][k][1] = std::cos(float(k) * step);
        }
        made[n] = true;
    }
    return &tables[n][0][0];
}

bool visible(Color c)
{
    return (c.word() >> 24) < 0xFF;
}

} // namespace

Color over(Color a, Color c)
{
    if (a.isOpaque() || !visible(c))
        return a;
    if (!visible(a))
        return c;
    const float aa = a.alphaF(), ca = c.alphaF();
    // Both alphas are above 0 here, so the division below is defined. With both at 0.5, alpha is
    // 0.75 and the result takes a third of c and two thirds of a.
    const float alpha = 1 - (1 - ca) * (1 - aa);
    auto channel = [&](float cv, float av) { return (cv * ca * (1 - aa) + av * aa) / alpha; };
    return Color::fromRgbF(
        channel(c.redF(), a.redF()), channel(c.greenF(), a.greenF()), channel(c.blueF(), a.blueF()), alpha);
}

int cornerSegments(float radius, const ItemPaintData& state)
{
    const float pixels = state.pixelScale() * (state.target ? state.target->scale : 1);
    // A quarter arc is radius * pi / 2 long; at 3 pixels a segment, a radius of 20 pixels gives
    // 10.47, so 11.
    const float n = std::ceil(radius * pixels * std::numbers::pi_v<float> / 6);
    if (!(n >= 3))
        return 3;
    // The limit matches quarterTurn's tables and is tested before the cast, so a huge value cannot
    // overflow int; NaN has already become 3.
    return n > 36 ? 36 : int(n);
}

int outline(ShapeMesh& mesh, const ItemPaintData& state, float a, float e, int n, float w, float h, uint32_t color)
{
    const int first = int(mesh.vertices.size());
    // A negative e means a border wider than the radius: a 4 and e -6 put the corner point at 10,
    // the border width. Otherwise f is the arc's centre and e its radius.
    const float f = e >= 0 ? a : a - e;
    const float distance = e >= 0 ? e : 0;
    auto add = [&](float cx, float cy, float dx, float dy, float extrusion) {
        // The offset is opposite to the outward direction, so these vertices move inward and their
        // later offset copy moves outward.
        mesh.vertices.push_back({cx + distance * dx, cy + distance * dy, color, -dx, -dy, extrusion});
    };
    if (n <= 0) {
        add(f, f, -1, -1, Root2);
        add(f, h - f, -1, 1, Root2);
    } else if (distance == 0) {
        // Square corners (the inner edge of a border at least as wide as the
        // radius): every vertex of a corner is the corner point, offset along
        // the diagonal; offsets fanned around one point would fold the edge's
        // fringe over itself and paint the first row more than once.
        n = std::min(n, 36);
        // Still n + 1 vertices a corner, so this loop pairs one to one with a rounded one in
        // addRing.
        mesh.vertices.reserve(mesh.vertices.size() + size_t(4 * n + 4));
        for (int k = 0; k <= n; ++k)
            add(f, f, -1, -1, Root2);
        for (int k = 0; k <= n; ++k)
            add(f, h - f, -1, 1, Root2);
    } else {
        n = std::min(n, 36);
        const float* turn = quarterTurn(n);
        mesh.vertices.reserve(mesh.vertices.size() + size_t(4 * n + 4));
        for (int k = 0; k <= n; ++k)
            add(f, f, -turn[2 * k], -turn[2 * k + 1], 1);
        for (int k = 0; k <= n; ++k)
            add(f, h - f, -turn[2 * k + 1], turn[2 * k], 1);
    }
    const int half = int(mesh.vertices.size()) - first;
    mesh.convertOffsets(state, first, half);
    // Walking the left half backwards makes vertex i face vertex count - 1 - i: with n 1, half is
    // 4 and vertex 4 mirrors vertex 3. addSpanFill depends on this.
    for (int i = half - 1; i >= 0; --i) {
        ShapeVertex mirrored = mesh.vertices[size_t(first + i)];
        mirrored.x = w - mirrored.x;
        mirrored.offsetX = -mirrored.offsetX;
        mesh.vertices.push_back(mirrored);
    }
    return first;
}

void squareBordered(ShapeMesh& mesh, const KRect& r, float b, Color fill, Color borderColor)
{
    const uint32_t e = over(borderColor, fill).premultiplied();
    const uint32_t p = fill.premultiplied();
    const int first = int(mesh.vertices.size());
    const float x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
    // Rows of two from top to bottom: 0-1 transparent, 2-5 border, 6-9 fill, 10-13 border, 14-15
    // transparent. Rows sharing a position have opposite offsets, which opens the outer fringe and
    // the ramp between border and fill.
    const ShapeVertex v[16] = {
        {x0, y0, 0, -1, -1, Root2},
        {x1, y0, 0, 1, -1, Root2},
        {x0, y0, e, 1, 1, Root2},
        {x1, y0, e, -1, 1, Root2},
        {x0 + b, y0 + b, e, -1, -1, Root2},
        {x1 - b, y0 + b, e, 1, -1, Root2},
        {x0 + b, y0 + b, p, 1, 1, Root2},
        {x1 - b, y0 + b, p, -1, 1, Root2},
        {x0 + b, y1 - b, p, 1, -1, Root2},
        {x1 - b, y1 - b, p, -1, -1, Root2},
        {x0 + b, y1 - b, e, -1, 1, Root2},
        {x1 - b, y1 - b, e, 1, 1, Root2},
        {x0, y1, e, 1, -1, Root2},
        {x1, y1, e, -1, -1, Root2},
        {x0, y1, 0, -1, 1, Root2},
        {x1, y1, 0, 1, 1, Root2},
    };
    mesh.vertices.insert(mesh.vertices.end(), v, v + 16);
    static constexpr uint8_t t[78] = {0, 1, 2, 1, 2, 3, 0, 2, 14, 2, 14, 12, 2, 3, 4, 3, 4, 5, 2, 4, 12, 4, 12, 10, 5,
        3, 11, 3, 11, 13, 3, 1, 13, 1, 13, 15, 4, 5, 6, 5, 6, 7, 4, 6, 10, 6, 10, 8, 6, 7, 8, 7, 8, 9, 7, 5, 9, 5, 9,
        11, 8, 9, 10, 9, 10, 11, 10, 11, 12, 11, 12, 13, 12, 13, 14, 13, 14, 15};
    uint16_t* out = addTriangles(mesh, 26);
    for (uint8_t index : t)
        *out++ = uint16_t(first + index);
}

void borderedRounded(
    ShapeMesh& mesh, const ItemPaintData& state, const KRect& rect, float r, float b, Color fill, Color borderColor)
{
    const float w = rect.width(), h = rect.height();
    const Color e = over(borderColor, fill);
    // A border reaching the middle leaves no interior (10 on a 40 by 20 rectangle), and one that
    // looks like the fill needs no ramp; both become a plain fill.
    if (b != 0 && (2 * b >= std::min(w, h) || e.value() == fill.value())) {
        fill = e;
        b = 0;
    }
    const size_t start = mesh.vertices.size();
    const int n = cornerSegments(r, state);
    const int k = 4 * n + 4;
    const int a = outline(mesh, state, r, b != 0 ? r - b : r, n, w, h, fill.premultiplied());
    if (b != 0) {
        const uint32_t pe = e.premultiplied();
        // The loops a, aPrime, c and c's copy lie back to back, k vertices each, which is why the
        // rings below have gap 0.
        const int aPrime = mesh.addOffsetCopy(a, k, pe);
        const int c = outline(mesh, state, r, r, n, w, h, pe);
        mesh.addOffsetCopy(c, k, 0);
        // An invisible fill skips the interior, but the ramp is still needed to soften the
        // border's inner edge.
        if (visible(fill))
            mesh.addSpanFill(a, k);
        mesh.addRing(a, k, 0); // the one-pixel ramp between fill and border
        mesh.addRing(aPrime, k, 0);
        mesh.addRing(c, k, 0);
    } else {
        mesh.addOffsetCopy(a, k, 0);
        mesh.addSpanFill(a, k);
        mesh.addRing(a, k, 0);
    }
    // Comes last because outline mirrors about w and so needs the shape at the origin.
    translateFrom(mesh, start, rect.x0, rect.y0);
}

void roundedFill(ShapeMesh& mesh, const ItemPaintData& state, const KRect& rect, float r, uint32_t color)
{
    const size_t start = mesh.vertices.size();
    const int n = cornerSegments(r, state);
    const int k = 4 * n + 4;
    const int a = outline(mesh, state, r, r, n, rect.width(), rect.height(), color);
    mesh.addOffsetCopy(a, k, 0);
    mesh.addSpanFill(a, k);
    mesh.addRing(a, k, 0);
    translateFrom(mesh, start, rect.x0, rect.y0);
}

void roundedMask(ShapeMesh& mesh, const ItemPaintData& state, const KRect& rect, float r)
{
    constexpr uint32_t Covered = 0xFFFFFFFFu;
    const float w = rect.width(), h = rect.height();
    // Opposite arcs would cross beyond half the shorter side: radius 15 on 40 by 20 becomes 10.
    // NaN comes out as 0.
    r = std::max(0.0f, std::min(r, std::min(w, h) / 2));
    if (!(r > 0)) {
        const Color corners[4] = {Color(0), Color(0), Color(0), Color(0)};
        const size_t first = mesh.vertices.size();
        fourColorQuad(mesh, rect, corners);
        for (size_t i = first; i < first + 4; ++i)
            mesh.vertices[i].color = Covered;
        return;
    }
    roundedFill(mesh, state, rect, r, Covered);
}

void fourColorQuad(ShapeMesh& mesh, const KRect& r, const Color colors[4])
{
    const int first = int(mesh.vertices.size());
    const float xs[4] = {r.x0, r.x1, r.x0, r.x1};
    const float ys[4] = {r.y0, r.y0, r.y1, r.y1};
    const float dxs[4] = {1, -1, 1, -1};
    const float dys[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i)
        mesh.vertices.push_back({xs[i], ys[i], colors[i].premultiplied(), dxs[i], dys[i], Root2});
    for (int i = 0; i < 4; ++i)
        mesh.vertices.push_back({xs[i], ys[i], 0, -dxs[i], -dys[i], Root2});
    // Two triangles for the interior, then two for each side of the fringe between vertices 0-3
    // and 4-7.
    static constexpr uint8_t t[30] = {
        0, 1, 2, 1, 2, 3, 4, 5, 0, 5, 0, 1, 1, 5, 3, 5, 3, 7, 2, 3, 6, 3, 6, 7, 4, 0, 6, 0, 6, 2};
    for (uint8_t index : t)
        mesh.indices.push_back(uint16_t(first + index));
}

} // namespace RectangleMesh
