/*
 * Builds small graphs by hand and checks their text dumps and the operations on single nodes:
 * folding opacity, cloning, clipping and mapping rectangles. Nodes come from the graph's new
 * functions and join the tree only when pushed into a parent's children; the tests never delete
 * them. The two chains of thousands of nodes check that dumping and optimising stay within a depth
 * limit.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/graph/canvas_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

using G = CanvasGraph;

std::string hex(Color::Static c)
{
    std::ostringstream out;
    out << Color(uint64_t(c)).name();
    return out.str();
}

// dump writes to standard output, so the text is captured there. Only one capture can be open at a
// time, so this must not be called while another is running.
std::string dumpOf(G& graph)
{
    testing::internal::CaptureStdout();
    graph.dump();
    return testing::internal::GetCapturedStdout();
}

std::string dumpOf(G::Node* node, int indent = 0)
{
    testing::internal::CaptureStdout();
    node->dump(indent);
    return testing::internal::GetCapturedStdout();
}

TEST(CanvasGraph, AFreshGraphDumpsTheGraphLineAndTheRootClip)
{
    Canvas::Root root;
    root.setSize(320, 480);
    // The root clip takes its size from the canvas root, which is therefore sized before the graph
    // is made.
    G graph(&root);
    EXPECT_EQ(graph.root->clip, RoundedRect(0, 0, 320, 480));
    EXPECT_EQ(dumpOf(graph), "-- Graph (#transparent)\n    -- Clip (0, 0, 320x480)\n");
}

TEST(CanvasGraph, DumpLines)
{
    Canvas::Root root;
    G graph(&root);
    G::OpacityNode* opacity = graph.newOpacityNode();
    EXPECT_EQ(dumpOf(opacity), "-- Opacity (1) null\n");
    opacity->opacity = 0.5f;
    G::RectNode* solid = graph.newRectNode();
    solid->mode = G::RectNode::Solid;
    solid->shape = RoundedRect(1, 2, 3, 4, 1, 2, 3, 4);
    solid->visualFlags |= G::Opaque;
    solid->flags |= G::Unclipped;
    for (Color::Static& c : solid->colors)
        c = 0x00ff0000u;
    opacity->children.push_back(solid);
    G::RectNode* gradient = graph.newRectNode();
    gradient->shape = RoundedRect(0, 0, 10, 10);
    gradient->colors[0] = 0x00ff0000u;
    gradient->colors[1] = 0x0000ff00u;
    gradient->colors[2] = 0x000000ffu;
    gradient->colors[3] = 0x00ffffffu;
    opacity->children.push_back(gradient);
    G::TextureNode* texture = graph.newTextureNode();
    texture->shape = RoundedRect(0, 0, 2.5f, 2);
    texture->opacity = 0.25f;
    opacity->children.push_back(texture);
    const std::string solidHex = hex(0x00ff0000u);
    const std::string text = dumpOf(opacity);
    // The solid rectangle prints one colour, the gradient four in two rows. The 26 spaces put the
    // second row under the first colour: 4 of indent, 8 for the node's name and 14 for its
    // rectangle, so another shape needs another count.
    const std::string expected = "-- Opacity (0.5) null\n"
                                 "    -- Rect (1, 2, 3x4) unclipped opaque radius: (1, 2, 3, 4) " +
        solidHex +
        "\n"
        "    -- Rect (0, 0, 10x10) " +
        solidHex + " " + hex(0x0000ff00u) + "\n" + std::string(26, ' ') + hex(0x000000ffu) + " " + hex(0x00ffffffu) +
        "\n"
        "    -- Texture (0, 0, 2.5x2) opacity: 0.25 \n";
    EXPECT_EQ(text, expected);
}

TEST(CanvasGraph, DumpOfADeepChainIsCut)
{
    Canvas::Root root;
    G graph(&root);
    G::GroupNode* parent = graph.root;
    for (int i = 0; i < 5000; ++i) {
        G::OpacityNode* n = graph.newOpacityNode();
        parent->children.push_back(n);
        parent = n;
    }
    const std::string text = dumpOf(graph);
    EXPECT_NE(text.find("-- (deeper levels not shown)"), std::string::npos);
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 300);
}

TEST(CanvasGraph, FoldOpacityAndClone)
{
    Canvas::Root root;
    G graph(&root);
    G::RectNode* rect = graph.newRectNode();
    for (Color::Static& c : rect->colors)
        c = Color(0x00ff0000u).word();
    EXPECT_TRUE(rect->foldOpacity(0.5f));
    for (Color::Static c : rect->colors)
        EXPECT_EQ(c, Color(0x00ff0000u).withOpacity(0.5f).word());
    G::BlurNode* blur = graph.newBlurNode(nullptr, false, {});
    // A blur cannot take the opacity into itself; false tells the caller that it was not applied.
    EXPECT_FALSE(blur->foldOpacity(0.5f));

    G::EffectNode* effect = graph.newEffectNode(nullptr, true);
    effect->layer = graph.newLayerNode();
    effect->children.push_back(graph.newRectNode());
    effect->flags |= G::Clippable;
    // The copy points to the same layer node but starts without children, so a caller that wants
    // the subtree has to fill it itself.
    auto* copy = static_cast<G::EffectNode*>(effect->clone(&graph));
    EXPECT_EQ(copy->layer, effect->layer);
    EXPECT_TRUE(copy->dark);
    EXPECT_TRUE(copy->children.empty());
    EXPECT_EQ(copy->flags, 1u);
}

TEST(CanvasGraph, ClipTo)
{
    Canvas::Root root;
    G graph(&root);
    G::TextNode* text = graph.newTextNode();
    text->shape = RoundedRect(0, 0, 100, 20);
    text->textClip = KRect(0, 0, 100, 20);
    text->origin = {3, 4};
    // RoundedRect takes a position and a size, KRect its edges. The origin is relative to the
    // shape, so it moves back by the clip's corner, (3 - 5, 4 - 2) = (-2, 2), and the text stays
    // in place. The text clip is cut to 5..55 across and 2..20 down.
    text->clipTo(RoundedRect(5, 2, 50, 50));
    EXPECT_EQ(text->origin, (_Vector2<float>{-2, 2}));
    EXPECT_EQ(text->textClip, KRect(5, 2, 55, 20));

    G::TextureNode* texture = graph.newTextureNode();
    texture->shape = RoundedRect(0, 0, 100, 50);
    texture->sourceRect = KRect(0, 0, 200, 100);
    // The source has two units for each unit of the shape, so the remaining 50..100 by 0..25 maps
    // to 100..200 by 0..50.
    texture->clipTo(RoundedRect(50, 0, 100, 25));
    EXPECT_EQ(texture->shape, RoundedRect(50, 0, 50, 25));
    EXPECT_EQ(texture->sourceRect, KRect(100, 0, 200, 50));
    // An old shape without width keeps its source rectangle.
    G::TextureNode* thin = graph.newTextureNode();
    thin->shape = RoundedRect(0, 0, 0, 50);
    thin->sourceRect = KRect(0, 0, 8, 8);
    // With a width of 0 there is no ratio of source to shape, and the source is left whole in
    // height too.
    thin->clipTo(RoundedRect(-10, 10, 100, 10));
    EXPECT_EQ(thin->sourceRect, KRect(0, 0, 8, 8));

    G::RectNode* gradient = graph.newRectNode();
    gradient->shape = RoundedRect(0, 0, 100, 100);
    gradient->colors[0] = gradient->colors[2] = Color::parse("#000000").resolved();
    gradient->colors[1] = gradient->colors[3] = Color::parse("#ffffff").resolved();
    // Colours 0 and 2 are the left corners. The new left edge lies halfway across, so they become
    // the half mix, while the right edge keeps its white.
    gradient->clipTo(RoundedRect(50, 0, 50, 100));
    EXPECT_EQ(gradient->colors[1], Color::parse("#ffffff").resolved());
    EXPECT_EQ(gradient->colors[0], Color::parse("#000000").mix(Color::parse("#ffffff"), 0.5f).resolved());
    EXPECT_TRUE(gradient->canClipTo(RoundedRect(0, 0, 10, 10, 3, 3, 3, 3)));
    gradient->shape = RoundedRect(0, 0, 100, 100, 20, 20, 20, 20);
    // This clip's edges at 10 cut through corners of radius 20, which the result could not
    // represent. The next one spans 30..70, between the corners, and keeps the full height.
    EXPECT_FALSE(gradient->canClipTo(RoundedRect(10, 10, 100, 100)));
    EXPECT_TRUE(gradient->canClipTo(RoundedRect(30, -10, 40, 200)));
}

TEST(CanvasGraph, TransformMapping)
{
    Canvas::Root root;
    G graph(&root);
    G::TransformNode* t = graph.newTransformNode();
    t->offset = {10, 20};
    t->scale = {2, 3};
    // Scale comes before offset: the far corner is 1 * 2 + 10 = 12 and 1 * 3 + 20 = 23.
    EXPECT_EQ(t->mapRectToParent(KRect(0, 0, 1, 1)), KRect(10, 20, 12, 23));
    EXPECT_EQ(t->mapRectFromParent(KRect(10, 20, 12, 23)), KRect(0, 0, 1, 1));
}

} // namespace

namespace {

TEST(CanvasGraph, AVeryDeepTreeIsCutAndStillOptimisesAndDumps)
{
    Canvas::Root root;
    root.setSize(100, 100);
    G graph(&root);
    G::GroupNode* parent = graph.root;
    for (int i = 0; i < 100000; ++i) {
        G::ClipNode* n = graph.newClipNode();
        n->clip = RoundedRect(0, 0, 100 - i * 0.0001f, 100);
        parent->children.push_back(n);
        parent = n;
    }
    G::RectNode* r = graph.newRectNode();
    r->shape = RoundedRect(0, 0, 10, 10);
    parent->children.push_back(r);
    // Capturing starts before optimise because the message about the depth is printed there or in
    // dump.
    testing::internal::CaptureStdout();
    graph.optimise(true);
    graph.dump();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("nested deeper than 1000 levels"), std::string::npos);
    // False means that nothing was left to cut, so the tree itself was shortened.
    EXPECT_FALSE(G::cutDeepSubtrees(graph.root));
}

} // namespace
