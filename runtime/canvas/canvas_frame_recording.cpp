// The tree walk at a frame's root (the recorder's recordFrame calls it):
// capture sources, the loupe, the root's items and overlays, the drag
// pictures and the debugging overlays.

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_capture.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/canvas/canvas_loupe.h"
#include "runtime/canvas/canvas_private.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/graph/canvas_graph.h"
#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/paint/shape_mesh.h"

#include <string>
#include <utility>

namespace {

// The frame number's pixel font: 3 columns by 5 rows per digit, top row
// first, bit 2 the left column.
constexpr uint8_t DigitRows[10][5] = {
    {7, 5, 5, 5, 7},
    {2, 2, 2, 2, 2},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 1},
};

} // namespace

void Canvas::paintRoot(Root* root)
{
    // The layers of waiting capture requests are made first; their content
    // is recorded with the frame's other layer contents.
    CanvasCapture::beginRoot(this, root);
    buildLoupeSource(root);
    paintRootItems(root);
    // The loupe's layer holds what it needs; the source keeps no item.
    if (d->loupe)
        d->loupe->source.sourceItem = nullptr;
}

namespace {

// Calls paint with each picture of the root's running drag and the place of
// its origin: the drag position plus the item's own position plus its offset
// (so that the hotspot lies under the pointer). None while the drop target
// hides them. Answers whether there were any.
template <class Paint>
bool forEachDragPicture(Canvas::Root* root, Paint paint)
{
    const CanvasRootInput* in = root->inputIfMade();
    if (!in || in->hideDragIcon != 0 || in->draggedItems.empty())
        return false;
    for (size_t i = 0; i < in->draggedItems.size(); ++i) {
        Item* item = in->draggedItems[i].get();
        if (!item)
            continue;
        const _Vector2<float> offset = i < in->draggedOffsets.size() ? in->draggedOffsets[i] : _Vector2<float>();
        paint(item, {item->x() + offset.x + in->dragPosition.x, item->y() + offset.y + in->dragPosition.y});
    }
    return true;
}

} // namespace

void Canvas::paintRootItems(Root* root)
{
    CanvasPaintScript* script = recorder().paintScript();
    if (!script)
        return;
    ItemPaintData main;
    main.appearance = ItemPaintData::shared().appearance;
    main.target = script->rootTarget()->world;
    main.transform = main.target->projection;
    Item* savedItem = std::exchange(recorder().painter().item, nullptr);
    ItemPaintData* savedState = std::exchange(recorder().painter().state, &main);

    std::vector<CanvasPrivate::TopLevelEntry> entries;
    d->topLevel = &entries;
    bool paintItems = true;
    if (d->visitor)
        paintItems = d->visitor->beginRoot(CanvasPaintController(this, root, main));
    CanvasGraph* graph = CanvasGraph::current();
    if (paintItems && root->renderMode() == Root::Graph && graph && graph->canvasRoot == root) {
        // Graph mode: the top-level items become the frame's render graph,
        // which is optimised and painted through the same painter.
        CanvasGraph::addItem(root->contentItem());
        CanvasGraph::addItem(root->overlayItem());
        forEachDragPicture(root, [](Item* item, _Vector2<float> at) { CanvasGraph::addItemAt(item, at); });
        graph->paint(recorder(), root);
    } else if (paintItems) {
        if (Item* content = root->contentItem())
            entries.push_back({content, main});
        if (Item* overlay = root->overlayItem())
            entries.push_back({overlay, main});
        // Popups found while painting are appended and painted after.
        size_t next = 0;
        auto paintPending = [&] {
            for (; next < entries.size(); ++next) {
                const CanvasPrivate::TopLevelEntry entry = entries[next];
                paintItem(entry.data, root, entry.item, nullptr);
            }
        };
        paintPending();
        // The pictures of a running drag, above everything.
        if (forEachDragPicture(root, [&](Item* item, _Vector2<float> at) {
                ItemPaintData data = main;
                data.transform.translate(at);
                entries.push_back({item, data});
            }))
            paintPending();
    }
    if (root->flags() & Root::FocusRectangle) {
        if (Item* focus = root->focusItem()) {
            recorder().painter().save();
            main.transform *= focus->globalTransform();
            recorder().painter().fillRect(Color::fromArgb(0x33FFFF00), 0, 0, focus->width(), focus->height());
            recorder().painter().restore();
        }
    }
    if (root->flags() & Root::FrameTimes) {
        FrameTimeGraph& graph = root->frameTimeGraph();
        const int64_t hostNs = hostNowNs();
        const double clockMs = frameLoop().clock() * 1000.0;
        if (graph.painted) {
            graph.push({d->frameCounter, double(hostNs - graph.lastHostNs) / 1e6, clockMs - graph.lastClockMs});
            FrameTimeGraph::paint(recorder().painter(), graph.history, root->size().x, root->size().y, root->scale(),
                root == mainRoot(), root->renderMode() == Root::Graph);
        }
        graph.painted = true;
        graph.lastHostNs = hostNs;
        graph.lastClockMs = clockMs;
    }
    if (root->flags() & Root::FrameNumber)
        paintFrameNumber(root, main);
    PaintOp* jump = recorder().painter().addJumpOp();
    jump->setJumpTarget(script->opCount());
    d->topLevel = nullptr;
    paintLoupe(root, main);
    script->closeTarget(script->rootTarget());
    if (d->visitor && root->renderMode() == Root::Immediate) {
        const int32_t before = script->opCount();
        script->openTarget(script->rootTarget());
        script->rootTarget()->first = 0;
        d->visitor->endRoot(CanvasPaintController(this, root, main));
        if (script->opCount() > before)
            jump->setJumpTarget(before);
        script->closeTarget(script->rootTarget());
    }
    recorder().painter().item = savedItem;
    recorder().painter().state = savedState;
}

void Canvas::paintFrameNumber(Root* root, const ItemPaintData& data)
{
    const std::string digits = std::to_string(d->frameCounter);
    const float left = root->size().x - 30 - 24 * float(digits.size());
    CanvasPainter& p = recorder().painter();
    ItemPaintData state = data;
    ItemPaintData* saved = std::exchange(p.state, &state);
    // A white outline (every cell grown by 2 on each side), then the red
    // digits; each cell one square of 4 vertices and 6 indices.
    for (int pass = 0; pass < 2; ++pass) {
        const float grow = pass == 0 ? 2 : 0;
        const uint32_t color = pass == 0 ? 0xFFFFFFFFu : 0xFF0000FFu; // premultiplied RGBA8
        ShapeMesh mesh;
        for (size_t i = 0; i < digits.size(); ++i) {
            const int digit = digits[i] - '0';
            const float x = left + 24 * float(i);
            for (int r = 0; r < 5; ++r) {
                for (int c = 0; c < 3; ++c) {
                    if (!(DigitRows[digit][r] & (4 >> c)))
                        continue;
                    const float x0 = x + 6 * float(c) - grow, y0 = 30 + 6 * float(r) - grow;
                    const float x1 = x0 + 6 + 2 * grow, y1 = y0 + 6 + 2 * grow;
                    const auto first = uint16_t(mesh.vertices.size());
                    mesh.vertices.push_back({x0, y0, color, 0, 0, 0});
                    mesh.vertices.push_back({x1, y0, color, 0, 0, 0});
                    mesh.vertices.push_back({x0, y1, color, 0, 0, 0});
                    mesh.vertices.push_back({x1, y1, color, 0, 0, 0});
                    for (uint16_t index : {0, 1, 2, 1, 2, 3})
                        mesh.indices.push_back(uint16_t(first + index));
                }
            }
        }
        recorder().addMeshOp(p, mesh, true);
    }
    p.state = saved;
}
