#include "runtime/canvas/canvas.h"
#include "runtime/graph/background_fold_pass.h"
#include "runtime/graph/blur_pass.h"
#include "runtime/graph/canvas_graph.h"
#include "runtime/graph/fold_clip_pass.h"
#include "runtime/graph/fold_opacity_pass.h"
#include "runtime/graph/insert_layers_pass.h"
#include "runtime/graph/opaque_overlay_pass.h"
#include "runtime/graph/promote_popup_pass.h"
#include "runtime/graph/reorder_pass.h"
#include "runtime/graph/trim_clip_pass.h"
#include "runtime/graph/trim_graph_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using G = CanvasGraph;

struct Scene {
    Canvas::Root canvasRoot;
    G graph{&canvasRoot};

    Scene() { graph.root->clip = RoundedRect(0, 0, 320, 480); }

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

namespace {

TEST(GraphClipPasses, TrimClipPass)
{
    {
        Scene s;
        G::ClipNode* outer = s.group(s.graph.root, s.graph.newClipNode());
        outer->clip = RoundedRect(0, 0, 100, 100);
        G::ClipNode* same = s.group(outer, s.graph.newClipNode());
        same->clip = RoundedRect(0, 0, 100, 100);
        G::RectNode* r = s.rect(same, RoundedRect(10, 10, 10, 10));
        // Below a transform the clip is in other coordinates: never compared.
        G::TransformNode* t = s.group(outer, s.graph.newTransformNode());
        G::ClipNode* moved = s.group(t, s.graph.newClipNode());
        moved->clip = RoundedRect(0, 0, 200, 200);
        s.rect(moved, RoundedRect(0, 0, 10, 10));
        TrimClipPass().run(s.graph.root);
        const std::vector<G::Node*> expected = {r, t};
        EXPECT_EQ(outer->children, expected);
        EXPECT_EQ(t->children[0], moved);
    }
}

TEST(GraphClipPasses, FoldClipPass)
{
    {
        // Nested clips fold into their intersection and the outer one dissolves.
        Scene s;
        G::ClipNode* outer = s.group(s.graph.root, s.graph.newClipNode());
        outer->clip = RoundedRect(0, 0, 100, 100);
        G::ClipNode* inner = s.group(outer, s.graph.newClipNode());
        inner->clip = RoundedRect(50, 50, 100, 100);
        // A paint node cannot take the clip: the inner clip stays for it.
        G::PaintNode* paint = s.group(inner, s.graph.newPaintNode(static_cast<Object*>(nullptr), false));
        paint->shape = RoundedRect(0, 0, 200, 200);
        FoldClipPass().run(s.graph.root);
        ASSERT_EQ(s.graph.root->children.size(), 1u);
        EXPECT_EQ(s.graph.root->children[0], inner);
        EXPECT_EQ(inner->clip, RoundedRect(50, 50, 50, 50));
        EXPECT_TRUE(inner->flags & G::Unclipped);
        EXPECT_EQ(inner->children[0], paint);
    }
    {
        // A rectangle crossing the clip's edge takes the clip into its shape.
        Scene s;
        G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
        clip->clip = RoundedRect(0, 0, 100, 100);
        G::RectNode* r = s.rect(clip, RoundedRect(50, 50, 100, 100));
        FoldClipPass().run(s.graph.root);
        ASSERT_EQ(s.graph.root->children.size(), 1u);
        EXPECT_EQ(s.graph.root->children[0], r);
        EXPECT_EQ(r->shape, RoundedRect(50, 50, 50, 50));
    }
    {
        // Disjoint nested clips: the inner loses everything and is trimmed.
        Scene s;
        G::ClipNode* outer = s.group(s.graph.root, s.graph.newClipNode());
        outer->clip = RoundedRect(0, 0, 10, 10);
        G::ClipNode* inner = s.group(outer, s.graph.newClipNode());
        inner->clip = RoundedRect(50, 50, 10, 10);
        s.rect(inner, RoundedRect(50, 50, 5, 5));
        s.rect(outer, RoundedRect(-5, -5, 30, 30));
        FoldClipPass().run(s.graph.root);
        ASSERT_EQ(s.graph.root->children.size(), 1u);
        auto* r = static_cast<G::RectNode*>(s.graph.root->children[0]);
        EXPECT_EQ(r->shape, RoundedRect(0, 0, 10, 10));
    }
    {
        // Touching an edge is not seen; the root clip never dissolves.
        Scene s;
        s.graph.root->clip = RoundedRect(0, 0, 100, 100);
        G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
        clip->clip = RoundedRect(0, 0, 50, 50, 8, 8, 8, 8);
        s.rect(clip, RoundedRect(50, 0, 10, 10));
        G::RectNode* inside = s.rect(clip, RoundedRect(10, 10, 10, 10));
        FoldClipPass().run(s.graph.root);
        ASSERT_EQ(s.graph.root->children.size(), 1u);
        EXPECT_EQ(s.graph.root->children[0], inside);
        // Dissolving the clip clears the marks made against it.
        EXPECT_EQ(inside->flags & G::Unclipped, 0u);
        EXPECT_EQ(s.graph.root->clip, RoundedRect(0, 0, 100, 100));
    }
    {
        // A transform and an opacity node need the clip: it stays.
        Scene s;
        G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
        clip->clip = RoundedRect(0, 0, 50, 50);
        G::TextNode* text = s.group(clip, s.graph.newTextNode());
        text->shape = RoundedRect(1, 1, 5, 5);
        s.rect(s.group(clip, s.graph.newTransformNode()), RoundedRect(0, 0, 100, 100));
        G::OpacityNode* o = s.opacity(clip, 0.5f);
        s.rect(o, RoundedRect(0, 0, 1, 1));
        s.rect(o, RoundedRect(2, 2, 1, 1));
        FoldClipPass().run(s.graph.root);
        ASSERT_EQ(s.graph.root->children.size(), 1u);
        EXPECT_EQ(s.graph.root->children[0], clip);
        EXPECT_TRUE(text->flags & G::Unclipped);
    }
    {
        // A rectangle cut to a rounded clip, or to a clip under a rotation,
        // keeps the clip: immediate painting cuts these through a layer with
        // the shape and a stencil, and the cut rectangle would draw another
        // edge. Under a rotation a rectangle inside the clip still frees it.
        Scene s;
        G::ClipNode* rounded = s.group(s.graph.root, s.graph.newClipNode());
        rounded->clip = RoundedRect(0, 0, 50, 50, 8, 8, 8, 8);
        s.rect(rounded, RoundedRect(-10, -10, 70, 70));
        G::TransformNode* turn = s.group(s.graph.root, s.graph.newTransformNode());
        turn->rotation = 30;
        G::ClipNode* turned = s.group(turn, s.graph.newClipNode());
        turned->clip = RoundedRect(0, 0, 50, 50);
        s.rect(turned, RoundedRect(-10, -10, 70, 70));
        G::ClipNode* freed = s.group(turn, s.graph.newClipNode());
        freed->clip = RoundedRect(0, 0, 50, 50);
        G::RectNode* inside = s.rect(freed, RoundedRect(10, 10, 20, 20));
        FoldClipPass().run(s.graph.root);
        EXPECT_EQ(s.graph.root->children, (std::vector<G::Node*>{rounded, turn}));
        EXPECT_EQ(turn->children, (std::vector<G::Node*>{turned, inside}));
    }
    {
        // A NaN shape never counts as inside.
        Scene s;
        G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
        clip->clip = RoundedRect(0, 0, 50, 50);
        G::RectNode* r = s.rect(clip, RoundedRect(1, 1, 5, 5));
        r->shape.rect.x1 = std::numeric_limits<float>::quiet_NaN();
        FoldClipPass::markClip(r, clip);
        EXPECT_EQ(r->flags & (G::Unclipped | G::Clippable), 0u);
    }
}

} // namespace

namespace {

TEST(GraphClipPasses, DissolvedClipsLeaveTheirChildrenInPlaceAmongSiblings)
{
    // Clips that dissolve (one inside another) give their children their
    // places in order, a rectangle outside its clip goes, and a clip that
    // stays keeps its place among the siblings.
    Scene s;
    G::GroupNode* root = s.graph.root;
    G::RectNode* r0 = s.rect(root, RoundedRect(0, 0, 10, 10));
    G::ClipNode* a = s.group(root, s.graph.newClipNode());
    a->clip = RoundedRect(0, 0, 100, 100);
    G::RectNode* a1 = s.rect(a, RoundedRect(10, 10, 20, 20));
    G::ClipNode* b = s.group(a, s.graph.newClipNode());
    b->clip = RoundedRect(40, 40, 50, 50);
    G::RectNode* b1 = s.rect(b, RoundedRect(45, 45, 10, 10));
    s.rect(a, RoundedRect(200, 200, 10, 10)); // outside a: goes
    G::RectNode* r1 = s.rect(root, RoundedRect(100, 100, 10, 10));
    G::ClipNode* d = s.group(root, s.graph.newClipNode());
    d->clip = RoundedRect(0, 200, 100, 100);
    G::PaintNode* paint = s.group(d, s.graph.newPaintNode(static_cast<Object*>(nullptr), false));
    paint->shape = RoundedRect(0, 150, 200, 200); // crosses d's edge and cannot take it
    G::ClipNode* c = s.group(root, s.graph.newClipNode());
    c->clip = RoundedRect(200, 0, 100, 100);
    G::RectNode* c1 = s.rect(c, RoundedRect(210, 10, 10, 10));
    G::RectNode* r2 = s.rect(root, RoundedRect(0, 400, 10, 10));
    FoldClipPass().run(root);
    const std::vector<G::Node*> expected = {r0, a1, b1, r1, d, c1, r2};
    EXPECT_EQ(root->children, expected);
    EXPECT_EQ(d->children, std::vector<G::Node*>{paint});
}

TEST(GraphOcclusionPasses, OpaqueOverlayPass)
{
    {
        Scene s;
        G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
        clip->clip = RoundedRect(0, 0, 100, 100);
        s.rect(clip, RoundedRect(0, 0, 10, 10));
        s.rect(clip, RoundedRect(20, 0, 10, 10));
        G::RectNode* c = s.rect(clip, RoundedRect(0, 0, 100, 100));
        OpaqueOverlayPass().run(s.graph.root);
        EXPECT_EQ(clip->children, std::vector<G::Node*>{c});
    }
    {
        // C covers B but neither A nor the clip; a translucent node removes nothing.
        Scene s;
        G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
        clip->clip = RoundedRect(0, 0, 100, 100);
        G::RectNode* a = s.rect(clip, RoundedRect(60, 60, 10, 10));
        s.rect(clip, RoundedRect(5, 5, 10, 10));
        G::RectNode* c = s.rect(clip, RoundedRect(0, 0, 50, 50));
        G::RectNode* glass = s.rect(clip, RoundedRect(0, 0, 100, 100));
        glass->visualFlags &= ~G::Opaque;
        OpaqueOverlayPass().run(s.graph.root);
        const std::vector<G::Node*> expected = {a, c, glass};
        EXPECT_EQ(clip->children, expected);
    }
    {
        // Below a transform the clip is not known to the opacity rule.
        Scene s;
        G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
        clip->clip = RoundedRect(0, 0, 100, 100);
        G::OpacityNode* o = s.opacity(s.group(clip, s.graph.newTransformNode()), 0.5f);
        s.rect(o, RoundedRect(0, 0, 1, 1));
        s.rect(o, RoundedRect(0, 0, 100, 100));
        OpaqueOverlayPass().run(s.graph.root);
        EXPECT_EQ(o->children.size(), 2u);
    }
}

TEST(GraphOcclusionPasses, BackgroundFold)
{
    const Color::Static transparent = 0xff000000u;
    const Color::Static white = 0x00ffffffu;
    {
        Scene s;
        s.rect(s.graph.root, RoundedRect(0, 0, 320, 480), white);
        EXPECT_EQ(BackgroundFoldPass().run(s.graph.root, transparent), white);
        EXPECT_TRUE(s.graph.root->children.empty());
    }
    {
        // Half-transparent red folds, then a full-size opaque texture makes it black.
        Scene s;
        G::RectNode* red = s.rect(s.graph.root, RoundedRect(0, 0, 320, 480), 0x7fff0000u);
        red->visualFlags &= ~G::Opaque;
        G::TextureNode* image = s.group(s.graph.root, s.graph.newTextureNode());
        image->shape = RoundedRect(0, 0, 320, 480);
        image->visualFlags |= G::Opaque;
        EXPECT_EQ(BackgroundFoldPass().run(s.graph.root, transparent), 0u);
        EXPECT_EQ(s.graph.root->children, std::vector<G::Node*>{image});
    }
    struct Cover {
        KRect first, second;
        bool radius;
        Color::Static background;
        Color::Static expected;
    };
    const Cover cases[] = {
        {{0, 0, 100, 50}, {0, 50, 100, 100}, false, transparent, 0},
        {{0, 0, 100, 40}, {0, 60, 100, 100}, false, transparent, transparent},
        {{0, 0, 50, 100}, {50, 0, 100, 100}, false, transparent, 0},
        {{0, 0, 100, 50}, {0, 50, 100, 100}, true, transparent, transparent},
    };
    for (const Cover& c : cases) {
        Scene s;
        s.graph.root->clip = RoundedRect(0, 0, 100, 100);
        // A small translucent first child keeps the rectangles out of step 1.
        G::RectNode* glass = s.rect(s.graph.root, RoundedRect(1, 1, 1, 1), 0x80000000u);
        glass->visualFlags &= ~G::Opaque;
        glass->mode = 0;
        s.rect(s.graph.root, RoundedRect(c.first));
        G::RectNode* second = s.rect(s.graph.root, RoundedRect(c.second));
        if (c.radius)
            second->shape = RoundedRect(c.second.x0, c.second.y0, c.second.width(), c.second.height(), 4, 4, 4, 4);
        EXPECT_EQ(BackgroundFoldPass().run(s.graph.root, c.background), c.expected) << c.first << " " << c.second;
    }
}

TEST(GraphOcclusionPasses, OptimiseStoresTheFoldedBackground)
{
    Canvas::Root root;
    root.setSize(100, 100);
    G graph(&root);
    G::RectNode* r = graph.newRectNode();
    r->shape = RoundedRect(0, 0, 100, 100);
    r->mode = G::RectNode::Solid;
    for (Color::Static& c : r->colors)
        c = 0x00ffffffu;
    graph.root->children.push_back(r);
    testing::internal::CaptureStdout();
    graph.optimise(true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(graph.background, 0x00ffffffu);
    EXPECT_TRUE(graph.root->children.empty());
}

} // namespace

namespace {

struct ReorderCase {
    const char* name;
    // Kind letter (T text, R rectangle, X a transform) and rectangle per child.
    std::vector<std::pair<char, KRect>> children;
    const char* order; // the children's letters and indices after the pass
    std::vector<int32_t> ids; // batch ids in the new order (0 for groups)
};

TEST(GraphReorderPass, Cases)
{
    const ReorderCase cases[] = {
        {"T1 R T2", {{'T', {0, 0, 1, 1}}, {'R', {2, 0, 3, 1}}, {'T', {4, 0, 5, 1}}}, "R1 T0 T2", {2, 1, 1}},
        {"T overlaps R1", {{'R', {0, 0, 2, 2}}, {'T', {1, 1, 3, 3}}}, "R0 T1", {1, 2}},
        {"T overlaps R1 only", {{'R', {0, 0, 2, 2}}, {'R', {10, 10, 12, 12}}, {'T', {1, 1, 3, 3}}}, "R0 T2 R1",
            {1, 2, 1}},
        {"three texts", {{'T', {0, 0, 1, 1}}, {'T', {2, 0, 3, 1}}, {'T', {4, 0, 5, 1}}}, "T0 T2 T1", {1, 1, 1}},
        {"a group is never passed", {{'R', {0, 0, 1, 1}}, {'X', {}}, {'T', {2, 0, 3, 1}}, {'R', {4, 0, 5, 1}}},
            "R0 X1 R3 T2", {1, 0, 3, 2}},
    };
    for (const ReorderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
        std::map<G::Node*, std::string> names;
        int index = 0;
        for (const auto& [kind, rect] : c.children) {
            G::Node* n = nullptr;
            if (kind == 'T') {
                G::TextNode* t = s.group(clip, s.graph.newTextNode());
                t->shape = RoundedRect(rect);
                n = t;
            } else if (kind == 'R') {
                n = s.rect(clip, RoundedRect(rect));
            } else {
                n = s.group(clip, s.graph.newTransformNode());
            }
            names[n] = kind + std::to_string(index++);
        }
        ReorderPass().run(s.graph.root);
        std::string order;
        std::vector<int32_t> ids;
        for (G::Node* n : clip->children) {
            order += (order.empty() ? "" : " ") + names[n];
            ids.push_back(n->asVisual() ? n->asVisual()->batchId : 0);
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(GraphReorderPass, TheScanIsBoundedAndKeepsNonOverlappingOrder)
{
    Scene s;
    G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
    for (int i = 0; i < 20000; ++i)
        s.rect(clip, RoundedRect(float(i), 0, 1, 1));
    G::TextNode* t = s.group(clip, s.graph.newTextNode());
    t->shape = RoundedRect(-5, 0, 1, 1);
    ReorderPass().run(s.graph.root);
    // The text moves back no farther than the scan reaches.
    EXPECT_EQ(clip->children[20000 - ReorderPass::ScanLimit], t);
}

// The plain backward scan, step by step as the pass defines it: the order and
// batch ids a clip of many children must end with, whatever shortcut the
// pass takes.
struct ScanModel {
    struct Child {
        G::Node* node;
        bool visual;
        int32_t kind;
        KRect r; // normalised
        bool nan;
        int32_t batch;
    };
    static bool overlaps(const Child& a, const Child& b)
    {
        return a.nan || b.nan || (b.r.x0 < a.r.x1 && a.r.x0 < b.r.x1 && b.r.y0 < a.r.y1 && a.r.y0 < b.r.y1);
    }
    static std::vector<Child> run(std::vector<Child> c)
    {
        int32_t next = 1;
        auto move = [&](size_t from, size_t to) {
            std::rotate(c.begin() + long(to), c.begin() + long(from), c.begin() + long(from) + 1);
        };
        auto place = [&](size_t i, size_t anchor, bool join) {
            size_t p = anchor + 1;
            for (size_t k = anchor; k + 2 < i && c[k + 1].visual && c[k + 1].batch == c[anchor].batch; ++k)
                ++p;
            c[i].batch = join ? c[anchor].batch : next++;
            move(i, p);
        };
        for (size_t i = 0; i < c.size(); ++i) {
            if (!c[i].visual)
                continue;
            size_t j = i;
            long match = -1;
            bool stopped = false;
            while (j > 0 && i - j < ReorderPass::ScanLimit && c[j - 1].visual) {
                const bool overlap = overlaps(c[i], c[j - 1]);
                if (c[j - 1].kind == c[i].kind)
                    match = long(j - 1);
                if (overlap) {
                    stopped = true;
                    break;
                }
                --j;
            }
            if (!stopped && match < 0) {
                c[i].batch = next++;
                move(i, j);
            } else if (match >= 0) {
                place(i, size_t(match), true);
            } else {
                place(i, j - 1, false);
            }
        }
        return c;
    }
};

TEST(GraphReorderPass, LargeClipsEndAsThePlainScanWould)
{
    uint32_t seed = 4242;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto range = [&](float a, float b) { return a + (b - a) * float(next() & 0xFFFF) / 65535.0f; };
    // Scenes from sparse to crowded: runs of one kind, mixed kinds, large
    // and NaN rectangles, groups that stop the scan, inverted rectangles.
    struct Mix {
        int count;
        float size;
        int otherKinds, large, nan, groups;
    };
    const Mix mixes[] = {{3000, 20, 0, 0, 0, 0}, {3000, 20, 0, 0, 0, 1}, {2000, 40, 10, 1, 0, 1},
        {2000, 8, 30, 2, 1, 2}, {500, 120, 5, 5, 0, 0}, {200, 4, 50, 0, 2, 5}, {97, 30, 0, 0, 0, 0}};
    for (const Mix& mix : mixes) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::to_string(mix.count) + " children, round " + std::to_string(round));
            Scene s;
            G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
            std::vector<ScanModel::Child> model;
            for (int i = 0; i < mix.count; ++i) {
                const int pick = int(next() % 100);
                G::Node* n = nullptr;
                ScanModel::Child c{};
                if (pick < mix.groups) {
                    n = s.group(clip, s.graph.newTransformNode());
                    c = {n, false, n->kind, KRect(), false, 0};
                    model.push_back(c);
                    continue;
                }
                float x = range(0, 1280), y = range(0, 800);
                float w = range(1, mix.size), h = range(1, mix.size);
                if (int(next() % 100) < mix.large)
                    w *= 40, h *= 30;
                KRect r(x, y, x + w, y + h);
                if (next() % 50 == 0)
                    r = KRect(x + w, y + h, x, y); // inverted
                if (int(next() % 100) < mix.nan)
                    r.x1 = std::numeric_limits<float>::quiet_NaN();
                G::VisualNode* v = nullptr;
                const int kind = int(next() % 100) < mix.otherKinds ? int(next() % 2) : 2;
                if (kind == 0) {
                    G::TextNode* t = s.group(clip, s.graph.newTextNode());
                    t->shape = RoundedRect(r);
                    v = t;
                } else if (kind == 1) {
                    G::TextureNode* t = s.group(clip, s.graph.newTextureNode());
                    t->shape = RoundedRect(r);
                    v = t;
                } else {
                    v = s.rect(clip, RoundedRect(r));
                }
                const KRect normal(
                    std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1));
                const bool isNan = std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1);
                model.push_back({v, true, v->kind, normal, isNan, v->batchId});
            }
            const std::vector<ScanModel::Child> expected = ScanModel::run(model);
            ReorderPass().run(s.graph.root);
            ASSERT_EQ(clip->children.size(), expected.size());
            for (size_t k = 0; k < expected.size(); ++k) {
                ASSERT_EQ(clip->children[k], expected[k].node) << "place " << k;
                if (expected[k].visual) {
                    ASSERT_EQ(clip->children[k]->asVisual()->batchId, expected[k].batch) << "place " << k;
                }
            }
        }
    }
}

} // namespace

namespace {

TEST(GraphLayerPass, Cases)
{
    {
        Scene s;
        G::OpacityNode* o = s.opacity(s.graph.root, 0.5f);
        G::RectNode* a = s.rect(o, RoundedRect(0, 0, 10, 10));
        G::RectNode* b = s.rect(o, RoundedRect(20, 0, 10, 10));
        InsertLayersPass().run(&s.graph, s.graph.root);
        ASSERT_EQ(s.graph.root->children.size(), 1u);
        ASSERT_EQ(s.graph.root->children[0]->kind, G::LayerNodeKind);
        auto* layer = static_cast<G::LayerNode*>(s.graph.root->children[0]);
        EXPECT_EQ(layer->shape, RoundedRect(0, 0, 30, 10));
        EXPECT_EQ(layer->opacity, 0.5f);
        ASSERT_TRUE(layer->content);
        EXPECT_EQ(layer->content->clip, RoundedRect(0, 0, 30, 10));
        EXPECT_EQ(layer->content->children, (std::vector<G::Node*>{a, b}));
    }
    {
        Scene s;
        G::OpacityNode* inner = s.opacity(s.opacity(s.graph.root, 0.8f), 0.5f);
        s.rect(inner, RoundedRect(0, 0, 10, 10));
        s.rect(inner, RoundedRect(20, 0, 10, 10));
        InsertLayersPass().run(&s.graph, s.graph.root);
        ASSERT_EQ(s.graph.root->children[0]->kind, G::LayerNodeKind);
        EXPECT_FLOAT_EQ(static_cast<G::LayerNode*>(s.graph.root->children[0])->opacity, 0.4f);
    }
    {
        Scene s;
        G::OpacityNode* o = s.opacity(s.graph.root, 0.5f);
        G::EffectNode* effect = s.group(o, s.graph.newEffectNode(nullptr, false));
        s.rect(effect, RoundedRect(0, 0, 10, 10));
        InsertLayersPass().run(&s.graph, s.graph.root);
        ASSERT_EQ(s.graph.root->children[0], effect);
        EXPECT_EQ(effect->opacity, 0.5f);
        ASSERT_TRUE(effect->layer);
        EXPECT_TRUE(effect->children.empty());
        EXPECT_EQ(effect->layer->content->children.size(), 1u);
    }
    {
        // A clipped effect's layer is its own rectangle, its content larger.
        Scene s;
        G::EffectNode* effect = s.group(s.graph.root, s.graph.newEffectNode(nullptr, false));
        effect->rect = KRect(0, 0, 10, 10);
        effect->clipped = true;
        s.rect(effect, RoundedRect(0, 0, 30, 30));
        InsertLayersPass().run(&s.graph, s.graph.root);
        ASSERT_TRUE(effect->layer);
        EXPECT_EQ(effect->layer->shape, RoundedRect(0, 0, 10, 10));
    }
    {
        Scene s;
        G::ClipNode* rounded = s.group(s.graph.root, s.graph.newClipNode());
        rounded->clip = RoundedRect(0, 0, 50, 50, 8, 8, 8, 8);
        G::ClipNode* plain = s.group(s.graph.root, s.graph.newClipNode());
        plain->clip = RoundedRect(0, 0, 50, 50);
        InsertLayersPass().run(&s.graph, s.graph.root);
        ASSERT_EQ(s.graph.root->children[0]->kind, G::LayerNodeKind);
        auto* layer = static_cast<G::LayerNode*>(s.graph.root->children[0]);
        EXPECT_EQ(layer->shape, rounded->clip);
        EXPECT_EQ(layer->content, rounded);
        EXPECT_EQ(s.graph.root->children[1], plain);
    }
    {
        Scene s;
        G::TransformNode* t = s.group(s.graph.root, s.graph.newTransformNode());
        t->scale = {2, 2};
        s.rect(t, RoundedRect(1, 1, 10, 10));
        EXPECT_EQ(BoundingRectPass().run(s.graph.root), KRect(2, 2, 22, 22));
    }
}

} // namespace

namespace {

// Blur backdrops on a 320 x 480 root at a given scale.
struct BlurScene {
    Canvas::Root canvasRoot;
    std::unique_ptr<G> graph;

    explicit BlurScene(float scale = 1)
    {
        canvasRoot.setSize(320, 480);
        canvasRoot.setScale(scale);
        graph = std::make_unique<G>(&canvasRoot);
    }
    G::RectNode* rect(G::GroupNode* parent, const KRect& r)
    {
        G::RectNode* n = graph->newRectNode();
        n->shape = RoundedRect(r);
        n->mode = G::RectNode::Solid;
        n->visualFlags |= G::Opaque;
        parent->children.push_back(n);
        return n;
    }
    G::BlurNode* blur(G::GroupNode* parent, const KRect& r)
    {
        G::BlurNode* n = graph->newBlurNode(nullptr, false, {});
        n->shape = RoundedRect(r);
        parent->children.push_back(n);
        return n;
    }
    void run() { BlurPass().run(graph.get(), graph->root); }
};

// The kinds below a node in walking order, groups opening with their kind's
// letter and closing with ')': C clip, T transform, O opacity, L layer, R
// rectangle, B blur.
std::string shapeOf(G::Node* node)
{
    static const char letters[] = "TOLPCXERBXX";
    std::string out(1, letters[node->kind]);
    if (G::GroupNode* group = node->asGroup()) {
        out += "(";
        for (G::Node* child : group->children)
            out += shapeOf(child);
        out += ")";
    }
    return out;
}

TEST(GraphBlurPass, VisibleAreaCornersAndOpacity)
{
    {
        // Wholly outside the root: no backdrop, not opaque.
        BlurScene s;
        G::BlurNode* b = s.blur(s.graph->root, {400, 0, 410, 10});
        s.run();
        EXPECT_EQ(b->backdrop, nullptr);
        EXPECT_FALSE(b->visualFlags & G::Opaque);
    }
    {
        // At scale 2 the area is rounded out to half units; off the pixel
        // grid the blur's fringe does not cover, so it stays translucent.
        BlurScene s(2);
        G::BlurNode* b = s.blur(s.graph->root, {10.2f, 10.2f, 20.1f, 20.1f});
        s.run();
        EXPECT_EQ(b->screenRect, KRect(10, 10, 20.5f, 20.5f));
        ASSERT_NE(b->backdrop, nullptr);
        EXPECT_EQ(b->backdrop->clip, RoundedRect(KRect(10, 10, 20.5f, 20.5f)));
        EXPECT_NEAR(b->corners[0].x, 0.2f / 10.5f, 1e-5);
        EXPECT_NEAR(b->corners[3].y, 10.1f / 10.5f, 1e-5);
        EXPECT_FALSE(b->visualFlags & G::Opaque);
    }
    {
        // Clipped by the root: corners lie outside the unit square.
        BlurScene s;
        G::BlurNode* b = s.blur(s.graph->root, {300, 0, 340, 10});
        s.run();
        EXPECT_EQ(b->screenRect, KRect(300, 0, 320, 10));
        EXPECT_FLOAT_EQ(b->corners[1].x, 2);
        EXPECT_TRUE(b->visualFlags & G::Opaque);
    }
}

TEST(GraphBlurPass, BackdropsGatherWhatIsPaintedBeforeAndUnder)
{
    {
        // Inside translate(100, 0): the area is in root coordinates, the
        // gathered nodes inside the transform compared with it shifted back.
        BlurScene s;
        s.rect(s.graph->root, {0, 0, 20, 20}); // before, but not under the blur
        G::TransformNode* t = s.graph->newTransformNode();
        t->offset = {100, 0};
        s.graph->root->children.push_back(t);
        s.rect(t, {0, 0, 50, 50});
        s.rect(t, {200, 0, 210, 10}); // inside the transform, elsewhere
        G::BlurNode* b = s.blur(t, {10, 10, 30, 30});
        s.rect(t, {10, 10, 30, 30}); // painted after the blur
        s.run();
        EXPECT_EQ(b->screenRect, KRect(110, 10, 130, 30));
        EXPECT_EQ(b->corners[0], (_Vector2<float>{0, 0}));
        EXPECT_EQ(b->corners[3], (_Vector2<float>{1, 1}));
        ASSERT_NE(b->backdrop, nullptr);
        // The copy of the root clip is trimmed: the backdrop's own clip is narrower.
        EXPECT_EQ(shapeOf(b->backdrop), "C(T(R))");
        auto* copied = static_cast<G::TransformNode*>(b->backdrop->children[0]);
        EXPECT_NE(copied, t);
        EXPECT_EQ(copied->offset, t->offset);
        EXPECT_EQ(static_cast<G::RectNode*>(copied->children[0])->shape, RoundedRect(KRect(0, 0, 50, 50)));
    }
    {
        // A blur painted first gathers only group copies, which trimming removes.
        BlurScene s;
        G::BlurNode* b = s.blur(s.graph->root, {10, 10, 30, 30});
        s.rect(s.graph->root, {0, 0, 50, 50});
        s.run();
        ASSERT_NE(b->backdrop, nullptr);
        EXPECT_EQ(shapeOf(b->backdrop), "C()");
    }
    {
        // Siblings under an opaque blur leave the main subgraph and stay in
        // its backdrop; one only partly under it stays in both.
        BlurScene s;
        G::RectNode* partly = s.rect(s.graph->root, {25, 25, 40, 40});
        G::RectNode* hidden = s.rect(s.graph->root, {12, 12, 17, 17});
        G::BlurNode* b = s.blur(s.graph->root, {10, 10, 30, 30});
        s.run();
        EXPECT_TRUE(b->visualFlags & G::Opaque);
        EXPECT_EQ(s.graph->root->children, (std::vector<G::Node*>{partly, b}));
        ASSERT_NE(b->backdrop, nullptr);
        EXPECT_EQ(shapeOf(b->backdrop), "C(RR)");
        EXPECT_EQ(static_cast<G::RectNode*>(b->backdrop->children[1])->shape, hidden->shape);
    }
    {
        // A rounded panel leaves its corners uncovered: never opaque, its
        // siblings stay.
        BlurScene s;
        s.rect(s.graph->root, {10, 10, 14, 14});
        G::BlurNode* b = s.blur(s.graph->root, {10, 10, 30, 30});
        b->fillsShape = false;
        s.run();
        EXPECT_FALSE(b->visualFlags & G::Opaque);
        EXPECT_EQ(s.graph->root->children.size(), 2u);
    }
    {
        // Inside a layer: what precedes the blur in the layer's content,
        // and what lies before the layer; never the layer itself.
        BlurScene s;
        s.rect(s.graph->root, {0, 0, 100, 100});
        G::LayerNode* layer = s.graph->newLayerNode();
        layer->shape = RoundedRect(KRect(0, 0, 50, 50));
        layer->opacity = 0.5f;
        layer->content = s.graph->newClipNode();
        layer->content->clip = RoundedRect(KRect(0, 0, 50, 50));
        s.graph->root->children.push_back(layer);
        G::RectNode* inside = s.rect(layer->content, {0, 0, 15, 15});
        G::BlurNode* b = s.blur(layer->content, {5, 5, 25, 25});
        s.run();
        ASSERT_NE(b->backdrop, nullptr);
        EXPECT_EQ(shapeOf(b->backdrop), "C(RR)");
        EXPECT_EQ(static_cast<G::RectNode*>(b->backdrop->children[1])->shape, inside->shape);
        // The layer's content keeps the rectangle the blur does not cover.
        EXPECT_EQ(layer->content->children, (std::vector<G::Node*>{inside, b}));
    }
}

} // namespace

// An effect draws its content through a layer: an opacity above it stays
// out of the content (it becomes the effect's), one inside still folds; the
// clip around it is neither dissolved nor does it cut or hide the content,
// whose parts beyond the clip still reach the effect.
TEST(GraphPasses, EffectContentIsKeptFromTheFoldsOutsideIt)
{
    {
        Scene s;
        G::OpacityNode* o = s.opacity(s.graph.root, 0.5f);
        G::EffectNode* effect = s.group(o, s.graph.newEffectNode(nullptr, false));
        G::RectNode* r = s.rect(effect, RoundedRect(0, 0, 10, 10));
        G::RectNode* inner = s.rect(s.opacity(effect, 0.5f), RoundedRect(20, 0, 10, 10));
        s.fold();
        EXPECT_EQ(o->opacity, 0.5f);
        EXPECT_TRUE(r->visualFlags & G::Opaque);
        EXPECT_EQ(r->colors[0], 0x00ff0000u);
        EXPECT_FALSE(inner->visualFlags & G::Opaque);
        EXPECT_NE(inner->colors[0], 0x00ff0000u);
    }
    {
        Scene s;
        G::ClipNode* clip = s.group(s.graph.root, s.graph.newClipNode());
        clip->clip = RoundedRect(0, 0, 50, 50);
        G::EffectNode* effect = s.group(clip, s.graph.newEffectNode(nullptr, false));
        G::ClipNode* own = s.group(effect, s.graph.newClipNode());
        own->clip = RoundedRect(40, 40, 40, 40);
        G::RectNode* hidden = s.rect(own, RoundedRect(40, 40, 40, 40));
        G::RectNode* cover = s.rect(own, RoundedRect(-10, -10, 100, 100));
        s.rect(clip, RoundedRect(60, 60, 10, 10)); // outside the clip: removed
        TrimClipPass().run(s.graph.root);
        OpaqueOverlayPass().run(s.graph.root);
        FoldClipPass().run(s.graph.root);
        ASSERT_EQ(s.graph.root->children.size(), 1u);
        EXPECT_EQ(s.graph.root->children[0], clip);
        ASSERT_EQ(clip->children, (std::vector<G::Node*>{effect}));
        // The effect's own clip keeps its rectangle, though it reaches past
        // the outer clip, and so does what it holds; inside it, occlusion
        // works as anywhere.
        ASSERT_EQ(effect->children, (std::vector<G::Node*>{own}));
        EXPECT_EQ(own->clip, RoundedRect(40, 40, 40, 40));
        EXPECT_EQ(own->children, (std::vector<G::Node*>{cover}));
        EXPECT_EQ(cover->shape, RoundedRect(-10, -10, 100, 100));
        (void)hidden;
    }
}
