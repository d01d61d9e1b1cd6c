#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "runtime/graph/canvas_graph.h"

#include <functional>

class Item;
class ItemExtension;
class TextDocument;
class Texture;

// What an item's graph hook describes its content with: where new nodes go
// (the parent group, the item's origin and the current clip in that group's
// coordinates) and the graph-mode counterparts of the painter's drawing
// calls. Made on the builder's stack for one hook call; every operation
// appends its node at the end of the parent's children.
struct CanvasGraphPainter {
    Item* item = nullptr;
    bool dark = false;
    const _Vector2<float>* offset = nullptr;
    const KRect* clip = nullptr;
    CanvasGraph* graph = nullptr;
    CanvasGraph::GroupNode* parent = nullptr;

    // One PaintNode that calls the item's own paint over (0, 0, w, h).
    void paint(Item* item, bool opaque) const;
    void paint(Item* item, bool opaque, float width, float height) const;
    void paint(const KRect& rect, Item* item, bool opaque) const;
    void paint(const RoundedRect& shape, Item* item, bool opaque) const;
    void paint(const KRect& rect, ItemExtension* extension) const;
    void blur(const KRect& rect, Item* item, const CanvasGraph::BlurFunction& function) const;
    // A blur whose function draws a panel of the given shape: the node takes
    // its rectangle and, for a rounded panel, notes that it leaves the
    // corners uncovered.
    void blur(const RoundedRect& shape, Item* item, const CanvasGraph::BlurFunction& function) const;
    // A solid RectNode; nothing for a fully transparent colour.
    void fillRect(const KRect& rect, const Color& color, float radius) const;
    // Four corner colours: top-left, top-right, bottom-left, bottom-right.
    void fillGradient(
        const KRect& rect, const Color& c0, const Color& c1, const Color& c2, const Color& c3, float radius) const;
    void fillDitheredGradient(
        const KRect& rect, const Color& c0, const Color& c1, const Color& c2, const Color& c3, float radius) const;
    // A TextureNode over rect showing source (in texture pixels) of the
    // texture; nothing while the texture is not ready.
    void drawTexture(const KRect& rect, const Texture& texture, const KRect& source, float opacity) const;
    // A PaintNode over the item's rectangle that runs callback with a
    // painter in the item's coordinates when the graph is painted (the end
    // hooks' drawing over the children); nothing for an empty item.
    void paintDeferred(Item* item, std::function<void(const CanvasPainter&)> callback) const;
    // An item and its subtree drawn at the painter's origin (its own
    // position not added), through an opacity group below 1 and a
    // transform of translation and scale (m's (0,3), (1,3), (0,0), (1,1)).
    void paintItem(Item* item, float opacity, const Matrix4& m) const;
    // Keeps the texture alive for the frame.
    void useTexture(const Texture& texture) const;
    // A TextNode drawing the document's layout with its origin at position,
    // cut to clipRect (both in the item's coordinates); nothing without a
    // document.
    void drawText(
        TextDocument* document, const Color& color, const _Vector2<float>& position, const KRect& clipRect) const;

private:
    void append(CanvasGraph::Node* node) const;
    void addRect(const KRect& rect, const Color::Static colors[4], uint32_t mode, float radius) const;
    _Vector2<float> origin() const { return offset ? *offset : _Vector2<float>{0, 0}; }
};
