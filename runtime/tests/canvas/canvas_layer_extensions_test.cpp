/*
 * Records frames of items that carry layer extensions, then checks both the recorded structure and
 * the pixels it produces. The extensions note each draw, with the layer it came from and the
 * target it went into, so a test can match those against the nodes in the frame's script. The
 * fixture's paint runs these checks between recording and execution, and returns the image for the
 * opacity checks. The tests need a GL context and are skipped without one.
 */
#include "core/color/color.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_capture.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/item_extension.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_state_cache.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/gl_pixel_target.h"
#include "support/painting_items.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A layer effect that draws the layer it is given at half opacity and notes
// what it drew from and into.
class HalfOpacityEffect final : public ItemExtension {
public:
    // One paintLayer2 call. The pointers serve to compare identities with the script's layers and
    // targets while that frame exists.
    struct Call {
        const HalfOpacityEffect* effect;
        CanvasPaintLayer* from;
        const ItemWorldData* into;
    };
    HalfOpacityEffect(int32_t kind, std::vector<Call>* calls) : m_kind(kind), m_calls(calls) { }
    uint32_t features() const override { return EffectLayer; }
    uint32_t capabilities() const override { return DrawsThroughLayer; }
    LayerKind layerKind() const override { return LayerKind(m_kind); }
    void paintLayer2(const CanvasPainter& painter, const ItemPaintData&, const _Vector2<float>& size,
        const LayerTexture& texture) override
    {
        m_calls->push_back({this, texture.layer, painter.state->target});
        // The painter is const, but the state it points at is not, so the factor applies to the
        // draw that follows. Two effects in a row give 0.5 * 0.5 = 0.25, or about 64 of 255, the
        // alpha the tests look for.
        painter.state->opacity *= 0.5f;
        painter.drawLayer(KRect(0, 0, size.x, size.y), texture.layer);
    }

private:
    int32_t m_kind;
    std::vector<Call>* m_calls;
};

class LayerExtensions : public ::testing::Test {
protected:
    // A pointer because the canvas is built only once a GL context is known to exist.
    std::unique_ptr<Canvas> canvas;
    Canvas::Root root;
    RootedItems items;
    Item* top = nullptr;
    std::vector<HalfOpacityEffect::Call> calls;
    std::vector<std::unique_ptr<HalfOpacityEffect>> effects;

    void SetUp() override
    {
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL";
        canvas = std::make_unique<Canvas>();
        ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
        root.setSize(60, 40);
        root.setScale(1);
        top = make(nullptr, 0, 0, 60, 40);
        root.setItem(top);
    }
    // GoogleTest calls this after a skipped SetUp as well, so it has to work with no canvas, items
    // or effects. Otherwise the order matters: effects leave their items while these still exist,
    // the root drops its item before the items are released, and the canvas goes last.
    void TearDown() override
    {
        for (auto& e : effects)
            if (Item* item = e->item())
                ItemExtension::detachFrom(item, {e.get()});
        root.setItem(nullptr);
        items.release();
        canvas.reset();
    }
    // An effect that lives as long as the test's items.
    HalfOpacityEffect& effect(int32_t kind)
    {
        // Effects are held by pointer, so the reference returned here stays valid when a later
        // call makes the vector grow.
        effects.push_back(std::make_unique<HalfOpacityEffect>(kind, &calls));
        return *effects.back();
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
    // Records one frame of the root; inspect runs before it is executed.
    PixelImage paint(const std::function<void(CanvasPaintScript*)>& inspect = nullptr)
    {
        // Created before the frame is executed, since it receives the drawing, and read back
        // before it is destroyed at the end of the function.
        GLPixelTarget target(60, 40);
        RecordedFrame frame = canvas->recorder().recordFrame(&root, KRecti{0, 0, 60, 40}, true, nullptr);
        // Recording is complete at this point but no pixel of the frame has been drawn, so the
        // script's nodes and the noted calls can be examined together.
        if (inspect)
            inspect(frame.script.get());
        canvas->gl().executeFrame(nullptr, frame);
        return target.read();
    }
    // An item with a red child covering it and two effects, A first in the
    // list (attaching prepends, so B is attached first).
    KRectangle* effected(HalfOpacityEffect& a, HalfOpacityEffect& b)
    {
        auto* item = make<KRectangle>(top, 10, 5, 40, 30);
        item->setColor(Color::fromArgb(0x00000000));
        make<FilledTestItem>(item, 0, 0, 40, 30)->fill = Color::fromArgb(0xFFFF0000);
        // This second child overlaps the first in one corner on purpose. If the opacity were
        // applied to each child instead of the group, the overlap would be denser: 0.25 over 0.25
        // gives about 0.44, or 112 instead of 64.
        make<FilledTestItem>(item, 0, 0, 10, 10)->fill = Color::fromArgb(0xFFFF0000);
        b.attach(item);
        a.attach(item);
        return item;
    }
};

// The layer nodes under a node, depth first.
void collectNodes(PaintScriptLayer* node, std::vector<PaintScriptLayer*>& out)
{
    // A node is added before its own children and the starting node is left out. For a chain of
    // nested layers, index 0 is therefore the outermost.
    for (PaintScriptLayer* child = node->firstChild; child; child = child->next) {
        out.push_back(child);
        collectNodes(child, out);
    }
}

} // namespace

TEST_F(LayerExtensions, TheLastExtensionDrawsFirstAndTheFirstIntoTheEnclosingTarget)
{
    HalfOpacityEffect &a = effect(2), &b = effect(2);
    KRectangle* item = effected(a, b);
    EXPECT_EQ(canvas->paintMode(item, 1), 0x06);
    // A drew (while recording) the intermediate layer into the root target;
    // B (with the layer contents) the content layer into the intermediate.
    const PixelImage image = paint([&](CanvasPaintScript* script) {
        std::vector<PaintScriptLayer*> nodes;
        collectNodes(script->rootTarget(), nodes);
        // A failed ASSERT returns from this lambda only; the frame is still executed and the pixel
        // checks below still run. The size checks come first because the code after them indexes
        // into both vectors.
        ASSERT_EQ(calls.size(), 2u);
        ASSERT_EQ(nodes.size(), 2u);
        PaintScriptLayer* intermediate = nodes[0];
        PaintScriptLayer* content = nodes[1];
        EXPECT_EQ(content->parent, intermediate);
        // The calls are in recording order, outer before inner: A's comes first, although the
        // layer it draws from gets its contents from B's draw.
        EXPECT_EQ(calls[0].effect, &a);
        EXPECT_EQ(calls[0].from, intermediate->layer);
        EXPECT_EQ(calls[0].into, script->rootTarget()->world);
        EXPECT_EQ(calls[1].effect, &b);
        EXPECT_EQ(calls[1].from, content->layer);
        EXPECT_EQ(calls[1].into, &intermediate->layer->data->target);
    });
    // Each halves the opacity once, and the two children blend as one group.
    EXPECT_NEAR(int(image.at(30, 20) >> 24), 64, 2);
    // Item position 2,2, where both children overlap; it has to match the pixel covered by one
    // child.
    EXPECT_NEAR(int(image.at(12, 7) >> 24), 64, 2);
    // Left of the item, which begins at x = 10, nothing may be drawn.
    EXPECT_EQ(image.at(5, 20), 0u);
}

TEST_F(LayerExtensions, UnderAClipShapeEveryExtensionGetsALayerAndTheShapeCutsTheResult)
{
    HalfOpacityEffect &a = effect(1), &b = effect(2);
    KRectangle* item = effected(a, b);
    item->setRadius(12);
    item->setClip(true);
    EXPECT_EQ(canvas->paintMode(item, 1), 0x05);
    // Content, B's layer (from the content) and A's (from B's), drawn with
    // the shape.
    const PixelImage image = paint([&](CanvasPaintScript* script) {
        std::vector<PaintScriptLayer*> nodes;
        collectNodes(script->rootTarget(), nodes);
        ASSERT_EQ(nodes.size(), 3u);
        PaintScriptLayer* aLayer = nodes[0];
        PaintScriptLayer* bLayer = nodes[1];
        PaintScriptLayer* content = nodes[2];
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].effect, &a);
        EXPECT_EQ(calls[0].from, bLayer->layer);
        // Unlike in the test without a clip, A does not draw into the root target but into a layer
        // of its own, which is what the rounded shape can then cut.
        EXPECT_EQ(calls[0].into, &aLayer->layer->data->target);
        EXPECT_EQ(calls[1].effect, &b);
        EXPECT_EQ(calls[1].from, content->layer);
        EXPECT_EQ(GLStateCache(&canvas->recorder(), script).layerFor(item), content->layer); // the item's first node
    });
    EXPECT_NEAR(int(image.at(30, 20) >> 24), 64, 2);
    // Item position 1,1, with the pixel's centre at 1.5,1.5. The corner's arc is centred at 12,12,
    // about 14.8 away, which is more than the radius of 12, so the pixel lies outside the shape.
    EXPECT_EQ(image.at(11, 6), 0u); // the cut corner
}

TEST_F(LayerExtensions, ACachedItemDrawsItsKeptLayerThroughTheEffectEveryFrame)
{
    HalfOpacityEffect &a = effect(1), &b = effect(1);
    KRectangle* item = effected(a, b);
    item->setRenderHints(1);
    EXPECT_EQ(canvas->paintMode(item, 1) & 0x10, 0x10);
    // B draws the kept layer into an intermediate one in both frames, A
    // that into the root; the kept layer is rendered in the first only.
    CanvasPaintLayer* kept = nullptr;
    for (int frame = 0; frame < 2; ++frame) {
        // The list belongs to the fixture and collects over frames, so it is emptied for the count
        // of two below to be per frame.
        calls.clear();
        size_t nodes = 0;
        const PixelImage image = paint([&](CanvasPaintScript* script) {
            std::vector<PaintScriptLayer*> list;
            collectNodes(script->rootTarget(), list);
            // Counted inside the callback, where the script is at hand, and compared after the
            // frame has been drawn.
            nodes = list.size();
        });
        ASSERT_EQ(calls.size(), 2u) << "frame " << frame;
        EXPECT_EQ(calls[0].effect, &a);
        EXPECT_EQ(calls[1].effect, &b);
        // Without this, the comparison below would also pass if both frames reported a null layer.
        EXPECT_NE(calls[1].from, nullptr);
        if (frame == 0)
            kept = calls[1].from;
        EXPECT_EQ(calls[1].from, kept) << "frame " << frame;
        // Two nodes in the first frame, the kept layer and the intermediate one. The second frame
        // has only the intermediate one, which shows that the kept layer was not rendered again.
        EXPECT_EQ(nodes, frame == 0 ? 2u : 1u);
        EXPECT_NEAR(int(image.at(30, 20) >> 24), 64, 2) << "frame " << frame;
    }
}

TEST_F(LayerExtensions, LayerLookupsAnswerTheFramesLayersOrNull)
{
    auto* clipped = make<KRectangle>(top, 10, 5, 40, 30);
    clipped->setRadius(8);
    clipped->setClip(true);
    make<FilledTestItem>(clipped, 0, 0, 40, 30);
    Item* plain = make<FilledTestItem>(top, 0, 0, 5, 5);
    Item* sourceItem = make<FilledTestItem>(top, 0, 0, 20, 20);
    CaptureSource spec;
    spec.sourceItem = sourceItem;
    int key = 0;
    // The test has no real source object: the address of a local int is the key under which the
    // captured layer is filed and looked up.
    const auto* source = reinterpret_cast<const ShaderEffectSource*>(&key);
    paint([&](CanvasPaintScript* script) {
        PaintScriptLayer* first = script->rootTarget()->firstChild;
        ASSERT_NE(first, nullptr);
        CanvasPainter& painter = canvas->recorder().painter();
        // The painter answers for the frame it records: make this one current.
        EXPECT_EQ(GLStateCache(&canvas->recorder(), script).layerFor(clipped), first->layer);
        EXPECT_EQ(GLStateCache(&canvas->recorder(), script).layerFor(plain), nullptr);
        // With no script there is no frame to search, so even the clipped item, which has a layer
        // in this frame, gives null.
        EXPECT_EQ(GLStateCache(&canvas->recorder(), nullptr).layerFor(clipped), nullptr);
        EXPECT_EQ(painter.layerFor(clipped), nullptr); // no frame is being recorded
        EXPECT_EQ(painter.layerFor(source), nullptr);
    });
    // From here the test drives the recorder by hand, so that it can ask the painter itself while
    // a frame is being recorded.
    CanvasPaintScript* recording = canvas->recorder().beginFrame(&root, KRecti{0, 0, 60, 40});
    ItemPaintData data;
    data.target = recording->rootTarget()->world;
    data.transform = data.target->projection;
    // The painter now points at a local, which is why it is set back to null before this function
    // ends.
    canvas->recorder().painter().state = &data;
    CanvasPaintLayer* layer = CanvasCapture::build(canvas.get(), &root, source, spec);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(canvas->recorder().painter().layerFor(source), layer);
    // The captured layer is filed under the source, not under the item it shows.
    EXPECT_EQ(canvas->recorder().painter().layerFor(static_cast<const void*>(sourceItem)), nullptr);
    canvas->paintItem(data, &root, clipped, nullptr);
    // The lookup succeeds only after paintItem has run: the rounded clip makes the item record a
    // layer in this frame.
    EXPECT_NE(canvas->recorder().painter().layerFor(static_cast<const void*>(clipped)), nullptr);
    recording->closeTarget(recording->rootTarget());
    canvas->recorder().painter().state = nullptr;
    canvas->recorder().endFrame();
}

namespace {

// Paints a blue rectangle behind its item, 5 units larger on every side;
// with a layer kind it also draws the item's layer plainly.
class BlueBehind final : public ItemExtension {
public:
    explicit BlueBehind(int32_t kind) : m_kind(kind) { }
    uint32_t features() const override { return Shadow; }
    // With kind 0 the extension only paints behind; the layer capability is claimed just when
    // there is a kind for it.
    uint32_t capabilities() const override { return PaintsBehind | (m_kind ? DrawsThroughLayer : 0); }
    LayerKind layerKind() const override { return LayerKind(m_kind); }
    void paintBehind(const CanvasPainter& painter, Item* item) override
    {
        ++calls;
        // In item coordinates: for the 40 by 30 item at 10,5 this is a 50 by 40 rectangle covering
        // x from 5 to 55 and y from 0 to 40 of the root.
        painter.fillRect(Color::fromArgb(0xFF0000FF), -5, -5, item->width() + 10, item->height() + 10);
    }
    void paintLayer2(const CanvasPainter& painter, const ItemPaintData&, const _Vector2<float>& size,
        const LayerTexture& texture) override
    {
        painter.drawLayer(KRect(0, 0, size.x, size.y), texture.layer);
    }
    int calls = 0;

private:
    int32_t m_kind;
};

} // namespace

TEST_F(LayerExtensions, PaintBehindIsDrawnOnceBeneathTheItemAndInsideItsGroup)
{
    struct Case {
        const char* what;
        float opacity;
        int32_t kind;
        bool roundedClip;
        int mode;
    };
    // The last value of a case is the paint mode expected for it, so the cases cover different
    // ways through the painting code, with the same rules for the pixels.
    for (const Case& c : {Case{"plain", 1, 0, false, 0}, Case{"translucent", 0.5f, 0, false, 0x0A},
             Case{"rounded clip", 1, 0, true, 0x01}, Case{"translucent layer effect", 0.5f, 2, false, 0x0E},
             Case{"translucent rounded clip", 0.5f, 0, true, 0x09}}) {
        auto* item = make<KRectangle>(top, 10, 5, 40, 30);
        item->setColor(Color::fromArgb(0x00000000));
        item->setOpacity(c.opacity);
        if (c.roundedClip) {
            item->setRadius(12);
            item->setClip(true);
        }
        make<FilledTestItem>(item, 0, 0, 40, 30)->fill = Color::fromArgb(0xFFFF0000);
        // A second child with the same area exposes opacity applied per child: two reds at 0.5
        // would add up to 0.75, about 191, where the group as a whole gives 128.
        make<FilledTestItem>(item, 0, 0, 40, 30)->fill = Color::fromArgb(0xFFFF0000);
        BlueBehind behind(c.kind);
        behind.attach(item);
        EXPECT_EQ(canvas->paintMode(item, c.opacity), c.mode) << c.what;
        const PixelImage image = paint();
        // The fixture's root is shared by the cases, so the item is taken out before the next one
        // paints. The extension is a local of the loop body and must be detached before it ends.
        item->setContainer(nullptr);
        ItemExtension::detachFrom(item, {&behind});
        // Once per frame, also where the item is drawn through layers.
        EXPECT_EQ(behind.calls, 1) << c.what;
        // 255 * 0.5 = 127.5 rounds to 128. The colour channels are compared with this same value,
        // since the image holds colours already multiplied by their alpha.
        const int alpha = int(std::lround(255 * c.opacity));
        // Behind the item, outside it and outside its clip shape.
        const uint32_t outside = image.at(7, 2);
        EXPECT_NEAR(int(outside >> 16 & 0xFF), alpha, 2) << c.what;
        EXPECT_NEAR(int(outside >> 24), alpha, 2) << c.what;
        // Inside, the item covers it: translucent, the two blend as one
        // group (no blue shows through the red).
        const uint32_t inside = image.at(30, 20);
        // Red is in the lowest byte of the image's pixels and blue in bits 16 to 23, the reverse
        // of the order that fromArgb takes.
        EXPECT_NEAR(int(inside & 0xFF), alpha, 2) << c.what;
        EXPECT_NEAR(int(inside >> 16 & 0xFF), 0, 2) << c.what;
    }
}
