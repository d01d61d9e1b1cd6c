#pragma once

#include "core/eventloop/delegate.h"
#include "runtime/items/item_nvg.h"

#include <memory>

class NVGPainter;
struct TouchEvent;
struct WheelEvent;

// "$CanvasNative": a vector-drawn item for the environment's own panels.
// Native code connects to its paint delegate and installs filters that
// receive the item's pointer input; without either it paints nothing and
// takes no gestures.
class ItemVGNative : public ItemNVG {
public:
    // The offset of the word that holds the private part's address: zero in
    // a default instance and in a compiled image (checked when one loads).
    static size_t runTimeWord();
    // Hover over the item, positions in item units; the defaults do nothing.
    class HoverEventFilter {
    public:
        virtual ~HoverEventFilter() = default;
        virtual void entered(ItemVGNative* item, double x, double y);
        virtual void moved(ItemVGNative* item, double x, double y);
        virtual void exited(ItemVGNative* item, double x, double y);
    };
    // Touch and wheel input: an event operation answers whether the filter
    // keeps receiving the gesture (false by default); the cancelled ones are
    // told when the canvas takes a gesture the filter still holds.
    class MouseEventFilter {
    public:
        virtual ~MouseEventFilter() = default;
        virtual bool touchEvent(ItemVGNative* item, TouchEvent& event);
        virtual void touchCancelled(ItemVGNative* item);
        virtual bool wheelEvent(ItemVGNative* item, const WheelEvent& event);
        virtual void wheelCancelled(ItemVGNative* item);
    };
    class TouchRecognizer;
    class WheelRecognizer;
    class MouseRecognizer;
    using PaintDelegate = delegate<void(ItemVGNative*, NVGPainter&)>;

    ItemVGNative();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // The paint delegate native code connects to (made on first use).
    PaintDelegate& paintDelegate();
    // Filters are not owned; they must outlive their installation.
    void setHoverEventFilter(HoverEventFilter* filter);
    void setMouseEventFilter(MouseEventFilter* filter);
    HoverEventFilter* hoverEventFilter() const;
    MouseEventFilter* mouseEventFilter() const;

    void paintVector(NVGPainter& painter) override;
    std::vector<GestureRecognizerRef> touchGestures() override;
    std::vector<GestureRecognizerRef> wheelGestures() override;
    MouseRecognizerRef mouseRecognizer() override;
    void destroyCallback() override;

private:
    struct Private;
    Private* ensurePrivate();
    Private* m_d = nullptr;
};

// The abstract language type "Shape": Item's members and none of its own.
class Shape : public Item {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
};
