/*
 * Stacks children from top to bottom by writing their y and publishes the width and implicit
 * height that result. A full layout also records where it ended, so a child added last, or that
 * same child removed again, is handled from the record without walking the others; anything else
 * falls back to the base class or a full layout. Flags and a nesting depth packed into m_state
 * keep changes caused by the column's own writes from starting further layouts. The rest offers
 * the column's cells, its drop slots and the child's fill mark to the script and design side.
 */
#include "runtime/items/column_base.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/child_change_batch.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <string>

using PositionerSupport::finite;

namespace {

// A child without the attached object counts as not filling.
bool fills(Item* child)
{
    auto* mark =
        static_cast<Column::Attached*>(PositionerSupport::findAttached(child, Column::Attached::staticMetaObject()));
    return mark && mark->fill();
}

} // namespace

void ColumnBase::layout()
{
    if (m_state & InLayoutFlag)
        return;
    // Nesting stops at a depth of 4 and is logged. The depth has only three bits of m_state, so
    // the limit also keeps it from carrying into the bits above.
    if (((m_state & DepthMask) >> DepthShift) >= 4) {
        logRecursion();
        return;
    }
    m_state += 1u << DepthShift;
    m_state |= LaidOutFlag | InLayoutFlag;
    // Set again below only if this layout used the column's own height; sizeChanged() reads them
    // to decide whether a resize matters.
    m_state &= ~(MainAxisFlag | CrossAxisFlag);
    m_appended = nullptr;
    m_endValid = false;
    m_layoutClean = true;

    const float margin = finite(m_margin.read(this));
    const float spacing = finite(m_spacing.read(this));
    const int32_t distribution = m_distribution.read(this);

    const MainAxisTally tally = tallyMainAxis(2, fills);
    const int32_t count = childCount();
    const int32_t taking = tally.taking;
    const int32_t fillCount = tally.fillCount;
    const float sum = tally.sum;
    const bool justify = distribution == Justify && taking > 0;

    float lead = 0;
    float gap = 0;
    bool fillMode = false;
    float fillHeight = 0;
    // Spare height exists only when the height was set explicitly. Fill children take precedence
    // over Justify, which is then ignored.
    if (isExplicitlySet(3)) {
        const float columnHeight = finite(height());
        if (fillCount > 0) {
            m_state |= MainAxisFlag;
            fillMode = true;
            fillHeight = std::max(0.0f, (columnHeight - sum) / float(fillCount));
        } else if (justify) {
            m_state |= MainAxisFlag;
            const float total = spacing * float(taking - 1) + 2 * margin + sum;
            // Height 200, margin 5, spacing 10 and three children summing to 90 give a total of
            // 120, so each of the two gaps grows by 40. A single child of 30 has a total of 40 and
            // gets a lead of 80, which centres it. Without spare height both stay 0 and the
            // children stack as in Align.
            if (columnHeight > total) {
                if (taking == 1)
                    lead = (columnHeight - total) * 0.5f;
                else
                    gap = (columnHeight - total) / float(taking - 1);
            }
        }
    }

    float y = 0;
    float implicitHeight = 0;
    float maxWidth = 0;
    bool placed = false;
    for (int32_t i = 0; i < count; ++i) {
        Item* child = childAt(i);
        if (!child || !visibleAndIncluded(child))
            continue;
        // Counted before the writable test: a child whose y the column may not write still widens
        // the column but takes no vertical space.
        maxWidth = std::max(maxWidth, finite(child->width()));
        if (!writable(child, 2))
            continue;
        // The margin goes before the first placed child and spacing before later ones; skipped
        // children use up neither. With margin 5, spacing 10 and heights 20 and 30, y becomes 5
        // and 35 and the implicit height 70.
        const float step = placed ? spacing : margin;
        const float offset = placed ? gap : lead;
        y += offset + step;
        child->layoutWrite(1, y);
        // Lead and gap are left out here, so justified space moves children without raising the
        // implicit height.
        implicitHeight += step;
        if (fillMode && fills(child))
            child->setHeight(fillHeight);
        // Read after setHeight, so y advances by the height the child really has.
        const float childHeight = finite(child->height());
        implicitHeight += childHeight;
        y += childHeight;
        placed = true;
    }
    // Recorded before the closing margin is added, because an appended child needs spacing at this
    // point instead. If a child change arrived meanwhile, the record is marked invalid and the
    // next add or remove takes the slow way.
    m_end = {y, implicitHeight, maxWidth, count, placed};
    m_endValid = m_layoutClean;
    if (placed)
        implicitHeight += margin;
    publish(maxWidth, implicitHeight);
    m_state -= 1u << DepthShift;
}

void ColumnBase::childChanged(int kind, Item* child, int reason, float value)
{
    // A change other than the layout's own position writes, arriving while
    // laying out, may not be in the end the layout records.
    if ((m_state & InLayoutFlag) && kind != ChildPosition)
        m_layoutClean = false;
    // While a layout runs, canContinue() refuses both shortcuts, so the change goes on to the base
    // class.
    if (kind == ChildAdded && appendAtEnd(child))
        return;
    if (kind == ChildRemoved && removeAppended(child, reason))
        return;
    Positioner<ColumnBase>::childChanged(kind, child, reason, value);
}

bool ColumnBase::canContinue()
{
    // Only a laid-out column outside a layout and outside a batch of child
    // changes (which lays out once when it closes) whose height the program
    // did not set: its children are then placed one after the other, without
    // fill heights or justified gaps.
    return (m_state & LaidOutFlag) && !(m_state & (InLayoutFlag | BatchPendingFlag)) && m_endValid &&
        ((m_state & DepthMask) >> DepthShift) < 4 && !ChildChangeBatch::isOpen() && !isExplicitlySet(3);
}

bool ColumnBase::appendAtEnd(Item* child)
{
    if (!child || !canContinue())
        return false;
    const int32_t count = childCount();
    // The child must already be in the list, as its last entry: with 3 children recorded there
    // must now be 4, the new one at index 3. An insertion further up moves other children and
    // needs a full layout.
    if (count != m_end.count + 1 || childAt(count - 1) != child)
        return false;
    m_state += 1u << DepthShift;
    // With the flag up, child changes set off by the writes below only clear m_layoutClean and do
    // not start another append.
    m_state |= InLayoutFlag;
    m_state &= ~(MainAxisFlag | CrossAxisFlag);
    m_layoutClean = true;
    child->layoutWrite(0, 0);
    child->layoutWrite(1, 0);
    const float margin = finite(m_margin.read(this));
    const float spacing = finite(m_spacing.read(this));
    // Work on a copy: m_end must stay untouched until the append is known to hold, since it then
    // becomes m_beforeAppend.
    End end = m_end;
    // The loop body of layout() for one more child.
    if (visibleAndIncluded(child)) {
        end.maxWidth = std::max(end.maxWidth, finite(child->width()));
        if (writable(child, 2)) {
            const float step = end.placed ? spacing : margin;
            end.y += 0.0f + step;
            child->layoutWrite(1, end.y);
            end.implicitHeight += step;
            const float childHeight = finite(child->height());
            end.implicitHeight += childHeight;
            end.y += childHeight;
            end.placed = true;
        }
    }
    end.count = count;
    m_state -= 1u << DepthShift;
    if (!m_layoutClean || childCount() != count) {
        // Script answered the writes by changing the children: all again.
        m_state &= ~InLayoutFlag;
        layout();
        return true;
    }
    // One step back is kept. Only the latest appended child can be removed the short way, and only
    // once.
    m_beforeAppend = m_end;
    m_appended = child;
    m_end = end;
    m_state += 1u << DepthShift;
    publish(end.maxWidth, end.placed ? end.implicitHeight + margin : end.implicitHeight);
    m_state -= 1u << DepthShift;
    return true;
}

bool ColumnBase::removeAppended(Item* child, int reason)
{
    if (!child || child != m_appended || !canContinue())
        return false;
    // The child must already have left the list, which brings the count back to the one recorded
    // before the append.
    if (childCount() != m_beforeAppend.count)
        return false;
    m_state += 1u << DepthShift;
    m_state |= InLayoutFlag;
    m_layoutClean = true;
    // A child that leaves through a positioned insertion keeps its place.
    if (!(reason & 1)) {
        child->resetCoordinate(0, 0);
        child->resetCoordinate(1, 0);
    }
    m_state -= 1u << DepthShift;
    m_appended = nullptr;
    if (!m_layoutClean || childCount() != m_beforeAppend.count) {
        // Must be cleared first, or layout() would return at its opening check.
        m_state &= ~InLayoutFlag;
        layout();
        return true;
    }
    m_end = m_beforeAppend;
    m_state &= ~(MainAxisFlag | CrossAxisFlag);
    const float margin = finite(m_margin.read(this));
    m_state += 1u << DepthShift;
    publish(m_end.maxWidth, m_end.placed ? m_end.implicitHeight + margin : m_end.implicitHeight);
    m_state -= 1u << DepthShift;
    return true;
}

// Asking for y runs a layout first, so the answer is current; a child that has no layout mark on
// the axis reads as 0.
float ColumnBase::defaultChildPosition(int axis, Item* child)
{
    if (!child)
        return 0;
    if (axis == 1) {
        layout();
        return child->hasLayoutMark(1) ? child->y() : 0;
    }
    // A column never writes x: the child's own value, without a layout.
    return child->hasLayoutMark(0) ? child->x() : 0;
}

void ColumnBase::sizeChanged(int kind)
{
    // A size change matters only when the last layout depended on that size. Without fill children
    // or Justify, a new height moves nothing.
    if ((kind == 2 && (m_state & MainAxisFlag)) || (kind == 1 && (m_state & CrossAxisFlag)))
        layout();
}

// Gives one slot before each participating child and a last one, with a null child, after them; a
// column with no such child gives none. It reads the positions as they stand, without a layout.
std::vector<ColumnBase::DropSlot> ColumnBase::dropSlots()
{
    std::vector<DropSlot> slots;
    const float columnWidth = width();
    const float columnHeight = height();
    float previous = 0;
    const int32_t count = childCount();
    for (int32_t i = 0; i < count; ++i) {
        Item* child = childAt(i);
        if (!child || !visibleAndIncluded(child))
            continue;
        const float cy = child->y();
        const float ch = child->height();
        // The insertion line lies midway between neighbours, except at the first child's top.
        // Children at y 5 (height 20) and y 35 give lines at 5 and 30.
        const float line = slots.empty() ? cy : (previous + cy) * 0.5f;
        slots.push_back({child, {0, previous, columnWidth, cy}, {0, line, columnWidth, line}});
        previous = cy + ch;
    }
    if (!slots.empty())
        slots.push_back({nullptr, {0, previous, columnWidth, std::max(previous, columnHeight)},
            {0, previous, columnWidth, previous}});
    return slots;
}

// --- the script interface ---

struct ColumnMembers {
    template <class C, class Owner, class Cell>
    static PositionerSupport::Cell cell(Cell Owner::*member, uint64_t type, uint32_t flags)
    {
        // The offset is measured on a real instance of the concrete class C, so it includes where
        // the base part lies within C. The instance is made once per instantiation and kept.
        static const C* const object = new C();
        const auto offset = static_cast<uint64_t>(
            reinterpret_cast<const char*>(&(object->*member)) - reinterpret_cast<const char*>(object));
        return {offset, Cell::dispatcherId(), type, flags};
    }

    // The prefix is all that differs between the two columns: "" gives "margin", "$" gives
    // "$margin", both over the same ColumnBase cells.
    template <class C>
    static void build(MetaObject* m, const char* prefix)
    {
        using PositionerSupport::addCell;
        const uint64_t distribution = MetaObject::enumTypeId(ColumnBase::distributionEnum()->index());
        m->addEnum(ColumnBase::distributionEnum());
        const std::string p(prefix);
        addCell(m, (p + "margin").c_str(),
            cell<C>(&ColumnBase::m_margin, ItemLanguage::FloatType,
                MemberFlag::ValueProperty | MemberFlag::DesignerSimple));
        addCell(m, (p + "spacing").c_str(),
            cell<C>(&ColumnBase::m_spacing, ItemLanguage::FloatType,
                MemberFlag::ValueProperty | MemberFlag::DesignerSimple));
        addCell(m, (p + "distribution").c_str(),
            cell<C>(&ColumnBase::m_distribution, distribution, MemberFlag::ValueProperty | MemberFlag::DesignerSimple));
    }

    // Measured in Column::Attached, not in a column, because the cell lives in the object attached
    // to the child.
    static void buildAttached(MetaObject* m)
    {
        PositionerSupport::addCell(m, "$fill",
            cell<Column::Attached>(&Column::Attached::m_fill, ItemLanguage::BoolType, MemberFlag::ValueProperty));
    }
};

EnumType* ColumnBase::distributionEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        // The names stand in the order of the Distribution values, Align 0 and Justify 1; keep
        // both lists in step.
        return PositionerSupport::makeEnum(&key, "Column.Distribution", {"Align", "Justify"});
    }();
    return type;
}

MetaObject* Column::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Column::staticMetaObject()
{
    return rowMetaObject<Column>([](MetaObject* meta) { ColumnMembers::build<Column>(meta, ""); });
}

MetaObject* ContentColumn::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ContentColumn::staticMetaObject()
{
    return rowMetaObject<ContentColumn>([](MetaObject* meta) { ColumnMembers::build<ContentColumn>(meta, "$"); });
}

MetaObject* Column::Attached::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Column::Attached::staticMetaObject()
{
    return rowMetaObject<Column::Attached>([](MetaObject* meta) { ColumnMembers::buildAttached(meta); });
}
