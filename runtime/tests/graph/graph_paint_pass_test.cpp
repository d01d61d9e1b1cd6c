#include "core/color/color.h"
#include "core/image/kimage.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/graph/canvas_graph.h"
#include "runtime/graph/graph_paint_pass.h"
#include "runtime/items/ellipse.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/textures/texture.h"
#include "runtime/textures/texture_loader.h"

#include "support/canvas_frame_test.h"
#include "support/gl_pixel_target.h"
#include "support/painting_items.h"
#include "support/rooted_items.h"
#include "support/tinted_blur_extension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using G = CanvasGraph;

// A canvas on the pixel test context: frames of a root recorded by hand,
// painted immediately or through a graph, executed into a framebuffer.
class GraphPainting : public CanvasFrameTest {
public:
    // The item painted by the immediate painter, or through a graph.
    PixelImage paint(Item* top, float scale, bool graphMode)
    {
        begin(top->width(), top->height(), scale);
        if (!graphMode) {
            canvas->paintItem(data, &root, top, nullptr);
            return execute();
        }
        G graph(&root);
        G* previous = G::setCurrent(&graph);
        G::addItem(top);
        graph.paint(canvas->recorder(), &root);
        PixelImage image = execute(); // layer contents paint parts of the graph
        G::setCurrent(previous);
        return image;
    }
    template <class T = Item>
    T* make(Item* container, float x, float y, float w, float h)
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
    FilledTestItem* filled(Item* container, float x, float y, float w, float h, uint32_t argb)
    {
        FilledTestItem* item = make<FilledTestItem>(container, x, y, w, h);
        item->fill = Color::fromArgb(argb);
        return item;
    }
    // Paints a graph's root with a pass and returns the operations it added
    // inside the root's clip (the two scissor operations left out).
    std::vector<PaintOp*> record(G& graph)
    {
        const int32_t before = script->opCount();
        GraphPaintPass pass(&canvas->recorder().painter());
        graph.root->traverse(&pass);
        std::vector<PaintOp*> ops;
        EXPECT_GE(script->opCount(), before + 2);
        EXPECT_EQ(script->op(before)->kind & 0xFF, PaintOp::Scissor & 0xFF);
        for (int32_t i = before + 1; i + 1 < script->opCount(); ++i)
            ops.push_back(script->op(i));
        return ops;
    }
};

G::RectNode* rect(
    G& graph, const RoundedRect& shape, Color::Static c0, uint32_t mode = G::RectNode::Solid, Color::Static c1 = 0)
{
    G::RectNode* node = graph.newRectNode();
    node->shape = shape;
    node->mode = mode;
    node->colors[0] = c0;
    node->colors[1] = c1 ? c1 : c0;
    node->colors[2] = c0;
    node->colors[3] = c0;
    graph.root->children.push_back(node);
    return node;
}

constexpr Color::Static OpaqueRed = 0x00FF0000u; // the colour word keeps 255 minus alpha on top
constexpr Color::Static HalfBlue = 0x7F0000FFu;

struct RunCase {
    const char* name;
    std::function<void(G&)> build;
    // Per operation: kind, vertices, indices.
    std::vector<std::array<uint32_t, 3>> ops;
};

class GraphRectRuns : public GraphPainting, public testing::WithParamInterface<RunCase> { };

TEST_P(GraphRectRuns, BatchIntoOperationsByKind)
{
    begin(100, 50);
    G graph(&root);
    GetParam().build(graph);
    const std::vector<PaintOp*> ops = record(graph);
    ASSERT_EQ(ops.size(), GetParam().ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        auto* payload = static_cast<const CanvasPainter::ColoredMeshPayload*>(ops[i]->payload);
        EXPECT_EQ(ops[i]->kind, GetParam().ops[i][0]) << i;
        EXPECT_EQ(payload->vertices.byteSize / 12, int64_t(GetParam().ops[i][1])) << i;
        EXPECT_EQ(uint32_t(payload->indices.count), GetParam().ops[i][2]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphRectRuns,
    testing::Values(
        // Two adjacent opaque plain rectangles: one opaque operation; a
        // dithered third starts a second.
        RunCase{"adjacent_then_dithered",
            [](G& g) {
                rect(g, RoundedRect(0, 0, 10, 10), OpaqueRed);
                rect(g, RoundedRect(10, 0, 10, 10), OpaqueRed);
                rect(g, RoundedRect(20, 0, 10, 10), OpaqueRed, G::RectNode::Dithered);
            },
            {{0x100040, 8, 12}, {0x40, 4, 6}}},
        // A translucent corner colour breaks a run of opaque ones.
        RunCase{"translucent_corner",
            [](G& g) {
                rect(g, RoundedRect(0, 0, 10, 10), OpaqueRed);
                rect(g, RoundedRect(10, 0, 10, 10), OpaqueRed, G::RectNode::Solid, HalfBlue);
                rect(g, RoundedRect(20, 0, 10, 10), OpaqueRed);
            },
            {{0x100040, 4, 6}, {0x40, 4, 6}, {0x100040, 4, 6}}},
        // Off the pixel grid: the fringed rectangle, never marked opaque.
        RunCase{"half_pixel",
            [](G& g) {
                rect(g, RoundedRect(0.5f, 0.5f, 10, 10), OpaqueRed);
                rect(g, RoundedRect(20.5f, 0.5f, 10, 10), OpaqueRed);
            },
            {{0x40, 16, 60}}},
        // A NaN shape draws nothing and ends nothing.
        RunCase{"nan_shape",
            [](G& g) {
                rect(g, RoundedRect(0, 0, 10, 10), OpaqueRed);
                rect(g, RoundedRect(std::nanf(""), 0, 10, 10), OpaqueRed);
                rect(g, RoundedRect(20, 0, 10, 10), OpaqueRed);
            },
            {{0x100040, 8, 12}}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(GraphRoundedTexture, SegmentsAndOutline)
{
    EXPECT_EQ(GraphPaintPass::cornerSegments(6, 2), 7);
    EXPECT_EQ(GraphPaintPass::cornerSegments(0.5f, 1), 3);
    EXPECT_EQ(GraphPaintPass::cornerSegments(100, 2), 36);
    EXPECT_EQ(GraphPaintPass::cornerSegments(std::nanf(""), 1), 3);
    // A zero-radius corner adds one outline point; the others segments + 1.
    const RoundedRect shape(10, 10, 40, 30, 0, 6, 6, 6);
    const auto outline = GraphPaintPass::roundedOutline(shape, 0.5f, 7);
    ASSERT_EQ(outline.size(), 1u + 3u * 8u);
    EXPECT_FLOAT_EQ(outline[0].x, 0);
    EXPECT_FLOAT_EQ(outline[0].y, 0);
    EXPECT_FLOAT_EQ(outline[0].alpha, 0.5f);
    // The top-right corner starts on the top edge and ends on the right one.
    EXPECT_NEAR(outline[1].x, 34, 1e-4);
    EXPECT_NEAR(outline[1].y, 0, 1e-4);
    EXPECT_NEAR(outline[8].x, 40, 1e-4);
    EXPECT_NEAR(outline[8].y, 6, 1e-4);
    const std::vector<uint16_t> indices = GraphPaintPass::roundedIndices(outline.size());
    EXPECT_EQ(indices.size() % 3, 0u);
    for (uint16_t i : indices)
        EXPECT_LT(i, 2 * outline.size());
    EXPECT_TRUE(GraphPaintPass::roundedIndices(2).empty());
}

TEST_F(GraphPainting, EmptyLayersEffectsAndLeftOpacityDrawNothingOfTheirOwn)
{
    begin(100, 50);
    G graph(&root);
    G::LayerNode* layer = graph.newLayerNode();
    layer->shape = RoundedRect(0, 0, 10, 10);
    graph.root->children.push_back(layer);
    G::EffectNode* effect = graph.newEffectNode(nullptr, false);
    rect(graph, RoundedRect(0, 0, 10, 10), OpaqueRed);
    effect->children.push_back(graph.root->children.back());
    graph.root->children.back() = effect;
    EXPECT_TRUE(record(graph).empty());

    // An opacity node left in the graph changes nothing of its children.
    G::OpacityNode* opacity = graph.newOpacityNode();
    opacity->opacity = 0.5f;
    rect(graph, RoundedRect(0, 0, 10, 10), OpaqueRed);
    opacity->children.push_back(graph.root->children.back());
    graph.root->children = {opacity};
    const std::vector<PaintOp*> ops = record(graph);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->state.opacity, 1);
}

TEST_F(GraphPainting, TheGraphBackgroundBecomesTheClearColour)
{
    begin(100, 50);
    G graph(&root);
    graph.background = 0x00FFFFFFu; // opaque white
    G* previous = G::setCurrent(&graph);
    graph.paint(canvas->recorder(), &root);
    G::setCurrent(previous);
    EXPECT_EQ(script->rootTarget()->clearColor, 0xFFFFFFFFu);
}

// Scenes painted by the immediate painter and through the graph: both
// match the golden where the scene has one, and each other always.
struct Scene {
    const char* name;
    const char* golden; // null: the two modes are compared with each other only
    std::vector<int> scales;
    std::function<Item*(GraphPainting&)> build;
};

class GraphEquivalence : public GraphPainting, public testing::WithParamInterface<Scene> { };

TEST_P(GraphEquivalence, GraphModePaintsWhatImmediateModePaints)
{
    const Scene& scene = GetParam();
    for (int scale : scene.scales) {
        Item* top = scene.build(*this);
        const PixelImage immediate = paint(top, float(scale), false);
        const PixelImage graph = paint(top, float(scale), true);
        if (scene.golden) {
            EXPECT_TRUE(matchesGolden(immediate, scene.golden, scale));
            EXPECT_TRUE(matchesGolden(graph, scene.golden, scale));
        }
        EXPECT_EQ(compareImages(graph, immediate), "") << scene.name << " at scale " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, GraphEquivalence,
    testing::Values(Scene{"translucent_group", "layer-translucent-group", {1, 2},
                        [](GraphPainting& t) {
                            Item* top = t.make(nullptr, 0, 0, 60, 40);
                            Item* group = t.make(top, 5, 5, 50, 30);
                            group->setOpacity(0.5f);
                            t.filled(group, 0, 0, 30, 30, 0xFFFF0000);
                            t.filled(group, 20, 0, 30, 30, 0xFF0000FF);
                            return top;
                        }},
        Scene{"rounded_clip", "layer-rounded-clip", {1},
            [](GraphPainting& t) {
                Item* top = t.make(nullptr, 0, 0, 60, 40);
                KRectangle* clip = t.make<KRectangle>(top, 10, 5, 40, 30);
                clip->setColor(Color::fromArgb(0x00000000));
                clip->setRadius(12);
                clip->setClip(true);
                t.filled(clip, -10, -10, 60, 50, 0xFF00C000);
                t.filled(clip, 20, 0, 30, 15, 0xFFFF0000);
                return top;
            }},
        // A rotated, scaled container clipping a translucent child (a
        // stencil clip), over an opaque background rectangle.
        Scene{"rotated_clip", nullptr, {1, 2},
            [](GraphPainting& t) {
                Item* top = t.make(nullptr, 0, 0, 64, 64);
                t.make<KRectangle>(top, 0, 0, 64, 64)->setColor(Color::fromArgb(0xFFE6E6E6));
                Item* turned = t.make(top, 12, 18, 40, 28);
                turned->setRotation(30);
                turned->setScale(1.2f);
                turned->setClip(true);
                t.filled(turned, -10, -16, 60, 60, 0xFF1A994D);
                t.filled(turned, 10, -16, 20, 60, 0x80FF0000);
                return top;
            }},
        // Nested opacities over two children and a cached layer.
        Scene{"opacities_and_cache", nullptr, {1, 2},
            [](GraphPainting& t) {
                Item* top = t.make(nullptr, 0, 0, 80, 50);
                Item* outer = t.make(top, 0, 0, 80, 50);
                outer->setOpacity(0.8f);
                Item* inner = t.make(outer, 5, 5, 60, 40);
                inner->setOpacity(0.5f);
                t.filled(inner, 0, 0, 30, 30, 0xFF2244CC);
                t.filled(inner, 20, 10, 30, 30, 0xFFCC2222);
                Item* cached = t.filled(top, 50, 20, 25, 25, 0xFF22AA44);
                cached->setRenderHints(1);
                t.filled(cached, 5, 5, 10, 10, 0xFFEEBB22);
                return top;
            }},
        // Items the immediate painter draws (a cached layer, an elliptic
        // clip larger than its container's clip) inside a clip: it still
        // cuts them.
        Scene{"immediate_items_in_clip", nullptr, {1, 2},
            [](GraphPainting& t) {
                Item* top = t.make(nullptr, 0, 0, 60, 40);
                Item* clip = t.make(top, 10, 10, 40, 20);
                clip->setClip(true);
                Item* cached = t.filled(clip, 5, 5, 10, 10, 0xFF22AA44);
                cached->setRenderHints(1);
                t.filled(cached, -20, -20, 60, 60, 0xFFEEBB22);
                KEllipse* ellipse = t.make<KEllipse>(clip, 15, -10, 30, 40);
                ellipse->setColor(Color::fromArgb(0xFF2244CC));
                ellipse->setClip(true);
                t.filled(ellipse, 0, 0, 15, 40, 0xFFCC2222);
                return top;
            }},
        // Rectangles off the pixel grid, rounded and translucent.
        Scene{"rectangles", nullptr, {1, 2},
            [](GraphPainting& t) {
                Item* top = t.make(nullptr, 0, 0, 80, 40);
                t.make<KRectangle>(top, 2.5f, 3.25f, 30, 20)->setColor(Color::fromArgb(0xFF4477CC));
                KRectangle* rounded = t.make<KRectangle>(top, 40.5f, 4, 30, 30);
                rounded->setColor(Color::fromArgb(0xC0CC4444));
                rounded->setRadius(9);
                KRectangle* bordered = t.make<KRectangle>(top, 10, 26, 30, 12);
                bordered->setColor(Color::fromArgb(0xFF44CC44));
                bordered->setBorderWidth(2);
                return top;
            }}),
    [](const testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// Texture nodes: a plain one draws what the painter's stretched image
// draws; a rounded one what a layer of the texture's colour drawn with the
// same corners draws (the texture is one colour).
TEST_F(GraphPainting, TextureNodesDrawLikeImagesAndRoundedFills)
{
    ASSERT_TRUE(TextureLoader::global().startGL(pixelTestContext()));
    KImage image(8, 8, KImage::Format_ARGB32);
    image.fill(Color::fromArgb(0xFF3366CC));
    Texture texture;
    ASSERT_TRUE(texture.loadImage(image, nullptr));
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    ASSERT_TRUE(texture.isReady());
    const Texture::Range range = texture.textureRange();
    for (float scale : {1.0f, 2.0f}) {
        auto node = [&](G& graph, const RoundedRect& shape) {
            G::TextureNode* t = graph.newTextureNode();
            t->shape = shape;
            t->texture = &texture;
            t->sourceRect = KRect(range.uMin, range.vMin, range.uMax, range.vMax);
            graph.root->children.push_back(t);
        };
        begin(60, 40, scale);
        canvas->recorder().painter().drawImage(texture, 5, 5, 20, 30, 1);
        CanvasPaintLayer* layer = canvas->recorder().painter().newLayer(25, 30, scale, 0,
            [](const CanvasPainter& lp, CanvasPaintLayer*) { lp.fillRect(Color::fromArgb(0xFF3366CC), 0, 0, 25, 30); });
        CornerShape corners;
        corners.kind = CornerShape::Corners;
        std::fill(corners.radii, corners.radii + 4, 6.0f);
        canvas->recorder().painter().drawLayer(KRect(30.5f, 5, 55.5f, 35), layer, corners, 0);
        const PixelImage expected = execute();
        begin(60, 40, scale);
        G graph(&root);
        node(graph, RoundedRect(5, 5, 20, 30));
        node(graph, RoundedRect(30.5f, 5, 25, 30, 6, 6, 6, 6));
        const std::vector<PaintOp*> ops = record(graph);
        ASSERT_EQ(ops.size(), 2u);
        const PixelImage drawn = execute();
        EXPECT_EQ(compareImages(drawn, expected), "") << "scale " << scale;
    }
    texture.reset();
    EXPECT_TRUE(TextureLoader::global().waitForIdle(5000));
}

// Blur nodes paint from their backdrops: the stand-in draws the backdrop
// unchanged and tints it, so the picture is the scene with a tint over each
// blur, also for a blur inside an offset container and for a square the
// blur hides (dropped from the main subgraph, kept in the backdrop).
TEST_F(GraphPainting, BlurNodesPaintWhatLiesBehindThemFromTheirBackdrops)
{
    TintedBlurExtension first, second;
    for (float scale : {1.0f, 2.0f}) {
        auto scene = [&](bool blurs) {
            Item* top = make(nullptr, 0, 0, 60, 40);
            filled(top, 0, 0, 60, 20, 0xFFCC2222);
            filled(top, 0, 20, 60, 20, 0xFF2244CC);
            filled(top, 14, 14, 4, 4, 0xFFEEBB22);
            Item* container = make(top, 30, 5, 30, 35);
            if (blurs) {
                first.attach(make(top, 10, 10, 20, 20));
                second.attach(make(container, 5, 15, 20, 15));
            } else {
                filled(top, 10, 10, 20, 20, 0x8000FF00);
                filled(container, 5, 15, 20, 15, 0x8000FF00);
            }
            return top;
        };
        const PixelImage expected = paint(scene(false), scale, false);
        const PixelImage drawn = paint(scene(true), scale, true);
        EXPECT_EQ(compareImages(drawn, expected), "") << "scale " << scale;
        ItemExtension::detachFrom(first.item(), {&first});
        ItemExtension::detachFrom(second.item(), {&second});
    }
}

TEST_F(GraphPainting, AHundredThousandLevelTreePaintsInBothModes)
{
    Item* top = make(nullptr, 0, 0, 40, 40);
    Item* parent = top;
    for (int i = 0; i < 100000; ++i)
        parent = filled(parent, 0, 0, 40, 40, 0xFF336699);
    // Both modes cut at the same depth instead of overflowing the stack.
    for (bool graphMode : {true, false}) {
        testing::internal::CaptureStdout();
        const PixelImage image = paint(top, 1, graphMode);
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(image.at(20, 20), Color::fromArgb(0xFF336699).premultiplied());
    }
}

} // namespace
