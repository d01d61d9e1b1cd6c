/*
 * Works out the colour a frame or layer can be cleared with. Folding a clip node takes two steps:
 * solid rectangles are stripped from the front of the children and mixed into the colour, then, if
 * it is still not opaque, opaque children are tested for covering the clip together. The root's
 * result is returned for the caller to store, while a layer's goes straight into its node.
 */
#include "runtime/graph/background_fold_pass.h"

#include <algorithm>
#include <cmath>

namespace {

// The top byte holds the inverted alpha: 0 is opaque.
bool isOpaque(Color::Static c)
{
    return (c >> 24) == 0;
}

struct Interval {
    float min;
    float max;

    Interval normalized() const { return {std::min(min, max), std::max(min, max)}; }
    bool isInside(Interval b) const
    {
        const Interval a = normalized();
        b = b.normalized();
        return a.max <= b.max && a.min >= b.min;
    }
    // One interval cannot hold two pieces: for a b strictly inside, just the part before b is
    // returned. foldBackground avoids this case by subtracting a span that reaches at least one
    // end.
    Interval subtracted(Interval b) const
    {
        const Interval a = normalized();
        b = b.normalized();
        if (a.min >= b.max || b.min >= a.max)
            return a;
        // Full cover gives {0, 0}, which the caller recognises by min == max.
        if (a.min >= b.min && b.max >= a.max)
            return {0, 0};
        if (a.min < b.min)
            return {a.min, b.min};
        return {b.max, a.max};
    }
};

bool containsClip(CanvasGraph::VisualNode* visual, const RoundedRect& clip)
{
    return !visual->shape.hasNaN() && !clip.hasNaN() && visual->shape.contains(clip);
}

} // namespace

Color::Static BackgroundFoldPass::run(CanvasGraph::Node* root, Color::Static background)
{
    if (!root)
        return background;
    Color::Static result = background;
    if (root->kind == CanvasGraph::ClipNodeKind)
        result = foldBackground(static_cast<CanvasGraph::ClipNode*>(root), background);
    root->traverse(this);
    return result;
}

bool BackgroundFoldPass::visit(CanvasGraph::LayerNode* node)
{
    if (node->content)
        node->background = foldBackground(node->content, node->background);
    return true;
}

Color::Static BackgroundFoldPass::foldBackground(CanvasGraph::ClipNode* clip, Color::Static background)
{
    std::vector<CanvasGraph::Node*>& children = clip->children;
    while (!children.empty()) {
        CanvasGraph::Node* first = children.front();
        if (first->kind == CanvasGraph::RectNodeKind) {
            auto* rect = static_cast<CanvasGraph::RectNode*>(first);
            // A rounded fill keeps its own anti-aliased corners: folded into
            // a rounded layer's clear colour it would lose them.
            if (!(rect->mode & CanvasGraph::RectNode::Solid) || !rect->shape.plain || !containsClip(rect, clip->clip))
                break;
            // The rectangle leaves the graph as its colour enters the background, and the next
            // child becomes the first.
            children.erase(children.begin());
            background = Color(uint64_t(rect->colors[0])).combine(Color(uint64_t(background))).word();
            continue;
        }
        CanvasGraph::VisualNode* visual = first->asVisual();
        // The visual stays in the graph; it hides the clear colour entirely, so opaque black
        // serves as well as the old value.
        if (visual && (visual->visualFlags & CanvasGraph::Opaque) && containsClip(visual, clip->clip))
            background = 0;
        break;
    }
    if (isOpaque(background))
        return background;
    const KRect bounds = clip->clip.rect;
    if (clip->clip.hasNaN())
        return background;
    // The part of the clip not yet covered, kept as one rectangle. In a clip of 100 by 100, an
    // opaque child over x 0..100, y 0..40 leaves y 40..100; a second one over y 40..100 leaves {0,
    // 0}, and the result is 0.
    Interval xr{bounds.x0, bounds.x1}, yr{bounds.y0, bounds.y1};
    for (CanvasGraph::Node* child : children) {
        CanvasGraph::VisualNode* visual = child->asVisual();
        if (!visual || !(visual->visualFlags & CanvasGraph::Opaque) || !visual->shape.plain || visual->shape.hasNaN())
            continue;
        const KRect r = visual->shape.rect;
        Interval* changed = nullptr;
        if (xr.isInside({r.x0, r.x1})) {
            if (r.y0 <= yr.min || r.y1 >= yr.max) {
                yr = yr.subtracted({r.y0, r.y1});
                changed = &yr;
            }
        } else if (yr.isInside({r.y0, r.y1})) {
            if (r.x0 <= xr.min || r.x1 >= xr.max) {
                xr = xr.subtracted({r.x0, r.x1});
                changed = &xr;
            }
        }
        if (changed && changed->min == changed->max)
            return 0;
    }
    return background;
}
