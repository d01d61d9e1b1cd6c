/*
 * Keeps the default of each cell's separator in step with the cell's place in its group. A cell
 * with no value of its own asks its container for the last cell; the group finds that cell by
 * scanning its children backwards, caches it, and pushes new defaults to the old and the new last
 * cell whenever a child is added, removed, moved, or shown or hidden.
 */
#include "runtime/controls/apple_list_cell.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/meta_object.h"

#include <utility>

struct AppleListCellMembers {
    static void build(MetaObject* m)
    {
        NativeMembers::Members<AppleListCell>(m).cell(
            "$showSeparator", &AppleListCell::m_showSeparator, NativeMembers::DefaultCellFlags);
    }
};

MetaObject* AppleListCell::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleListCell::staticMetaObject()
{
    return rowMetaObject<AppleListCell>([](MetaObject* meta) { AppleListCellMembers::build(meta); });
}

AppleListCell* AppleListCell::cast(Object* object)
{
    return static_cast<AppleListCell*>(Object::castTo(object, staticMetaObject()));
}

void AppleListCell::separatorRead(void*, bool* out, uint32_t)
{
    // Outside a group there is no last cell, so the separator shows.
    AppleListCellGroupContent* group = AppleListCellGroupContent::cast(container());
    *out = !group || group->lastCell() != this;
}

MetaObject* AppleListCellGroupContent::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleListCellGroupContent::staticMetaObject()
{
    return rowMetaObject<AppleListCellGroupContent>(nullptr);
}

AppleListCellGroupContent* AppleListCellGroupContent::cast(Object* object)
{
    return static_cast<AppleListCellGroupContent*>(Object::castTo(object, staticMetaObject()));
}

AppleListCell* AppleListCellGroupContent::lastCell()
{
    if (!m_lastCellComputed)
        recomputeLastCell();
    return m_lastCell;
}

void AppleListCellGroupContent::recomputeLastCell()
{
    // Set before the scan, so that a lastCell() call made during this pass returns the cached cell
    // instead of recursing.
    m_lastCellComputed = true;
    AppleListCell* last = nullptr;
    for (int32_t i = childCount(); i-- > 0;) {
        Item* child = childAt(i);
        if (!child || !child->visible() || child->isExcludedFromPositioning())
            continue;
        // The first eligible child from the end settles the search even if it is not a cell: with
        // cells A and B followed by a visible spacer the result is null, and both keep their
        // separators.
        last = AppleListCell::cast(child);
        break;
    }
    if (last == m_lastCell)
        return;
    // The member changes before the defaults are written, so a separatorRead() they trigger
    // already compares against the new last cell.
    AppleListCell* previous = std::exchange(m_lastCell, last);
    if (previous)
        previous->setSeparatorDefault(true);
    if (last)
        last->setSeparatorDefault(false);
}

void AppleListCellGroupContent::childChanged(int kind, Item* child, int reason, float value)
{
    ColumnBase::childChanged(kind, child, reason, value);
    switch (kind) {
    case ChildMoved:
    case ChildVisibility:
    case ChildAdded:
    case ChildRemoved:
        recomputeLastCell();
        break;
    default:
        break;
    }
}
