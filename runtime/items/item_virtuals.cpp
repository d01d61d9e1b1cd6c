// Item's default answers to the hooks the canvas, input and layouts call,
// and the two writers that go with them (setSize, setAppearance).

#include "runtime/items/item.h"

#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_state.h"

void Item::setSize(uint32_t writeFlags, float width, float height)
{
    // Both cells are written first with their notifications queued on one
    // chain; delivering it tells each observer once, after both changed.
    // The change steps (sizeChanged, the container's childChanged) run with
    // each write, as for a plain one.
    HandleBatch chain;
    HandleBatch::setAndNotify(&chain, this, m_width.view(), width, writeFlags);
    HandleBatch::setAndNotify(&chain, this, m_height.view(), height, writeFlags);
    chain.send();
}

void Item::setAppearance(int appearance)
{
    if (appearance < InheritAppearance || appearance > DarkAppearance)
        return;
    flags = (flags & ~AppearanceMask) | (uint64_t(appearance) << AppearanceShift);
    update(UpdateRepaint);
}

bool Item::isOpaque()
{
    return false;
}

void Item::contentChanged()
{
    update(UpdateRepaint);
}

KRect Item::contentRect()
{
    return KRect(0, 0, width(), height());
}

Item::LayoutTraits Item::layoutTraits()
{
    return {};
}

std::vector<Item*> Item::layoutChildren()
{
    return {};
}

bool Item::isPositioner()
{
    return false;
}

ScrollableDismissController* Item::scrollableDismissController()
{
    return nullptr;
}

KRect Item::boundingRect()
{
    return KRect(0, 0, width(), height());
}

void Item::sourceChanged()
{
}

void Item::safeAreaInsetsChanged()
{
}

int Item::safeAreaAxes()
{
    return 3;
}

int Item::safeAreaAxesForChildren()
{
    return 3;
}
