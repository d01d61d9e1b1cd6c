#pragma once

#include "runtime/items/positioner.h"

// "Grid": places the children that take part into a fixed number of
// columns, each as wide as its widest child (or, in the compatibility
// distribution, an equal share of the grid's width), in rows as high as
// their tallest child. Children keep their own sizes.
class Grid : public Positioner<Grid> {
public:
    enum Distribution {
        Align = 0,
        Justify = 1,
        FixedCellSizeCompat = 2
    };
    static constexpr uint32_t LaidOutFlag = 0x1;
    static constexpr uint32_t InLayoutFlag = 0x2;
    static constexpr uint32_t AtCompletionFlag = 0x4;
    static constexpr uint32_t DepthShift = 3;
    static constexpr uint32_t DepthMask = 0x38;

    Grid();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* distributionEnum();

    void layout();
    int positionedAxes() const { return 3; }
    Placeholder placeholder() const { return designPlaceholder("Grid"); }

    float defaultChildPosition(int axis, Item* child) override;
    void sizeChanged(int kind) override;

    bool setColumns(int32_t v) { return m_columns.write(this, v); }
    bool setDistribution(int32_t v) { return m_distribution.write(this, v); }
    bool setMarginX(float v) { return m_marginX.write(this, v); }
    bool setMarginY(float v) { return m_marginY.write(this, v); }
    bool setSpacingX(float v) { return m_spacingX.write(this, v); }
    bool setSpacingY(float v) { return m_spacingY.write(this, v); }

private:
    friend struct GridMembers;
    using Changed = HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Grid::cellChanged>;
    KHandle<int32_t, Changed> m_columns; // holds its default 1 from construction
    KHandle<int32_t, Changed> m_distribution;
    KHandle<float, Changed> m_marginX;
    KHandle<float, Changed> m_marginY;
    KHandle<float, Changed> m_spacingX;
    KHandle<float, Changed> m_spacingY;
};
