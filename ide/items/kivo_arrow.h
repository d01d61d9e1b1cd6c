#pragma once

#include "core/color/color.h"
#include "runtime/items/item_nvg.h"
#include "vm/handles/khandle.h"

// "Arrow": an arrow from the item's top-left corner to its bottom-right
// corner in "color", its shaft stroked 2 units wide and broken by "gap"
// in the middle (no shaft when the gap is longer than the diagonal), its
// head a filled triangle at the tip. "reversible" adds a second head
// pointing back to the origin, "reversibleOffset" along the diagonal, and
// starts the shaft past it.
class KivoArrow : public ItemNVG {
public:
    KivoArrow() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void paintVector(NVGPainter& painter) override;

    bool setGap(float gap) { return m_gap.write(this, gap); }
    bool setColor(Color color) { return m_color.write(this, color); }
    bool setReversible(bool on) { return m_reversible.write(this, on); }
    bool setReversibleOffset(float offset) { return m_reversibleOffset.write(this, offset); }

    // The drawing as plain geometry (item units), for the painter and tests.
    struct Geometry {
        bool empty = true;
        int shaftSegments = 0; // 0, 1 or 2
        float shaft[2][4] = {}; // x1, y1, x2, y2
        float head[6] = {}; // the tip first
        bool hasBackHead = false;
        float backHead[6] = {};
    };
    static Geometry geometry(float width, float height, float gap, bool reversible, float reversibleOffset);

private:
    friend struct KivoArrowMembers;
    void changed(void*, uint32_t) { update(); }

    KHandle<float, HandleConfig<0, &KivoArrow::changed>> m_gap;
    KHandle<Color, HandleConfig<0, &KivoArrow::changed>> m_color;
    KHandle<bool, HandleConfig<0, &KivoArrow::changed>> m_reversible;
    KHandle<float, HandleConfig<0, &KivoArrow::changed>> m_reversibleOffset;
};
