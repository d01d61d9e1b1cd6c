/*
 * Checks how painting calls become a script of operations, and how the script is finished for
 * drawing. The fixture opens a frame on a recorder and points its painter at a paint state that
 * the tests also edit directly, so a changed transform or opacity takes effect on the next call.
 * Clip scopes append one operation when they open and another when they close, and closing a
 * target resolves jumps and splits long ranges by depth. Frame data growth, world projections and
 * a painter without a recorder are tested without the fixture.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A canvas recording a frame of a 200 x 100 root at scale 1.
struct Recording : ::testing::Test {
    Canvas canvas;
    Canvas::Root root;
    ItemPaintData data;
    CanvasPaintScript* script = nullptr;

    void SetUp() override
    {
        root.setSize(200, 100);
        root.setScale(1);
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 200, 100});
        data.target = script->rootTarget()->world;
        // The state starts from the projection rather than identity, so item coordinates map
        // straight to the -1 to 1 range in which scissors are recorded.
        data.transform = data.target->projection;
        canvas.recorder().painter().state = &data;
    }
    void TearDown() override
    {
        // The frame ends while the painter still has its state; only then is the pointer to the
        // fixture's data dropped.
        canvas.recorder().endFrame();
        canvas.recorder().painter().state = nullptr;
    }
    CanvasPainter& painter() { return canvas.recorder().painter(); }
};

// Every field bit for bit (padding left out).
bool sameBytes(const ItemPaintData& a, const ItemPaintData& b)
{
    return a.appearance == b.appearance &&
        std::memcmp(a.transform.data(), b.transform.data(), 16 * sizeof(float)) == 0 &&
        a.transform.type() == b.transform.type() && a.target == b.target &&
        std::memcmp(&a.opacity, &b.opacity, sizeof(float)) == 0;
}

} // namespace

TEST(CanvasFrameData, GrowsByHalfTheOldCapacityAndZeroAppendsAtTheEnd)
{
    CanvasFrameData data;
    data.append(nullptr, 64);
    // Shrinking the length keeps the 64 bytes of capacity. The next append needs 60 + 100 = 160,
    // and half the old capacity on top makes 160 + 32 = 192.
    data.resize(60);
    ASSERT_EQ(data.capacity(), 64);
    data.append(nullptr, 100);
    EXPECT_EQ(data.capacity(), 192);
    EXPECT_EQ(data.length(), 160);
    Canvas canvas;
    // An empty append still reports the current end as its offset, but buffer -1 and size 0 mark
    // that it refers to no bytes.
    const GLBufferRef empty = canvas.recorder().appendVertexBytes(nullptr, 0);
    EXPECT_EQ(empty.byteSize, 0);
    EXPECT_EQ(empty.buffer, -1);
    EXPECT_EQ(empty.byteOffset, canvas.recorder().vertexData().length());
}

TEST(ItemWorldData, RootTargetFlipsYAndPutsDepthOrdinalsInRange)
{
    const ItemWorldData world = ItemWorldData::build(ItemWorldData::RootTarget, KRect(0, 0, 200, 100), 2);
    EXPECT_EQ(world.pixelSize[0], 400);
    EXPECT_EQ(world.pixelSize[1], 200);
    EXPECT_EQ(world.pixelDensity, 2);
    const _Vector2<float> topLeft = world.projection.map({0, 0});
    const _Vector2<float> bottomRight = world.projection.map({200, 100});
    EXPECT_FLOAT_EQ(topLeft.x, -1);
    EXPECT_FLOAT_EQ(topLeft.y, 1);
    EXPECT_FLOAT_EQ(bottomRight.x, 1);
    EXPECT_FLOAT_EQ(bottomRight.y, -1);
    // z of ordinal n: n * 65537 / 2^31 - 32767/32768, inside (-1, 1) up to 65534.
    const float z0 = world.projection(2, 3);
    const float zLast = z0 + 65534 * world.projection(2, 2);
    EXPECT_GT(z0, -1);
    // Exactly, z at 65534 is 1 - 2^-30, too close to 1 for float arithmetic to keep apart, hence
    // the slack. At 65536 it is about 1.00006, out of range.
    EXPECT_LE(zLast, 1.0f + 1e-6f);
    EXPECT_GT(z0 + 65536 * world.projection(2, 2), 1);
    const ItemWorldData layer = ItemWorldData::build(ItemWorldData::LayerTarget, KRect(0, 0, 10, 10), 1);
    // A layer keeps y unflipped: its top maps to -1, where the root's maps to 1.
    EXPECT_FLOAT_EQ(layer.projection.map({0, 0}).y, -1);
    EXPECT_EQ(layer.kind(), ItemWorldData::LayerTarget);
}

TEST_F(Recording, TheThousandTwentyFifthOperationOpensASecondBlock)
{
    const int32_t before = script->opCount();
    PaintOp* kept = nullptr;
    while (script->opCount() < 1024) {
        PaintOp* record = painter().addOp();
        // Keeps the last record that fits the first block, index 1023.
        if (script->opCount() == 1024)
            kept = record;
    }
    EXPECT_EQ(script->blockCount(), 1);
    kept->kind = PaintOp::Draw;
    painter().addOp();
    EXPECT_EQ(script->blockCount(), 2);
    // Opening a block must not move earlier records, since callers hold the pointers addOp()
    // returned and go on writing through them.
    EXPECT_EQ(script->op(1023), kept);
    EXPECT_EQ(kept->kind, PaintOp::Draw);
    EXPECT_EQ(before, 0);
}

TEST_F(Recording, ANewRecordIsZeroedWithTheDefaultState)
{
    PaintOp* record = painter().addOp();
    EXPECT_EQ(record->kind, 0u);
    EXPECT_EQ(record->state.transform, Matrix4());
    EXPECT_EQ(record->state.transform.type(), 0);
    EXPECT_EQ(record->state.opacity, 1);
    // The painter's state has a target at this point, yet the record has none: addOp() does not
    // copy the current state into it.
    EXPECT_EQ(record->state.target, nullptr);
    EXPECT_EQ(record->drawCallback(), nullptr);
    EXPECT_EQ(record->scissorRect(), KRect(0, 0, 0, 0));
    EXPECT_EQ(record->payload, nullptr);
    PaintOp* jump = painter().addJumpOp();
    EXPECT_EQ(jump->kind, PaintOp::Jump);
    // -1 means no target has been set yet.
    EXPECT_EQ(jump->jumpTarget(), -1);
}

TEST_F(Recording, TenSavesAndRestoresLeaveTheStateBitIdentical)
{
    data.transform.translate(3, 4);
    data.opacity = 0.25f;
    const ItemPaintData start = data;
    for (int i = 0; i < 10; ++i) {
        painter().save();
        painter().translate(float(i), 1);
        // The state is edited behind the painter's back, so restore() has to bring back a saved
        // copy; undoing the translations by arithmetic could leave rounding differences.
        data.opacity *= 0.5f;
        data.appearance ^= 1;
    }
    for (int i = 0; i < 10; ++i)
        painter().restore();
    EXPECT_TRUE(sameBytes(data, start));
    ASSERT_NE(painter().savedStates, nullptr);
    EXPECT_EQ(painter().savedStates->capacity, 16);
    // More restores than saves change nothing.
    painter().restore();
    EXPECT_TRUE(sameBytes(data, start));
}

TEST(CanvasPainter, RestoreWithoutSaveDoesNothingAndDarkFollowsTheState)
{
    ItemPaintData state;
    state.opacity = 0.5f;
    CanvasPainter painter(nullptr, nullptr, &state);
    painter.restore();
    EXPECT_EQ(state.opacity, 0.5f);
    // An unmatched restore() does not create the stack of saved states either.
    EXPECT_EQ(painter.savedStates, nullptr);
    state.appearance = 1;
    EXPECT_TRUE(painter.isDark());
    state.appearance = 0;
    EXPECT_FALSE(painter.isDark());
    EXPECT_FALSE(painter.isRecording());
}

TEST_F(Recording, ClipScopesRecordScissorsUnderTranslationAndStencilsUnderRotation)
{
    data.transform.translate(10, 20);
    {
        CanvasPainter::ClipScope clip(painter(), 0, 0, 50, 40);
        EXPECT_TRUE(clip.usesScissor());
    }
    ASSERT_EQ(script->opCount(), 2);
    const PaintOp* open = script->op(0);
    const PaintOp* close = script->op(1);
    EXPECT_EQ(open->kind, PaintOp::Scissor);
    // The left edge is 10 of 200 units in: 2 * 10 / 200 - 1 = -0.9. The right edge is at 10 + 50 =
    // 60, giving -0.4.
    EXPECT_FLOAT_EQ(open->scissorRect().x0, -0.9f);
    EXPECT_FLOAT_EQ(open->scissorRect().x1, -0.4f);
    EXPECT_EQ(close->kind, PaintOp::Scissor);
    // Closing the outermost scissor records the full target again, so later operations are not cut
    // by the old one.
    EXPECT_EQ(close->scissorRect(), KRect(-1, -1, 1, 1));

    // A rotated rectangle is no longer aligned with the axes, so a scissor cannot describe it and
    // the clip goes through the stencil.
    data.transform.rotate(30, 0, 0, 1);
    {
        CanvasPainter::ClipScope clip(painter(), 5, 6, 25, 16);
        EXPECT_FALSE(clip.usesScissor());
    }
    const PaintOp* push = script->op(2);
    const PaintOp* pop = script->op(3);
    EXPECT_EQ(push->kind, PaintOp::StencilPush);
    EXPECT_EQ(pop->kind, PaintOp::StencilPop);
    EXPECT_EQ(push->clip.width, 20);
    EXPECT_EQ(push->clip.height, 10);
    EXPECT_EQ(pop->clip.width, push->clip.width);
    EXPECT_EQ(pop->clip.height, push->clip.height);
    // The pop repeats the size and transform of the push so that it covers exactly the same area.
    EXPECT_EQ(pop->state.transform, push->state.transform);
    EXPECT_TRUE(script->scissorStack().empty());
}

TEST_F(Recording, DisjointNestedScissorsGiveAnEmptyInnerRectangle)
{
    {
        CanvasPainter::ClipScope outer(painter(), 0, 0, 50, 50);
        {
            CanvasPainter::ClipScope inner(painter(), 100, 60, 150, 90);
        }
    }
    ASSERT_EQ(script->opCount(), 4);
    const KRect outer = script->op(0)->scissorRect();
    const KRect inner = script->op(1)->scissorRect();
    // The outer clip ends at x = 50 and the inner starts at 100, so they share nothing. An empty
    // result may have a zero or negative extent, and both count.
    EXPECT_TRUE(inner.width() <= 0 || inner.height() <= 0);
    // Leaving the inner scope brings back the outer rectangle, and leaving the outer one the full
    // target.
    EXPECT_EQ(script->op(2)->scissorRect(), outer);
    EXPECT_EQ(script->op(3)->scissorRect(), KRect(-1, -1, 1, 1));
}

TEST_F(Recording, AJumpWithoutAForwardTargetEndsItsRangeWhenTheTargetCloses)
{
    painter().addOp()->kind = PaintOp::Draw;
    PaintOp* stray = painter().addJumpOp();
    PaintOp* back = painter().addJumpOp();
    back->setJumpTarget(0);
    painter().addOp()->kind = PaintOp::Draw;
    script->closeTarget(script->rootTarget());
    // Closing the target replaces the unset -1 with the operation count, 4 here, which is one past
    // the last operation.
    EXPECT_EQ(stray->jumpTarget(), script->opCount());
    EXPECT_EQ(back->jumpTarget(), 0); // never reached: the pass ended at the stray one
}

TEST_F(Recording, ARangeBeyondTheDepthOrdinalsIsSplitIntoParts)
{
    constexpr int32_t Count = 70000;
    painter().addOp()->kind = PaintOp::StencilPush;
    for (int32_t i = 1; i < Count; ++i)
        painter().addOp()->kind = PaintOp::Draw | PaintOp::Opaque;
    script->closeTarget(script->rootTarget());
    const auto& parts = script->rootTarget()->depthParts;
    // Only the ranges after a split are listed, so 70000 operations give one part; the first range
    // is implied.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].firstOp, PaintScriptLayer::DepthOrdinals);
    // The push at operation 0 has no pop, so its clip is still open where the second part begins
    // and has to be known there. No scissor was recorded, hence -1 below.
    EXPECT_EQ(parts[0].openStencilClips, 1);
    EXPECT_EQ(parts[0].scissorOp, -1);
}
