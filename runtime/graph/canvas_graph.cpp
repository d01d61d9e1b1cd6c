/*
 * Implements the nodes of the canvas graph and the graph that holds them in its pool. Passes reach
 * nodes by double dispatch: traverse() asks the visitor's preVisit, accept() calls the visit
 * overload for the node's type, and endVisit and postVisit follow even where visit or preVisit
 * said no. Clones are shallow: a group's children are left out, and layer, content and backdrop
 * pointers are shared. optimise() runs the passes in a fixed order over the main root and then
 * over the separate layers. dump() prints the same structure under a line budget kept per thread.
 */
#include "runtime/graph/canvas_graph.h"

#include "core/geometry/matrix4.h"
#include "core/log/kdebug.h"
#include "runtime/graph/background_fold_pass.h"
#include "runtime/graph/blur_pass.h"
#include "runtime/graph/fold_clip_pass.h"
#include "runtime/graph/fold_opacity_pass.h"
#include "runtime/graph/insert_layers_pass.h"
#include "runtime/graph/opaque_overlay_pass.h"
#include "runtime/graph/promote_popup_pass.h"
#include "runtime/graph/reorder_pass.h"
#include "runtime/graph/trim_clip_pass.h"
#include "runtime/graph/trim_graph_pass.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "runtime/items/shader_source.h"
#include "runtime/textures/texture.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <algorithm>
#include <string>

namespace {

// The dump is asked for from outside the process: it is cut at a depth and at
// a number of lines, and says where it was cut.
constexpr int DumpDepthLimit = 200;
constexpr int DumpLineLimit = 20000;

// Counts entries, not text lines: a Paint or gradient Rect entry prints two lines and costs one.
// cut is set when an entry is refused, so a graph of exactly 20000 entries is not reported as cut.
struct DumpBudget {
    int lines = 0;
    bool cut = false;
};
// Points at a local of the running CanvasGraph::dump(). It is null otherwise, and a node dumped
// directly then has no line limit.
thread_local DumpBudget* dumpBudget = nullptr;

// Opens the line of a node, or says no when the budget is spent.
bool beginLine()
{
    if (!dumpBudget)
        return true;
    if (dumpBudget->lines >= DumpLineLimit) {
        dumpBudget->cut = true;
        return false;
    }
    ++dumpBudget->lines;
    return true;
}

std::string indentation(int indent)
{
    return std::string(size_t(std::max(indent, 0)) * 4, ' ');
}

void dumpColorName(std::ostream& out, Color::Static c)
{
    out << Color(uint64_t(c)).name();
}

void dumpBackground(std::ostream& out, Color::Static c)
{
    out << '#' << Color(uint64_t(c)).toString(true);
}

void dumpBounds(std::ostream& out, const KRect& r)
{
    out << r.x0 << ", " << r.y0 << ", " << r.width() << "x" << r.height();
}

void dumpOpacity(std::ostream& out, float opacity)
{
    if (opacity != 1)
        out << " opacity: " << opacity;
}

// A child line deeper than the limit is replaced by one marker line.
bool tooDeep(int indent)
{
    if (indent <= DumpDepthLimit)
        return false;
    // The marker is charged to the budget as well, so a wide graph cut in many places stays within
    // the line limit.
    if (beginLine())
        KDebug() << indentation(indent) << "-- (deeper levels not shown)\n";
    return true;
}

template <class T, class... Args>
T* cloneInto(CanvasGraph* graph, Args&&... args)
{
    return graph->pool.make<T>(std::forward<Args>(args)...);
}

Color mixed(Color::Static a, Color::Static b, float t)
{
    return Color(uint64_t(a)).mix(Color(uint64_t(b)), t);
}

// Where v lies between from and to: 25 between 0 and 100 gives 0.25. An empty span gives 0 instead
// of dividing by zero, so a flat gradient takes its first colour.
float fraction(float v, float from, float to)
{
    const float span = to - from;
    return span != 0 ? (v - from) / span : 0;
}

} // namespace

// --- Node

void CanvasGraph::Node::traverse(Visitor* visitor)
{
    if (visitor->preVisit(this))
        accept(visitor);
    // Runs even if preVisit refused the node, so a visitor that undoes work here has to allow for
    // both cases.
    visitor->postVisit(this);
}

void CanvasGraph::Node::dumpFlags(std::ostream& out) const
{
    if (flags & Unclipped)
        out << " unclipped";
    if (flags & Clippable)
        out << " clippable";
}

void CanvasGraph::GroupNode::visitChildren(Visitor* visitor)
{
    for (Node* child : children)
        child->traverse(visitor);
}

void CanvasGraph::GroupNode::dumpChildren(int indent)
{
    // Checked once for the group: siblings share the indent, so one marker line stands for all of
    // them.
    if (children.empty() || tooDeep(indent))
        return;
    for (Node* child : children)
        child->dump(indent);
}

void CanvasGraph::VisualNode::dumpVisualFlags(std::ostream& out) const
{
    dumpFlags(out);
    if (visualFlags & Opaque)
        out << " opaque";
}

void CanvasGraph::VisualNode::dumpRadius(std::ostream& out) const
{
    if (!shape.plain)
        out << " radius: (" << shape.radius[0] << ", " << shape.radius[1] << ", " << shape.radius[2] << ", "
            << shape.radius[3] << ")";
}

// --- TransformNode

void CanvasGraph::TransformNode::dump(int indent)
{
    if (!beginLine())
        return;
    KDebug() << indentation(indent) << "-- Transform (rotation: " << rotation << ", scale: " << scale.x << ","
             << scale.y << ", offset: " << offset << ", transformOrigin: " << transformOrigin << ")\n";
    dumpChildren(indent + 1);
}

// Yields a node without children, as the other group clones do; whoever clones a group fills it,
// as BlurPass::GatherPass::copyGroup does.
CanvasGraph::Node* CanvasGraph::TransformNode::clone(CanvasGraph* graph)
{
    TransformNode* n = cloneInto<TransformNode>(graph);
    n->offset = offset;
    n->transformOrigin = transformOrigin;
    n->rotation = rotation;
    n->scale = scale;
    return n;
}

void CanvasGraph::TransformNode::accept(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

// The steps apply to a point in reverse: move the origin to zero, scale, rotate, then move by
// offset plus origin. With offset (10, 0), origin (50, 50), scale 2 and no rotation, (60, 50)
// becomes (10, 0), then (20, 0) and at last (80, 50). Steps that would change nothing are skipped.
Matrix4 CanvasGraph::TransformNode::toParent() const
{
    Matrix4 m;
    const _Vector2<float> at = offset + transformOrigin;
    if (at.x != 0 || at.y != 0)
        m.translate(at);
    if (rotation != 0)
        m.rotate(rotation, 0, 0, 1);
    if (scale.x != 1 || scale.y != 1)
        m.scale(scale.x, scale.y);
    if (transformOrigin.x != 0 || transformOrigin.y != 0)
        m.translate(-transformOrigin.x, -transformOrigin.y);
    return m;
}

// The inverse of toParent(), with the opposite steps in the opposite order: the (80, 50) of the
// example there goes back through (20, 0) and (10, 0) to (60, 50). A change to one needs the
// matching change in the other.
Matrix4 CanvasGraph::TransformNode::fromParent() const
{
    Matrix4 m;
    if (transformOrigin.x != 0 || transformOrigin.y != 0)
        m.translate(transformOrigin);
    if (scale.x != 1 || scale.y != 1)
        m.scale(1 / scale.x, 1 / scale.y);
    if (rotation != 0)
        m.rotate(-rotation, 0, 0, 1);
    const _Vector2<float> at = offset + transformOrigin;
    if (at.x != 0 || at.y != 0)
        m.translate(-at.x, -at.y);
    return m;
}

KRect CanvasGraph::TransformNode::mapRectToParent(const KRect& r) const
{
    return r.transformed(toParent());
}

KRect CanvasGraph::TransformNode::mapRectFromParent(const KRect& r) const
{
    return r.transformed(fromParent());
}

// --- OpacityNode, PopupNode, ClipNode, EffectNode

void CanvasGraph::OpacityNode::dump(int indent)
{
    if (!beginLine())
        return;
    KDebug() << indentation(indent) << "-- Opacity (" << opacity << ") " << owner << "\n";
    dumpChildren(indent + 1);
}

CanvasGraph::Node* CanvasGraph::OpacityNode::clone(CanvasGraph* graph)
{
    OpacityNode* n = cloneInto<OpacityNode>(graph);
    n->opacity = opacity;
    return n;
}

void CanvasGraph::OpacityNode::accept(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void CanvasGraph::PopupNode::dump(int indent)
{
    if (!beginLine())
        return;
    KDebug() << indentation(indent) << "-- Popup () " << owner << "\n";
    dumpChildren(indent + 1);
}

CanvasGraph::Node* CanvasGraph::PopupNode::clone(CanvasGraph* graph)
{
    return cloneInto<PopupNode>(graph);
}

void CanvasGraph::PopupNode::accept(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void CanvasGraph::ClipNode::dump(int indent)
{
    if (!beginLine())
        return;
    KDebug out;
    out << indentation(indent) << "-- Clip (";
    dumpBounds(out, clip.rect);
    out << ")";
    dumpFlags(out);
    if (!clip.plain)
        out << " radius: (" << clip.radius[0] << ", " << clip.radius[1] << ", " << clip.radius[2] << ", "
            << clip.radius[3] << ")";
    out << "\n";
    // Sent before the children are dumped: they write through KDebug objects of their own while
    // this one still exists, and the parent's line has to come out first.
    out.flush();
    dumpChildren(indent + 1);
}

CanvasGraph::Node* CanvasGraph::ClipNode::clone(CanvasGraph* graph)
{
    ClipNode* n = cloneInto<ClipNode>(graph);
    n->clip = clip;
    return n;
}

void CanvasGraph::ClipNode::accept(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void CanvasGraph::EffectNode::dump(int indent)
{
    if (!beginLine())
        return;
    KDebug out;
    out << indentation(indent) << "-- Effect(";
    dumpBounds(out, rect);
    out << ")";
    dumpOpacity(out, opacity);
    if (clipped)
        out << " clipped: true";
    out << "\n";
    out.flush();
    dumpChildren(indent + 1);
    if (layer && !tooDeep(indent + 1))
        layer->dump(indent + 1);
}

CanvasGraph::Node* CanvasGraph::EffectNode::clone(CanvasGraph* graph)
{
    EffectNode* n = cloneInto<EffectNode>(graph, extension, dark);
    n->rect = rect;
    n->opacity = opacity;
    n->layer = layer;
    n->clipped = clipped;
    return n;
}

void CanvasGraph::EffectNode::accept(Visitor* visitor)
{
    if (visitor->visit(this)) {
        visitChildren(visitor);
        if (layer)
            layer->traverse(visitor);
    }
    visitor->endVisit(this);
}

// --- LayerNode, PaintNode, BlurNode

void CanvasGraph::LayerNode::dump(int indent)
{
    if (!beginLine())
        return;
    KDebug out;
    out << indentation(indent) << "-- Layer (";
    dumpBounds(out, shape.rect);
    out << ", ";
    dumpBackground(out, background);
    out << ")";
    dumpRadius(out);
    dumpOpacity(out, opacity);
    out << "\n";
    out.flush();
    if (content && !tooDeep(indent + 1))
        content->dump(indent + 1);
}

CanvasGraph::Node* CanvasGraph::LayerNode::clone(CanvasGraph* graph)
{
    LayerNode* n = cloneInto<LayerNode>(graph);
    n->copyVisual(*this);
    n->opacity = opacity;
    n->background = background;
    n->content = content;
    return n;
}

// The answer of visit is ignored and content is not entered: a visitor that wants what is inside
// must traverse content itself, as BlurPass does. endVisit runs regardless, which BlurPass relies
// on to pop its stack of layers.
void CanvasGraph::LayerNode::accept(Visitor* visitor)
{
    visitor->visit(this);
    visitor->endVisit(this);
}

void CanvasGraph::PaintNode::dump(int indent)
{
    if (!beginLine())
        return;
    KDebug out;
    out << indentation(indent) << "-- Paint (";
    dumpBounds(out, shape.rect);
    out << ")";
    dumpVisualFlags(out);
    dumpRadius(out);
    dumpOpacity(out, opacity);
    if (paintFunction)
        out << " paintFunction: true";
    out << "\n" << indentation(indent) << "      ";
    // A class written in the component language names the built-in class it
    // derives from first.
    const MetaObject* meta = object ? object->metaObject() : nullptr;
    if (meta && meta->isFrozen()) {
        while (meta && meta->isFrozen())
            meta = meta->parent();
        if (meta)
            out << meta->name() << " ";
    }
    out << object << "\n";
}

CanvasGraph::Node* CanvasGraph::PaintNode::clone(CanvasGraph* graph)
{
    PaintNode* n = cloneInto<PaintNode>(graph, object, dark);
    n->copyVisual(*this);
    n->opacity = opacity;
    n->paintOffset = paintOffset;
    n->extension = extension;
    return n;
}

void CanvasGraph::PaintNode::accept(Visitor* visitor)
{
    visitor->visit(this);
    visitor->endVisit(this);
}

void CanvasGraph::BlurNode::dump(int indent)
{
    if (!beginLine())
        return;
    {
        KDebug out;
        out << indentation(indent) << "-- Blur (";
        dumpBounds(out, shape.rect);
        out << ")";
        dumpVisualFlags(out);
        out << "\n" << indentation(indent) << "      " << static_cast<const Object*>(item) << "\n";
    }
    if (backdrop && !tooDeep(indent + 1))
        backdrop->dump(indent + 1);
}

CanvasGraph::Node* CanvasGraph::BlurNode::clone(CanvasGraph* graph)
{
    BlurNode* n = cloneInto<BlurNode>(graph, item, dark, blurFunction);
    n->copyVisual(*this);
    // The backdrop is shared. BlurPass handles blurs in paint order, so one that is cloned into a
    // later backdrop already carries its own.
    n->backdrop = backdrop;
    n->screenRect = screenRect;
    std::copy(corners, corners + 4, n->corners);
    n->fillsShape = fillsShape;
    return n;
}

void CanvasGraph::BlurNode::accept(Visitor* visitor)
{
    visitor->visit(this);
    visitor->endVisit(this);
}

// --- RectNode

void CanvasGraph::RectNode::dump(int indent)
{
    if (!beginLine())
        return;
    KDebug out;
    // Built apart so that its length is known: the bottom pair of gradient colours goes on a
    // second line, indented by that length to stand under the top pair.
    std::ostringstream head;
    head << indentation(indent) << "-- Rect (";
    dumpBounds(head, shape.rect);
    head << ")";
    dumpVisualFlags(head);
    dumpRadius(head);
    head << " ";
    const std::string text = head.str();
    out << text;
    if (mode & Solid) {
        dumpColorName(out, colors[0]);
    } else {
        dumpColorName(out, colors[0]);
        out << " ";
        dumpColorName(out, colors[1]);
        out << "\n" << std::string(text.size(), ' ');
        dumpColorName(out, colors[2]);
        out << " ";
        dumpColorName(out, colors[3]);
    }
    out << "\n";
}

CanvasGraph::Node* CanvasGraph::RectNode::clone(CanvasGraph* graph)
{
    RectNode* n = cloneInto<RectNode>(graph);
    n->copyVisual(*this);
    n->mode = mode;
    std::copy(colors, colors + 4, n->colors);
    return n;
}

void CanvasGraph::RectNode::accept(Visitor* visitor)
{
    visitor->visit(this);
    visitor->endVisit(this);
}

bool CanvasGraph::RectNode::foldOpacity(float o)
{
    for (Color::Static& c : colors)
        c = Color(uint64_t(c)).withOpacity(o).word();
    return true;
}

namespace {

// Two plain rectangles pass, as do shapes whose rectangles do not meet, since nothing is left to
// draw. Otherwise cornersClear must hold both ways, because either of the two may be the rounded
// one.
bool shapesClipCleanly(const RoundedRect& shape, const RoundedRect& clip)
{
    if (shape.plain && clip.plain)
        return true;
    if (shape.rect.intersected(clip.rect).isEmpty())
        return true;
    return shape.cornersClear(clip) && clip.cornersClear(shape);
}

} // namespace

bool CanvasGraph::RectNode::canClipTo(const RoundedRect& clip)
{
    return shapesClipCleanly(shape, clip);
}

// Expects canClipTo() to have agreed: whether the intersection came out exact is not looked at
// here.
void CanvasGraph::RectNode::clipTo(const RoundedRect& clip)
{
    bool exact = false;
    const RoundedRect old = shape;
    shape = RoundedRect::intersected(shape, clip, exact);
    // One colour is the same everywhere, so a solid rectangle is done; a gradient has to be
    // evaluated again.
    if (mode & Solid)
        return;
    if (shape.rect.isEmpty()) {
        shape = RoundedRect();
        return;
    }
    // Each corner's colour is the old gradient evaluated at the new corner.
    const Color::Static was[4] = {colors[0], colors[1], colors[2], colors[3]};
    // The loop reads the copy, because colors[0] is overwritten before the other corners are done.
    // Clipping a gradient of x 0..100 to 25..100 gives the left corners fx = 0.25 and the right
    // ones 1, so the left colours move a quarter of the way toward the right ones.
    for (int i = 0; i < 4; ++i) {
        const _Vector2<float> c = shape.corner(i);
        const float fx = fraction(c.x, old.rect.x0, old.rect.x1);
        const float fy = fraction(c.y, old.rect.y0, old.rect.y1);
        const Color top = mixed(was[0], was[1], fx);
        const Color bottom = mixed(was[2], was[3], fx);
        colors[i] = top.mix(bottom, fy).resolved();
    }
}

// --- TextNode

void CanvasGraph::TextNode::dump(int indent)
{
    if (!beginLine())
        return;
    KDebug out;
    out << indentation(indent) << "-- Text (";
    dumpBounds(out, shape.rect);
    out << ")";
    dumpVisualFlags(out);
    dumpOpacity(out, opacity);
    out << "\n";
}

CanvasGraph::Node* CanvasGraph::TextNode::clone(CanvasGraph* graph)
{
    TextNode* n = cloneInto<TextNode>(graph);
    n->copyVisual(*this);
    n->color = color;
    n->origin = origin;
    n->textClip = textClip;
    n->document = document;
    n->opacity = opacity;
    return n;
}

void CanvasGraph::TextNode::accept(Visitor* visitor)
{
    visitor->visit(this);
    visitor->endVisit(this);
}

bool CanvasGraph::TextNode::foldOpacity(float o)
{
    opacity *= o;
    return true;
}

// Uses the clip's rectangle and ignores its radii. origin moves against textClip's top left so
// that their sum, and with it the text, stays put: if the left edge goes from 0 to 30, an origin x
// of 5 becomes -25, and 30 - 25 is 5 again.
void CanvasGraph::TextNode::clipTo(const RoundedRect& clip)
{
    shape.rect = shape.rect.intersected(clip.rect);
    const _Vector2<float> was = textClip.topLeft();
    textClip = textClip.intersected(clip.rect);
    origin = origin + (was - textClip.topLeft());
}

// --- TextureNode

void CanvasGraph::TextureNode::dump(int indent)
{
    if (!beginLine())
        return;
    KDebug out;
    out << indentation(indent) << "-- Texture (";
    dumpBounds(out, shape.rect);
    out << ")";
    dumpVisualFlags(out);
    dumpRadius(out);
    dumpOpacity(out, opacity);
    out << " ";
    if (texture)
        out << texture->source();
    out << "\n";
}

CanvasGraph::Node* CanvasGraph::TextureNode::clone(CanvasGraph* graph)
{
    TextureNode* n = cloneInto<TextureNode>(graph);
    n->copyVisual(*this);
    n->opacity = opacity;
    n->sourceRect = sourceRect;
    n->texture = texture;
    return n;
}

void CanvasGraph::TextureNode::accept(Visitor* visitor)
{
    visitor->visit(this);
    visitor->endVisit(this);
}

bool CanvasGraph::TextureNode::canClipTo(const RoundedRect& clip)
{
    return shapesClipCleanly(shape, clip);
}

void CanvasGraph::TextureNode::clipTo(const RoundedRect& clip)
{
    bool exact = false;
    const RoundedRect old = shape;
    shape = RoundedRect::intersected(shape, clip, exact);
    if (shape.rect.isEmpty()) {
        shape = RoundedRect();
        return;
    }
    // An old shape without width or height gives no proportion to move by:
    // the source rectangle stays.
    const float w = old.rect.width(), h = old.rect.height();
    if (w == 0 || h == 0)
        return;
    // The copy keeps the old width and height while the edges are overwritten one by one. A shape
    // over x 0..100 showing source 0..50, clipped to 20..100, gets x0 = 0 + 20 / 100 * 50 = 10,
    // while x1 moves by 0 and stays 50.
    const KRect s = sourceRect;
    sourceRect.x0 = s.x0 + (shape.rect.x0 - old.rect.x0) / w * s.width();
    sourceRect.x1 = s.x1 + (shape.rect.x1 - old.rect.x1) / w * s.width();
    sourceRect.y0 = s.y0 + (shape.rect.y0 - old.rect.y0) / h * s.height();
    sourceRect.y1 = s.y1 + (shape.rect.y1 - old.rect.y1) / h * s.height();
}

// --- CanvasGraph

CanvasGraph::CanvasGraph(CanvasRoot* r) : canvasRoot(r)
{
    textures.max_load_factor(1.0f);
    capturedSources.max_load_factor(1.0f);
    // Without a canvas root the background is fully transparent black, as the top byte holds the
    // inverted alpha.
    background = r ? r->backgroundColor().resolved() : Color::Static(0xff000000u);
    root = newClipNode();
    const _Vector2<float> size = r ? r->size() : _Vector2<float>{0, 0};
    root->clip = RoundedRect(0, 0, size.x, size.y);
    // Groups the enlisted sources by the item they capture; several may share one item, and a
    // source without an item is left out.
    for (ShaderEffectSource* source : ShaderEffectSource::enlisted())
        if (Item* item = source->sourceItem())
            m_capturing[item].push_back(source);
}

CanvasGraph::~CanvasGraph()
{
    // The containers are emptied before the pool, since they hold pointers, such as those to the
    // SESLayer objects, whose memory came from it.
    m_capturing.clear();
    capturedSources.clear();
    layers.clear();
    textures.clear();
    pool.clear();
}

CanvasGraph::PaintNode* CanvasGraph::newPaintNode(Item* item, bool dark)
{
    // The cast selects the Object overload; without it the call would come back to this one and
    // recurse without end.
    return newPaintNode(static_cast<Object*>(item), dark);
}

CanvasGraph::PaintNode* CanvasGraph::newPaintNode(ItemExtension* extension, bool dark)
{
    PaintNode* node = newPaintNode(static_cast<Object*>(extension), dark);
    node->extension = true;
    return node;
}

// No constructor runs: the fields start as zero bytes, so root is null and width and height are 0.
// A member that needs another initial state would have to be set here.
CanvasGraph::SESLayer* CanvasGraph::newSESLayer()
{
    void* memory = pool.allocate(sizeof(SESLayer));
    std::fill_n(static_cast<char*>(memory), sizeof(SESLayer), 0);
    return static_cast<SESLayer*>(memory);
}

void CanvasGraph::traverse(Node* node, Visitor* visitor)
{
    if (node)
        node->traverse(visitor);
}

void CanvasGraph::visitChildren(Node* node, Visitor* visitor)
{
    if (node)
        node->visitChildren(visitor);
}

void CanvasGraph::optimise(bool optimising)
{
    runPasses(root, nullptr, optimising);
    for (SESLayer* layer : layers)
        runPasses(layer->root, layer, optimising);
}

// Empties groups at depth DepthLimit or deeper; the group itself stays. The stack is explicit
// because a recursive walk could run out of call stack on the very depth it is meant to limit.
// Effect layers, layer contents and backdrops count as levels too, so nesting through them does
// not escape the limit.
bool CanvasGraph::cutDeepSubtrees(Node* subgraph)
{
    if (!subgraph)
        return false;
    bool cut = false;
    std::vector<std::pair<Node*, int>> stack{{subgraph, 0}};
    auto push = [&](Node* node, int depth) {
        if (node)
            stack.emplace_back(node, depth);
    };
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (GroupNode* group = node->asGroup()) {
            if (depth >= DepthLimit && !group->children.empty()) {
                group->children.clear();
                cut = true;
            }
            for (Node* child : group->children)
                push(child, depth + 1);
            if (node->kind == EffectNodeKind)
                push(static_cast<EffectNode*>(node)->layer, depth + 1);
        } else if (node->kind == LayerNodeKind) {
            push(static_cast<LayerNode*>(node)->content, depth + 1);
        } else if (node->kind == BlurNodeKind) {
            push(static_cast<BlurNode*>(node)->backdrop, depth + 1);
        }
    }
    return cut;
}

void CanvasGraph::runPasses(Node* subgraph, SESLayer* layer, bool optimising)
{
    // Comes first: traverse() recurses with the nesting, so the depth has to be bounded before the
    // passes start walking.
    if (cutDeepSubtrees(subgraph))
        KDebug() << "CanvasGraph: items nested deeper than " << DepthLimit << " levels are not painted\n";
    PromotePopupPass().run(subgraph);
    FoldOpacityPass().run(subgraph);
    TrimGraphPass().run(subgraph);
    // Popups, opacity and the first trimming are dealt with in both modes; blur backdrops and
    // background folding belong to the optimising mode.
    if (!optimising)
        return;
    TrimClipPass().run(subgraph);
    OpaqueOverlayPass().run(subgraph);
    FoldClipPass().run(subgraph);
    InsertLayersPass().run(this, subgraph);
    ReorderPass().run(subgraph);
    // Must precede the background folding, which erases leading rectangles from the subgraph: run
    // afterwards, the gathering would no longer find them, and the backdrop would miss their
    // colour. Blurs made opaque here can also count as cover in the folding.
    BlurPass().run(this, subgraph);
    Color::Static& background = layer ? layer->background : this->background;
    background = BackgroundFoldPass().run(subgraph, background);
}

void CanvasGraph::dump()
{
    DumpBudget budget;
    // Saved and put back at the end, so a dump started within another gets a budget of its own,
    // and the thread is not left with a pointer to a local that is gone.
    DumpBudget* outer = dumpBudget;
    dumpBudget = &budget;
    KDebug() << "-- Graph (" << [&] {
        std::ostringstream s;
        dumpBackground(s, background);
        return s.str();
    }() << ")\n";
    if (root)
        root->dump(1);
    for (SESLayer* layer : layers) {
        // Layer headers are charged like nodes; the graph header and the closing notice are not,
        // so the notice appears even with the budget spent.
        if (!beginLine())
            break;
        {
            KDebug out;
            out << "-- SES Layer(" << layer->width << "x" << layer->height << ", ";
            dumpBackground(out, layer->background);
            out << ")\n";
        }
        if (layer->root)
            layer->root->dump(1);
    }
    if (budget.cut)
        KDebug() << "-- (graph dump cut at " << DumpLineLimit << " lines)\n";
    dumpBudget = outer;
}
