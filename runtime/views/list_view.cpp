/*
 * Supplies the list's part of the shared view code: defaults, enum types, the meta object and the
 * attached type. Unlike the grid it has an orientation property, and it registers the position
 * enum that the grid refers to as well. Layout, selection and scrolling run in ListViewBase, which
 * reads these values through virtual getters.
 */
#include "runtime/views/list_view.h"

#include "runtime/items/component_type_factory.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/views/list_view_members.h"

ListView::ListView()
{
    // The orientation enum has no entry for 0, so a default has to be set for the list to start
    // with a valid axis.
    m_orientation.setDefault(this, int32_t(Vertical));
    m_indicatorStyle.setDefault(this, int32_t(Scrollable::DefaultIndicators));
    m_contentInsetAdjustmentStyle.setDefault(this, int32_t(ScrollView::OrientationAxes));
}

MetaObject* ListView::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ListView::staticMetaObject()
{
    return rowMetaObject<ListView>([](MetaObject* m) {
        // Adds the enum to this meta object and answers the type id that build needs for the
        // members using it.
        auto enumWord = [m](EnumType* e) {
            m->addEnum(e);
            return MetaObject::enumTypeId(e->index());
        };
        ListViewMembers::Enums e;
        e.indicator = enumWord(indicatorStyleEnum());
        e.orientation = enumWord(orientationEnum());
        e.snapback = enumWord(snapbackStyleEnum());
        e.settle = enumWord(cellSettleStyleEnum());
        e.alignment = enumWord(alignmentEnum());
        e.adjustment = enumWord(insetAdjustmentEnum());
        e.position = enumWord(positionEnum());
        ListViewMembers::build<ListView>(m, false, e);
    });
}

ListViewBase::Attached* ListView::attachedFor(Object* object)
{
    // The cast holds because the object is requested by the same type, ListView::Attached.
    return static_cast<ListView::Attached*>(attachedObjectOf<ListView::Attached>(object));
}

MetaObject* ListView::Attached::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ListView::Attached::staticMetaObject()
{
    return rowMetaObject<ListView::Attached>(
        [](MetaObject* m) { ListViewMembers::buildAttached<ListView::Attached>(m); });
}

// The base accepts indicator values 0 to 4 and treats others as none. Orientation values are
// single bits, 1 and 2, which the base tests with a mask when it picks the safe area's axes.
KIVO_VIEW_ENUM_TYPE(ListView, indicatorStyleEnum, "ListView.IndicatorStyle", {"None", 0}, {"Default", 1}, {"White", 2},
    {"Black", 3}, {"$ThinDesktop", 4})
KIVO_VIEW_ENUM_TYPE(ListView, orientationEnum, "ListView.Orientation", {"Horizontal", 1}, {"Vertical", 2})
KIVO_VIEW_ENUM_TYPE(ListView, snapbackStyleEnum, "ListView.$SnapbackStyle", {"Animated", 1}, {"Instant", 2})
KIVO_VIEW_ENUM_TYPE(
    ListView, cellSettleStyleEnum, "ListView.CellSettleStyle", {"None", 0}, {"PreferAligned", 1}, {"Aligned", 2})
KIVO_VIEW_ENUM_TYPE(
    ListView, alignmentEnum, "ListView.Alignment", {"Fill", 0}, {"Center", 1}, {"$Left", 3}, {"$LeftAndScroll", 4})
KIVO_VIEW_ENUM_TYPE(ListView, insetAdjustmentEnum, "ListView.ContentInsetAdjustmentStyle", {"Never", 0}, {"Always", 1},
    {"OrientationAxes", 2})
KIVO_VIEW_ENUM_TYPE(ListView, positionEnum, "ListView.Position", {"Start", 0}, {"Center", 1}, {"End", 2})
