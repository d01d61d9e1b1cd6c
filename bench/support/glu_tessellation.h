#pragma once

// The GLU tessellator as a peer of the vector painter's fill tessellation:
// polygons (already flattened) in, triangles out under the non-zero rule.
// Kept apart from the benchmark's own source so that GLU's GL headers do not
// meet the canvas's GL table.

#include <cstddef>
#include <memory>
#include <vector>

namespace KivoBench {

class GluTessellator {
public:
    GluTessellator();
    ~GluTessellator();
    GluTessellator(const GluTessellator&) = delete;
    GluTessellator& operator=(const GluTessellator&) = delete;

    // Triangulates one polygon of contours (points x, y; contour i has
    // sizes[i] points) and appends its triangles' corners (x, y each) to
    // triangles. Answers false when GLU reported an error.
    bool tessellate(const std::vector<double>& points, const std::vector<int>& sizes, std::vector<float>& triangles);

    // The summed area of triangles made by tessellate.
    static double area(const std::vector<float>& triangles);

    // What the callbacks fill (defined in the source).
    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace KivoBench
