#pragma once

#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/nvg_path_cache.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <vector>

// The GL calls of a range of vector draw records: one call per record, the
// path ranges it draws, its vertices and its fragment uniform blocks. The
// frame's main context collects every chunk's in record order.
class GLStateCache;
struct ItemPaintData;
class NVGPainterContext;

class GLNVGcontext {
public:
    // The payload of an operation made by a flush: its range of calls.
    struct OpPayload : MemoryPool::SimplePOD {
        NVGPainterContext* context;
        float itemWidth;
        float itemHeight;
        uint8_t clipToItem;
        GLNVGcontext* glContext;
        int32_t firstRecord;
        int32_t recordCount;
    };
    // The draw callback of those operations.
    static void drawOp(GLStateCache* gl, const ItemPaintData& state, void* payload);

    enum CallType : int32_t {
        StencilFill = 1,
        ConvexFill = 2,
        Stroke = 3
    };

    struct Call {
        int32_t type;
        int32_t firstPath;
        int32_t pathCount;
        int32_t firstCoverVertex;
        int32_t coverVertexCount;
        int32_t firstBlock;
    };
    struct PathRange {
        int32_t fillFirst;
        int32_t fillCount;
        int32_t strokeFirst;
        int32_t strokeCount;
    };
    // The fragment program's "frag" array: seven four-float vectors.
    struct UniformBlock {
        float paintMatrix[12];
        float innerColor[4];
        float outerColor[4];
        float extent[2];
        float radius;
        float feather;
        float strokeMultiplier;
        float strokeThreshold;
        float unused;
        float typeFlag;
    };
    static_assert(sizeof(UniformBlock) == 7 * 16, "uniform blocks are seven vectors");
    static_assert(sizeof(NVGPathCache::Vertex) == 16, "vertices are four floats");

    void reset();
    // The call of a fill or a stroke whose cache was just expanded.
    void addFill(const NVGPathCache& cache, const NVGPainter::DrawRecord& record, float fringe);
    void addStroke(const NVGPathCache& cache, const NVGPainter::DrawRecord& record, float fringe);
    // Appends another context's results after this one's: its vertex
    // indices move by vertexOffset, this context's vertex count before.
    void merge(const GLNVGcontext& other, int32_t vertexOffset);

    // The paint's block: inverse paint matrix, premultiplied colours.
    static UniformBlock paintBlock(const NVGPainter::Paint& paint, float width, float fringe);

    std::vector<Call> calls;
    std::vector<PathRange> paths;
    std::vector<NVGPathCache::Vertex> vertices;
    std::vector<UniformBlock> blocks;
    GLBufferRef vertexRange{0, -1, 0};
};
