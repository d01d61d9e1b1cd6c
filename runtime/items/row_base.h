#pragma once

#include "runtime/items/positioner.h"

// The row family: "Row" and "$ContentRow" share these cells and the row
// layout. A row places the children that take part from left to right with
// margin and spacing, optionally justified across an assigned width or
// filling it with "$fill" children, and publishes its natural size.
class RowBase : public Positioner<RowBase> {
public:
    enum Distribution {
        Align = 0,
        Justify = 1
    };
    enum VerticalAlignment {
        None = 0,
        Top = 1,
        Center = 2,
        Bottom = 3
    };
    static constexpr uint32_t LaidOutFlag = 0x1;
    static constexpr uint32_t InLayoutFlag = 0x2;
    static constexpr uint32_t EmptyFlag = 0x4;
    static constexpr uint32_t AtCompletionFlag = 0x8;
    static constexpr uint32_t MainAxisFlag = 0x10;
    static constexpr uint32_t CrossAxisFlag = 0x20;
    static constexpr uint32_t DepthShift = 6;
    static constexpr uint32_t DepthMask = 0x1C0;

    // One insertion slot of the designer: the child the dragged item would go
    // before (null after the last), the gap and the insertion line, each as
    // (x0, y0, x1, y1).
    struct DropSlot {
        Item* before = nullptr;
        float rect[4] = {0, 0, 0, 0};
        float line[4] = {0, 0, 0, 0};
    };

    void layout();
    bool isEmpty() const { return m_state & EmptyFlag; }
    // Which child coordinates the row writes: x, and y with a vertical alignment.
    int positionedAxes() { return m_verticalAlignment.read(this) != None ? 3 : 1; }
    std::vector<DropSlot> dropSlots();
    // The lay-out-at-completion mark (given when a child's "$fill" is set in
    // source, so the fill sizes exist before anything reads them).
    void setLayoutAtCompletion() { m_state |= AtCompletionFlag; }

    float defaultChildPosition(int axis, Item* child) override;
    void sizeChanged(int kind) override;
    // The compile-time fill check: a row with a child whose "$fill" is set
    // in source lays out at completion.
    void precompile(void* compileData) override;

    float margin() { return m_margin.read(this); }
    float spacing() { return m_spacing.read(this); }
    int32_t distribution() { return m_distribution.read(this); }
    float emptyWidth() { return m_emptyWidth.read(this); }
    int32_t verticalAlignment() { return m_verticalAlignment.read(this); }
    bool setMargin(float v) { return m_margin.write(this, v); }
    bool setSpacing(float v) { return m_spacing.write(this, v); }
    bool setDistribution(int32_t v) { return m_distribution.write(this, v); }
    bool setEmptyWidth(float v) { return m_emptyWidth.write(this, v); }
    bool setVerticalAlignment(int32_t v) { return m_verticalAlignment.write(this, v); }

    static EnumType* distributionEnum();
    static EnumType* verticalAlignmentEnum();

protected:
    friend struct RowMembers;
    using Changed = HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &RowBase::cellChanged>;
    KHandle<float, Changed> m_emptyWidth;
    KHandle<float, Changed> m_margin;
    KHandle<float, Changed> m_spacing;
    KHandle<int32_t, Changed> m_distribution;
    KHandle<int32_t, Changed> m_verticalAlignment;
};

// "Row": margin, spacing and distribution.
class Row : public RowBase {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    // The designer's placeholder, labelled "Row".
    Placeholder placeholder() const { return designPlaceholder("Row"); }

    // "Row.$Attached": the child's "$fill" mark, found by the row when it
    // lays out.
    class Attached : public ExtObject {
    public:
        MetaObject* classMetaObject() const override;
        static MetaObject* staticMetaObject();
        bool attach(Object*) override { return true; }
        bool fill() { return m_fill.read(this); }
        bool setFill(bool on) { return m_fill.write(this, on); }
        // Whether "$fill" holds a value the program gave it.
        bool fillIsSet() const { return m_fill.state & HandleState::Assigned; }

    private:
        friend struct RowMembers;
        KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_fill;
    };
};

// "$ContentRow": every row cell, published with "$" names.
class ContentRow : public RowBase {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
};
