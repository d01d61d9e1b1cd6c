/*
 * Checks small routines that painting builds on: rectangle and transform arithmetic, unaligned
 * pool allocation, moving a mesh, recording a textured strip, and skipping repeated uniform
 * uploads. Most tests call a routine directly and compare its result. The strip test goes further:
 * it records an op, inspects its payload, then executes the frame and looks at the GL calls that
 * come out.
 */
#include "core/geometry/matrix4.h"
#include "core/geometry/rect.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/gl_shader_program.h"
#include "runtime/paint/shape_mesh.h"
#include "vm/object/memory_pool.h"

#include "controls/control_painting_fixture.h"
#include "support/gl_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

TEST(PainterRoutines, RectanglesRoundOutwardAndMove)
{
    struct Case {
        KRect in;
        KRect out;
    };
    // Left and top go down, right and bottom go up, also below zero: -2.7 becomes -3 and a right
    // edge of -0.1 becomes 0. Truncation would turn -2.7 into -2 and cut off part of the area.
    const Case rounded[] = {
        {{0.5f, -0.5f, 10.2f, 3}, {0, -1, 11, 3}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{-2.7f, -0.1f, -0.1f, 0.9f}, {-3, -1, 0, 1}},
    };
    for (const Case& c : rounded)
        EXPECT_EQ(c.in.roundedOut(), c.out);
    EXPECT_EQ(KRect(1, 2, 3, 4).translated(10, -1), KRect(11, 1, 13, 3));
}

TEST(PainterRoutines, ScaleAboutKeepsThePointInPlace)
{
    CanvasPainter painter;
    ItemPaintData state;
    // scaleAbout changes the transform in the state the painter points to, so the state has to be
    // set first.
    painter.state = &state;
    painter.scaleAbout({10, 10}, 2);
    EXPECT_EQ(state.transform.map({10, 10}), (_Vector2<float>{10, 10}));
    EXPECT_EQ(state.transform.map({11, 10}), (_Vector2<float>{12, 10}));
    painter.scaleAbout(0, 5, 1, 3); // about (0, 5): y 7 goes to 11, then the first scale to 12
    EXPECT_EQ(state.transform.map({10, 7}), (_Vector2<float>{10, 12}));
}

TEST(PainterRoutines, UnalignedBytesAreConsecutiveUntilTheBlockIsFull)
{
    MemoryPool pool;
    char* a = static_cast<char*>(pool.allocateBytes(1));
    char* b = static_cast<char*>(pool.allocateBytes(1));
    char* c = static_cast<char*>(pool.allocateBytes(1));
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    MemoryPool::Block* block = pool.current();
    // The block's size counts from the block's own address, so this is the space between top and
    // its end. Asking for one byte more cannot fit and forces a new block.
    const size_t left = size_t(reinterpret_cast<char*>(block) + MemoryPool::BlockSize - block->top);
    char* d = static_cast<char*>(pool.allocateBytes(left + 1));
    EXPECT_NE(pool.current(), block);
    // top points just past the last bytes handed out, so the request begins its own length before
    // it.
    EXPECT_EQ(d, pool.current()->top - (left + 1));
}

TEST(PainterRoutines, AMovedMeshLeavesItsSourceEmpty)
{
    ShapeMesh mesh;
    mesh.vertices.resize(8);
    mesh.indices.resize(12);
    ShapeMesh moved(std::move(mesh));
    EXPECT_EQ(moved.vertices.size(), 8u);
    EXPECT_EQ(mesh.vertices.size(), 0u); // NOLINT(bugprone-use-after-move): the source's state is the point
    // Capacity is checked besides size, because a vector that was merely cleared would keep its
    // storage.
    EXPECT_EQ(mesh.vertices.capacity(), 0u);
    EXPECT_EQ(mesh.indices.capacity(), 0u);
}

class Strips : public ControlPainting { };

// Float uniforms as sent, passed on to the driver.
std::vector<float> sentFloats;
// A GL entry is a plain function pointer without room for context, so the values go into a
// variable at namespace scope.
void APIENTRY recordFloatUniform(GLint location, GLsizei count, const GLfloat* value)
{
    for (GLsizei i = 0; i < count; ++i)
        sentFloats.push_back(value[i]);
    GLApi::driver().glUniform1fv(location, count, value);
}

TEST_F(Strips, AnEmptyStripAddsNothingEightVerticesDrawOneStrip)
{
    CanvasPainter& p = begin(40, 40);
    const int32_t before = opCount();
    CanvasPainter::TexturedVertex v[8];
    // Four columns at x 0, 10, 20 and 30, each with its top vertex before its bottom one, which is
    // the order a triangle strip needs. The texture's x runs in thirds from 0 to 1.
    for (int i = 0; i < 8; ++i)
        v[i] = {float(i / 2) * 10, float(i % 2) * 10, float(i / 2) / 3, float(i % 2)};
    EXPECT_EQ(p.drawTextureStrip(v, 0, 1, 1), nullptr);
    EXPECT_EQ(p.drawLayerVertices(v, 0, nullptr, 1), nullptr);
    EXPECT_EQ(opCount(), before);

    data.opacity = 0.4f;
    PaintOp* op = p.drawLayerVertices(v, 8, nullptr, 0.5f);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->kind & 0xFF, 64u);
    const auto* payload = static_cast<const CanvasPainter::LayerStripPayload*>(op->payload);
    EXPECT_EQ(payload->count, 8);
    EXPECT_EQ(payload->vertices.byteSize, 8 * 16);
    // The payload holds an offset into the recorder's vertex data, not a pointer to v, so the copy
    // is found through the recorder.
    const auto* copied =
        reinterpret_cast<const float*>(canvas->recorder().vertexData().bytes() + payload->vertices.byteOffset);
    EXPECT_EQ(std::memcmp(copied, v, sizeof v), 0);

    GLApi table = GLApi::driver();
    table.glUniform1fv = &recordFloatUniform;
    GLRecorder recorder(table);
    sentFloats.clear();
    execute();
    // The strip draws eight vertices; its opacity is the payload's times the state's.
    const std::vector<std::string> draws = recorder.callsOf("glDrawArrays");
    EXPECT_NE(
        std::find(draws.begin(), draws.end(), GLRecorder::call("glDrawArrays", GL_TRIANGLE_STRIP, 0, 8)), draws.end());
    // 0.4 from the state times 0.5 from the call is 0.2. Other float uniforms may be sent too, so
    // the value is searched for among them.
    EXPECT_NE(std::find_if(sentFloats.begin(), sentFloats.end(), [](float v) { return std::fabs(v - 0.2f) < 1e-6f; }),
        sentFloats.end());
}

TEST(PainterRoutines, TheMatrixCacheSendsARepeatOnceAndANaNEveryTime)
{
    // Only the number of calls matters here, so the recorder gets a default table instead of the
    // driver's.
    GLApi nothing;
    GLRecorder recorder(nothing);
    GLUniform<GLMat4> m{5, {}};
    GLMat4 value;
    value.v[0] = value.v[5] = value.v[10] = value.v[15] = 1;
    m.set(value);
    m.set(value);
    EXPECT_EQ(recorder.count("glUniformMatrix4fv"), 1);
    // NaN is unequal to itself, so the comparison with the cached matrix fails both times and the
    // count goes from 1 to 3. A comparison of bytes would skip the second and give 2.
    value.v[12] = std::numeric_limits<float>::quiet_NaN();
    m.set(value);
    m.set(value);
    EXPECT_EQ(recorder.count("glUniformMatrix4fv"), 3);
}

} // namespace
