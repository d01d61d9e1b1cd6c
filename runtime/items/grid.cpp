/*
 * Arranges the participating children in columns and publishes the resulting implicit size. A
 * layout runs when the grid's size changes or when a child asks for its default position, so
 * reading a position can trigger the whole pass. The state word carries a running flag and a
 * nesting depth that stop the pass from recursing without end.
 */
#include "runtime/items/grid.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using PositionerSupport::finite;

Grid::Grid()
{
    // Written straight into the slot, so the default of one column is in place without a change
    // callback running on a half-built object.
    constexpr int32_t one = 1;
    std::memcpy(m_columns.slot, &one, sizeof one);
}

void Grid::layout()
{
    if (m_state & InLayoutFlag)
        return;
    // The depth sits in bits 3 to 5 of the state word: 0x20 masked and shifted reads as 4, the
    // level at which the pass is refused and logged.
    if (((m_state & DepthMask) >> DepthShift) >= 4) {
        logRecursion();
        return;
    }
    m_state += 1u << DepthShift;
    m_state |= LaidOutFlag | InLayoutFlag;

    std::vector<Item*> cells;
    const int32_t count = childCount();
    cells.reserve(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        Item* child = childAt(i);
        if (child && visibleAndIncluded(child) && writable(child, 3))
            cells.push_back(child);
    }
    float implicitWidth = 0;
    float implicitHeight = 0;
    const size_t n = cells.size();
    if (n > 0) {
        const float gridWidth = finite(width());
        // The raw value is kept for the Justify test below, while the clamped one keeps the
        // divisions and modulos away from zero.
        const int32_t rawColumns = m_columns.read(this);
        const size_t columns = size_t(std::max(1, rawColumns));
        // Two children in a four-column grid use two columns, so empty columns get no width or
        // position.
        const size_t used = std::min(n, columns);
        const float spacingX = finite(m_spacingX.read(this));
        const float spacingY = finite(m_spacingY.read(this));
        const float marginX = finite(m_marginX.read(this));
        const float marginY = finite(m_marginY.read(this));
        const int32_t distribution = m_distribution.read(this);

        std::vector<float> widths(used, 0.0f);
        if (distribution == FixedCellSizeCompat) {
            // The divisor is the full column count, not the used one. Width 340, margins 10,
            // spacing 10 and three columns give (320 - 20) / 3 = 100.
            const float share =
                (std::max(0.0f, gridWidth - 2 * marginX) - float(columns - 1) * spacingX) / float(columns);
            std::fill(widths.begin(), widths.end(), share);
        } else {
            for (size_t j = 0; j < n; ++j)
                widths[j % used] = std::max(widths[j % used], finite(cells[j]->width()));
        }
        float extra = 0;
        // Justify needs a full first row and at least two columns; the latter also keeps columns -
        // 1 from being zero.
        if (rawColumns >= 2 && n >= columns && distribution == Justify && isExplicitlySet(2)) {
            // The column widths are summed as whole units, each partial sum
            // cut toward zero.
            double sum = 0;
            // Widths of 10.6 and 10.6 sum to 20 here, not 21.2: the first step gives 10 and the
            // second cuts 20.6.
            for (float w : widths)
                sum = std::trunc(sum + double(w));
            const float free = gridWidth - (float(columns - 1) * spacingX + 2 * marginX + float(sum));
            // With 80 units free and three columns each gap grows by 40. Columns that overflow the
            // grid keep their plain spacing, as extra never goes negative.
            extra = std::max(0.0f, free / float(columns - 1));
        }
        std::vector<float> positions(used, 0.0f);
        float x = marginX;
        float total = 0;
        for (size_t i = 0; i < used; ++i) {
            positions[i] = x;
            x += widths[i] + spacingX + extra;
            total += widths[i];
        }
        // The justify extra is left out and fixed cells report 0, because both are derived from
        // the grid's own width.
        implicitWidth = distribution == FixedCellSizeCompat ? 0 : 2 * marginX + total + float(used - 1) * spacingX;
        float y = marginY;
        float rowHeight = 0;
        for (size_t j = 0; j < n; ++j) {
            if (j > 0 && j % columns == 0) {
                y += rowHeight + spacingY;
                rowHeight = 0;
            }
            cells[j]->layoutWrite(0, positions[j % columns]);
            cells[j]->layoutWrite(1, y);
            rowHeight = std::max(rowHeight, finite(cells[j]->height()));
        }
        implicitHeight = y + rowHeight + marginY;
    }
    publish(implicitWidth, implicitHeight);
    m_state -= 1u << DepthShift;
}

float Grid::defaultChildPosition(int axis, Item* child)
{
    if (!child || (axis != 0 && axis != 1))
        return 0;
    // The pass runs first so that the child's position is current. Without a layout mark for the
    // axis the answer is 0 rather than the child's stored position.
    layout();
    if (!child->hasLayoutMark(axis))
        return 0;
    return axis == 0 ? child->x() : child->y();
}

void Grid::sizeChanged(int)
{
    layout();
}

struct GridMembers {
    static void build(MetaObject* m)
    {
        m->addEnum(Grid::distributionEnum());
        NativeMembers::Members<Grid> members(m);
        members.cell("columns", &Grid::m_columns);
        members.cell("marginX", &Grid::m_marginX);
        members.cell("marginY", &Grid::m_marginY);
        members.cell("spacingX", &Grid::m_spacingX);
        members.cell("spacingY", &Grid::m_spacingY);
        members.cell("distribution", &Grid::m_distribution, NativeMembers::enumType(Grid::distributionEnum()));
    }
};

EnumType* Grid::distributionEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        // The names stand in the order of the Distribution values; keep the two in step.
        return PositionerSupport::makeEnum(&key, "Grid.Distribution", {"Align", "Justify", "FixedCellSizeCompat"});
    }();
    return type;
}

MetaObject* Grid::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Grid::staticMetaObject()
{
    return rowMetaObject<Grid>(&GridMembers::build);
}
