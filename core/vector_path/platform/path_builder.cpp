/*
 * Appends path elements to one list and measures the tight bounds of what they draw. An element
 * stores no start point of its own, so the measuring replays the list and tracks the current point
 * and the start of the subpath. Quadratics are raised to cubics on the way, which lets one routine
 * find the extremes of both curve kinds.
 */
#include "core/vector_path/platform/path_builder.h"

#include <algorithm>
#include <cmath>

void KPathBuilder::moveTo(double x, double y)
{
    m_elements.push_back({ElementType::MoveTo, {{x, y}, {}, {}}});
}

void KPathBuilder::lineTo(double x, double y)
{
    m_elements.push_back({ElementType::LineTo, {{x, y}, {}, {}}});
}

void KPathBuilder::quadTo(double cx, double cy, double x, double y)
{
    m_elements.push_back({ElementType::QuadTo, {{cx, cy}, {x, y}, {}}});
}

void KPathBuilder::curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    m_elements.push_back({ElementType::CurveTo, {{c1x, c1y}, {c2x, c2y}, {x, y}}});
}

void KPathBuilder::close()
{
    m_elements.push_back({ElementType::Close, {}});
}

namespace {

struct Box {
    // Inverted infinities: the first add sets all four sides, and a box that is still inverted has
    // received no point.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(double x, double y)
    {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

double cubicAt(double p0, double p1, double p2, double p3, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// Parameters in (0, 1) where one coordinate of a cubic has a zero derivative.
int cubicExtrema(double p0, double p1, double p2, double p3, double out[2])
{
    // The derivative divided by 3 is a*t*t + b*t + c. For 0, 1, 1, 0 this gives a = 0, b = -2, c =
    // 1, so t = 0.5, where cubicAt returns 0.75.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    int n = 0;
    auto keep = [&](double t) {
        if (t > 0 && t < 1)
            out[n++] = t;
    };
    // Without a square term the formula below would divide by zero; the derivative is then a line
    // with at most one root.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12)
            keep(-c / b);
        return n;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0)
        return 0;
    const double root = std::sqrt(disc);
    keep((-b + root) / (2 * a));
    keep((-b - root) / (2 * a));
    return n;
}

void addCubic(Box& box, KPathBuilder::Point p0, KPathBuilder::Point p1, KPathBuilder::Point p2, KPathBuilder::Point p3)
{
    // The start p0 is left to the element that ended there.
    box.add(p3.x, p3.y);
    double ts[2];
    int n = cubicExtrema(p0.x, p1.x, p2.x, p3.x, ts);
    for (int i = 0; i < n; ++i)
        box.add(cubicAt(p0.x, p1.x, p2.x, p3.x, ts[i]), cubicAt(p0.y, p1.y, p2.y, p3.y, ts[i]));
    n = cubicExtrema(p0.y, p1.y, p2.y, p3.y, ts);
    for (int i = 0; i < n; ++i)
        box.add(cubicAt(p0.x, p1.x, p2.x, p3.x, ts[i]), cubicAt(p0.y, p1.y, p2.y, p3.y, ts[i]));
}

} // namespace

void KPathBuilder::boundingBox(double& x, double& y, double& width, double& height) const
{
    Box box;
    Point current, start;
    for (const Element& e : m_elements) {
        switch (e.type) {
        case ElementType::MoveTo:
            start = e.points[0];
            [[fallthrough]];
        case ElementType::LineTo:
            box.add(e.points[0].x, e.points[0].y);
            current = e.points[0];
            break;
        case ElementType::QuadTo: {
            const Point c = e.points[0], p = e.points[1];
            // Each control lies two thirds of the way from an end to c: x values 0, 3, 6 give
            // controls 2 and 4.
            const Point c1{(2 * c.x + current.x) / 3, (2 * c.y + current.y) / 3};
            const Point c2{(2 * c.x + p.x) / 3, (2 * c.y + p.y) / 3};
            addCubic(box, current, c1, c2, p);
            current = p;
            break;
        }
        case ElementType::CurveTo:
            addCubic(box, current, e.points[0], e.points[1], e.points[2]);
            current = e.points[2];
            break;
        case ElementType::Close:
            // Whatever follows a close without a new move starts from here.
            current = start;
            break;
        }
    }
    // Reached for an empty list and for one that holds nothing but closes.
    if (box.x0 > box.x1) {
        x = y = width = height = 0;
        return;
    }
    x = box.x0;
    y = box.y0;
    width = box.x1 - box.x0;
    height = box.y1 - box.y0;
}
