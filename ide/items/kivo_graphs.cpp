/*
 * Draws two scrolling histories: frames of stacked bars with line series over them, and a single
 * curve or staircase of values. Adding appends to a vector in data created on first use, drops the
 * excess from the front and passes the new length to writeHistory(), which sets the count, width
 * and offset and asks for a repaint. Painting puts value k in slot k, moved by the graph offset,
 * and leaves out the slots that visibleRange() finds out of view. Values are fractions of the
 * height, measured from the bottom. An FPS graph needs a bar or line series before it takes
 * frames.
 */
#include "ide/items/kivo_graphs.h"

#include "core/log/klog.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/shape_mesh.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr float Slot = KivoGraphHistory::SlotWidth;

// Used while painting and placing; the stored samples keep what was added, NaN included.
float finiteOr0(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// A value of the data: NaN (and infinities) count as 0.
float valueOf(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

// samples is one flat array with frameSize() as its stride: column c of frame k is samples[k *
// frameSize() + c], and line l is column barCount + l.
struct KivoFPSGraphPrivate {
    int32_t barCount = 0;
    int32_t lineCount = 0;
    // Frame after frame: the bar values, then the line values.
    std::vector<float> samples;
    std::vector<uint64_t> barColors;
    std::vector<uint64_t> lineColors;

    size_t frameSize() const { return size_t(std::max(barCount, 0)) + size_t(std::max(lineCount, 0)); }
    // With no series set the frame size is 0, and the test avoids dividing by it.
    size_t frames() const { return frameSize() ? samples.size() / frameSize() : 0; }
};

struct KivoLineGraphPrivate {
    std::vector<float> values;
};

// Slot k covers offset + k * Slot to offset + (k + 1) * Slot. With an offset of -5 slots, a width
// of 10 slots and n = 12, from is 4 and to is 12, capped by n instead of 15. The additional slot
// on the left is needed because points sit at the right end of their slot, so its point leads the
// line in from the edge. When nothing is in reach, *first equals *end.
void KivoGraphHistory::visibleRange(float offset, float width, size_t n, size_t* first, size_t* end)
{
    offset = finiteOr0(offset);
    width = finiteOr0(width);
    const double from = std::max(-1.0 - double(offset) / Slot, 0.0);
    const double to = std::ceil(std::min((double(width) - double(offset)) / Slot, double(n)));
    *end = to > 0 ? size_t(to) : 0;
    *first = std::min(size_t(std::min(from, double(n))), *end);
}

struct KivoGraphMembers {
    template <class T>
    static void addHistoryCells(NativeMembers::Members<T>& members)
    {
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        // "count" and "graphWidth" are read-only as properties because writeHistory() derives them
        // from the number of stored values.
        members.cell("count", &T::m_count, ReadOnly);
        members.cell("locked", &T::m_locked, MemberFlag::ValueProperty);
        members.cell("graphWidth", &T::m_graphWidth, ReadOnly);
        members.cell("graphOffset", &T::m_graphOffset, MemberFlag::ValueProperty);
    }

    static void buildFps(MetaObject* m)
    {
        using T = KivoFPSGraph;
        NativeMembers::Members<T> members(m);
        members.cell("color", &T::m_color, MemberFlag::ValueProperty);
        addHistoryCells(members);
    }

    static void buildLine(MetaObject* m)
    {
        using T = KivoLineGraph;
        NativeMembers::Members<T> members(m);
        addHistoryCells(members);
        members.cell("blockMode", &T::m_blockMode, MemberFlag::ValueProperty);
    }

    // The three cells after an addition or a clear, delivered together.
    template <class T>
    static void writeHistory(T* graph, size_t n, size_t dropped, bool cleared)
    {
        HandleBatch batch;
        const bool locked = graph->m_locked.read(graph);
        const float width = graph->width();
        HandleBatch::setAndNotify(&batch, graph, graph->m_count.view(), int32_t(n), 0);
        HandleBatch::setAndNotify(&batch, graph, graph->m_graphWidth.view(), float(n) * Slot, 0);
        // Locked, the newest slot ends at the right edge: 4 values in a graph 10 slots wide give
        // an offset of 6 slots. Unlocked, the offset grows by the dropped slots so that the
        // picture stays in place: from -10 slots with 3 dropped it becomes -7, and old frame 10,
        // now frame 7, is still at x = 0. The cap at 0 prevents a gap to the left of the oldest
        // value.
        float offset;
        // The same result as the locked rule below with n = 0.
        if (cleared)
            offset = locked ? width : 0.0f;
        else if (locked)
            offset = width - float(n) * Slot;
        else
            offset = std::min(finiteOr0(graph->m_graphOffset.read(graph)) + float(dropped) * Slot, 0.0f);
        HandleBatch::setAndNotify(&batch, graph, graph->m_graphOffset.view(), offset, 0);
        graph->update();
    }
};

// --- FPSGraph ---

KivoFPSGraph::KivoFPSGraph()
{
    // Bars and lines may overlap: a translucent graph is one group.
    flags |= PaintsOwnContent | NeedsOpacityGroup;
}

MetaObject* KivoFPSGraph::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoFPSGraph::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("FPSGraph"));
        KivoGraphMembers::buildFps(m);
        return m;
    }();
    return meta;
}

// Creates the data on first use and registers the destroy callback in the same step, so that it is
// not registered again on later calls.
KivoFPSGraphPrivate* KivoFPSGraph::d()
{
    if (!m_private) {
        if (context())
            registerDestroyCallback();
        m_private = new KivoFPSGraphPrivate;
    }
    return m_private;
}

void KivoFPSGraph::destroyCallback()
{
    delete std::exchange(m_private, nullptr);
    Item::destroyCallback();
}

void KivoFPSGraph::graphOffsetChanged(void*, uint32_t)
{
    ++m_offsetChanges;
    update();
}

// With null colors or a count of 0 or less the colour list becomes empty, and paint() falls back
// to the item's own color. Otherwise colors must hold count words.
void KivoFPSGraph::setBarSeries(int32_t count, const uint64_t* colors)
{
    KivoFPSGraphPrivate* p = d();
    p->barCount = std::max(count, 0);
    p->barColors.assign(colors && count > 0 ? colors : nullptr, colors && count > 0 ? colors + count : nullptr);
    update();
}

void KivoFPSGraph::setLineSeries(int32_t count, const uint64_t* colors)
{
    KivoFPSGraphPrivate* p = d();
    p->lineCount = std::max(count, 0);
    p->lineColors.assign(colors && count > 0 ? colors : nullptr, colors && count > 0 ? colors + count : nullptr);
    update();
}

// Values beyond the set counts are ignored and too few are refused; a null array passes if its
// count is 0. A refused frame stores nothing.
bool KivoFPSGraph::addFrame(const float* bars, size_t barCount, const float* lines, size_t lineCount)
{
    KivoFPSGraphPrivate* p = d();
    if (barCount < size_t(p->barCount) || lineCount < size_t(p->lineCount) || (p->barCount && !bars) ||
        (p->lineCount && !lines)) {
        KLog(this) << "FPSGraph: a frame needs " << p->barCount << " bar and " << p->lineCount << " line values";
        return false;
    }
    if (p->frameSize() == 0)
        return false;
    p->samples.insert(p->samples.end(), bars, bars + p->barCount);
    p->samples.insert(p->samples.end(), lines, lines + p->lineCount);
    size_t n = p->frames();
    const size_t dropped = KivoGraphHistory::excess(n);
    if (dropped) {
        // Whole frames are removed from the front, so the remaining ones keep their stride.
        p->samples.erase(p->samples.begin(), p->samples.begin() + ptrdiff_t(dropped * p->frameSize()));
        n -= dropped;
    }
    KivoGraphMembers::writeHistory(this, n, dropped, false);
    return true;
}

void KivoFPSGraph::clear()
{
    // The series counts and colours stay, and a graph without data does not create any here.
    if (m_private)
        m_private->samples.clear();
    KivoGraphMembers::writeHistory(this, 0, 0, true);
}

std::vector<float> KivoFPSGraph::frame(size_t index) const
{
    if (!m_private || index >= m_private->frames())
        return {};
    const size_t size = m_private->frameSize();
    const auto at = m_private->samples.begin() + ptrdiff_t(index * size);
    return std::vector<float>(at, at + ptrdiff_t(size));
}

void KivoFPSGraph::paint(const CanvasPainter& painter)
{
    KivoFPSGraphPrivate* p = m_private;
    if (!p || p->samples.empty() || !painter.state || !painter.canvas)
        return;
    const size_t n = p->frames();
    const float w = width(), h = height();
    const float offset = finiteOr0(graphOffset());
    size_t first = 0, end = 0;
    KivoGraphHistory::visibleRange(offset, w, n, &first, &end);
    if (first >= end)
        return;
    const Color own = m_color.read(this);
    const uint8_t appearance = uint8_t(painter.isDark() ? 1 : 0);
    const float opacity = painter.state->opacity;
    // A word equal to Color::none() stands for the item's own color.
    auto seriesColor = [&](uint64_t word) { return word == Color::none().value() ? own : Color(word); };
    const size_t size = p->frameSize();

    // Every bar of the visible frames in one mesh, stacked from the bottom.
    if (p->barCount > 0) {
        std::vector<uint32_t> colors;
        for (int32_t b = 0; b < p->barCount; ++b) {
            const uint64_t word = size_t(b) < p->barColors.size() ? p->barColors[size_t(b)] : Color::none().value();
            // Mesh vertices carry finished colours, so appearance and opacity are worked in here,
            // once per series and not for each quad.
            colors.push_back(Color(seriesColor(word).resolve(appearance)).withOpacity(opacity).premultiplied());
        }
        ShapeMesh mesh;
        for (size_t k = first; k < end; ++k) {
            const float x0 = offset + float(k) * Slot, x1 = x0 + Slot;
            float y = h;
            const float* values = p->samples.data() + k * size;
            for (int32_t b = 0; b < p->barCount; ++b) {
                // With height 100, the values 0.25 and 0.5 fill 100 to 75 and then 75 to 25, as
                // each bar starts at the top of the one below.
                const float top = y - valueOf(values[b]) * h;
                // Indices are 16 bits wide, so a mesh without room for four more vertices is
                // handed over and begun anew. This has to come before the vertex count is taken as
                // the quad's base index.
                if (mesh.vertices.size() + 4 > ShapeMesh::MaxVertices) {
                    painter.canvas->addMeshOp(painter, mesh);
                    mesh.clear();
                }
                const uint16_t at = uint16_t(mesh.vertices.size());
                const uint32_t c = colors[size_t(b)];
                mesh.vertices.push_back({x0, y, c, 0, 0, 0});
                mesh.vertices.push_back({x1, y, c, 0, 0, 0});
                mesh.vertices.push_back({x0, top, c, 0, 0, 0});
                mesh.vertices.push_back({x1, top, c, 0, 0, 0});
                // The two triangles share the diagonal from bottom right to top left.
                const uint16_t quad[6] = {
                    at, uint16_t(at + 1), uint16_t(at + 2), uint16_t(at + 1), uint16_t(at + 2), uint16_t(at + 3)};
                mesh.indices.insert(mesh.indices.end(), quad, quad + 6);
                y = top;
            }
        }
        if (!mesh.vertices.empty())
            painter.canvas->addMeshOp(painter, mesh);
    }

    // The line series over them.
    if (p->lineCount > 0) {
        NVGPainter vg(painter);
        for (int32_t l = 0; l < p->lineCount; ++l) {
            const size_t column = size_t(p->barCount) + size_t(l);
            vg.beginPath();
            const float startX = offset + float(first) * Slot;
            // The first visible value is held level across its slot; later ones are reached at the
            // right end of theirs.
            vg.moveTo(startX, h - valueOf(p->samples[first * size + column]) * h);
            for (size_t k = first; k < end; ++k)
                vg.lineTo(offset + float(k + 1) * Slot, h - valueOf(p->samples[k * size + column]) * h);
            const uint64_t word = size_t(l) < p->lineColors.size() ? p->lineColors[size_t(l)] : Color::none().value();
            vg.setStrokeColor(seriesColor(word));
            vg.stroke();
        }
    }
}

// --- LineGraph ---

MetaObject* KivoLineGraph::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoLineGraph::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("LineGraph"));
        KivoGraphMembers::buildLine(m);
        return m;
    }();
    return meta;
}

KivoLineGraphPrivate* KivoLineGraph::d()
{
    if (!m_private) {
        if (context())
            registerDestroyCallback();
        m_private = new KivoLineGraphPrivate;
    }
    return m_private;
}

void KivoLineGraph::destroyCallback()
{
    delete std::exchange(m_private, nullptr);
    ItemNVG::destroyCallback();
}

void KivoLineGraph::addValue(float value)
{
    addValues({value});
}

// Trims after adding the whole list, so a long list loses its own oldest values too, and the
// properties are written once per call.
void KivoLineGraph::addValues(const std::vector<float>& values)
{
    KivoLineGraphPrivate* p = d();
    p->values.insert(p->values.end(), values.begin(), values.end());
    size_t n = p->values.size();
    const size_t dropped = KivoGraphHistory::excess(n);
    if (dropped) {
        p->values.erase(p->values.begin(), p->values.begin() + ptrdiff_t(dropped));
        n -= dropped;
    }
    KivoGraphMembers::writeHistory(this, n, dropped, false);
}

void KivoLineGraph::clear()
{
    if (m_private)
        m_private->values.clear();
    KivoGraphMembers::writeHistory(this, 0, 0, true);
}

// Paints the area under the graph, then a faint dark line one unit lower, then the line itself,
// which has to come last to lie on top.
void KivoLineGraph::paintVector(NVGPainter& vg)
{
    KivoLineGraphPrivate* p = m_private;
    if (!p || p->values.empty())
        return;
    const float w = width(), h = height();
    const float offset = finiteOr0(graphOffset());
    size_t first = 0, end = 0;
    KivoGraphHistory::visibleRange(offset, w, p->values.size(), &first, &end);
    if (first >= end)
        return;
    const bool blocks = m_blockMode.read(this);
    // A point sits at the right end of its slot, so the newest one of a locked graph lies on the
    // right edge.
    auto pointX = [&](size_t k) { return offset + float(k + 1) * Slot; };
    auto pointY = [&](size_t k) { return h - valueOf(p->values[k]) * h; };
    // The curve (or steps) through the visible points, moved down by dy;
    // startDy moves the first point only.
    auto trace = [&](float dy, float startDy) {
        vg.moveTo(pointX(first), pointY(first) + startDy);
        for (size_t k = first + 1; k < end; ++k) {
            const float px = pointX(k - 1), py = pointY(k - 1) + dy;
            const float nx = pointX(k), ny = pointY(k) + dy;
            if (blocks) {
                // A step holds the old height up to the new x and then goes straight up or down.
                vg.lineTo(nx, py);
                vg.lineTo(nx, ny);
            } else {
                // Both control points lie midway between the two ends, each at the height of its
                // own end. The curve is therefore level where pieces meet, and they join without a
                // corner.
                vg.bezierTo(px + Slot / 2, py, nx - Slot / 2, ny, nx, ny);
            }
        }
    };
    vg.beginPath();
    trace(0, 0);
    // trace() ends at the last visible point, so the path goes on down to the bottom edge and back
    // below the first point before it closes.
    vg.lineTo(pointX(end - 1), h);
    vg.lineTo(pointX(first), h);
    vg.closePath();
    vg.setFillColor(Color::fromArgb(0x4000A0C0));
    vg.fill();

    vg.beginPath();
    trace(1, blocks ? 0 : 2);
    vg.setStrokeColor(Color::fromArgb(0x20000000));
    vg.setStrokeWidth(1.0f);
    vg.stroke();

    vg.beginPath();
    trace(0, 0);
    vg.setStrokeColor(Color::fromArgb(0xFF00A0C0));
    vg.setStrokeWidth(1.0f);
    vg.stroke();
}
