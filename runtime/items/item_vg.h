#pragma once

#include "runtime/items/item_nvg.h"
#include "vm/types/canvas_painter_value.h"

class EnumType;
namespace Ruda::VM {
struct JSContext;
}

// "Canvas": an item a script draws into. Its "update" handler records
// drawing commands through a "Canvas.Painter"; painting replays the
// recording on the vector painter, and the handler runs again only when the
// recording is stale (a size change, "requestUpdate").
class ItemVG : public ItemNVG {
public:
    // The offset of the word that holds the private part's address: zero in
    // a default instance and in a compiled image (checked when one loads).
    static size_t runTimeWord();
    using Painter = Ruda::VM::CanvasPainter;
    using PainterData = Ruda::VM::CanvasPainterData;
    struct Private;

    ItemVG();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // The recording, or null before it is first needed.
    const Ruda::VM::CanvasRecording* recording() const;
    // Marks the recording stale and queues the polish that rebuilds it.
    void requestUpdate();
    // Empties the recording and answers a painter drawing into it at once,
    // asking for a repaint; the handler is not run.
    Painter updateNow();

    void polishCallback() override;
    void paint(const CanvasPainter& painter) override;
    void sizeChanged(int axis) override;
    void paintVector(NVGPainter& painter) override;
    void destroyCallback() override;

private:
    friend struct ItemVGMembers;
    Private* ensurePrivate();
    void rebuild();
    static void requestUpdateMethod(ItemVG* self, Ruda::VM::JSContext* call);
    static void updateNowMethod(ItemVG* self, Ruda::VM::JSContext* call);

    uint64_t m_updateEvent = 0; // event cell "update": its dependents word
    Private* m_d = nullptr;
};
