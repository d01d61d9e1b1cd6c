#include "runtime/items/ratio_item.h"

#include "vm/handles/handle_state.h"

// --- explicit and implicit sizes of items ---

bool Item::hasExplicitSize(int axis)
{
    // Reading the cell first evaluates any binding still waiting to run.
    if (axis == 0) {
        m_width.read(this);
        return m_width.state & HandleState::Assigned;
    }
    m_height.read(this);
    return m_height.state & HandleState::Assigned;
}

void Item::writeImplicitSize(float width, float height)
{
    m_width.setDefault(this, width);
    m_height.setDefault(this, height);
}

// --- AspectRatioItem ---

_Vector2<float> AspectRatioItem::constrainedSize()
{
    const NaturalSize content = naturalSize();
    const _Vector2<float> own{content.width, content.height};
    if (!content.present)
        return own;
    const bool widthSet = hasExplicitSize(0);
    const bool heightSet = hasExplicitSize(1);
    if ((own.x == 0 && own.y == 0) || widthSet == heightSet)
        return own;
    // Nothing to scale by when the content is empty along the pinned axis.
    if ((widthSet && own.x == 0) || (heightSet && own.y == 0))
        return own;
    if (widthSet)
        return {own.x, own.y * width() / own.x};
    return {height() * own.x / own.y, own.y};
}

void AspectRatioItem::sizeChanged(int axis)
{
    Item::sizeChanged(axis);
    updateImplicitSize();
}

void AspectRatioItem::updateImplicitSize()
{
    const _Vector2<float> size = constrainedSize();
    if (size.x != 0 || size.y != 0) {
        writeImplicitSize(size.x, size.y);
        return;
    }
    // Without a content size, fall back to the plain item's implicit size.
    writeImplicitSize(Item::implicitSize(0), Item::implicitSize(1));
}

float AspectRatioItem::implicitSize(int axis)
{
    if (axis == 0 || axis == 1) {
        const _Vector2<float> size = constrainedSize();
        if (size.x != 0 || size.y != 0)
            return axis == 1 ? size.y : size.x;
    }
    return Item::implicitSize(axis);
}
