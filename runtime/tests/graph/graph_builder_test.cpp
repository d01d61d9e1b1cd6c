#include "runtime/canvas/canvas.h"
#include "runtime/graph/canvas_graph.h"
#include "runtime/graph/canvas_graph_painter.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/shader_effect.h"
#include "runtime/items/shader_source.h"
#include "runtime/items/text.h"
#include "runtime/items/text_edit.h"

#include "support/painting_items.h"
#include "support/rooted_items.h"
#include "support/tinted_blur_extension.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

using G = CanvasGraph;

// An effect drawing its item through a layer of the given kind (1: cut to
// the item); it draws the layer unchanged.
class LayerEffect final : public ItemExtension {
public:
    explicit LayerEffect(int32_t kind) : m_kind(kind) { }
    uint32_t features() const override { return EffectLayer; }
    uint32_t capabilities() const override { return DrawsThroughLayer; }
    LayerKind layerKind() const override { return LayerKind(m_kind); }
    void paintLayer2(const CanvasPainter& painter, const ItemPaintData&, const _Vector2<float>& size,
        const LayerTexture& texture) override
    {
        painter.drawLayer(KRect(0, 0, size.x, size.y), texture.layer);
    }

private:
    int32_t m_kind;
};

std::string dumpOf(G& graph)
{
    testing::internal::CaptureStdout();
    graph.dump();
    return testing::internal::GetCapturedStdout();
}

// The reviewed dump text of runtime/tests/golden/<name>.txt; written instead
// of compared when KIVO_UPDATE_GOLDEN is set.
testing::AssertionResult matchesDump(const std::string& actual, const std::string& name)
{
    const std::string path = std::string(KIVO_GOLDEN_DIR) + "/" + name + ".txt";
    if (std::getenv("KIVO_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
        return testing::AssertionSuccess();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return testing::AssertionFailure() << "no golden " << path << "; the dump is:\n" << actual;
    std::stringstream expected;
    expected << in.rdbuf();
    if (expected.str() == actual)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << name << " differs; the dump is:\n" << actual;
}

class GraphBuilder : public testing::Test {
public:
    Canvas::Root root{true};
    RootedItems items;
    Item* top = nullptr;

    void SetUp() override
    {
        root.setSize(320, 480);
        top = make(nullptr, 0, 0, 320, 480);
        root.setItem(top);
    }
    void TearDown() override
    {
        root.setItem(nullptr);
        items.release();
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
    FilledTestItem* filled(Item* container, float x, float y, float w, float h)
    {
        return make<FilledTestItem>(container, x, y, w, h);
    }
    std::string dump(bool optimising)
    {
        std::unique_ptr<G> graph(G::buildForRoot(&root, optimising));
        return dumpOf(*graph);
    }
};

TEST_F(GraphBuilder, AnEmptyRootDumpsTheGraphAndItsClip)
{
    EXPECT_EQ(dump(false), "-- Graph (#transparent)\n    -- Clip (0, 0, 320x480)\n");
}

// Each case builds a small tree under the root's item; its unoptimised and
// optimised dumps are reviewed goldens.
struct BuilderCase {
    const char* name;
    std::function<void(GraphBuilder&, Item* top)> build;
};

class GraphBuilderCases : public GraphBuilder, public testing::WithParamInterface<BuilderCase> { };

TEST_P(GraphBuilderCases, DumpsMatchTheGoldens)
{
    GetParam().build(*this, top);
    const std::string name = std::string("graph-") + GetParam().name;
    EXPECT_TRUE(matchesDump(dump(false), name));
    EXPECT_TRUE(matchesDump(dump(true), name + "-optimised"));
}

INSTANTIATE_TEST_SUITE_P(Trees, GraphBuilderCases,
    testing::Values(
        // Placed at (10, 20) inside a parent at (5, 5): no transform node,
        // the content at (15, 25).
        BuilderCase{
            "translated", [](GraphBuilder& t, Item* top) { t.filled(t.make(top, 5, 5, 100, 100), 10, 20, 30, 40); }},
        // Rotation 45: a transform node at (10, 20); the children at (0, 0).
        BuilderCase{"rotated",
            [](GraphBuilder& t, Item* top) {
                Item* turned = t.make(top, 10, 20, 40, 40);
                turned->setRotation(45);
                t.filled(turned, 0, 0, 10, 10);
            }},
        // scaleX 2 with scale 3: a scale of (6, 3).
        BuilderCase{"scaled",
            [](GraphBuilder& t, Item* top) {
                Item* scaled = t.filled(top, 0, 0, 10, 10);
                scaled->setScaleX(2);
                scaled->setScale(3);
            }},
        // Opacity 1 adds nothing, 0.5 a node owned by the item (folded when
        // optimised), 0 not even the content or the children.
        BuilderCase{"opacity",
            [](GraphBuilder& t, Item* top) {
                t.filled(top, 0, 0, 10, 10);
                t.filled(top, 20, 0, 10, 10)->setOpacity(0.5f);
                FilledTestItem* gone = t.filled(top, 40, 0, 10, 10);
                gone->setOpacity(0);
                t.filled(gone, 0, 0, 5, 5);
            }},
        // A clipping item wholly outside the clip adds nothing, not even
        // its children; one inside adds its clip.
        BuilderCase{"clips",
            [](GraphBuilder& t, Item* top) {
                Item* outside = t.make(top, 400, 0, 50, 50);
                outside->setClip(true);
                t.filled(outside, -450, 0, 500, 50);
                Item* inside = t.make(top, 10, 10, 50, 50);
                inside->setClip(true);
                t.filled(inside, 40, 40, 20, 20);
            }},
        // Rectangles: an opaque square fill is a solid opaque node, a
        // transparent one nothing, a rounded one a rounded node, a border
        // the item's own drawing.
        BuilderCase{"rectangles",
            [](GraphBuilder& t, Item* top) {
                t.make<KRectangle>(top, 0, 0, 50, 20)->setColor(Color::fromArgb(0xFF336699));
                t.make<KRectangle>(top, 0, 30, 50, 20)->setColor(Color::fromArgb(0x00336699));
                KRectangle* rounded = t.make<KRectangle>(top, 0, 60, 50, 20);
                rounded->setColor(Color::fromArgb(0x80FF0000));
                rounded->setRadius(4);
                KRectangle* bordered = t.make<KRectangle>(top, 0, 90, 50, 20);
                bordered->setBorderWidth(2);
            }},
        // A "Shader" is one paint node over its size, opaque when it says so:
        // an opaque one hides what lies under it, a translucent one does not.
        BuilderCase{"shaders",
            [](GraphBuilder& t, Item* top) {
                t.make<KRectangle>(top, 10, 10, 10, 10)->setColor(Color::fromArgb(0xFF336699));
                t.make<ShaderEffect>(top, 0, 0, 50, 50)->setOpaque(true);
                t.make<KRectangle>(top, 110, 10, 10, 10)->setColor(Color::fromArgb(0xFF336699));
                t.make<ShaderEffect>(top, 100, 0, 50, 50);
                t.make<ShaderEffect>(top, 200, 0, 0, 50)->setOpaque(true);
            }},
        // Hidden items and NaN opacities add nothing.
        BuilderCase{"hidden",
            [](GraphBuilder& t, Item* top) {
                t.filled(top, 0, 0, 10, 10)->setVisible(false);
                t.filled(top, 0, 0, 10, 10)->setOpacity(std::nanf(""));
            }}),
    [](const testing::TestParamInfo<BuilderCase>& info) { return std::string(info.param.name); });

// A blur over two rectangles inside a translated container: unoptimised a
// blur node after them; optimised its backdrop holds copies of both, the one
// it hides leaves the main subgraph and the one it only overlaps stays.
TEST_F(GraphBuilder, BlurNodesAndTheirBackdropsDump)
{
    TintedBlurExtension blur;
    Item* panel = make(top, 100, 0, 200, 200);
    make<KRectangle>(panel, 40, 40, 100, 100)->setColor(Color::fromArgb(0xFF336699));
    make<KRectangle>(panel, 10, 10, 20, 20)->setColor(Color::fromArgb(0xFF993366));
    blur.attach(make(panel, 5, 5, 60, 60));
    EXPECT_TRUE(matchesDump(dump(false), "graph-blur"));
    EXPECT_TRUE(matchesDump(dump(true), "graph-blur-optimised"));
    ItemExtension::detachFrom(blur.item(), {&blur});
}

// Texts are text nodes over their laid-out lines cut to the item; a
// translucent one keeps its opacity in the node (no opacity group); a text
// field is one paint node, also at width 0 (its caret), and an empty text
// adds nothing.
TEST_F(GraphBuilder, TextNodesDump)
{
    auto text = [&](float x, float y, float w, float h, const char* content) {
        Text* t = make<Text>(top, x, y, w, h);
        t->setText(KString::fromUtf8(std::string(content)));
        t->initialize();
        return t;
    };
    text(10, 10, 100, 20, "Hello");
    text(10, 40, 30, 20, "A text wider than its item")->setOpacity(0.5f);
    text(10, 70, 100, 20, "");
    TextEdit* field = make<TextEdit>(top, 10, 100, 0, 20);
    field->initialize();
    EXPECT_TRUE(matchesDump(dump(false), "graph-texts"));
    EXPECT_TRUE(matchesDump(dump(true), "graph-texts-optimised"));
}

// Effect layers: an unclipped effect's layer covers what its content draws
// (a child beyond the item included), a clipped one only the item; two
// effects nest, the last one innermost; an item's opacity goes into its
// outermost effect, never into the content; a clip around an effect stays
// and does not cut the effect's content (the effect draws beyond it).
TEST_F(GraphBuilder, EffectNodesAndTheirLayersDump)
{
    LayerEffect unclipped(2), clipped(1), outer(2), inner(2), enclosed(2);
    Item* clipping = make(top, 10, 100, 40, 40);
    clipping->setClip(true);
    FilledTestItem* d = filled(clipping, 20, 20, 40, 40);
    enclosed.attach(d);
    FilledTestItem* a = filled(top, 10, 10, 50, 50);
    filled(a, 40, 40, 30, 30);
    unclipped.attach(a);
    FilledTestItem* b = filled(top, 100, 10, 50, 50);
    filled(b, 40, 40, 30, 30);
    clipped.attach(b);
    FilledTestItem* c = filled(top, 200, 10, 50, 50);
    c->setOpacity(0.5f);
    inner.attach(c);
    outer.attach(c); // attaching prepends: outer comes first
    EXPECT_TRUE(matchesDump(dump(false), "graph-effects"));
    EXPECT_TRUE(matchesDump(dump(true), "graph-effects-optimised"));
    ItemExtension::detachFrom(a, {&unclipped});
    ItemExtension::detachFrom(b, {&clipped});
    ItemExtension::detachFrom(c, {&outer, &inner});
    ItemExtension::detachFrom(d, {&enclosed});
}

// Capture layers: a source of 100x50 with leftPadding 2.5 gets a 103x50
// layer, its item painted at (3, 0) inside the paddings; a source of a part
// of the item (sourceX, sourceY) and one of a given size (stretched) place
// the item as the immediate capture does; two sources of one item, whose
// item is reached again inside another source's layer, make one layer each;
// a source without an item and one of no size make none.
TEST_F(GraphBuilder, CaptureLayersDump)
{
    Item* outer = make(top, 10, 10, 200, 100);
    FilledTestItem* picture = filled(outer, 10, 20, 100, 50);
    filled(picture, 90, 40, 20, 20); // beyond the item: cut to the layer's content
    auto source = [&](Item* item) {
        auto* s = items.make<ShaderEffectSource>();
        s->setSourceItem(item);
        return s;
    };
    ShaderEffectSource* padded = source(picture);
    padded->setSourceWidth(100);
    padded->setSourceHeight(50);
    padded->setPaddings(2.5f, 0, 0, 0);
    ShaderEffectSource* second = source(picture);
    ShaderEffectSource* whole = source(outer);
    source(nullptr);
    source(picture)->setSourceWidth(-5);
    EXPECT_TRUE(matchesDump(dump(false), "graph-captures"));
    EXPECT_TRUE(matchesDump(dump(true), "graph-captures-optimised"));

    std::unique_ptr<G> graph(G::buildForRoot(&root, false));
    // Built inside the padded source's layer, the second source's comes first.
    ASSERT_EQ(graph->layers.size(), 3u);
    EXPECT_EQ(graph->layers[0]->source, second);
    EXPECT_EQ(graph->layers[1]->source, padded);
    EXPECT_EQ(graph->layers[1]->width, 103);
    EXPECT_EQ(graph->layers[1]->height, 50);
    EXPECT_EQ(graph->layers[2]->source, whole);
}

TEST_F(GraphBuilder, AGivenLayerSizeStretchesTheSourceAsTheCaptureDoes)
{
    FilledTestItem* picture = filled(top, 10, 20, 100, 50);
    auto* part = items.make<ShaderEffectSource>();
    part->setSourceItem(picture);
    // 40x25 of the item into a layer 80 wide: stretched twice across.
    part->setSourceWidth(40);
    part->setSourceHeight(25);
    part->setWidth(80);
    std::unique_ptr<G> graph(G::buildForRoot(&root, false));
    ASSERT_EQ(graph->layers.size(), 1u);
    const G::SESLayer* layer = graph->layers[0];
    EXPECT_EQ(layer->width, 80);
    EXPECT_EQ(layer->height, 25);
    ASSERT_EQ(layer->root->children.size(), 1u);
    ASSERT_EQ(layer->root->children[0]->kind, G::TransformNodeKind);
    auto* stretch = static_cast<G::TransformNode*>(layer->root->children[0]);
    EXPECT_EQ(stretch->scale.x, 2);
    EXPECT_EQ(stretch->scale.y, 1);
}

TEST_F(GraphBuilder, ItemsThatOnlyTheImmediatePainterDrawsBecomeOneNodeOverTheClip)
{
    // A cached layer: one paint node whose drawing is the immediate painter's.
    Item* cached = filled(top, 10, 10, 20, 20);
    cached->setRenderHints(1);
    std::unique_ptr<G> graph(G::buildForRoot(&root, false));
    ASSERT_EQ(graph->root->children.size(), 1u);
    auto* node = static_cast<G::PaintNode*>(graph->root->children[0]);
    ASSERT_EQ(node->kind, G::PaintNodeKind);
    EXPECT_EQ(node->shape, RoundedRect(-1, -1, 322, 482));
    EXPECT_TRUE(bool(node->paintFunction));
}

TEST_F(GraphBuilder, TheDepthIsCutAtTheLimitWithoutOverflowingTheStack)
{
    Item* parent = top;
    for (int i = 0; i < 100000; ++i)
        parent = filled(parent, 0, 0, 10, 10);
    testing::internal::CaptureStdout();
    std::unique_ptr<G> graph(G::buildForRoot(&root, true));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("deeper than 1000 levels"), std::string::npos) << log;
    int depth = 0;
    for (G::Node* node = graph->root; node && node->asGroup() && !node->asGroup()->children.empty();
         node = node->asGroup()->children.back())
        ++depth;
    EXPECT_LE(depth, G::DepthLimit + 1);
}

TEST_F(GraphBuilder, PainterOperationsPlaceTheirNodesAtTheOffset)
{
    G graph(&root);
    const _Vector2<float> offset{5, 7};
    const KRect clip(0, 0, 320, 480);
    CanvasGraphPainter painter;
    painter.item = top;
    painter.offset = &offset;
    painter.clip = &clip;
    painter.graph = &graph;
    painter.parent = graph.root;
    painter.fillRect(KRect(0, 0, 10, 10), Color::fromArgb(0x00FF0000), 0); // transparent: nothing
    painter.fillRect(KRect(1, 2, 11, 12), Color::fromArgb(0xFFFF0000), 0);
    painter.fillGradient(KRect(0, 0, 4, 4), Color::fromArgb(0xFFFF0000), Color::fromArgb(0x80FF0000),
        Color::fromArgb(0xFF00FF00), Color::fromArgb(0xFF0000FF), 2);
    painter.paint(KRect(3, 4, 13, 14), top, true);
    ASSERT_EQ(graph.root->children.size(), 3u);
    auto* solid = static_cast<G::RectNode*>(graph.root->children[0]);
    EXPECT_EQ(solid->shape, RoundedRect(6, 9, 10, 10));
    EXPECT_EQ(solid->mode, G::RectNode::Solid);
    EXPECT_TRUE(solid->visualFlags & G::Opaque);
    auto* gradient = static_cast<G::RectNode*>(graph.root->children[1]);
    EXPECT_FALSE(gradient->shape.plain);
    EXPECT_EQ(gradient->mode, 0u);
    EXPECT_FALSE(gradient->visualFlags & G::Opaque); // one corner is translucent
    auto* paint = static_cast<G::PaintNode*>(graph.root->children[2]);
    EXPECT_EQ(paint->shape, RoundedRect(8, 11, 10, 10));
    EXPECT_EQ(paint->paintOffset, (_Vector2<float>{-3, -4}));
    EXPECT_TRUE(paint->visualFlags & G::Opaque);
}

} // namespace
