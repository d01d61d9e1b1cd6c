/*
 * Checks how recorded vector draws are split into chunks and turned into GL calls, paths, vertices
 * and uniform blocks. A painter records shapes into a context, tessellate() then fills the arrays
 * of the context's mainContext, and the tests read those arrays directly without drawing. The
 * central rule is that tessellating in parallel tasks must give the same bytes as doing it
 * serially.
 */
#include "runtime/paint/gl_nvg_context.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/nvg_painter_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Makes n records of three commands, except the one at zeroAt, which gets none, as a draw that
// reuses the path before it does. The default of -1 matches no index.
std::vector<NVGPainter::DrawRecord> recordsWithCounts(int32_t n, int32_t zeroAt = -1)
{
    std::vector<NVGPainter::DrawRecord> records;
    records.resize(size_t(n));
    for (int32_t i = 0; i < n; i++)
        records[size_t(i)].commandCount = i == zeroAt ? 0 : 3;
    return records;
}

TEST(VectorCalls, ChunksKeepReusingRecordsWithTheirPredecessor)
{
    // A plain cut at 300 would part record 300 from record 299, whose path it reuses, so the chunk
    // grows to 301. With commands of its own, as in the 301 case below, the same record starts a
    // second chunk.
    auto chunks = NVGPainterContext::chunks(recordsWithCounts(301, 300));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].count, 301);
    chunks = NVGPainterContext::chunks(recordsWithCounts(600));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].first, 300);
    EXPECT_EQ(chunks[1].count, 300);
    chunks = NVGPainterContext::chunks(recordsWithCounts(301));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].count, 1);
    EXPECT_TRUE(NVGPainterContext::chunks({}).empty());
}

// A frame of mixed shapes: fills (convex and not) and strokes of every cap.
void paintMixed(NVGPainterContext& context, int32_t shapes)
{
    NVGPainter p(&context, 1);
    for (int32_t i = 0; i < shapes; i++) {
        // Shapes sit in rows of 40, 25 units apart: shape 85 lands at x = 5 * 25 = 125, y = 2 * 25
        // = 50.
        const float x = float(i % 40) * 25;
        const float y = float(i / 40) * 25;
        p.beginPath();
        switch (i % 4) {
        case 0:
            p.circle(x + 10, y + 10, 8);
            break;
        case 1:
            p.roundedRect(x, y, 20, 15, 4);
            break;
        case 2:
            p.moveTo(x, y);
            p.bezierTo(x + 20, y, x, y + 20, x + 20, y + 20);
            break;
        default:
            p.moveTo(x + 10, y);
            p.lineTo(x + 14, y + 20);
            p.lineTo(x, y + 7);
            p.lineTo(x + 20, y + 7);
            p.lineTo(x + 6, y + 20);
            p.closePath();
            break;
        }
        if (i % 2 == 0) {
            p.fill();
        } else {
            // Just the odd shapes come here, so the widths run through 2, 4, 6, 8 and 10.
            p.setStrokeWidth(float(1 + i % 10));
            p.setLineCap(i % 3);
            p.stroke();
        }
        // Adds a record without commands for shapes 0, 7, 14 and so on. For 1000 shapes that is
        // 143 more, 1143 records in all, enough for several chunks; 200 shapes give 229.
        if (i % 7 == 0)
            p.stroke(); // reuses the path
    }
}

TEST(VectorCalls, ParallelTessellationMatchesSerialByteForByte)
{
    NVGPainterContext serial;
    serial.bind(nullptr);
    paintMixed(serial, 1000);
    EXPECT_EQ(serial.tessellate(false), 0);

    NVGPainterContext parallel;
    parallel.bind(nullptr);
    paintMixed(parallel, 1000);
    EXPECT_GE(parallel.tessellate(true), 3);

    const GLNVGcontext& a = *serial.mainContext;
    const GLNVGcontext& b = *parallel.mainContext;
    ASSERT_EQ(a.calls.size(), serial.records.size());
    // The sizes must be asserted before the memcmp calls, which take their length from a and would
    // otherwise read past the end of a shorter b.
    ASSERT_EQ(a.calls.size(), b.calls.size());
    ASSERT_EQ(a.paths.size(), b.paths.size());
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    EXPECT_EQ(std::memcmp(a.calls.data(), b.calls.data(), a.calls.size() * sizeof(a.calls[0])), 0);
    EXPECT_EQ(std::memcmp(a.paths.data(), b.paths.data(), a.paths.size() * sizeof(a.paths[0])), 0);
    EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(a.vertices[0])), 0);
    EXPECT_EQ(std::memcmp(a.blocks.data(), b.blocks.data(), a.blocks.size() * sizeof(a.blocks[0])), 0);

    // Every range lies inside the merged vertices.
    for (const auto& call : a.calls) {
        EXPECT_LE(size_t(call.firstCoverVertex + call.coverVertexCount), a.vertices.size());
        for (int32_t i = 0; i < call.pathCount; i++) {
            const auto& range = a.paths[size_t(call.firstPath + i)];
            EXPECT_LE(size_t(range.fillFirst + range.fillCount), a.vertices.size());
            EXPECT_LE(size_t(range.strokeFirst + range.strokeCount), a.vertices.size());
        }
    }

    NVGPainterContext small;
    small.bind(nullptr);
    paintMixed(small, 200);
    EXPECT_EQ(small.tessellate(true), 0); // under 301 records: no task
}

TEST(VectorCalls, CallKindsAndBlocks)
{
    NVGPainterContext context;
    context.bind(nullptr);
    {
        NVGPainter p(&context, 1);
        p.rect(0, 0, 10, 10); // convex
        p.fill();
        // The fill above ended its path, so this rect starts a new one even without beginPath, and
        // the next fill holds two rects, not three.
        p.rect(0, 0, 10, 10);
        p.rect(20, 0, 10, 10); // two paths
        p.fill();
        p.setStrokeWidth(4);
        p.moveTo(0, 0);
        p.lineTo(10, 0);
        p.stroke();
    }
    context.tessellate(false);
    const GLNVGcontext& gl = *context.mainContext;
    ASSERT_EQ(gl.calls.size(), 3u);
    EXPECT_EQ(gl.calls[0].type, GLNVGcontext::ConvexFill);
    EXPECT_EQ(gl.calls[1].type, GLNVGcontext::StencilFill);
    EXPECT_EQ(gl.calls[2].type, GLNVGcontext::Stroke);
    EXPECT_EQ(gl.calls[2].coverVertexCount, 0);
    // One block for the convex fill, two for the stencil fill and one for the stroke. The stencil
    // pair is told apart by typeFlag: 1 in the first, 0 in the second.
    ASSERT_EQ(gl.blocks.size(), 4u);
    EXPECT_EQ(gl.blocks[gl.calls[1].firstBlock].typeFlag, 1);
    EXPECT_EQ(gl.blocks[gl.calls[1].firstBlock + 1].typeFlag, 0);
    EXPECT_EQ(gl.blocks[gl.calls[0].firstBlock].strokeMultiplier, 1);
    // Width 4 plus 1, halved: 2.5.
    EXPECT_EQ(gl.blocks[gl.calls[2].firstBlock].strokeMultiplier, (4 + 1) / 2.0f);
    // The cover quad spans the bounds.
    const auto& cover = gl.vertices[size_t(gl.calls[1].firstCoverVertex + 1)];
    // The rects span x 0 to 10 and 20 to 30, so their joint bounds end at (30, 10).
    EXPECT_EQ(cover.x, 30);
    EXPECT_EQ(cover.y, 10);

    NVGPainter::Paint flat;
    // Inverting this would put 10000 and 1000 on the diagonal. So small a determinant counts as
    // singular instead, and the block gets the identity, without the offset of 5.
    const float t[6] = {1e-4f, 0, 0, 1e-3f, 5, 5}; // determinant 1e-7
    std::memcpy(flat.transform, t, sizeof(t));
    const auto block = GLNVGcontext::paintBlock(flat, 1, 1);
    EXPECT_EQ(block.paintMatrix[0], 1);
    EXPECT_EQ(block.paintMatrix[5], 1);
    EXPECT_EQ(block.paintMatrix[8], 0);
}

} // namespace
