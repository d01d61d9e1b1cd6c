#pragma once

#include "runtime/canvas/canvas.h"

#include <cstdint>

class CanvasPainter;
class CanvasPaintLayer;
class CanvasPaintScript;
class Item;
class PaintScriptLayer;
struct ItemPaintData;
struct ItemWorldData;

// The frame's side of layers: recording the content of its layer nodes at
// the end of recording and releasing the frame's layers (canvas_layers.cpp;
// their targets are rendered by runtime/paint/layer_targets.h).
namespace CanvasLayers {

// Runs the content callbacks of the frame's target nodes, depth first, a
// node before its children.
void recordContents(CanvasPaintScript* script);
// Destroys the frame's own layers with their GL objects (GL side).
void releaseFrameLayers(CanvasPaintScript* script);
// A new layer node for a layer in the frame arena, appended to the current
// target's children (or to the open collector); callback may be empty.
PaintScriptLayer* newNode(
    CanvasPaintScript* script, CanvasPaintLayer* layer, std::function<void(PaintScriptLayer*)> callback);

// As CanvasPainter::newLayerForBounds; with pack, a layer whose bounds
// were cut by neither the clip nor the target's edges (so that nothing drawn
// into it reaches past them) and that has no layer nodes of its own is
// packed into the frame's atlas when it fits: it shares one target with the
// frame's other small layers, drawn in one pass.
CanvasPaintLayer* newLayerForBounds(const CanvasPainter& painter, const ItemWorldData* world, float* extent, bool pack);

// The paint mode bits the item's layer extensions ask for: 0x05 (a layer
// clipped to the item) when the first asks for kind 1 or the item clips,
// else 0x06 (a group that always gets a layer); 0 without such extensions.
int extensionMode(Item* item);

// Item flag: the extensions' paint-behind calls for the item are made
// already (an enclosing layer or group made them).
constexpr uint64_t BehindDoneFlag = 1ull << 15;
// Whether an extension of the item paints behind it.
bool paintsBehind(const Item* item);
// The paint-behind calls of the item's extensions, in list order, with the
// painter at the item and data.
void paintBehind(Canvas* canvas, Item* item, const ItemPaintData& data);

// The layer of the target node the frame keeps for a key, or null.
CanvasPaintLayer* layerFor(CanvasPaintScript* script, const void* nodeKey);

// Hands the frame's cached item layers to its root for the next frame and
// releases (on the GL side) those of items the frame did not paint.
void keepRetained(Canvas* canvas, CanvasPaintScript* script);

} // namespace CanvasLayers
