#pragma once

#include "runtime/items/positioner.h"

// "Flow": places the children that take part left to right and wraps them
// into a new line when the next one would overflow the right margin by more
// than half a unit. A flow whose width is not set uses its previous
// implicit width (0 at first), so every child gets a line of its own.
class Flow : public Positioner<Flow> {
public:
    static constexpr uint32_t LaidOutFlag = 0x1;
    static constexpr uint32_t InLayoutFlag = 0x2;
    static constexpr uint32_t AtCompletionFlag = 0x4;
    // The nesting guard rows and grids have: up to four layouts of one flow
    // run nested, the fifth is refused with the same message.
    static constexpr uint32_t DepthShift = 3;
    static constexpr uint32_t DepthMask = 0x38;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    void layout();
    int positionedAxes() const { return 3; }
    Placeholder placeholder() const { return designPlaceholder("Flow"); }

    float defaultChildPosition(int axis, Item* child) override;
    void sizeChanged(int kind) override;

    bool setMarginX(float v) { return m_marginX.write(this, v); }
    bool setMarginY(float v) { return m_marginY.write(this, v); }
    bool setSpacingX(float v) { return m_spacingX.write(this, v); }
    bool setSpacingY(float v) { return m_spacingY.write(this, v); }

private:
    friend struct FlowMembers;
    using Changed = HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Flow::cellChanged>;
    KHandle<float, Changed> m_marginX;
    KHandle<float, Changed> m_marginY;
    KHandle<float, Changed> m_spacingX;
    KHandle<float, Changed> m_spacingY;
};
