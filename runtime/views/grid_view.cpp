/*
 * Supplies what sets the grid apart from the shared list code in ListViewBase: its defaults, its
 * enum types, its meta object and its attached type. The layout itself runs in the base, which
 * reaches these values through the virtual getters.
 */
#include "runtime/views/grid_view.h"

#include "runtime/items/component_type_factory.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/views/list_view.h"
#include "runtime/views/list_view_members.h"

GridView::GridView()
{
    m_indicatorStyle.setDefault(this, int32_t(Scrollable::DefaultIndicators));
    m_contentInsetAdjustmentStyle.setDefault(this, int32_t(ScrollView::OrientationAxes));
}

MetaObject* GridView::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* GridView::staticMetaObject()
{
    return rowMetaObject<GridView>([](MetaObject* m) {
        // Registers the enum with this meta object and returns its type id, which the member
        // builder needs for the property types. No orientation is set below, because the grid's is
        // fixed.
        auto enumWord = [m](EnumType* e) {
            m->addEnum(e);
            return MetaObject::enumTypeId(e->index());
        };
        ListViewMembers::Enums e;
        e.indicator = enumWord(indicatorStyleEnum());
        e.snapback = enumWord(snapbackStyleEnum());
        e.settle = enumWord(cellSettleStyleEnum());
        e.alignment = enumWord(alignmentEnum());
        e.adjustment = enumWord(insetAdjustmentEnum());
        // The position argument is the list's "ListView.Position".
        e.position = MetaObject::enumTypeId(ListView::positionEnum()->index());
        ListViewMembers::build<GridView>(m, true, e);
    });
}

ListViewBase::Attached* GridView::attachedFor(Object* object)
{
    // Asks for the grid's own attached type, so that the base can set index and selected through
    // the common base type.
    return static_cast<GridView::Attached*>(attachedObjectOf<GridView::Attached>(object));
}

MetaObject* GridView::Attached::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* GridView::Attached::staticMetaObject()
{
    return rowMetaObject<GridView::Attached>(
        [](MetaObject* m) { ListViewMembers::buildAttached<GridView::Attached>(m); });
}

// The numbers are what the base compares with. Alignment shares one numbering with the list:
// Justify (2) is offered here, while 3 and 4 are offered there.
KIVO_VIEW_ENUM_TYPE(GridView, indicatorStyleEnum, "GridView.IndicatorStyle", {"None", 0}, {"Default", 1}, {"White", 2},
    {"Black", 3}, {"$ThinDesktop", 4})
KIVO_VIEW_ENUM_TYPE(GridView, snapbackStyleEnum, "GridView.$SnapbackStyle", {"Animated", 1}, {"Instant", 2})
KIVO_VIEW_ENUM_TYPE(
    GridView, cellSettleStyleEnum, "GridView.CellSettleStyle", {"None", 0}, {"PreferAligned", 1}, {"Aligned", 2})
KIVO_VIEW_ENUM_TYPE(GridView, alignmentEnum, "GridView.Alignment", {"Fill", 0}, {"Center", 1}, {"Justify", 2})
KIVO_VIEW_ENUM_TYPE(GridView, insetAdjustmentEnum, "GridView.ContentInsetAdjustmentStyle", {"Never", 0}, {"Always", 1},
    {"OrientationAxes", 2})
