#pragma once

#include "runtime/items/item.h"
#include "vm/object/child_change_batch.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

class EnumType;
class MetaObject;

// The shared part of the items that place their own children (rows,
// columns, flows, grids). Derived is the family: it provides layout(), its
// state word's flag values (LaidOutFlag, InLayoutFlag, AtCompletionFlag) and
// the cells. A positioner never moves a child whose coordinate the program
// set: it writes child coordinates and its own size as layout writes, and it
// lays out lazily, on the first read of its implicit size or of a child's
// coordinate, then again on changes of its properties, children and size.
template <class Derived>
class Positioner : public Item {
public:
    bool isPositioner() override { return true; }
    float implicitSize(int axis) override
    {
        if (!(m_state & Derived::LaidOutFlag) || (m_state & BatchPendingFlag))
            relayout();
        return axis == 0 || axis == 1 ? m_implicit[axis] : 0;
    }
    void childChanged(int kind, Item* child, int reason, float value) override;
    void completeInitialize() override
    {
        Item::completeInitialize();
        if ((m_state & Derived::AtCompletionFlag) && !(m_state & Derived::LaidOutFlag))
            self()->layout();
    }
    bool hasLaidOut() const { return m_state & Derived::LaidOutFlag; }
    uint32_t layoutState() const { return m_state; }
    // The implicit size the last layout stored.
    float storedImplicitSize(int axis) const { return axis == 0 || axis == 1 ? m_implicit[axis] : 0; }

    // The designer's placeholder of this item: whether it shows one, with
    // which label, and whether it is drawn filled with the type's icon (only
    // while both implicit sizes are 0).
    struct Placeholder {
        bool shown = false;
        const char* label = "";
        bool filled = false;
    };
    Placeholder designPlaceholder(const char* label) const
    {
        if (!isDesignPlaceholder())
            return {};
        return {true, label, m_implicit[0] == 0 && m_implicit[1] == 0};
    }

protected:
    // A layout put off to the end of a batch of child changes (above every
    // family's own flags).
    static constexpr uint32_t BatchPendingFlag = 0x80000000u;
    Derived* self() { return static_cast<Derived*>(this); }
    // Lays out now, or once at the end of the open batch of child changes
    // (a repeater filling many rows), so that n rows cost one layout.
    void relayoutAfterChildChange()
    {
        if (m_state & BatchPendingFlag)
            return;
        if (ChildChangeBatch::defer(this, &Positioner::batchClosed))
            m_state |= BatchPendingFlag;
        else
            self()->layout();
    }
    void relayout()
    {
        m_state &= ~BatchPendingFlag;
        self()->layout();
    }
    static void batchClosed(Object* object)
    {
        auto* positioner = static_cast<Positioner*>(static_cast<Item*>(object));
        if (positioner->m_state & BatchPendingFlag)
            positioner->relayout();
    }
    // The change callback of every published cell: lays out again once the
    // positioner has laid out.
    void cellChanged(void*, uint32_t)
    {
        if (m_state & Derived::LaidOutFlag)
            self()->layout();
    }
    // Stores the implicit size, leaves the layout and publishes the size as
    // the positioner's own width and height where the program set none.
    void publish(float width, float height)
    {
        m_implicit[0] = width;
        m_implicit[1] = height;
        m_state &= ~Derived::InLayoutFlag;
        writeImplicitSize(width, height);
    }
    // Whether a child takes part in a layout that writes the coordinates of
    // mask (1 x, 2 y).
    static bool visibleAndIncluded(Item* child) { return child->visible() && !child->isExcludedFromPositioning(); }
    static bool writable(Item* child, int mask)
    {
        return !((mask & 1) && child->isExplicitlySet(0)) && !((mask & 2) && child->isExplicitlySet(1));
    }
    // The first pass of a row's or a column's layout: the children that take
    // part (mask 1 a row's x, 2 a column's y), how many of them fill, and the
    // summed main-axis size of the others (non-finite sizes count as 0).
    struct MainAxisTally {
        int32_t taking = 0;
        int32_t fillCount = 0;
        float sum = 0;
    };
    template <class Fills>
    MainAxisTally tallyMainAxis(int mask, Fills fills)
    {
        MainAxisTally tally;
        const int32_t count = self()->childCount();
        for (int32_t i = 0; i < count; ++i) {
            Item* child = self()->childAt(i);
            if (!child || !visibleAndIncluded(child) || !writable(child, mask))
                continue;
            ++tally.taking;
            if (fills(child)) {
                ++tally.fillCount;
            } else {
                const float size = mask == 1 ? child->width() : child->height();
                tally.sum += std::isfinite(size) ? size : 0.0f;
            }
        }
        return tally;
    }
    // The refusal of a layout nested too deep: the script backtrace, then
    // one record naming the positioner.
    void logRecursion();

    float m_implicit[2] = {0, 0};
    uint32_t m_state = 0;
};

namespace PositionerSupport {
// Non-finite margins, spacings and sizes count as 0 where they reach child
// coordinates.
inline float finite(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}
// The backtrace and the line "<positioner>: layout was halted due to recursion".
void logRecursion(Item* positioner);
// The child's attached object of the class meta, looked up without creation.
Object* findAttached(Item* child, const MetaObject* meta);
// The script's bool, float and int cells, read by meta-object builders.
struct Cell {
    uint64_t offset;
    uint32_t dispatcher;
    uint64_t type;
    uint32_t flags;
};
void addCell(MetaObject* meta, const char* name, const Cell& cell);
// An event member whose storage is one dependents word at offset.
void addEvent(MetaObject* meta, const char* name, uint64_t offset);
// An enumeration of the given value names, numbered from 0; the names
// containing "$" carry the internal flag.
EnumType* makeEnum(const void* key, const char* fullName, std::initializer_list<const char*> names);
// Emits an event member's handlers (its dependents word) with object as self.
void emit(Object* object, uint64_t dependents);
} // namespace PositionerSupport

template <class Derived>
void Positioner<Derived>::logRecursion()
{
    PositionerSupport::logRecursion(this);
}

template <class Derived>
void Positioner<Derived>::childChanged(int kind, Item* child, int reason, float)
{
    switch (kind) {
    case ChildRemoved:
        // A child that leaves through a positioned insertion keeps its place.
        if (child && !(reason & 1)) {
            child->resetCoordinate(0, 0);
            child->resetCoordinate(1, 0);
        }
        relayoutAfterChildChange();
        return;
    case ChildAdded:
        if (child) {
            child->layoutWrite(0, 0);
            child->layoutWrite(1, 0);
        }
        break;
    case ChildPosition:
    case ChildWidth:
    case ChildHeight:
        // The positioner's own writes echoing back.
        if (m_state & Derived::InLayoutFlag)
            return;
        break;
    default:
        break;
    }
    if (m_state & Derived::LaidOutFlag)
        relayoutAfterChildChange();
}
