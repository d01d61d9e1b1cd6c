#include "runtime/canvas/canvas.h"
#include "runtime/graph/canvas_graph.h"
#include "runtime/graph/fold_opacity_pass.h"
#include "runtime/graph/promote_popup_pass.h"
#include "runtime/graph/trim_graph_pass.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using G = CanvasGraph;

struct Scene {
    Canvas::Root canvasRoot;
    G graph{&canvasRoot};

    G::RectNode* rect(G::GroupNode* parent, const RoundedRect& shape, Color::Static color = 0x00ff0000u)
    {
        G::RectNode* r = graph.newRectNode();
        r->shape = shape;
        r->mode = G::RectNode::Solid;
        r->visualFlags |= G::Opaque;
        for (Color::Static& c : r->colors)
            c = color;
        parent->children.push_back(r);
        return r;
    }
    template <class T>
    T* group(G::GroupNode* parent, T* node)
    {
        parent->children.push_back(node);
        return node;
    }
    G::OpacityNode* opacity(G::GroupNode* parent, float o)
    {
        G::OpacityNode* n = group(parent, graph.newOpacityNode());
        n->opacity = o;
        return n;
    }
    void fold()
    {
        FoldOpacityPass().run(graph.root);
        TrimGraphPass().run(graph.root);
    }
};

TEST(GraphPasses, OpacityFoldsIntoASingleVisualOnly)
{
    {
        Scene s;
        G::RectNode* r = s.rect(s.opacity(s.opacity(s.graph.root, 0.5f), 0.5f), RoundedRect(0, 0, 10, 10));
        s.fold();
        ASSERT_EQ(s.graph.root->children.size(), 1u);
        EXPECT_EQ(s.graph.root->children[0], r);
        EXPECT_EQ(r->colors[0], Color(0x00ff0000u).withOpacity(0.5f).withOpacity(0.5f).word());
        EXPECT_FALSE(r->visualFlags & G::Opaque);
    }
    {
        Scene s;
        G::OpacityNode* o = s.opacity(s.graph.root, 0.5f);
        s.rect(o, RoundedRect(0, 0, 10, 10));
        s.rect(o, RoundedRect(20, 0, 10, 10));
        s.fold();
        ASSERT_EQ(s.graph.root->children.size(), 1u);
        EXPECT_EQ(s.graph.root->children[0], o);
        EXPECT_EQ(o->opacity, 0.5f);
        EXPECT_EQ(o->children.size(), 2u);
    }
    {
        Scene s;
        G::OpacityNode* o = s.opacity(s.graph.root, 0.5f);
        G::BlurNode* blur = s.group<G::BlurNode>(o, s.graph.newBlurNode(nullptr, false, {}));
        blur->shape = RoundedRect(0, 0, 10, 10);
        s.fold();
        ASSERT_EQ(s.graph.root->children.size(), 1u);
        EXPECT_EQ(o->opacity, 0.5f);
        EXPECT_EQ(o->children[0], blur);
    }
}

TEST(GraphPasses, TrimmingRemovesWhatCannotPaint)
{
    Scene s;
    // Groups holding only groups go.
    G::ClipNode* empty = s.group(s.graph.root, s.graph.newClipNode());
    s.group(s.group(empty, s.graph.newTransformNode()), s.graph.newOpacityNode());
    G::RectNode* kept = s.rect(s.graph.root, RoundedRect(5, 5, 0, 4));
    s.rect(s.graph.root, RoundedRect(5, 5, 0, 0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    s.rect(s.graph.root, RoundedRect(nan, 0, 4, 4));
    // An opacity of exactly 1 gives way to its children, each examined.
    G::OpacityNode* one = s.opacity(s.graph.root, 1);
    G::RectNode* a = s.rect(one, RoundedRect(0, 0, 1, 1));
    s.rect(one, RoundedRect(3, 3, 0, 0));
    G::RectNode* c = s.rect(one, RoundedRect(2, 2, 1, 1));
    TrimGraphPass().run(s.graph.root);
    const std::vector<G::Node*> expected = {kept, a, c};
    EXPECT_EQ(s.graph.root->children, expected);
}

TEST(GraphPasses, PopupsWarnOncePerOwnerAndKeepTheirSubtree)
{
    Scene s;
    G::PopupNode* popup = s.group(s.graph.root, s.graph.newPopupNode());
    s.group(popup, s.graph.newPopupNode());
    s.rect(popup, RoundedRect(0, 0, 1, 1));
    popup->owner = nullptr;
    const uint64_t before = PromotePopupPass::sightings(nullptr);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i)
        PromotePopupPass().run(s.graph.root);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(PromotePopupPass::sightings(nullptr), before + 3);
    if (before == 0) {
        // The nested popup is not reached; the repeats are only counted.
        EXPECT_EQ(out, "Warning: Unhandled PopupNode (null)\n");
    }
    EXPECT_EQ(popup->children.size(), 2u);
}

TEST(GraphPasses, OptimiseOnAZeroSizeRootLeavesAnEmptyGraph)
{
    Canvas::Root root;
    root.setSize(0, 0);
    G graph(&root);
    graph.optimise(false);
    EXPECT_TRUE(graph.root->children.empty());
    EXPECT_TRUE(graph.root->clip.rect.isEmpty());
}

} // namespace
