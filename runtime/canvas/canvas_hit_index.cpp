// The hit index's build: a walk in the linear search's order that notes each
// item's chain and bounds, then the grid of the bounded items.

#include "runtime/canvas/canvas_hit_index.h"

#include "core/geometry/matrix4.h"
#include "core/geometry/region.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/items/item.h"
#include "runtime/items/item_stacking.h"

#include <algorithm>
#include <cmath>

namespace {

// Transforms whose two-dimensional map is the plane's part of the matrix, so
// that the corners of a rectangle bound its image and the inverse the search
// maps with.
bool planeAffine(const Matrix4& m)
{
    return m.type() <= (Matrix4::Translation | Matrix4::Scale | Matrix4::RotationZ);
}

bool finite(const KRect& r)
{
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

} // namespace

void CanvasHitIndex::refresh(Item* content, Item* overlay)
{
    if (m_built && m_generation == Item::treeGeneration() && m_content == content && m_overlay == overlay)
        return;
    m_entries.clear();
    m_popupKinds.clear();
    m_always.clear();
    m_bounded.clear();
    m_bounds.clear();
    m_nextOrder = 0;
    m_content = content;
    m_overlay = overlay;
    // Reading the trees may run read hooks; the count taken before the walk
    // makes a change during it rebuild on the next search.
    m_generation = Item::treeGeneration();
    m_contentEntry = m_overlayEntry = -1;
    if (content) {
        m_contentEntry = int32_t(m_entries.size());
        add(content, -1, 0, false, nullptr);
    }
    if (overlay) {
        m_overlayEntry = int32_t(m_entries.size());
        add(overlay, -1, 1, false, nullptr);
    }
    // The popup search's order (an item before its children, children back
    // to front) is the visiting order reversed.
    std::sort(m_popupKinds.begin(), m_popupKinds.end(),
        [this](int32_t a, int32_t b) { return m_entries[size_t(a)].order > m_entries[size_t(b)].order; });
    buildGrid();
    m_built = true;
}

void CanvasHitIndex::add(Item* item, int32_t parent, int32_t top, bool underPopup, CanvasWalkNode* above)
{
    const int32_t index = int32_t(m_entries.size());
    const bool popup = (item->flags & Item::KindMask) == Item::PopupKind;
    underPopup = underPopup || popup;
    Entry made;
    made.item = item;
    made.parent = parent;
    made.top = top;
    made.underPopup = underPopup;
    m_entries.push_back(made);
    CanvasWalkNode node;
    node.item = item;
    node.parent = above;
    Item::visitChildrenFrontToBack(item, [&](Item* child) {
        add(child, index, top, underPopup, &node);
        return true;
    });
    m_entries[size_t(index)].order = m_nextOrder++;
    if (popup)
        m_popupKinds.push_back(index);
    place(index, node);
}

void CanvasHitIndex::place(int32_t index, CanvasWalkNode& node)
{
    Entry& e = m_entries[size_t(index)];
    if (e.underPopup) {
        m_always.push_back(index);
        return;
    }
    const Matrix4& m = node.transform();
    if (!planeAffine(m)) {
        m_always.push_back(index);
        return;
    }
    // The search scales a distance outside the region by the square of how
    // far the unit diagonal maps: the local margin that scaled distance
    // reaches at the largest tolerance.
    const _Vector2<float> v = m.map({0.70710677f, 0.70710677f}) - m.map({0, 0});
    const float k = v.x * v.x + v.y * v.y;
    if (!std::isfinite(k)) {
        m_always.push_back(index);
        return;
    }
    if (!(k > 0))
        return; // a singular transform cannot be mapped into: never hit
    const float margin = std::sqrt(MaxTolerance / k) + 1;
    bool any = false;
    KRect local;
    for (const KRect& r : e.item->hitRegion().rects()) {
        if (!any) {
            local = r;
            any = true;
        } else {
            local = KRect(
                std::min(local.x0, r.x0), std::min(local.y0, r.y0), std::max(local.x1, r.x1), std::max(local.y1, r.y1));
        }
    }
    // Rounding of the inverse map: a point a hair outside the image may map
    // inside.
    auto image = [&m](const KRect& r) {
        const KRect b = m.mapRect(r).normalized();
        const float pad = 1 +
            1e-4f * std::max(std::max(std::fabs(b.x0), std::fabs(b.x1)), std::max(std::fabs(b.y0), std::fabs(b.y1)));
        return KRect(b.x0 - pad, b.y0 - pad, b.x1 + pad, b.y1 + pad);
    };
    const float w = e.item->width(), h = e.item->height();
    const KRect box =
        image(KRect(std::min(0.0f, w) - 1, std::min(0.0f, h) - 1, std::max(0.0f, w) + 1, std::max(0.0f, h) + 1));
    if (!finite(box)) {
        m_always.push_back(index);
        return;
    }
    KRect bounds = box;
    if (any) {
        const KRect reach = image(KRect(local.x0 - margin, local.y0 - margin, local.x1 + margin, local.y1 + margin));
        const KRect region = image(KRect(local.x0 - 1, local.y0 - 1, local.x1 + 1, local.y1 + 1));
        if (!finite(reach) || !finite(region)) {
            m_always.push_back(index);
            return;
        }
        e.hasRegion = true;
        e.reach = reach;
        e.region = region;
        bounds = KRect(std::min(box.x0, reach.x0), std::min(box.y0, reach.y0), std::max(box.x1, reach.x1),
            std::max(box.y1, reach.y1));
    }
    e.bounded = true;
    e.box = box;
    m_bounded.push_back(index);
    m_bounds.push_back(bounds);
}

void CanvasHitIndex::buildGrid()
{
    m_columns = m_rows = 0;
    m_cellStart.clear();
    m_cellEntries.clear();
    if (m_bounded.empty())
        return;
    KRect area = m_bounds[0];
    for (const KRect& b : m_bounds)
        area =
            KRect(std::min(area.x0, b.x0), std::min(area.y0, b.y0), std::max(area.x1, b.x1), std::max(area.y1, b.y1));
    m_area = area;
    const int32_t side = std::clamp(int32_t(std::sqrt(double(m_bounded.size()))), 1, 256);
    m_columns = m_rows = side;
    m_cellWidth = std::max((area.x1 - area.x0) / float(side), 1e-3f);
    m_cellHeight = std::max((area.y1 - area.y0) / float(side), 1e-3f);
    auto span = [&](const KRect& b, int32_t& c0, int32_t& r0, int32_t& c1, int32_t& r1) {
        c0 = std::clamp(int32_t((b.x0 - area.x0) / m_cellWidth), 0, side - 1);
        c1 = std::clamp(int32_t((b.x1 - area.x0) / m_cellWidth), 0, side - 1);
        r0 = std::clamp(int32_t((b.y0 - area.y0) / m_cellHeight), 0, side - 1);
        r1 = std::clamp(int32_t((b.y1 - area.y0) / m_cellHeight), 0, side - 1);
    };
    // Items that would fill a quarter of the cells are tested on every
    // search instead.
    const int64_t large = std::max<int64_t>(4, int64_t(side) * side / 4);
    std::vector<int32_t> counts(size_t(side) * size_t(side) + 1, 0);
    std::vector<uint8_t> inGrid(m_bounded.size(), 0);
    for (size_t i = 0; i < m_bounded.size(); ++i) {
        int32_t c0, r0, c1, r1;
        span(m_bounds[i], c0, r0, c1, r1);
        if (int64_t(c1 - c0 + 1) * (r1 - r0 + 1) > large) {
            m_always.push_back(m_bounded[i]);
            continue;
        }
        inGrid[i] = 1;
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c)
                ++counts[size_t(r * side + c)];
    }
    m_cellStart.assign(counts.size(), 0);
    for (size_t i = 1; i < counts.size(); ++i)
        m_cellStart[i] = m_cellStart[i - 1] + counts[i - 1];
    m_cellEntries.assign(size_t(m_cellStart.back()), 0);
    std::vector<int32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
    // m_bounded is in visiting order, so every cell's run is too.
    for (size_t i = 0; i < m_bounded.size(); ++i) {
        if (!inGrid[i])
            continue;
        int32_t c0, r0, c1, r1;
        span(m_bounds[i], c0, r0, c1, r1);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c)
                m_cellEntries[size_t(fill[size_t(r * side + c)]++)] = m_bounded[i];
    }
    std::sort(m_always.begin(), m_always.end(),
        [this](int32_t a, int32_t b) { return m_entries[size_t(a)].order < m_entries[size_t(b)].order; });
}

const int32_t* CanvasHitIndex::cellAt(_Vector2<float> point, int32_t& count) const
{
    count = 0;
    if (m_columns == 0 ||
        !(point.x >= m_area.x0 && point.x <= m_area.x1 && point.y >= m_area.y0 && point.y <= m_area.y1))
        return nullptr;
    const int32_t c = std::clamp(int32_t((point.x - m_area.x0) / m_cellWidth), 0, m_columns - 1);
    const int32_t r = std::clamp(int32_t((point.y - m_area.y0) / m_cellHeight), 0, m_rows - 1);
    const size_t cell = size_t(r * m_columns + c);
    count = m_cellStart[cell + 1] - m_cellStart[cell];
    return m_cellEntries.data() + m_cellStart[cell];
}
