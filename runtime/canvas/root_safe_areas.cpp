// Pushing a root's safe-area insets into its content's items.

#include "runtime/canvas/root_safe_areas.h"

#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "runtime/items/item_nested_types.h"
#include "vm/handles/handle_ops.h"

#include <algorithm>

namespace {

// [lo, hi] of the band within [0, size]; disjoint or touching ranges give (0, 0).
void overlap(float lo, float hi, float size, float& a, float& b)
{
    // A band from -10 to 60 in a size of 50 becomes 0 to 50.
    a = std::max(lo, 0.0f);
    b = std::min(hi, size);
    if (!(a < b))
        a = b = 0;
}

// Gives one item its insets and margins, then works out those of its children and recurses. All
// four-value arrays run left, right, top, bottom. The result tells whether one of the item's eight
// stored values changed.
bool propagate(Item* item, const float givenInsets[4], const float margins[4], bool force)
{
    item->flags &= ~Item::RelayoutPending;
    float insets[4];
    std::copy(givenInsets, givenInsets + 4, insets);
    // The item takes the insets of the axes it asks for (left and right
    // with bit 0, top and bottom with bit 1).
    const int axes = item->safeAreaAxes();
    if (!(axes & 1))
        insets[0] = insets[1] = 0;
    if (!(axes & 2))
        insets[2] = insets[3] = 0;
    // Fixed insets replace all four values, including those of axes the item did not ask for.
    if (const Item::Private* data = item->existingPrivateData(); data && data->fixedSafeAreaInsets)
        std::copy(data->fixedSafeAreaInsets, data->fixedSafeAreaInsets + 4, insets);
    float values[8];
    std::copy(insets, insets + 4, values);
    std::copy(margins, margins + 4, values + 4);
    const bool allZero = std::all_of(values, values + 8, [](float v) { return v == 0; });
    bool changed = false;
    if (Item::SafeAreaInsets* record = item->safeAreaRecord(!allZero)) {
        for (int i = 0; i < Item::SafeAreaInsets::CellCount; ++i) {
            // The old value must be compared before the write below overwrites it, or no change
            // would ever be seen.
            changed |= record->peek(i) != values[i];
            const MemberReference reference = Item::safeAreaMember(i);
            const uint32_t writeFlags = 0;
            HandleOps::WriteArgs args{&values[i], &writeFlags};
            HandleOps::dispatch(HandleOps::Write, item, &reference, &args);
        }
    }
    // Called once, after all eight values are written, so the item does not see a half-updated
    // set.
    if (changed)
        item->safeAreaInsetsChanged();
    static constexpr float none[4] = {0, 0, 0, 0};
    const float* extra = item->extraInsets() ? item->extraInsets() : none;
    const bool extraZero = std::all_of(extra, extra + 4, [](float v) { return v == 0; });
    if (allZero && extraZero)
        item->flags &= ~Item::SafeAreaInEffect;
    else
        item->flags |= Item::SafeAreaInEffect;
    // The insets passed on to the children, with the item's own extra ones.
    float p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = insets[i] + extra[i];
    // This mask limits only what the children get; the item's own values are already stored.
    const int childAxes = item->safeAreaAxesForChildren();
    if (!(childAxes & 1))
        p[0] = p[1] = 0;
    if (!(childAxes & 2))
        p[2] = p[3] = 0;
    const float width = item->width(), height = item->height();
    const int32_t count = item->childCount();
    for (int32_t i = 0; i < count; ++i) {
        Item* child = item->childAt(i);
        if (!child || !child->effectiveVisible())
            continue;
        // An unchanged item still passes through to children marked RelayoutPending. Others are
        // skipped with their subtrees.
        if (!(changed || force || (child->flags & Item::RelayoutPending)))
            continue;
        float childInsets[4], childMargins[4];
        safeAreaForChild(
            p, width, height, child->x(), child->y(), child->width(), child->height(), childInsets, childMargins);
        // Force is not handed down: it reaches the direct children of the starting item, and
        // deeper levels depend on a change or their own mark.
        propagate(child, childInsets, childMargins, false);
    }
    return changed;
}

} // namespace

// Converts the parent's insets into the child's coordinates. With a top inset of 40 in a parent
// 800 high, a child at y 20 and 100 high is covered for its first 20, so its top inset is 20.
void safeAreaForChild(
    const float p[4], float width, float height, float x, float y, float w, float h, float insets[4], float margins[4])
{
    float a, b;
    overlap(p[0] - x, width - p[1] - x, w, a, b);
    insets[0] = std::min(p[0], a);
    insets[1] = std::min(p[1], w - b);
    overlap(p[2] - y, height - p[3] - y, h, a, b);
    insets[2] = std::min(p[2], a);
    insets[3] = std::min(p[3], h - b);
    // A margin is the gap between the child's edge and the parent's edge, and is 0 once the
    // child's edge lies past the inset. For the child at y 20 under a top inset of 40 it is 20; at
    // y 50 it is 0.
    margins[0] = p[0] < x ? 0 : std::max(0.0f, x);
    margins[1] = x + w < width - p[1] ? 0 : std::max(0.0f, width - x - w);
    margins[2] = p[2] < y ? 0 : std::max(0.0f, y);
    margins[3] = y + h < height - p[3] ? 0 : std::max(0.0f, height - y - h);
}

void Canvas::Root::updateSafeAreas()
{
    // Cleared before the walk, so a mark set while items react to new insets is kept for the next
    // update.
    m_dirty &= ~unsigned(DirtySafeAreas);
    Item* item = contentItem();
    if (!item)
        return;
    const float margins[4] = {0, 0, 0, 0};
    propagate(item, m_safeAreaInsets, margins, true);
}
