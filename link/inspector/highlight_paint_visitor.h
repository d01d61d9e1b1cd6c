#pragma once

#include "core/geometry/matrix4.h"
#include "link/inspector/microscope.h"
#include "runtime/items/canvas_paint_controller.h"
#include "vm/object/gc.h"

#include <unordered_map>

class Item;

// Paints a root for the inspector: the program fitted into the root, or
// drawn into the control item's screen while the inspector shows; a box
// over each highlighted item as it was painted, with its position and size,
// and a label describing the highlight in the bottom-right safe corner; a
// highlighted shader source's preview in place of everything else.
class Microscope::HighlightPaintVisitor : public CanvasPaintVisitor {
public:
    explicit HighlightPaintVisitor(Microscope* microscope);
    ~HighlightPaintVisitor() override;
    HighlightPaintVisitor(const HighlightPaintVisitor&) = delete;
    HighlightPaintVisitor& operator=(const HighlightPaintVisitor&) = delete;

    bool beginRoot(const CanvasPaintController& context) override;
    void endRoot(const CanvasPaintController& context) override;
    void visitItem(const CanvasPaintController& context, Item* item) override;

    // The label as the last paint wrote it (empty when none was shown).
    const KString& labelText() const { return m_labelText; }
    Item* label() const { return m_label.get(); }

    // A number cut to one decimal place toward zero, in the "g" form.
    static KString tenths(float value);
    // The box of an item painted at transform: its painted size and its
    // angle in degrees.
    struct Box {
        _Vector2<float> origin;
        float width = 0;
        float height = 0;
        float angle = 0;
    };
    static Box boxOf(const Matrix4& painted, float width, float height);
    // "and n others" after the first item's description.
    static KString labelFor(const KString& first, size_t recorded);

private:
    Microscope* m_microscope;
    GC::Root<Item> m_label;
    std::unordered_map<Item*, Matrix4> m_painted;
    KString m_labelText;
};
