#pragma once

#include "core/geometry/rect.h"

#include <vector>

struct FT_Outline_;

// The platform path: a list of move, line, quadratic, cubic and close
// elements in doubles, built in code or from a font outline, that vector
// paths are converted from.
class KPathBuilder {
public:
    enum class ElementType {
        MoveTo,
        LineTo,
        QuadTo,
        CurveTo,
        Close
    };
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };
    // points[0..n): one for move and line, control and end for a quadratic,
    // two controls and the end for a cubic, none for close.
    struct Element {
        ElementType type = ElementType::MoveTo;
        Point points[3];
    };

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void quadTo(double cx, double cy, double x, double y);
    void curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void close();

    // A FreeType glyph outline; coordinates are divided by 64 (26.6 fixed
    // point to units). Every contour is closed.
    static KPathBuilder fromFreeTypeOutline(const FT_Outline_* outline);

    bool isEmpty() const { return m_elements.empty(); }
    const std::vector<Element>& elements() const { return m_elements; }

    // The bounding box of the outline itself (curves by their extremes, not by
    // their control points), as origin and size.
    void boundingBox(double& x, double& y, double& width, double& height) const;

private:
    std::vector<Element> m_elements;
};
