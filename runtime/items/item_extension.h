#pragma once

#include "core/geometry/vector2.h"
#include "vm/object/object.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

class CanvasPainter;
class CanvasPaintLayer;
struct CanvasGraphPainter;
class GestureRecognizerRef;
class Item;
class Matrix4;
struct ItemPaintData;
struct KeyEvent;
struct KeyboardEventPayload;
// The shared, immutable payload of one software keyboard change.
using KeyboardEventRef = std::shared_ptr<const KeyboardEventPayload>;

// Behaviour attached to an item (gestures, key handlers, focus scopes,
// effects, "Item.Transform"). An item's extension link points at the most
// recently attached extension; each extension's own extension link (the
// ExtObject chain) points at the next one. Attaching records the extension's
// features in the item's object flags, which stay set after a detach.
class ItemExtension : public ExtObject {
public:
    // Feature bits and the item flags they set.
    static constexpr uint32_t TouchGestures = 0x1;
    static constexpr uint32_t KeyHandler = 0x2;
    static constexpr uint32_t Shadow = 0x4;
    static constexpr uint32_t EffectLayer = 0x8;
    static constexpr uint32_t DragBlocker = 0x10;
    static constexpr uint32_t MouseArea = 0x20;
    static constexpr uint32_t FocusInfo = 0x40;
    static constexpr uint32_t FocusScope = 0x80;
    static constexpr uint32_t DropTarget = 0x100;
    static constexpr uint32_t DropHover = 0x200;
    static constexpr uint32_t DropOver = 0x400;
    static constexpr uint32_t DragSource = 0x800;
    static constexpr uint32_t GesturePanel = 0x1000;
    static constexpr uint32_t GestureBlocker = 0x2000;
    static constexpr uint32_t TransformFeature = 0x4000;
    static constexpr uint32_t FixedOwner = 0x8000;
    static constexpr uint32_t TabGroup = 0x10000;
    // The item object flags a feature word sets.
    static uint64_t itemFlagsFor(uint32_t features);
    // The item flag (bit 21) that features with painting set.
    static constexpr uint64_t PaintingFlag = 1ull << 21;

    // Painting capabilities.
    static constexpr uint32_t PaintsBehind = 0x4;
    static constexpr uint32_t PaintsAfter = 0x20;
    static constexpr uint32_t DrawsThroughLayer = 0x8;
    static constexpr uint32_t AdjustsChildController = 0x10;

    // A layer handed to paintLayer2: the layer (or none) and its pixels per
    // item unit.
    struct LayerTexture {
        CanvasPaintLayer* layer = nullptr;
        float scale = 1;

        _Vector2<float> pixelSize() const;
        // Pixels divided by the scale; 0 without a layer.
        _Vector2<float> unitSize() const;
        // Top-left, top-right, bottom-left, bottom-right; the unit square's
        // corners without a layer.
        _Vector2<float> corner(int index) const;
    };

    ItemExtension() = default;

    void* asItemExtension() override { return this; }
    const void* asConstItemExtension() const override { return this; }
    // Prepends the extension to the item's chain; false (nothing changed) for
    // a null target or one that is not an item.
    bool attach(Object* target) override;
    virtual uint32_t features() const = 0;
    // How far the effect reaches beyond the item's rectangle, in item units
    // (a blur's radius); 0 by default.
    virtual float effectMargin() const { return 0; }
    // The effect query: painting capabilities (the bits above); none by default.
    virtual uint32_t capabilities() const { return 0; }
    // Whether the extension draws the item through a layer, and whether that
    // layer is clipped to the item's rectangle.
    enum LayerKind : int32_t {
        NoLayer = 0,
        ClippedLayer = 1,
        FullLayer = 2, // clipped only when the item clips
    };
    virtual LayerKind layerKind() const { return NoLayer; }
    // With PaintsBehind: draws before (beneath) the item, with the painter
    // at the item's paint state.
    virtual void paintBehind(const CanvasPainter& painter, Item* item);
    // With PaintsAfter: draws after (above) the item and its children, with
    // the painter at the item's paint state.
    virtual void paintAfter(const CanvasPainter& painter, Item* item);
    // With PaintsBehind, in graph mode: adds what the extension paints
    // behind the item. The base adds one node over the item's rectangle that
    // calls paintBehind.
    virtual void paintGraph(const CanvasGraphPainter& painter);
    // Draws the effect layer: the older form, given the layer itself (or
    // null). Nothing by default.
    virtual void paintLayer(
        const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size, CanvasPaintLayer* layer);
    // Draws the layer (the item's content, or the next extension's result)
    // with the effect into the painter's current target over (0, 0) to size.
    // The base hands it to paintLayer.
    virtual void paintLayer2(const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size,
        const LayerTexture& texture);
    // With DragBlocker among the features (the bit of extensions that change
    // how their item is painted): adjusts the item's paint state before the
    // item is painted; out starts as a copy of in. The base keeps it.
    virtual void adjustPaintData(ItemPaintData& out, const ItemPaintData& in);
    // The first extension of the item's chain with DragBlocker among its
    // features (the only one the canvas asks), or null.
    static ItemExtension* paintAdjuster(const Item* item);

    // A key reaching the item (Item::keyEvent asks each extension in chain
    // order); true when taken. The base takes nothing.
    virtual bool keyEvent(KeyEvent* event);
    // A software keyboard change reaching the item; true stops it there.
    virtual bool keyboardEvent(const KeyboardEventRef& event);
    // With TransformFeature: appends the extension's transform to its
    // item's local transform. Nothing by default.
    virtual void appendTransform(Matrix4& m);
    // The recognizer the extension offers for a new touch sequence on its
    // item (Item::touchGestures asks every extension), or none.
    virtual GestureRecognizerRef touchGesture();
    // The wheel (or trackpad pan) counterpart; none by default.
    virtual GestureRecognizerRef wheelGesture();

    Item* item() const;
    ItemExtension* next() const;
    static ItemExtension* first(const Item* item);
    // Removes the given extensions from the item's chain; the rest keep their order.
    static void detachFrom(Item* item, std::initializer_list<ItemExtension*> extensions);
    // Detaches from the current item, then attaches to another.
    void moveTo(Item* item);

private:
    int64_t m_item = 0; // self-relative, 0 when detached

protected:
    ~ItemExtension() = default;
};
