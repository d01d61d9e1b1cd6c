#pragma once

#include "core/color/color.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The stops of a linear gradient over one span: positions in pixels along
// the axis, ascending, with premultiplied colours (components 0 to 1).
class GradientStops {
public:
    struct Stop {
        float position = 0;
        float color[4] = {0, 0, 0, 0};
    };

    // Relative stops (0 to 1 along the axis, any order; non-finite ones
    // dropped) scaled to a length in pixels.
    static GradientStops fromRelative(const std::vector<std::pair<float, Color>>& stops, float length);

    bool isEmpty() const { return m_stops.empty(); }
    const std::vector<Stop>& stops() const { return m_stops; }
    // Linear between stops, clamped at the ends (transparent without stops).
    void colorAt(float position, float out[4]) const;
    uint32_t premultipliedAt(float position) const;
    // The colour just past position: at a step (several stops at one
    // position) the last of them, elsewhere premultipliedAt.
    uint32_t premultipliedAfter(float position) const;
    // The first stop position after position; the float maximum after the last.
    float nextStop(float position) const;

private:
    std::vector<Stop> m_stops;
};

// One frame's ramp atlas: each ramp a run of texels in a row; when drawn the
// rows become the columns of a texture, each texel the colour its segment
// gives at its centre.
class GradientAtlas {
public:
    struct Segment {
        int32_t row;
        float from;
        uint32_t fromColor; // premultiplied RGBA8, red in the low byte
        float to;
        uint32_t toColor;
    };

    explicit GradientAtlas(int32_t maxSize) : m_maxSize(maxSize) { }
    ~GradientAtlas();
    GradientAtlas(const GradientAtlas&) = delete;
    GradientAtlas& operator=(const GradientAtlas&) = delete;

    // n texels in the first row with room, or a new row; false when the
    // atlas has no room (M rows, all too full).
    bool allocate(int32_t n, int32_t* row, int32_t* x);
    void addSegment(const Segment& segment) { m_segments.push_back(segment); }

    int32_t rowCount() const { return int32_t(m_fill.size()); }
    const std::vector<int32_t>& fill() const { return m_fill; }
    const std::vector<Segment>& segments() const { return m_segments; }
    // The texture's size: one column per row, as tall as the fullest row.
    int32_t width() const { return rowCount(); }
    int32_t height() const;
    // The texture's pixels, row-major, top first.
    std::vector<uint32_t> texels() const;
    // GL side: the texture, made from the texels on first use; deleted with
    // the atlas (a context of the share group must then be current).
    uint32_t glTexture();

private:
    int32_t m_maxSize;
    std::vector<int32_t> m_fill;
    std::vector<Segment> m_segments;
    uint32_t m_texture = 0;
};

// The ramp atlases of one frame, in creation order.
class GradientAtlases {
public:
    explicit GradientAtlases(int32_t maxSize) : m_maxSize(maxSize > 2 ? maxSize : 4096) { }
    int32_t maxSize() const { return m_maxSize; }
    // n texels: the atlas, its row and the first texel.
    GradientAtlas* allocate(int32_t n, int32_t* row, int32_t* x);
    const std::vector<std::unique_ptr<GradientAtlas>>& atlases() const { return m_atlases; }

private:
    int32_t m_maxSize;
    std::vector<std::unique_ptr<GradientAtlas>> m_atlases;
};

// What CanvasPainter::linearGradient fills.
struct GradientRamp {
    int32_t kind = 0; // 0 linear
    float start[2] = {0, 0};
    float end[2] = {0, 0};
    float t0 = 0;
    float t1 = 1;
    int32_t row = 0;
    int32_t texelBegin = 0;
    int32_t texelEnd = 0;
    GradientAtlas* atlas = nullptr;
};
