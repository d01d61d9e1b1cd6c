#pragma once

#include "runtime/paint/nvg_painter.h"

#include <cstdint>
#include <vector>

// Flattening of a draw record's commands into polylines and their expansion
// into fill fans and anti-aliased strips. One cache serves one thread at a
// time and keeps its arrays from record to record and frame to frame.
class NVGPathCache {
public:
    // Point flags.
    static constexpr uint8_t Corner = 0x01;
    static constexpr uint8_t Left = 0x02;
    static constexpr uint8_t BevelFlag = 0x04;
    static constexpr uint8_t InnerBevel = 0x08;
    static constexpr uint8_t Tangent = 0x10;

    struct Vertex {
        float x, y, u, v;
    };
    static_assert(sizeof(Vertex) == 16, "vector vertices are 16 bytes");

    struct Point {
        float x, y;
        float dx, dy;
        float len;
        float dmx, dmy;
        float tx, ty;
        uint8_t flags;
    };

    struct Path {
        int32_t first = 0;
        int32_t count = 0;
        uint8_t closed = 0;
        int32_t bevelCount = 0;
        int32_t fillOffset = 0; // into vertices()
        int32_t fillCount = 0;
        int32_t strokeOffset = 0;
        int32_t strokeCount = 0;
        int32_t winding = NVGPainter::Solid;
        bool convex = false;
    };

    // Resets the cache and flattens count floats of commands.
    void flatten(const float* commands, int32_t count, const NVGPainter::TessParams& params);
    // Fill fans and fringe strips of every path (w: the fringe width, 0 for
    // none). False when the vertices cannot be allocated.
    bool expandFill(float w, int32_t join, float miterLimit, const NVGPainter::TessParams& params);
    // Stroke strips of every path; w is half the stroke width plus half the
    // fringe.
    bool expandStroke(
        int32_t cap, int32_t join, int32_t alignment, const NVGPainter::TessParams& params, float w, float miterLimit);

    const std::vector<Path>& paths() const { return m_paths; }
    const std::vector<Point>& points() const { return m_points; }
    const Vertex* vertices() const { return m_vertices.data(); }
    // Vertices reserved by the last expansion (a multiple of 256).
    int32_t reservedVertices() const { return int32_t(m_vertices.size()); }
    // Vertices the last expansion counted as needed.
    int32_t neededVertices() const { return m_needed; }
    const float* bounds() const { return m_bounds; }

    // The round-join and round-cap segment count for half width w.
    static int32_t curveDivisions(float w, float tessTolerance);

private:
    void addPath();
    void addPoint(float x, float y, uint8_t flags, float distTol);
    void tesselateBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int level,
        uint8_t flags, const NVGPainter::TessParams& params);
    void finishPaths(const NVGPainter::TessParams& params);
    void calculateJoins(float w, int32_t join, float miterLimit, bool stroke);
    bool allocVertices(int64_t count);
    void writeStrokes(int32_t cap, int32_t join, float w, float aa, int32_t ncap);

    std::vector<Path> m_paths;
    std::vector<Point> m_points;
    std::vector<Vertex> m_vertices;
    int32_t m_needed = 0;
    float m_bounds[4] = {0, 0, 0, 0};
};
