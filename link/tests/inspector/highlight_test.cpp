#include "compiler/components/compiler.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/log/kc_packet.h"
#include "core/log/kc_packet_stream.h"
#include "core/log/kdebug.h"
#include "link/inspector/highlight_paint_visitor.h"
#include "link/inspector/microscope.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_gl.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Box = Microscope::HighlightPaintVisitor::Box;

// The label's words: the first item's position and size, then how many
// others were painted.
TEST(HighlightLabel, NamesTheFirstItemAndCountsTheOthers)
{
    using Visitor = Microscope::HighlightPaintVisitor;
    EXPECT_EQ(Visitor::tenths(12.37f) + KString(",") + Visitor::tenths(40.0f), KString("12.3,40"));
    EXPECT_EQ(Visitor::tenths(100.0f) + KString("x") + Visitor::tenths(33.25f), KString("100x33.2"));
    EXPECT_EQ(Visitor::tenths(-0.37f), KString("-0.3"));
    const KString first("12.3,40,100x33.2");
    EXPECT_EQ(Visitor::labelFor(first, 1), first);
    EXPECT_EQ(Visitor::labelFor(first, 2), KString("12.3,40,100x33.2, and 1 other"));
    EXPECT_EQ(Visitor::labelFor(first, 3), KString("12.3,40,100x33.2, and 2 others"));
}

// A box takes the painted size and the angle of the width edge, or of the
// height edge less 90 degrees when the width is 0.
TEST(HighlightBox, FollowsTheItemAsPainted)
{
    Matrix4 turned;
    turned.translate(50, 10);
    turned.rotate(90, 0, 0, 1);
    Box box = Microscope::HighlightPaintVisitor::boxOf(turned, 40, 20);
    EXPECT_NEAR(box.angle, 90, 1e-3);
    EXPECT_NEAR(box.width, 40, 1e-3);
    EXPECT_NEAR(box.height, 20, 1e-3);
    EXPECT_NEAR(box.origin.x, 50, 1e-3);
    EXPECT_NEAR(box.origin.y, 10, 1e-3);

    Matrix4 scaled;
    scaled.scale(2, 2);
    box = Microscope::HighlightPaintVisitor::boxOf(scaled, 0, 10);
    EXPECT_NEAR(box.width, 0, 1e-3);
    EXPECT_NEAR(box.height, 20, 1e-3);
    EXPECT_NEAR(box.angle, 0, 1e-3);
    box = Microscope::HighlightPaintVisitor::boxOf(turned, 0, 10);
    EXPECT_NEAR(box.angle, 90, 1e-3);
    box = Microscope::HighlightPaintVisitor::boxOf(Matrix4(), 0, 0);
    EXPECT_EQ(box.angle, 0);
}

// The content is fitted whole, centred and never enlarged.
TEST(HighlightContent, FitsTheContentIntoTheRoot)
{
    struct Case {
        _Vector2<float> root, content, origin;
        float scale;
    };
    const Case cases[] = {
        {{200, 100}, {200, 100}, {0, 0}, 1},
        {{200, 100}, {400, 100}, {0, 25}, 0.5f},
        {{200, 100}, {100, 400}, {87.5f, 0}, 0.25f},
        {{200, 100}, {50, 50}, {75, 25}, 1},
        {{200, 100}, {0, 0}, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        const Matrix4 fit = Microscope::contentTransform(c.root, c.content);
        const _Vector2<float> origin = fit.map(_Vector2<float>{0, 0});
        const _Vector2<float> unit = fit.map(_Vector2<float>{1, 0});
        EXPECT_NEAR(origin.x, c.origin.x, 1e-3) << c.content.x << "x" << c.content.y;
        EXPECT_NEAR(origin.y, c.origin.y, 1e-3) << c.content.x << "x" << c.content.y;
        EXPECT_NEAR(unit.x - origin.x, c.scale, 1e-4) << c.content.x << "x" << c.content.y;
    }
}

KString readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return KString::fromUtf8(text.str());
}

// A compiled program and its root context.
struct Program {
    std::shared_ptr<Helium::Debug::Data> data;
    KivoModule* module = nullptr;
    Context* root = nullptr;

    bool build(const KString& source, const char* buildId)
    {
        PackFile pack;
        pack.appendData(KString("App.kivo"), source, PackFile::Plain);
        auto* drive = new MemoryDrive(pack.image());
        data = std::make_shared<Helium::Debug::Data>(KString(buildId));
        Helium::Compiler compiler;
        const KString image = compiler.compile(FS::Path(drive, KString("App.kivo")), data.get());
        for (const Helium::Error& error : compiler.errors())
            ADD_FAILURE() << error.toString().toUtf8().toStdString();
        KResult<KivoModule*> made = image.isEmpty()
            ? KResult<KivoModule*>(KError(KErrorCode::InvalidArgument, KString()))
            : KivoModule::tryCreate(image, drive, {}, data);
        drive->release();
        if (!made.ok())
            return false;
        module = made.value();
        const CompiledContextRecord record = module->rootRecord();
        KResult<Context*> context = Context::tryCreate(module, &record);
        if (!context.ok())
            return false;
        root = context.value();
        Object::flushPolish();
        return true;
    }
    ~Program()
    {
        if (root)
            Context::destroyExplicitly(root);
        if (module)
            module->release();
    }
    // The object a name of the root compound gives.
    Object* named(const char* name) const
    {
        const Helium::Debug::Compound* compound = data->compoundOf(root);
        if (!compound)
            return nullptr;
        for (const Helium::Debug::Compound::Object* object : compound->objects) {
            if (object->name == KString(name))
                return Microscope::objectAtIndex(*data, root, object->index);
        }
        return nullptr;
    }
};

const char* const Shown = "Rectangle as root {\n"
                          "    width: 200; height: 150\n"
                          "    color: #F0F0F0\n"
                          "    Rectangle as first {\n"
                          "        x: 12.37; y: 40; width: 100; height: 33.25; color: #3366CC\n"
                          "        Rectangle { x: 10; y: 8; width: 30; height: 12; color: #FFFFFF }\n"
                          "    }\n"
                          "    Rectangle as second { x: 20; y: 90; width: 60; height: 40; color: #CC6633 }\n"
                          "    Rectangle as turned {\n"
                          "        x: 130; y: 20; width: 50; height: 20; rotation: 90; color: #33AA55\n"
                          "    }\n"
                          "    Shader {\n"
                          "        x: 140; y: 100; width: 50; height: 40\n"
                          "        property Shader.Source source: Shader.Source as picture { sourceItem: first }\n"
                          "    }\n"
                          "}\n";

// The viewer's own startup program gives the control item; a program is
// shown on the main root of a GL canvas, painted through the inspector's
// visitor.
class HighlightPaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL on this machine";
        canvas = &pixelTestCanvas();
        microscope = std::make_unique<Microscope>(canvas,
            Microscope::Host{[this](const KCPacket& packet) { sent.push_back(packet); },
                [this]() -> const std::vector<Context*>& { return tracked; }});
        ASSERT_TRUE(startup.build(readFile(KIVO_VIEWER_MAIN), "viewer"));
        ASSERT_TRUE(shown.build(KString(Shown), "build:9"));
        microscope->attachControl(startup.root->rootObject());
        ASSERT_NE(microscope->control(), nullptr);
        Canvas::Root* root = canvas->mainRoot();
        root->setItem(static_cast<Item*>(shown.root->rootObject()));
        root->setSize(200, 150);
        startupRootItem()->setSize(0, 200, 150);
        microscope->programChanged(shown.root, shown.data);
        Object::flushPolish();
    }
    void TearDown() override
    {
        if (canvas)
            canvas->mainRoot()->setItem(nullptr);
        microscope.reset();
    }

    Item* startupRootItem() const { return static_cast<Item*>(startup.root->rootObject()); }

    void highlight(const std::vector<const char*>& names, bool on)
    {
        KCPacket request(58);
        request << int32_t(names.size());
        for (const char* name : names)
            request << microscope->objectReference(shown.named(name));
        request << on;
        EXPECT_TRUE(microscope->handlePacket(request));
    }

    // The main root painted at a scale through the visitor (the second paint
    // is the one compared: the first lays out the label).
    PixelImage paint(int scale)
    {
        Canvas::Root* root = canvas->mainRoot();
        root->setScale(float(scale));
        GLPixelTarget target(200 * scale, 150 * scale);
        EXPECT_TRUE(target.isComplete());
        for (int i = 0; i < 2; ++i) {
            target.bind();
            canvas->gl().paintCurrentViewport(root, microscope->highlightVisitor());
            Object::flushPolish();
        }
        return target.read();
    }

    Canvas* canvas = nullptr;
    std::vector<KCPacket> sent;
    std::vector<Context*> tracked;
    Program startup;
    Program shown;
    std::unique_ptr<Microscope> microscope;
};

// Two boxes over their items and the label of the first; off again, the
// program alone, fitted into the root as before.
TEST_F(HighlightPaintTest, TwoBoxesAndTheLabel)
{
    const PixelImage plain = paint(1);
    highlight({"first", "second"}, true);
    EXPECT_EQ(microscope->itemHighlightCount(), 2u);
    for (int scale : {1, 2})
        EXPECT_TRUE(matchesGolden(paint(scale), "highlight-two_boxes", scale));
    const KString label = microscope->highlightVisitor()->labelText();
    EXPECT_TRUE(label == KString("12.3,40,100x33.2, and 1 other") || label == KString("20,90,60x40, and 1 other"))
        << label.toStdString();
    highlight({"first", "second"}, false);
    EXPECT_EQ(microscope->itemHighlightCount(), 0u);
    EXPECT_TRUE(compareImages(paint(1), plain).empty());
}

// A rotated item's box turns with it and takes its painted size.
TEST_F(HighlightPaintTest, ARotatedItem)
{
    highlight({"turned"}, true);
    for (int scale : {1, 2})
        EXPECT_TRUE(matchesGolden(paint(scale), "highlight-rotated", scale));
    EXPECT_EQ(microscope->highlightVisitor()->labelText(), KString("165,5,50x20"));
}

// With the control active and nothing highlighted, the program is drawn
// scaled into the control's screen.
TEST_F(HighlightPaintTest, TheProgramInTheControlsScreen)
{
    static Kivo::I::CallSiteCache site;
    Kivo::I::kivoWrite(site, microscope->control(), "active", true);
    for (int scale : {1, 2})
        EXPECT_TRUE(matchesGolden(paint(scale), "highlight-control_screen", scale));
}

// A highlighted shader source: its preview alone, though an item is
// highlighted too; off again, the boxes come back.
TEST_F(HighlightPaintTest, AShaderSourcePreview)
{
    highlight({"second"}, true);
    highlight({"picture"}, true);
    EXPECT_EQ(microscope->shaderSourceHighlightCount(), 1u);
    for (int scale : {1, 2})
        EXPECT_TRUE(matchesGolden(paint(scale), "highlight-shader_source", scale));
    EXPECT_TRUE(microscope->highlightVisitor()->labelText().isEmpty());
    highlight({"picture"}, false);
    EXPECT_EQ(microscope->shaderSourceHighlightCount(), 0u);
}

// A second highlight of an item keeps its first box; a destroyed
// program's highlights go with its context.
TEST_F(HighlightPaintTest, HighlightsKeepTheFirstBoxAndEndWithTheirContext)
{
    Item* first = static_cast<Item*>(shown.named("first"));
    highlight({"first"}, true);
    Item* box = microscope->boundingBoxOf(first);
    ASSERT_NE(box, nullptr);
    highlight({"first"}, true);
    EXPECT_EQ(microscope->boundingBoxOf(first), box);
    EXPECT_TRUE(first->isHighlighted());
    canvas->mainRoot()->setItem(nullptr);
    Context::destroyExplicitly(shown.root);
    shown.root = nullptr;
    EXPECT_EQ(microscope->itemHighlightCount(), 0u);
}

// A message shows through the control, which then reads active.
TEST_F(HighlightPaintTest, MessagesGoToTheControl)
{
    static Kivo::I::CallSiteCache messageSite, activeSite;
    EXPECT_FALSE(Kivo::I::kivoRead<bool>(activeSite, microscope->control(), "active"));
    microscope->showMessage(KString("To view a shared project, disconnect from Kivo Darove."));
    EXPECT_EQ(Kivo::I::kivoRead<KString>(messageSite, microscope->control(), "message"),
        KString("To view a shared project, disconnect from Kivo Darove."));
    EXPECT_TRUE(Kivo::I::kivoRead<bool>(activeSite, microscope->control(), "active"));
}

// Find mode: the control takes the root's touches and its notch inset
// follows the orientation; a tap on the program in the control's screen
// picks the item under it first, then its containers.
TEST_F(HighlightPaintTest, FindModeRoutesTapsToPicks)
{
    Canvas::Root* root = canvas->mainRoot();
    root->setCornerKind(2);
    root->setOrientation(1);
    KCPacket find(59);
    find << int32_t(1);
    microscope->handlePacket(find);
    EXPECT_EQ(root->touchCaptureItem(), microscope->control());
    static Kivo::I::CallSiteCache insetSite, findSite;
    EXPECT_EQ(Kivo::I::kivoRead<float>(insetSite, microscope->control(), "topNotchInset"), 35.0f);
    EXPECT_TRUE(Kivo::I::kivoRead<bool>(findSite, microscope->control(), "findMode"));
    root->setOrientation(4);
    microscope->updateControl();
    EXPECT_EQ(Kivo::I::kivoRead<float>(insetSite, microscope->control(), "topNotchInset"), 0.0f);
    Object::flushPolish();

    // "second" lies at (20, 90) of 60 by 40; the screen starts at (12, 12)
    // and is 176 by 126 of the 200 by 150 root.
    const float x = 12 + 50 * 176.0f / 200, y = 12 + 110 * 126.0f / 150;
    sent.clear();
    const CanvasInput::TouchData touch{{x / 200, y / 150}, 1, 0};
    canvas->input().touchEvent(root, CanvasInput::TouchBegan, touch, CanvasInput::FingerSource);
    canvas->input().touchEvent(root, CanvasInput::TouchEnded, touch, CanvasInput::FingerSource);
    std::vector<KCPacket> picks;
    for (const KCPacket& packet : sent) {
        if (packet.type() == 60)
            picks.push_back(packet);
    }
    ASSERT_EQ(picks.size(), 1u);
    KCPacketStream in(picks[0]);
    KString build;
    int32_t count = 0;
    in >> build >> count;
    EXPECT_EQ(build, KString("build:9"));
    ASSERT_EQ(count, 2);
    Microscope::ObjectReference deepest, container;
    in >> deepest >> container;
    EXPECT_EQ(deepest.objectIndex, microscope->objectReference(shown.named("second")).objectIndex);
    EXPECT_EQ(container.objectIndex, microscope->objectReference(shown.root->rootObject()).objectIndex);

    // Out of find mode the program has its touches again.
    KCPacket plain(59);
    plain << int32_t(0);
    microscope->handlePacket(plain);
    EXPECT_EQ(root->touchCaptureItem(), nullptr);
    EXPECT_FALSE(Kivo::I::kivoRead<bool>(findSite, microscope->control(), "findMode"));
}

// A startup program without the control, a control without its members, and
// one whose items come back empty: each missing member is the bridge's line,
// and highlights, find mode, messages, taps and painting go on without it.
TEST_F(HighlightPaintTest, AControlMissingMembersOrItemsLogsAndGoesOn)
{
    const struct {
        const char* what;
        const char* source;
        bool control;
        bool logs;
    } cases[] = {
        {"no control", "Item as root { }\n", false, true},
        {"a control without members",
            "Item as root {\n"
            "    function microscopeControl() -> Item { return new Bare { } }\n"
            "    element Bare { Item as bare { } }\n"
            "}\n",
            true, true},
        {"a control whose items are empty",
            "Item as root {\n"
            "    function microscopeControl() -> Item { return new Empty { } }\n"
            "    element Empty {\n"
            "        Item as control {\n"
            "            property Bool findMode: false\n"
            "            property Bool active: true\n"
            "            property Float topNotchInset: 0\n"
            "            property Item screen: control\n"
            "            property Item overlay: control\n"
            "            event pick(Float x, Float y)\n"
            "            function showMessage(String text) { }\n"
            "            function boundingBox() -> Item { return null }\n"
            "            function shaderSource() -> Item { return null }\n"
            "            function highlightText() -> Item { return null }\n"
            "        }\n"
            "    }\n"
            "}\n",
            true, false},
    };
    Canvas::Root* root = canvas->mainRoot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        microscope.reset();
        Program other;
        ASSERT_TRUE(other.build(KString(c.source), "viewer"));
        microscope = std::make_unique<Microscope>(canvas,
            Microscope::Host{[this](const KCPacket& packet) { sent.push_back(packet); },
                [this]() -> const std::vector<Context*>& { return tracked; }});
        const unsigned long long before = KDebug::errorCount();
        microscope->attachControl(other.root->rootObject());
        EXPECT_EQ(microscope->control() != nullptr, c.control);
        microscope->programChanged(shown.root, shown.data);
        highlight({"first", "picture"}, true);
        KCPacket find(59);
        find << int32_t(1);
        microscope->handlePacket(find);
        microscope->showMessage(KString("A message"));
        const PixelImage painted = paint(1);
        EXPECT_FALSE(painted.empty());
        const CanvasInput::TouchData touch{{0.5f, 0.5f}, 1, 0};
        canvas->input().touchEvent(root, CanvasInput::TouchBegan, touch, CanvasInput::FingerSource);
        canvas->input().touchEvent(root, CanvasInput::TouchEnded, touch, CanvasInput::FingerSource);
        EXPECT_EQ(KDebug::errorCount() > before, c.logs);
        KCPacket plain(59);
        plain << int32_t(0);
        microscope->handlePacket(plain);
        highlight({"first", "picture"}, false);
        microscope.reset();
        Object::flushPolish();
    }
}

} // namespace
