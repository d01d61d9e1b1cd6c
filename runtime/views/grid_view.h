/*
 * Declares the grid as a thin layer over ListViewBase: it stores the properties whose types or
 * defaults differ between the views and hands them to the shared layout through virtual getters.
 */
#pragma once

#include "runtime/views/list_view_base.h"

class EnumType;

// "GridView": a vertically scrolling grid over a model, "columns" cells per
// grid row.
class GridView : public ListViewBase {
public:
    class Attached : public ListViewBase::Attached {
    public:
        Attached() = default;
        MetaObject* classMetaObject() const override;
        static MetaObject* staticMetaObject();
    };

    GridView();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    int32_t alignment() override { return m_alignment.read(this); }
    // Fixed, so the shared layout takes its vertical branches here and columns counts cells side
    // by side.
    int32_t orientation() override { return Vertical; }
    ListViewBase::Attached* attachedFor(Object* object) override;
    int32_t snapbackStyle() override { return m_snapbackStyle.read(this); }
    int32_t indicatorStyle() override { return m_indicatorStyle.read(this); }
    int32_t cellSettleStyle() override { return m_cellSettleStyle.read(this); }
    int32_t contentInsetAdjustmentStyle() override { return m_contentInsetAdjustmentStyle.read(this); }

    static EnumType* indicatorStyleEnum();
    static EnumType* snapbackStyleEnum();
    static EnumType* cellSettleStyleEnum();
    static EnumType* alignmentEnum();
    static EnumType* insetAdjustmentEnum();

private:
    // The member builder is given access to the private handles below.
    friend struct ListViewMembers;

    KHandle<int32_t, Relayout> m_alignment;
    // Names its own change callback, repaintChanged, where the other handles use shared
    // configurations.
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &GridView::repaintChanged>>
        m_indicatorStyle;
    KHandle<int32_t, Plain> m_snapbackStyle;
    KHandle<int32_t, Plain> m_cellSettleStyle;
    KHandle<int32_t, Inset> m_contentInsetAdjustmentStyle;
};
