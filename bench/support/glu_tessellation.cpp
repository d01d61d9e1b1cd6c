/*
 * Feeds flattened 2D contours to the GLU tessellator and gathers the triangles as a flat float
 * list. The constructor registers the callbacks once; tessellate then points State at the caller's
 * vector and passes that State as polygon data, so the callbacks can append corners and record
 * errors. State is reused from call to call, so calls on one object must not overlap.
 */
#include "bench/support/glu_tessellation.h"

#include <GL/glu.h>

#include <cmath>
#include <deque>

namespace KivoBench {

struct GluTessellator::State {
    GLUtesselator* tess = nullptr;
    std::vector<float>* out = nullptr;
    std::deque<GLdouble> combined; // new vertices made at crossings (stable addresses)
    bool failed = false;
};

namespace {

void vertexCallback(void* vertex, void* data)
{
    auto* state = static_cast<GluTessellator::State*>(data);
    const auto* v = static_cast<const GLdouble*>(vertex);
    // The z coordinate is dropped, because the input lies in the plane z = 0.
    state->out->push_back(float(v[0]));
    state->out->push_back(float(v[1]));
}

void combineCallback(GLdouble coords[3], void* [4], GLfloat[4], void** result, void* data)
{
    auto* state = static_cast<GluTessellator::State*>(data);
    for (int i = 0; i < 3; ++i)
        state->combined.push_back(coords[i]);
    *result = &state->combined[state->combined.size() - 3];
}

void errorCallback(GLenum, void* data)
{
    // Sticky for the whole polygon: tessellate clears the flag first and reports it last. Corners
    // appended before the error stay in the output.
    static_cast<GluTessellator::State*>(data)->failed = true;
}

// With an edge-flag callback GLU hands out separate triangles only (no fans
// or strips).
void edgeFlagCallback(GLboolean, void*)
{
}
void beginCallback(GLenum, void*)
{
}
void endCallback(void*)
{
}

} // namespace

GluTessellator::GluTessellator() : m_state(std::make_unique<State>())
{
    m_state->tess = gluNewTess();
    using Callback = void (*)();
    gluTessCallback(m_state->tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(&vertexCallback));
    gluTessCallback(m_state->tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&combineCallback));
    gluTessCallback(m_state->tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(&errorCallback));
    gluTessCallback(m_state->tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(&edgeFlagCallback));
    gluTessCallback(m_state->tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&beginCallback));
    gluTessCallback(m_state->tess, GLU_TESS_END_DATA, reinterpret_cast<Callback>(&endCallback));
    gluTessProperty(m_state->tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // A fixed normal spares GLU from deriving the polygon's plane from its vertices.
    gluTessNormal(m_state->tess, 0, 0, 1);
}

GluTessellator::~GluTessellator()
{
    if (m_state->tess)
        gluDeleteTess(m_state->tess);
}

bool GluTessellator::tessellate(
    const std::vector<double>& points, const std::vector<int>& sizes, std::vector<float>& triangles)
{
    State& s = *m_state;
    s.out = &triangles;
    s.failed = false;
    s.combined.clear();
    // GLU reads x, y, z triples and keeps the pointers until the polygon ends.
    thread_local std::vector<GLdouble> xyz;
    // Sized before any address is handed to GLU, since growing it later could move the vertices.
    // Four numbers (two points) become six.
    xyz.resize(points.size() / 2 * 3);
    for (size_t i = 0; i < points.size() / 2; ++i) {
        xyz[3 * i] = points[2 * i];
        xyz[3 * i + 1] = points[2 * i + 1];
        xyz[3 * i + 2] = 0;
    }
    gluTessBeginPolygon(s.tess, &s);
    size_t at = 0;
    for (const int n : sizes) {
        gluTessBeginContour(s.tess);
        // The index at runs on across contours: with sizes {3, 4} the second contour starts at
        // point 3. The sizes together must not exceed the number of points.
        for (int k = 0; k < n; ++k, ++at)
            gluTessVertex(s.tess, &xyz[3 * at], &xyz[3 * at]);
        gluTessEndContour(s.tess);
    }
    gluTessEndPolygon(s.tess);
    s.out = nullptr;
    return !s.failed;
}

double GluTessellator::area(const std::vector<float>& triangles)
{
    double sum = 0;
    // Half the cross product of two edges: (0,0), (4,0), (0,3) gives |4 * 3 - 0| / 2 = 6. fabs
    // makes the winding irrelevant, and an incomplete last triangle is skipped.
    for (size_t i = 0; i + 5 < triangles.size(); i += 6) {
        const double ax = triangles[i], ay = triangles[i + 1];
        const double bx = triangles[i + 2], by = triangles[i + 3];
        const double cx = triangles[i + 4], cy = triangles[i + 5];
        sum += std::fabs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2;
    }
    return sum;
}

} // namespace KivoBench
