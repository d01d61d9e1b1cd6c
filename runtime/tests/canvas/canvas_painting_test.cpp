/*
 * Records paint operations into a script and checks the script itself, so no GL context is needed
 * and no pixels are compared. The fixture opens a frame, points the painter at its own paint
 * state, and lets each test draw or paint an item tree. The test then reads back operation kinds,
 * payloads, vertex and index counts and scissor rectangles. Tests that touch the script or the
 * painter must call begin() first; those on stacking order work on bare items. Several tests empty
 * the script midway and paint again within the same frame.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/item_stacking.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/paint/rectangle_mesh.h"
#include "runtime/paint/shape_mesh.h"
#include "support/painting_items.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A canvas recording a frame of a 200 x 100 root, with items to paint.
class Painting : public ::testing::Test {
protected:
    Canvas canvas;
    Canvas::Root root;
    // The painter holds the address of this member, so a test changes the transform in place, or
    // assigns a whole saved state back, and the next drawing call uses it.
    ItemPaintData data;
    // Null until begin(). It points into the recorder's open frame and must not be used after
    // endFrame() in TearDown.
    CanvasPaintScript* script = nullptr;
    RootedItems items;

    // The root size stays in units while the frame rectangle is in device pixels: at scale 2 the
    // 200 x 100 root gets a 400 x 200 target. The transform starts as the target's bare
    // projection, so coordinates given to the painter are root units.
    void begin(float scale = 1)
    {
        root.setSize(200, 100);
        root.setScale(scale);
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, int(200 * scale), int(100 * scale)});
        data = ItemPaintData();
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas.recorder().painter().state = &data;
    }
    // Also runs after tests that never called begin(). The painter's pointer to data is cleared
    // because the canvas is a member declared before data and so outlives it.
    void TearDown() override
    {
        canvas.recorder().endFrame();
        canvas.recorder().painter().state = nullptr;
        items.release();
    }
    // Items come from the fixture's RootedItems and are released together in TearDown. Without a
    // container the item is a top item. The default 10 x 10 at the origin means that siblings made
    // without a position cover each other, which the overlap test relies on.
    template <class T = Item>
    T* make(Item* container = nullptr, float x = 0, float y = 0, float w = 10, float h = 10)
    {
        T* item = items.make<T>();
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    std::vector<uint32_t> kinds() const
    {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < script->opCount(); ++i)
            out.push_back(script->op(i)->kind);
        return out;
    }
    // Valid only for operations carrying a ColoredMeshPayload, as the cast is unchecked. An
    // aligned rectangle carries an AliasedRectPayload instead, and its size is read directly. A
    // coloured vertex takes 12 bytes, so 96 bytes are 8 vertices.
    static int vertexCount(const PaintOp* op)
    {
        return int(static_cast<const CanvasPainter::ColoredMeshPayload*>(op->payload)->vertices.byteSize / 12);
    }
    static int indexCount(const PaintOp* op)
    {
        return static_cast<const CanvasPainter::ColoredMeshPayload*>(op->payload)->indices.count;
    }
};

constexpr uint32_t Draw = PaintOp::Draw;
// Opaque is a flag added to the Draw kind, so comparing with plain Draw also proves that the flag
// is absent.
constexpr uint32_t OpaqueDraw = PaintOp::Draw | PaintOp::Opaque;

} // namespace

// --- stacking order ---

TEST_F(Painting, ChildrenAreVisitedInStackingOrderWithoutReorderingTheList)
{
    // The stacking values are those of the children in list order; restack says whether the sort
    // flag is set before the traversals, and the last two fields say which flags must remain after
    // both.
    struct Case {
        const char* name;
        std::vector<int> stacking;
        bool restack;
        const char* backToFront;
        const char* frontToBack;
        bool restackAfter;
        bool usesStackingAfter;
    };
    // Higher values lie in front. With A 1 and B 0 the order back to front is B, A; it differs
    // from the list, so the sort flag stays set. With A 0 and B 2 the list already has the right
    // order and the flag is cleared. StackingOrdered stays clear for all zeros but is set for all
    // fives, although both keep list order.
    const Case cases[] = {
        {"no children", {}, true, "", "", true, false},
        {"one child, flag left alone", {3}, true, "A", "A", true, false},
        {"A 1, B 0", {1, 0}, true, "BA", "AB", true, true},
        {"A 0, B 2: already in order", {0, 2}, true, "AB", "BA", false, true},
        {"all 0", {0, 0, 0}, true, "ABC", "CBA", false, false},
        {"equal values keep list order", {5, 5, 5}, true, "ABC", "CBA", false, true},
        {"negative below zero", {0, -1}, true, "BA", "AB", true, true},
        {"flag clear: list order", {1, 0}, false, "AB", "BA", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item* parent = make();
        for (int value : c.stacking)
            make(parent)->setStacking(value);
        // Done after the children are made, so that restack alone decides the starting flags,
        // whatever building the tree did to them.
        parent->flags &= ~(Item::NeedsStackingSort | Item::StackingOrdered);
        if (c.restack)
            parent->flags |= Item::NeedsStackingSort;
        // The letter comes from the child's present place in the list. If a traversal reordered
        // the list itself, A 1 and B 0 would read AB and the case would fail.
        auto name = [parent](Item* child) { return std::string(1, char('A' + parent->indexOfChild(child))); };
        std::string back, front;
        EXPECT_TRUE(Item::visitChildrenBackToFront(parent, [&](Item* child) { back += name(child); }));
        EXPECT_TRUE(Item::visitChildrenFrontToBack(parent, [&](Item* child) { front += name(child); }));
        EXPECT_EQ(back, c.backToFront);
        EXPECT_EQ(front, c.frontToBack);
        EXPECT_EQ(bool(parent->flags & Item::NeedsStackingSort), c.restackAfter);
        EXPECT_EQ(bool(parent->flags & Item::StackingOrdered), c.usesStackingAfter);
        // A parent without children has neither a first child nor a first value to compare.
        if (!c.stacking.empty()) {
            EXPECT_EQ(parent->childAt(0)->stacking(), c.stacking[0]); // the list itself is unchanged
        }
    }
}

TEST_F(Painting, AVisitorReturningFalseEndsTheTraversal)
{
    Item* parent = make();
    for (int i = 0; i < 3; ++i)
        make(parent);
    int seen = 0;
    // The visitor returns true for the first child (1 < 2) and false for the second (2 < 2). The
    // third is never visited, and the false reaches the caller as the traversal's result.
    EXPECT_FALSE(Item::visitChildrenBackToFront(parent, [&](Item*) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);
}

// --- drawing calls ---

TEST_F(Painting, FillRectTakesTheAlignedPathOnlyOnThePixelGrid)
{
    begin();
    struct Case {
        const char* name;
        float x;
        float rotation;
        uint32_t kind;
        int vertices;
    };
    // On the grid four corners are enough and the operation keeps the Opaque flag; 0.04 px is
    // still within the tolerance. Off the grid or rotated, the edges are anti-aliased: four inner
    // and four outer vertices, and no Opaque flag, since the edge pixels must blend.
    const Case cases[] = {
        {"aligned", 10, 0, OpaqueDraw, 4},
        {"0.04 px off", 10.04f, 0, OpaqueDraw, 4},
        {"half a pixel off", 10.5f, 0, Draw, 8},
        {"rotated 10 degrees", 10, 10, Draw, 8},
    };
    const ItemPaintData start = data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rotation accumulates in the transform, so each case starts again from the saved state.
        data = start;
        data.transform.rotate(c.rotation, 0, 0, 1);
        PaintOp* op = canvas.recorder().painter().fillRect(Color::fromArgb(0xFF112233), c.x, 20, 50, 30);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->kind, c.kind);
        if (c.vertices == 4) {
            // Four vertices of two floats each: 4 * 8 = 32 bytes, with the colour held once in the
            // payload and not per vertex.
            EXPECT_EQ(static_cast<CanvasPainter::AliasedRectPayload*>(op->payload)->vertices.byteSize, 32);
        } else {
            EXPECT_EQ(vertexCount(op), 8);
            // Two triangles for the inside give 6 indices; the fringe has two triangles on each of
            // four sides, 24 more.
            EXPECT_EQ(indexCount(op), 30);
        }
    }
    // Aligned again, but with alpha 0x80: position alone does not make a drawing opaque.
    data = start;
    EXPECT_EQ(canvas.recorder().painter().fillRect(Color::fromArgb(0x80112233), 10, 20, 50, 30)->kind, Draw);
}

TEST_F(Painting, TheFringeIsOnePixelWideAndCentredOnTheEdge)
{
    // At scale 2 the left edge at 10.25 falls on device pixel 20.5, off the grid, which forces the
    // anti-aliased path this test needs.
    begin(2);
    PaintOp* op = canvas.recorder().painter().fillRect(Color::fromArgb(0xFFFFFFFF), 10.25f, 10, 20, 20);
    ASSERT_EQ(op->kind, Draw);
    const auto* payload = static_cast<CanvasPainter::ColoredMeshPayload*>(op->payload);
    // The payload stores a byte offset into the vertex data shared by the whole frame, not a
    // pointer. Vertices 0 to 3 are the inner ring and 4 to 7 the outer.
    const auto* v = reinterpret_cast<const CanvasPainter::ColoredVertex*>(
        canvas.recorder().vertexData().bytes() + payload->vertices.byteOffset);
    // Scale 2: half a device pixel is a quarter unit, inward and outward.
    EXPECT_FLOAT_EQ(v[0].x, 10.5f);
    EXPECT_FLOAT_EQ(v[0].y, 10.25f);
    EXPECT_FLOAT_EQ(v[4].x, 10.0f);
    EXPECT_FLOAT_EQ(v[4].y, 9.75f);
    // The outer ring has colour 0, so interpolation across the fringe fades the fill to nothing
    // over one device pixel.
    EXPECT_EQ(v[4].color, 0u);
}

TEST_F(Painting, RoundedFillsClampTheRadiusAndImagesRecordNothingYet)
{
    begin();
    // Radius 0 takes the same aligned, opaque path as a plain rectangle.
    PaintOp* square = canvas.recorder().painter().fillRoundedRect(Color::fromArgb(0xFF000000), 0, 0, 40, 100, 0);
    EXPECT_EQ(square->kind, OpaqueDraw);
    // The radius of 30 is cut to 20, half the shorter side of 40. The outline then has 4 * 11 + 4
    // = 48 vertices, and the fringe doubles them to 96.
    PaintOp* round = canvas.recorder().painter().fillRoundedRect(Color::fromArgb(0xFF000000), 0, 0, 40, 100, 30);
    ASSERT_EQ(round->kind, Draw);
    // Radius 20 at 1 pixel per unit: ceil(20 * pi / 6) = 11 segments.
    EXPECT_EQ(vertexCount(round), 2 * (4 * 11 + 4));
    EXPECT_EQ(canvas.recorder().painter().drawImage(Texture(), 0, 0, 10, 10, 1), nullptr);
    EXPECT_NE(
        canvas.recorder().painter().drawSprite(KRect(0, 0, 10, 10), 1, 1), nullptr); // sprites come from the atlas
}

// Nothing is drawn between the brackets, so all four operations come from the pair itself.
TEST_F(Painting, NoOverlapBracketsRecordFourOperations)
{
    begin();
    canvas.recorder().painter().beginNoOverlap();
    canvas.recorder().painter().endNoOverlap(KRect(0, 0, 10, 10));
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{Draw, Draw, Draw, Draw}));
    EXPECT_NE(script->op(2)->payload, nullptr);
}

// --- immediate painting ---

TEST_F(Painting, ATranslucentItemPaintsStraightUnlessItsDrawingsOverlap)
{
    begin();
    Item* group = make();
    make<FilledTestItem>(group);
    EXPECT_EQ(canvas.paintMode(group, 0.5f), 0);
    make<FilledTestItem>(group);
    EXPECT_EQ(canvas.paintMode(group, 0.5f), 2);
    EXPECT_EQ(canvas.paintMode(group, 1), 0);
    canvas.paintItem(data, &root, group, nullptr);
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{OpaqueDraw, OpaqueDraw}));
}

TEST_F(Painting, ClippingItemsRecordStencilPairsRotatedAndScissorsOtherwise)
{
    begin();
    Item* outer = make(nullptr, 0, 0, 100, 80);
    outer->setClip(true);
    Item* inner = make(outer, 10, 10, 50, 40);
    inner->setClip(true);
    make<FilledTestItem>(inner, 5, 5, 10, 10);
    canvas.paintItem(data, &root, outer, nullptr);
    // Two scissors open the outer and inner clips, the fill follows, and two more undo them in
    // reverse order. Closing a clip sets the enclosing rectangle again.
    ASSERT_EQ(kinds(),
        (std::vector<uint32_t>{PaintOp::Scissor, PaintOp::Scissor, OpaqueDraw, PaintOp::Scissor, PaintOp::Scissor}));
    // The inner clip's close restores the outer rectangle, the outer's the target's.
    EXPECT_EQ(script->op(3)->scissorRect(), script->op(0)->scissorRect());
    // The rectangle from -1 to 1 on both axes is in clip space and covers the whole target.
    EXPECT_EQ(script->op(4)->scissorRect(), KRect(-1, -1, 1, 1));

    // Empties the script without ending the frame, so that operation indices start at 0 again for
    // the second paint.
    script->truncate(0);
    // A scissor is an axis-aligned rectangle and cannot follow a rotated item, so the inner clip
    // switches to the stencil while the outer one keeps its scissors.
    inner->setRotation(10);
    canvas.paintItem(data, &root, outer, nullptr);
    const std::vector<uint32_t> rotated = kinds();
    ASSERT_EQ(rotated.size(), 5u);
    EXPECT_EQ(rotated[1], PaintOp::StencilPush);
    EXPECT_EQ(rotated[2], Draw); // rotated: anti-aliased
    EXPECT_EQ(rotated[3], PaintOp::StencilPop);
    // The pop must cover the same area as the push, or stencil values would be left behind for
    // later drawings.
    EXPECT_EQ(script->op(1)->clip.width, script->op(3)->clip.width);
    EXPECT_EQ(script->op(1)->clip.height, script->op(3)->clip.height);
}

TEST_F(Painting, AClipThatEnclosesNothingLeavesNoOperation)
{
    begin();
    Item* clipping = make(nullptr, 0, 0, 100, 80);
    clipping->setClip(true);
    make(clipping); // paints nothing
    Item* hidden = make<FilledTestItem>(clipping);
    hidden->setVisible(false);
    canvas.paintItem(data, &root, clipping, nullptr);
    EXPECT_EQ(script->opCount(), 0);
    // The stack is checked as well as the operations: an entry left on it would outlast the item
    // whose clip it describes.
    EXPECT_TRUE(script->scissorStack().empty());
}

TEST_F(Painting, AStopPathLeavesOutTheStopItemAndWhatFollows)
{
    begin();
    Item* top = make();
    Item* before = make<FilledTestItem>(top);
    Item* branch = make(top);
    Item* inside = make<FilledTestItem>(branch);
    Item* stop = make<FilledTestItem>(branch);
    make<FilledTestItem>(branch);
    make<FilledTestItem>(top);
    // The path leads from the painted item down to the stop item and ends with null. Of the five
    // filled items, those before the stop in paint order are drawn; the stop, its later sibling
    // and the last child of top are not.
    Item* const path[] = {top, branch, stop, nullptr};
    // False tells the caller that painting ended at the stop item, so that levels above do not go
    // on with their remaining children.
    EXPECT_FALSE(canvas.paintItem(data, &root, top, path));
    EXPECT_EQ(script->opCount(), 2); // before and inside
    (void)before;
    (void)inside;
}

TEST_F(Painting, PixelScaleCountsTargetUnitsNotDevicePixels)
{
    begin(3);
    Item* item = make();
    item->setScale(2);
    ItemPaintData child = data;
    item->applyLocalTransform(child.transform);
    // The item's own scale of 2 counts, but the root's scale of 3 does not; otherwise this would
    // be 6.
    EXPECT_FLOAT_EQ(child.pixelScale(), 2);
    EXPECT_FLOAT_EQ(snapToPixelGrid(0.3f, 1), 0);
    // The second argument is the grid step: 0.3 / 0.5 = 0.6 rounds to one step, 0.5. In the next
    // line -0.25 is exactly half a step and rounds away from zero, to -0.5.
    EXPECT_FLOAT_EQ(snapToPixelGrid(0.3f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(snapToPixelGrid(-0.25f, 0.5f), -0.5f);
}

// --- Rectangle ---

TEST_F(Painting, RectanglePicksItsGeometryByAlignmentRadiusAndBorder)
{
    begin();
    const Color fill = Color::fromArgb(0xFF2060A0);
    const Color border = Color::fromArgb(0xFFE0E0E0);
    // A top item paints at the target's origin; its children where they are.
    Item* top = make();
    // The rectangle needs a parent here: painted as the top item its x would not count, and the
    // later move to 10.5 would not take it off the grid.
    KRectangle* rect = make<KRectangle>(top, 10, 10, 100, 50);
    rect->setColor(fill);
    rect->setBorderColor(border);
    rect->setBorderWidth(2);
    canvas.paintItem(data, &root, top, nullptr);
    ASSERT_EQ(script->opCount(), 2);
    // Eight corners, four outside and four inside, plus the first two again to close the strip.
    EXPECT_EQ(vertexCount(script->op(0)), 10); // the frame strip
    EXPECT_EQ(script->op(0)->kind, OpaqueDraw);
    EXPECT_EQ(script->op(1)->kind, OpaqueDraw); // the inside, 4 vertices
    EXPECT_EQ(static_cast<CanvasPainter::AliasedRectPayload*>(script->op(1)->payload)->vertices.byteSize, 32);

    script->truncate(0);
    rect->setX(10.5f);
    canvas.paintItem(data, &root, top, nullptr);
    ASSERT_EQ(script->opCount(), 1);
    // Off the grid, border and fill share one mesh. The counts fit four rings of four vertices:
    // three bands between them with 8 triangles each, and 2 for the middle, make 26.
    EXPECT_EQ(vertexCount(script->op(0)), 16);
    EXPECT_EQ(indexCount(script->op(0)), 26 * 3);
}

TEST_F(Painting, RectangleRadiiAndBordersAreClampedAndCombined)
{
    begin();
    // The limit is half the shorter side, 20 / 2 = 10. Negative and NaN radii both become 0.
    EXPECT_EQ(KRectangle::clampedRadius(100, 40, 20), 10);
    EXPECT_EQ(KRectangle::clampedRadius(-5, 40, 20), 0);
    EXPECT_EQ(KRectangle::clampedRadius(NAN, 40, 20), 0);
    const Color fill = Color::fromArgb(0xFF0000FF);
    const Color border = Color::fromArgb(0x80FF0000);
    KRectangle* rect = make<KRectangle>(nullptr, 0, 0, 20, 40);
    rect->setColor(fill);
    rect->setBorderColor(border);
    // Two borders of 10 fill the width of 20, leaving no inside to draw.
    rect->setBorderWidth(10);
    canvas.paintItem(data, &root, rect, nullptr);
    ASSERT_EQ(script->opCount(), 1); // one rectangle of the border over the fill
    // The border is translucent, but laid over an opaque fill the combined colour is opaque.
    EXPECT_EQ(script->op(0)->kind, OpaqueDraw);
    EXPECT_EQ(static_cast<CanvasPainter::AliasedRectPayload*>(script->op(0)->payload)->color.value(),
        RectangleMesh::over(border, fill).value());

    // NaN and infinite widths draw nothing or something finite; never a huge mesh.
    script->truncate(0);
    // A NaN width counts as no border, and the infinite radius is clamped like any large one. The
    // 56 vertices are a 28-vertex outline and its fringe copy, with nothing for a frame.
    rect->setBorderWidth(NAN);
    rect->setRadius(INFINITY);
    canvas.paintItem(data, &root, rect, nullptr);
    ASSERT_EQ(script->opCount(), 1);
    EXPECT_EQ(vertexCount(script->op(0)), 2 * (4 * 6 + 4)); // radius 10 (half of 20): 6 segments
}

TEST_F(Painting, RoundedOutlinesHaveFourNPlusFourVertices)
{
    begin();
    for (float radius : {0.5f, 5.0f, 20.0f, 200.0f}) {
        SCOPED_TRACE(radius);
        // One segment per 6 pixels of quarter arc, kept between 3 and 36: radius 0.5 gives 1,
        // raised to 3, and radius 200 gives 105, cut to 36. The upper limit bounds the mesh for
        // any radius.
        const int n = RectangleMesh::cornerSegments(radius, data);
        EXPECT_GE(n, 3);
        EXPECT_LE(n, 36);
        ShapeMesh mesh;
        RectangleMesh::outline(mesh, data, radius, radius, n, 400, 400, 0xFFFFFFFF);
        // Each corner has n segments and so n + 1 vertices, and the four corners make 4n + 4.
        ASSERT_EQ(int(mesh.vertices.size()), 4 * n + 4);
        // Vertex i faces vertex count - 1 - i.
        const int k = int(mesh.vertices.size());
        // Facing vertices are mirror images about the middle of the 400-wide shape, so their x
        // values add up to 400.
        for (int i = 0; i < k / 2; ++i)
            EXPECT_NEAR(mesh.vertices[size_t(i)].x, 400 - mesh.vertices[size_t(k - 1 - i)].x, 1e-3);
    }
    EXPECT_EQ(RectangleMesh::cornerSegments(0.5f, data), 3);
    EXPECT_EQ(RectangleMesh::cornerSegments(200, data), 36);
}

TEST_F(Painting, MeshesGoIntoTheFrameOnceAndOversizedOnesAreRefused)
{
    begin();
    ShapeMesh mesh;
    // A 100 × 100 square with its fringe: the submitted vertices are moved
    // by half a pixel, inward for the square and outward for its copy.
    mesh.vertices = {{0, 0, 0xFFFFFFFF, 1, 1, 1.41421354f}, {100, 0, 0xFFFFFFFF, -1, 1, 1.41421354f},
        {100, 100, 0xFFFFFFFF, -1, -1, 1.41421354f}, {0, 100, 0xFFFFFFFF, 1, -1, 1.41421354f}};
    mesh.addSpanFill(0, 4);
    mesh.addFringe(0, 4);
    PaintOp* op = canvas.recorder().addMeshOp(canvas.recorder().painter(), mesh);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(vertexCount(op), 8);
    EXPECT_EQ(indexCount(op), 6 + 24);

    ShapeMesh huge;
    // One vertex over the limit, which is the 65537 looked for in the log below.
    huge.vertices.resize(ShapeMesh::MaxVertices + 1, ShapeVertex{1, 1, 0xFFFFFFFF, 0, 0, 0});
    huge.addSpanFill(0, 4);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(canvas.recorder().addMeshOp(canvas.recorder().painter(), huge), nullptr);
    // Flushes buffered output while the capture is still active, so that the message is part of
    // the captured text.
    std::fflush(stdout);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("65537 vertices"), std::string::npos) << log;
    // The one operation is the square's; the refused mesh left none behind.
    EXPECT_EQ(script->opCount(), 1);
}

TEST_F(Painting, RectangleColourCasesDecideWhatIsDrawn)
{
    begin();
    const Color opaque = Color::fromArgb(0xFF2060A0);
    const Color translucent = Color::fromArgb(0x802060A0);
    const Color clear = Color::fromArgb(0x00000000);
    struct Case {
        const char* name;
        float w, h, border;
        Color fill, borderColor;
        int ops;
    };
    // An opaque border in the fill's colour cannot be told from the fill, so one operation does.
    // The same colour with alpha 0x80 shows darker or denser where border lies over fill, so the
    // two stay separate. A clear fill drops the inside but not the frame.
    const Case cases[] = {
        {"zero width", 0, 50, 0, opaque, opaque, 0},
        {"negative height", 100, -5, 0, opaque, opaque, 0},
        {"opaque border of the fill colour: a plain fill", 100, 50, 2, opaque, opaque, 1},
        {"translucent border of the fill colour: still a border", 100, 50, 2, translucent, translucent, 2},
        {"transparent fill and border", 100, 50, 2, clear, clear, 0},
        {"transparent fill, visible border: the frame only", 100, 50, 2, clear, opaque, 1},
    };
    Item* top = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script->truncate(0);
        KRectangle* rect = make<KRectangle>(top, 10, 10, c.w, c.h);
        rect->setColor(c.fill);
        rect->setBorderColor(c.borderColor);
        rect->setBorderWidth(c.border);
        // The rectangle is painted directly and not through its parent, so its own position is
        // applied by hand, on a copy that leaves data unchanged for the next case.
        ItemPaintData child = data;
        rect->applyLocalTransform(child.transform);
        canvas.paintItem(child, &root, rect, nullptr);
        EXPECT_EQ(script->opCount(), c.ops);
        rect->setVisible(false);
    }
    // A border alone is painted but not found under a point.
    KRectangle* frame = make<KRectangle>(top);
    frame->setColor(clear);
    frame->setBorderWidth(2);
    // A visible border is enough for hasContent(), while paintsContent() stays false when the fill
    // is clear.
    EXPECT_TRUE(frame->hasContent());
    EXPECT_FALSE(frame->paintsContent());
}
