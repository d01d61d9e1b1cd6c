#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "runtime/graph/rounded_rect.h"
#include "runtime/items/canvas_root.h"
#include "runtime/items/item.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CanvasPainter;
class CanvasPaintLayer;
class FrameRecorder;
struct CanvasGraphPainter;
class Item;
class ItemExtension;
class Matrix4;
class Object;
class ShaderEffectSource;
class TextDocument;
class Texture;

// One frame's render graph: the item tree of a root turned into nodes that
// the passes rewrite and the paint pass draws. Every node and record lives in
// the graph's pool and dies with the graph.
class CanvasGraph {
public:
    enum NodeKind : int32_t {
        TransformNodeKind = 0,
        OpacityNodeKind = 1,
        LayerNodeKind = 2,
        PopupNodeKind = 3,
        ClipNodeKind = 4,
        PaintNodeKind = 5,
        EffectNodeKind = 6,
        RectNodeKind = 7,
        BlurNodeKind = 8,
        TextNodeKind = 9,
        TextureNodeKind = 10,
    };

    // Node flags, written by the clip-folding pass.
    static constexpr uint32_t Unclipped = 2;
    static constexpr uint32_t Clippable = 4;
    // Visual flags.
    static constexpr uint32_t Opaque = 2;
    static constexpr uint32_t ClipCapable = 4;

    class Visitor;
    class GroupNode;
    class VisualNode;
    class TransformNode;
    class OpacityNode;
    class LayerNode;
    class PopupNode;
    class ClipNode;
    class PaintNode;
    class EffectNode;
    class RectNode;
    class BlurNode;
    class TextNode;
    class TextureNode;

    class Node {
    public:
        virtual void dump(int indent) = 0;
        virtual GroupNode* asGroup() { return nullptr; }
        virtual VisualNode* asVisual() { return nullptr; }
        virtual Node* clone(CanvasGraph* graph) = 0;
        virtual void accept(Visitor* visitor) = 0;
        virtual void visitChildren(Visitor* visitor) = 0;

        void traverse(Visitor* visitor);

        int32_t kind;
        Object* owner = nullptr;
        uint32_t flags = 1;

    protected:
        explicit Node(NodeKind k) : kind(k) { }
        ~Node() = default;
        void dumpFlags(std::ostream& out) const;
    };

    class GroupNode : public Node {
    public:
        GroupNode* asGroup() override { return this; }
        void visitChildren(Visitor* visitor) override;
        void dumpChildren(int indent);

        std::vector<Node*> children;

    protected:
        explicit GroupNode(NodeKind k) : Node(k) { }
        ~GroupNode() = default;
    };

    class VisualNode : public Node {
    public:
        VisualNode* asVisual() override { return this; }
        void visitChildren(Visitor*) override { }
        virtual bool foldOpacity(float opacity) = 0;
        virtual void clipTo(const RoundedRect&) { }
        virtual bool canClipTo(const RoundedRect&) { return false; }

        RoundedRect shape;
        uint32_t visualFlags = 0;
        int32_t batchId = 0;

    protected:
        VisualNode(NodeKind k, uint32_t vflags) : Node(k), visualFlags(vflags) { }
        ~VisualNode() = default;
        void copyVisual(const VisualNode& from)
        {
            shape = from.shape;
            visualFlags = from.visualFlags;
            batchId = from.batchId;
        }
        // " unclipped", " clippable", " opaque" as set.
        void dumpVisualFlags(std::ostream& out) const;
        void dumpRadius(std::ostream& out) const;
    };

    class TransformNode final : public GroupNode {
    public:
        TransformNode() : GroupNode(TransformNodeKind) { }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;
        Matrix4 toParent() const;
        Matrix4 fromParent() const;
        KRect mapRectToParent(const KRect& r) const;
        KRect mapRectFromParent(const KRect& r) const;

        _Vector2<float> offset{0, 0};
        _Vector2<float> transformOrigin{0, 0};
        float rotation = 0;
        _Vector2<float> scale{1, 1};
    };

    class OpacityNode final : public GroupNode {
    public:
        OpacityNode() : GroupNode(OpacityNodeKind) { }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;

        float opacity = 1;
    };

    class PopupNode final : public GroupNode {
    public:
        PopupNode() : GroupNode(PopupNodeKind) { }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;
    };

    class ClipNode final : public GroupNode {
    public:
        ClipNode() : GroupNode(ClipNodeKind) { }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;

        RoundedRect clip;
    };

    class EffectNode final : public GroupNode {
    public:
        EffectNode(ItemExtension* e, bool d) : GroupNode(EffectNodeKind), extension(e), dark(d) { }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;

        KRect rect;
        ItemExtension* extension;
        float opacity = 1;
        bool dark;
        LayerNode* layer = nullptr;
        // The effect is cut to its item's rectangle (its layer covers rect,
        // not the content's bounds): the extension's layer kind is 1 or the
        // item clips, as immediate painting decides.
        bool clipped = false;
    };

    class LayerNode final : public VisualNode, public MemoryPool::SimplePOD {
    public:
        LayerNode() : VisualNode(LayerNodeKind, 0) { }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;
        bool foldOpacity(float o) override
        {
            opacity *= o;
            return true;
        }

        float opacity = 1;
        Color::Static background = 0xff000000u;
        ClipNode* content = nullptr;
    };

    class alignas(16) PaintNode final : public VisualNode {
    public:
        PaintNode(Object* o, bool d) : VisualNode(PaintNodeKind, 0), dark(d), object(o) { }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;
        bool foldOpacity(float o) override
        {
            opacity *= o;
            return true;
        }

        float opacity = 1;
        bool dark;
        _Vector2<float> paintOffset{0, 0};
        Object* object;
        // The object is an ItemExtension (else an Item).
        bool extension = false;
        std::function<void(const CanvasPainter&)> paintFunction;
    };

    class RectNode final : public VisualNode, public MemoryPool::SimplePOD {
    public:
        static constexpr uint32_t Solid = 1;
        static constexpr uint32_t Dithered = 2;

        RectNode() : VisualNode(RectNodeKind, ClipCapable) { }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;
        bool foldOpacity(float o) override;
        void clipTo(const RoundedRect& clip) override;
        bool canClipTo(const RoundedRect& clip) override;

        uint32_t mode = 0;
        Color::Static colors[4] = {0, 0, 0, 0};
    };

    using BlurFunction = std::function<void(const CanvasPainter&, CanvasPaintLayer*)>;

    class alignas(16) BlurNode final : public VisualNode {
    public:
        BlurNode(Item* i, bool d, const BlurFunction& f)
            : VisualNode(BlurNodeKind, 0), item(i), dark(d), blurFunction(f)
        {
        }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;
        bool foldOpacity(float) override { return false; }

        Item* item;
        bool dark;
        BlurFunction blurFunction;
        ClipNode* backdrop = nullptr;
        KRect screenRect;
        _Vector2<float> corners[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
        // Whether the function paints the whole rectangle (a rounded panel
        // does not): only then may the blur pass take it for opaque.
        bool fillsShape = true;
    };

    class TextNode final : public VisualNode, public MemoryPool::SimplePOD {
    public:
        TextNode() : VisualNode(TextNodeKind, ClipCapable) { }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;
        bool foldOpacity(float o) override;
        void clipTo(const RoundedRect& clip) override;
        bool canClipTo(const RoundedRect& clip) override { return clip.plain; }

        Color::Static color = 0;
        _Vector2<float> origin{0, 0};
        KRect textClip;
        TextDocument* document = nullptr;
        // Folded opacity, applied to the whole drawing when painted: faded
        // into the colour alone it would miss the spans with colours of
        // their own and the colour glyphs.
        float opacity = 1;
    };

    class TextureNode final : public VisualNode, public MemoryPool::SimplePOD {
    public:
        TextureNode() : VisualNode(TextureNodeKind, ClipCapable) { }
        void dump(int indent) override;
        Node* clone(CanvasGraph* graph) override;
        void accept(Visitor* visitor) override;
        bool foldOpacity(float o) override
        {
            opacity *= o;
            return true;
        }
        void clipTo(const RoundedRect& clip) override;
        bool canClipTo(const RoundedRect& clip) override;

        float opacity = 1;
        KRect sourceRect;
        Texture* texture = nullptr;
    };

    class Visitor {
    public:
        virtual bool preVisit(Node*) { return true; }
        virtual void postVisit(Node*) { }
        virtual bool visit(ClipNode*) { return true; }
        virtual void endVisit(ClipNode*) { }
        virtual bool visit(RectNode*) { return true; }
        virtual void endVisit(RectNode*) { }
        virtual bool visit(TextNode*) { return true; }
        virtual void endVisit(TextNode*) { }
        virtual bool visit(BlurNode*) { return true; }
        virtual void endVisit(BlurNode*) { }
        virtual bool visit(EffectNode*) { return true; }
        virtual void endVisit(EffectNode*) { }
        virtual bool visit(PaintNode*) { return true; }
        virtual void endVisit(PaintNode*) { }
        virtual bool visit(LayerNode*) { return true; }
        virtual void endVisit(LayerNode*) { }
        virtual bool visit(PopupNode*) { return true; }
        virtual void endVisit(PopupNode*) { }
        virtual bool visit(OpacityNode*) { return true; }
        virtual void endVisit(OpacityNode*) { }
        virtual bool visit(TextureNode*) { return true; }
        virtual void endVisit(TextureNode*) { }
        virtual bool visit(TransformNode*) { return true; }
        virtual void endVisit(TransformNode*) { }

    protected:
        ~Visitor() = default;
    };

    // A capture layer: the texture a ShaderEffectSource's item is painted into.
    struct SESLayer : MemoryPool::SimplePOD {
        ShaderEffectSource* source;
        float width;
        float height;
        ClipNode* root;
        Color::Static background;
    };

    // The graph-mode state a paint controller carries while building.
    struct PaintState : MemoryPool::SimplePOD {
        PaintState(const KRect& c, GroupNode* p, _Vector2<float> o, bool d) : clip(c), parent(p), offset(o), dark(d) { }
        KRect clip;
        GroupNode* parent;
        _Vector2<float> offset;
        bool dark;
    };

    explicit CanvasGraph(CanvasRoot* root);
    ~CanvasGraph();
    CanvasGraph(const CanvasGraph&) = delete;
    CanvasGraph& operator=(const CanvasGraph&) = delete;

    // Writes the graph to the debug stream, one line per stream.
    void dump();
    // The pass pipeline over the main subgraph, then over each capture layer's.
    void optimise(bool optimising);
    void runPasses(Node* subgraph, SESLayer* layer, bool optimising);
    // Optimises the graph and paints it into the recorder's frame (nothing
    // between frames): the capture layers at the painted root's scale, the
    // background as the clear colour, the textures used, then the tree
    // (graph_paint_pass.cpp).
    void paint(FrameRecorder& recorder, const CanvasRoot* paintedRoot);
    // The passes and the painter walk one call level per tree level: groups
    // deeper than this lose their children (logged) before the passes run.
    static constexpr int DepthLimit = Item::PaintDepthLimit;
    // Cuts below DepthLimit without recursing; true when something was cut.
    static bool cutDeepSubtrees(Node* subgraph);

    static void traverse(Node* node, Visitor* visitor);
    static void visitChildren(Node* node, Visitor* visitor);

    TransformNode* newTransformNode() { return pool.make<TransformNode>(); }
    OpacityNode* newOpacityNode() { return pool.make<OpacityNode>(); }
    PopupNode* newPopupNode() { return pool.make<PopupNode>(); }
    ClipNode* newClipNode() { return pool.make<ClipNode>(); }
    EffectNode* newEffectNode(ItemExtension* extension, bool dark) { return pool.make<EffectNode>(extension, dark); }
    PaintNode* newPaintNode(Object* object, bool dark) { return pool.make<PaintNode>(object, dark); }
    PaintNode* newPaintNode(Item* item, bool dark);
    PaintNode* newPaintNode(ItemExtension* extension, bool dark);
    BlurNode* newBlurNode(Item* item, bool dark, const BlurFunction& f) { return pool.make<BlurNode>(item, dark, f); }
    RectNode* newRectNode() { return pool.make<RectNode>(); }
    TextNode* newTextNode() { return pool.make<TextNode>(); }
    TextureNode* newTextureNode() { return pool.make<TextureNode>(); }
    LayerNode* newLayerNode() { return pool.make<LayerNode>(); }
    SESLayer* newSESLayer();
    PaintState* newPaintState(const KRect& clip, GroupNode* parent, _Vector2<float> offset, bool dark)
    {
        return pool.make<PaintState>(clip, parent, offset, dark);
    }

    // --- building from items (canvas_graph_builder.cpp) ---
    // The graph that the frame being recorded builds, or null.
    static CanvasGraph* current();
    // Installs a graph as the current one and returns the previous one.
    static CanvasGraph* setCurrent(CanvasGraph* graph);
    // A top-level item of the root into the current graph (none: nothing).
    static void addItem(Item* item);
    // A top-level item drawn at offset from the root's origin (the pictures
    // of a drag).
    static void addItemAt(Item* item, _Vector2<float> offset);
    // The item's content and subtree at the state's place (the root's origin
    // and clip without one); its own position, opacity and transform are
    // not looked at.
    void paintItem(Item* item, PaintState* state);
    // One child item with its own transform, popup and opacity groups.
    void addChild(Item* item, const KRect& clip, GroupNode* parent, _Vector2<float> offset, bool dark);
    // The item's clip, its own content and its children.
    void addItemContent(Item* item, const KRect& clip, GroupNode* parent, _Vector2<float> offset, bool dark);
    void addChildren(Item* item, const KRect& clip, GroupNode* parent, _Vector2<float> offset, bool dark);
    // The capture layer of one source whose item the builder reached (once
    // per source and graph).
    void addSESLayer(ShaderEffectSource* source, Item* item);
    // The state at the root: its clip, the root node, (0, 0), the global appearance.
    PaintState* rootPaintState();
    // Whether the item paints dark, given what its container paints.
    static bool itemDark(Item* item, bool inherited);
    // A new graph of the root's items, optimised or not; the caller owns it.
    static CanvasGraph* buildForRoot(CanvasRoot* root, bool optimising);

    // Declared first: destroyed last, after the sets below.
    MemoryPool pool;
    ClipNode* root = nullptr;
    Color::Static background = 0;
    CanvasRoot* canvasRoot;
    std::unordered_set<Texture*> textures;
    std::vector<SESLayer*> layers;
    std::unordered_set<ShaderEffectSource*> capturedSources;

private:
    // The sources capturing each item, as the graph was made, in the order
    // the sources were given their items.
    std::unordered_map<Item*, std::vector<ShaderEffectSource*>> m_capturing;
    // Item levels below the one being added; the builder cuts at DepthLimit.
    int m_depth = 0;
    bool m_depthCut = false;
};
