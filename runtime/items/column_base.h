#pragma once

#include "runtime/items/positioner.h"
#include "runtime/items/row_base.h"

// The column family: "Column" and "$ContentColumn" place the children that
// take part from top to bottom; the row's layout with the axes exchanged,
// without cross-axis alignment and without the empty case.
class ColumnBase : public Positioner<ColumnBase> {
public:
    enum Distribution {
        Align = 0,
        Justify = 1
    };
    static constexpr uint32_t LaidOutFlag = 0x1;
    static constexpr uint32_t InLayoutFlag = 0x2;
    static constexpr uint32_t AtCompletionFlag = 0x4;
    static constexpr uint32_t MainAxisFlag = 0x8;
    static constexpr uint32_t CrossAxisFlag = 0x10;
    static constexpr uint32_t DepthShift = 5;
    static constexpr uint32_t DepthMask = 0xE0;

    using DropSlot = RowBase::DropSlot;

    void layout();
    // A column writes y only.
    int positionedAxes() const { return 2; }
    std::vector<DropSlot> dropSlots();

    float defaultChildPosition(int axis, Item* child) override;
    void sizeChanged(int kind) override;
    void childChanged(int kind, Item* child, int reason, float value) override;

    float margin() { return m_margin.read(this); }
    float spacing() { return m_spacing.read(this); }
    int32_t distribution() { return m_distribution.read(this); }
    bool setMargin(float v) { return m_margin.write(this, v); }
    bool setSpacing(float v) { return m_spacing.write(this, v); }
    bool setDistribution(int32_t v) { return m_distribution.write(this, v); }

    static EnumType* distributionEnum();

protected:
    friend struct ColumnMembers;
    using Changed = HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &ColumnBase::cellChanged>;
    KHandle<float, Changed> m_margin;
    KHandle<float, Changed> m_spacing;
    KHandle<int32_t, Changed> m_distribution;

private:
    // Where a layout of the first `count` children ended: the next child's
    // running y and implicit height (before the closing margin), the widest
    // child and whether any child was placed.
    struct End {
        float y = 0;
        float implicitHeight = 0;
        float maxWidth = 0;
        int32_t count = 0;
        bool placed = false;
    };
    // A child added at the end of a column of implicit height moves no
    // other child: the layout goes on from where the last one ended. Taking
    // that child out again restores the end before it. Both give the values
    // of a full layout; false where one is needed.
    bool appendAtEnd(Item* child);
    bool removeAppended(Item* child, int reason);
    bool canContinue();
    End m_end;
    End m_beforeAppend;
    Item* m_appended = nullptr; // compared only; cleared by every full layout
    bool m_endValid = false;
    bool m_layoutClean = false; // no child change arrived while laying out
};

// "Column": margin, spacing and distribution.
class Column : public ColumnBase {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    // The designer's placeholder, labelled "Column".
    Placeholder placeholder() const { return designPlaceholder("Column"); }

    // "Column.$Attached": the child's "$fill" mark.
    class Attached : public ExtObject {
    public:
        MetaObject* classMetaObject() const override;
        static MetaObject* staticMetaObject();
        bool attach(Object*) override { return true; }
        bool fill() { return m_fill.read(this); }
        bool setFill(bool on) { return m_fill.write(this, on); }

    private:
        friend struct ColumnMembers;
        KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_fill;
    };
};

// "$ContentColumn": the column's cells with "$" names.
class ContentColumn : public ColumnBase {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
};
