/*
 * Drives a button's press fade from scripted touches and checks the alpha that ends up in the
 * pixels. Each script line moves the canvas's input and time forward; expectPainted then renders a
 * frame twice, by direct item painting and through CanvasGraph, and compares the middle pixel with
 * the expected curve value. Script times must keep rising within a test, since the fade depends on
 * them.
 */
#include "core/color/color.h"
#include "core/motion/easing_functions.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/gestures/button_interaction.h"
#include "runtime/graph/canvas_graph.h"
#include "runtime/input/input.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/gl_pixel_target.h"
#include "support/input_recording.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// A red rectangle under "Interaction.Button", pressed through the canvas's
// touch entry points and painted into pixels by both painters.
class ButtonFadePixels : public testing::Test {
protected:
    std::unique_ptr<Canvas> canvas;
    std::unique_ptr<Canvas::Root> root;
    RootedItems items;
    Item* content = nullptr;
    KRectangle* face = nullptr;
    ButtonInteraction* button = nullptr;

    void SetUp() override
    {
        // A skip leaves before the canvas exists, yet TearDown still runs, hence its null check.
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL";
        // Modifiers are global state, so a value left by an earlier test is cleared first.
        Input::setCurrentModifiers(0);
        canvas = std::make_unique<Canvas>();
        ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
        root = std::make_unique<Canvas::Root>(true);
        content = items.make();
        content->setWidth(40);
        content->setHeight(40);
        face = items.make<KRectangle>();
        face->setContainer(content);
        face->setWidth(40);
        face->setHeight(40);
        face->setColor(Color::fromArgb(0xFFFF0000));
        button = items.make<ButtonInteraction>();
        ASSERT_TRUE(button->attach(face));
        root->setSizeMode(Canvas::Root::SizeIndependent);
        root->setItem(content);
        root->setSize(40, 40);
    }
    void TearDown() override
    {
        // Touches are cancelled while the root and its items still exist. The root then goes
        // before the items it shows, and the canvas last.
        if (canvas)
            canvas->input().cancelTouches(root.get());
        root.reset();
        items.release();
        canvas.reset();
    }
    // An empty result means the whole script ran; otherwise the returned text appears in the
    // failure.
    void run(const std::string& script) { ASSERT_EQ(runInputScript(*canvas, root.get(), script, 0.016), ""); }
    // The painted alpha of the rectangle's middle, 0..1.
    float alpha(bool graphMode)
    {
        // Each call paints a new frame into its own target, so the two modes do not see each
        // other's pixels.
        GLPixelTarget target(40, 40);
        EXPECT_TRUE(target.isComplete());
        CanvasPaintScript* script = canvas->recorder().beginFrame(root.get(), KRecti{0, 0, 40, 40});
        ItemPaintData data;
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        // The painter now points at a local variable, so the pointer has to be cleared before this
        // function returns.
        canvas->recorder().painter().state = &data;
        CanvasGraph graph(root.get());
        CanvasGraph* previous = nullptr;
        if (graphMode) {
            // The current graph is global. The previous one is kept and put back after the frame
            // has been executed.
            previous = CanvasGraph::setCurrent(&graph);
            CanvasGraph::addItem(content);
            graph.paint(canvas->recorder(), root.get());
        } else {
            canvas->paintItem(data, root.get(), content, nullptr);
        }
        // The root target is closed before endFrame hands over the script that executeGL then
        // runs.
        script->closeTarget(script->rootTarget());
        canvas->recorder().painter().state = nullptr;
        std::unique_ptr<CanvasPaintScript> frame = canvas->recorder().endFrame();
        canvas->gl().executeGL(nullptr, frame.get());
        if (graphMode)
            CanvasGraph::setCurrent(previous);
        const PixelImage image = target.read();
        // Alpha is the top byte of the pixel, and 20,20 is the centre of the 40 by 40 target.
        return float(image.at(20, 20) >> 24) / 255.0f;
    }
    void expectPainted(float expected, const std::string& where)
    {
        // The tolerance is one 8-bit step plus a little for float rounding; 0.4 lands exactly on
        // 102 of 255.
        for (bool graphMode : {false, true})
            EXPECT_NEAR(alpha(graphMode), expected, 1.0 / 255 + 1e-4) << where << (graphMode ? " graph" : "");
    }
};

TEST_F(ButtonFadePixels, PaintsThePressFadeOnTheSmoothCurve)
{
    button->setFade(0.4f);
    expectPainted(1, "before the press");
    run("press 1 at 10,10 @0ms");
    expectPainted(0.4f, "at the press");
    // Held outside : back to full over 250 ms.
    run("move 1 to 300,10 @16ms");
    // The modifier lines change nothing and only advance the time. The fade starts at 16 ms, so at
    // 32 ms s is 16 / 250 = 0.064, and from 272 ms on it is held at 1.
    for (int ms = 32; ms <= 288; ms += 16) {
        run("modifiers 0 @" + std::to_string(ms) + "ms");
        const float s = std::fmin(1.0f, float(ms - 16) / 250.0f);
        expectPainted(smoothEase(s, 0.4f, 1.0f, 0, 0, 0.5, 0.5), "out " + std::to_string(ms));
    }
    // Back inside: towards the pressed value over 400 ms.
    run("modifiers 0 @304ms");
    run("move 1 to 20,10 @320ms");
    // Timed from the move at 320 ms: s is 0.04 at 336 ms, reaches 1 at 720 ms and stays there.
    for (int ms = 336; ms <= 736; ms += 16) {
        run("modifiers 0 @" + std::to_string(ms) + "ms");
        const float s = std::fmin(1.0f, float(ms - 320) / 400.0f);
        expectPainted(smoothEase(s, 1.0f, 0.4f, 0, 0, 0.5, 0.5), "in " + std::to_string(ms));
    }
    run("release 1 @752ms");
    // Lets 288 ms pass after the release, longer than the 250 ms the fade out took above.
    for (int ms = 768; ms <= 1040; ms += 16)
        run("modifiers 0 @" + std::to_string(ms) + "ms");
    expectPainted(1, "after the release");
}

TEST_F(ButtonFadePixels, FadeOutsideTheRangeIsHeld)
{
    // The painted alpha stays within 0..1: a fade of 1.5 paints as 1 and -0.3 as 0.
    const std::pair<float, float> cases[] = {{1.5f, 1.0f}, {-0.3f, 0.0f}};
    int t = 0;
    for (const auto& [fade, painted] : cases) {
        button->setFade(fade);
        run("press 1 at 10,10 @" + std::to_string(t) + "ms");
        expectPainted(painted, "fade " + std::to_string(fade));
        run("release 1 @" + std::to_string(t + 16) + "ms");
        for (int ms = t + 32; ms <= t + 400; ms += 16)
            run("modifiers 0 @" + std::to_string(ms) + "ms");
        // The next case starts well after this one's last event at t + 400, so times keep rising
        // and the fade has settled.
        t += 2000;
    }
}

} // namespace
