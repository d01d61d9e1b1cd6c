/*
 * Places the visible children of a row from left to right and publishes the natural size that
 * results. A layout first tallies the children, then works out how spare width is shared, and
 * finally writes positions and fill widths. While doing so it records in m_state which of the
 * row's own dimensions it used, and sizeChanged reads those bits to decide whether a new size
 * calls for another layout. The rest answers queries about default positions and drop slots, and
 * builds the meta-objects through which scripts reach the cells.
 */
#include "runtime/items/row_base.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"
#include "vm/object/native_compile_services.h"

#include <algorithm>

using PositionerSupport::finite;

namespace {

// The result may be null, for a child without the attached object; fills then counts it as not
// filling.
Row::Attached* fillMark(Item* child)
{
    return static_cast<Row::Attached*>(PositionerSupport::findAttached(child, Row::Attached::staticMetaObject()));
}

bool fills(Item* child)
{
    Row::Attached* mark = fillMark(child);
    return mark && mark->fill();
}

} // namespace

void RowBase::layout()
{
    if (m_state & InLayoutFlag)
        return;
    // The depth sits in bits 6 to 8, so one level adds 0x40 and a state holding 0x100 is at depth
    // 4 and refused. Stopping there also keeps the addition below from running into higher bits.
    if (((m_state & DepthMask) >> DepthShift) >= 4) {
        logRecursion();
        return;
    }
    m_state += 1u << DepthShift;
    m_state |= LaidOutFlag | InLayoutFlag;
    // The axis bits describe the latest pass only, so they are cleared here and set again where
    // the width or height is really used.
    m_state &= ~(MainAxisFlag | CrossAxisFlag);

    const float rowHeight = finite(height());
    const int32_t alignment = m_verticalAlignment.read(this);
    const float margin = finite(m_margin.read(this));
    const float spacing = finite(m_spacing.read(this));
    const int32_t distribution = m_distribution.read(this);

    const MainAxisTally tally = tallyMainAxis(1, fills);
    const int32_t count = childCount();
    const int32_t taking = tally.taking;
    const int32_t fillCount = tally.fillCount;
    const float sum = tally.sum;
    const bool justify = distribution == Justify && taking > 0;
    if (justify)
        m_state |= MainAxisFlag;

    float lead = 0;
    float gap = 0;
    bool fillMode = false;
    float fillWidth = 0;
    // Only an assigned width leaves room to share out; otherwise the width follows from this very
    // layout. Fill children take precedence over justifying.
    if (isExplicitlySet(2)) {
        const float rowWidth = finite(width());
        if (fillCount > 0) {
            m_state |= MainAxisFlag;
            fillMode = true;
            fillWidth = std::max(0.0f, (rowWidth - sum) / float(fillCount));
        } else if (justify) {
            // With width 300, margin 10, spacing 5 and three children of 50, total is 180 and each
            // of the two gaps grows by 60. A single child of 50 gives a total of 70 and a lead of
            // 115 on either side, which centres it. A row that is too narrow keeps its plain
            // spacing.
            const float total = spacing * float(taking - 1) + 2 * margin + sum;
            if (rowWidth > total) {
                if (taking == 1)
                    lead = (rowWidth - total) * 0.5f;
                else
                    gap = (rowWidth - total) / float(taking - 1);
            }
        }
    }

    // Second pass: place.
    float x = 0;
    // Sums margins, spacing and child widths but leaves out lead and gap, so the natural width
    // does not grow with the space that justifying spreads.
    float implicitWidth = 0;
    float maxHeight = 0;
    bool placed = false;
    for (int32_t i = 0; i < count; ++i) {
        Item* child = childAt(i);
        if (!child || !visibleAndIncluded(child))
            continue;
        const float childHeight = finite(child->height());
        // Taken before the writable test, so a child the row may not position still counts towards
        // the height, though it uses no horizontal room.
        maxHeight = std::max(maxHeight, childHeight);
        if (!writable(child, 1))
            continue;
        // Depends on placed and not on the index, because skipped children may come first: the
        // first child really placed gets margin and lead, later ones spacing and gap.
        const float step = placed ? spacing : margin;
        const float offset = placed ? gap : lead;
        x += offset + step;
        child->layoutWrite(0, x);
        switch (alignment) {
        case Top:
            child->layoutWrite(1, 0);
            m_state |= CrossAxisFlag;
            break;
        case Center:
            child->layoutWrite(1, (rowHeight - childHeight) * 0.5f);
            m_state |= CrossAxisFlag;
            break;
        case Bottom:
            child->layoutWrite(1, rowHeight - childHeight);
            m_state |= CrossAxisFlag;
            break;
        default:
            break;
        }
        implicitWidth += step;
        // The fill width is set before the width is read back, so x advances by what the child
        // really has.
        if (fillMode && fills(child))
            child->setWidth(fillWidth);
        const float childWidth = finite(child->width());
        implicitWidth += childWidth;
        x += childWidth;
        placed = true;
    }
    float extent = x;
    if (placed) {
        extent = x + lead + margin;
        implicitWidth += margin;
    }
    // Zero means that nothing was placed or that all placed sizes and margins came to nothing; the
    // empty width then stands in as the natural width.
    if (extent == 0) {
        m_state |= EmptyFlag;
        implicitWidth = finite(m_emptyWidth.read(this));
    } else {
        m_state &= ~EmptyFlag;
    }
    publish(implicitWidth, maxHeight);
    m_state -= 1u << DepthShift;
}

// Runs the layout first, so a position asked for early is already the final one. For y it repeats
// the formulas of layout: in a row 100 high a child of 40 gets 30 for Center and 60 for Bottom. An
// x that carries no layout mark is reported as 0.
float RowBase::defaultChildPosition(int axis, Item* child)
{
    if (!child)
        return 0;
    if (axis == 1) {
        const int32_t alignment = m_verticalAlignment.read(this);
        if (alignment == None)
            return 0;
        layout();
        const float rowHeight = finite(height());
        const float childHeight = finite(child->height());
        if (alignment == Top)
            return 0;
        return alignment == Center ? (rowHeight - childHeight) * 0.5f : rowHeight - childHeight;
    }
    layout();
    return child->hasLayoutMark(0) ? child->x() : 0;
}

// Ignores a dimension that the last pass did not use, such as the height while no vertical
// alignment is set.
void RowBase::sizeChanged(int kind)
{
    if ((kind == 1 && (m_state & MainAxisFlag)) || (kind == 2 && (m_state & CrossAxisFlag)))
        layout();
}

void RowBase::precompile(void* compileData)
{
    if (!compileData)
        return;
    const NativeCompileServices* compile = NativeCompileServices::get("\"Row\" freezing");
    if (!compile)
        return;
    static const KString owner = KString::fromLiteral("Row");
    static const KString fill = KString::fromLiteral("$fill");
    // "Row.$fill" given a value or a binding in source.
    if (!compile->childAssigns(compileData, owner, fill))
        return;
    m_state |= AtCompletionFlag;
    // Registered for completion, as an object with a 0x8000 member is.
    compile->addObjectAsMember(compileData, compile->frozenInstance(compileData) & ~uint64_t(3));
}

// Works from the current positions and starts no layout. In a row 120 wide with children at 10
// (width 50) and 70 (width 30), the gaps are 0 to 10, 60 to 70 and 100 to 120, with lines at 10,
// 65 and 100. No visible child gives no slots.
std::vector<RowBase::DropSlot> RowBase::dropSlots()
{
    std::vector<DropSlot> slots;
    const float rowWidth = width();
    const float rowHeight = height();
    float previous = 0;
    const int32_t count = childCount();
    for (int32_t i = 0; i < count; ++i) {
        Item* child = childAt(i);
        if (!child || !visibleAndIncluded(child))
            continue;
        const float cx = child->x();
        const float cw = child->width();
        const float line = slots.empty() ? cx : (previous + cx) * 0.5f;
        slots.push_back({child, {previous, 0, cx, rowHeight}, {line, 0, line, rowHeight}});
        previous = cx + cw;
    }
    if (!slots.empty())
        slots.push_back(
            {nullptr, {previous, 0, std::max(previous, rowWidth), rowHeight}, {previous, 0, previous, rowHeight}});
    return slots;
}

// --- the script interface ---

struct RowMembers {
    // Both classes publish the same RowBase cells. Without content only three appear, under plain
    // names; with it all five do, with the "$" prefix.
    template <class C>
    static void build(MetaObject* m, bool content)
    {
        const NativeMembers::TypeWord distribution = NativeMembers::enumType(RowBase::distributionEnum());
        m->addEnum(RowBase::distributionEnum());
        NativeMembers::Members<C> members(m);
        if (!content) {
            members.cell("margin", &RowBase::m_margin);
            members.cell("spacing", &RowBase::m_spacing);
            members.cell("distribution", &RowBase::m_distribution, distribution);
            return;
        }
        m->addEnum(RowBase::verticalAlignmentEnum());
        members.cell("$margin", &RowBase::m_margin);
        members.cell("$spacing", &RowBase::m_spacing);
        members.cell("$distribution", &RowBase::m_distribution, distribution);
        members.cell("$emptyWidth", &RowBase::m_emptyWidth, MemberFlag::ValueProperty);
        members.cell("$verticalAlignment", &RowBase::m_verticalAlignment,
            NativeMembers::enumType(RowBase::verticalAlignmentEnum()), MemberFlag::ValueProperty);
    }

    static void buildAttached(MetaObject* m)
    {
        NativeMembers::Members<Row::Attached>(m).cell("$fill", &Row::Attached::m_fill);
    }
};

// Created on the first call and then shared. The names follow the order of the C++ enum, Align 0
// and Justify 1, and layout compares against those values.
EnumType* RowBase::distributionEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Row.Distribution", {"Align", "Justify"});
    }();
    return type;
}

EnumType* RowBase::verticalAlignmentEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "$ContentRow.VerticalAlignment", {"None", "Top", "Center", "Bottom"});
    }();
    return type;
}

MetaObject* Row::classMetaObject() const
{
    return staticMetaObject();
}

// The lambda captures nothing, so it converts to the plain function pointer rowMetaObject expects
// while fixing the extra content argument.
MetaObject* Row::staticMetaObject()
{
    return rowMetaObject<Row>([](MetaObject* meta) { RowMembers::build<Row>(meta, false); });
}

MetaObject* ContentRow::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ContentRow::staticMetaObject()
{
    return rowMetaObject<ContentRow>([](MetaObject* meta) { RowMembers::build<ContentRow>(meta, true); });
}

MetaObject* Row::Attached::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Row::Attached::staticMetaObject()
{
    return rowMetaObject<Row::Attached>(&RowMembers::buildAttached);
}
