#pragma once

#include "core/color/color.h"
#include "core/string/kstring.h"
#include "runtime/canvas/canvas.h"
#include "runtime/paint/capture_source.h"

#include <functional>

class CanvasPaintLayer;
class GLStateCache;
class Item;
class PaintScriptLayer;
class KImage;

// Layers of capture sources, rendered once per frame for every consumer and
// request, and the read-back of requested captures after the frame.
class CanvasCapture {
public:
    using Callback = std::function<void(const KImage&)>;

    // The source's layer in the frame being recorded, keyed by source: made
    // on the first call of a frame (its content is recorded with the frame's
    // layer contents), found on later ones; null when the source makes none.
    static CanvasPaintLayer* build(Canvas* canvas, Canvas::Root* root, const void* key, const CaptureSource& source);
    // The layer the frame made for a key, or null.
    static CanvasPaintLayer* layerFor(CanvasPaintScript* script, const void* key);
    // Lets the next build for the key in the frame being recorded make a
    // new layer (the source renders again); nothing outside a frame, where
    // every frame renders its sources anew.
    static void rearm(Canvas* canvas, const void* key);
    // Asks for the source's pixels after the next frame: the callback gets
    // them, or, without one, they are saved on the desktop as
    // "<name> <date> at <time>.png". The callback is always called once; an
    // empty image means nothing could be captured (said through KDebug).
    static void request(
        Canvas* canvas, const void* key, const CaptureSource& source, const KString& name, Callback callback);
    // Builds the layers of the canvas's waiting requests into the frame being
    // recorded and hands the requests to it (called when a root starts
    // painting).
    static void beginRoot(Canvas* canvas, Canvas::Root* root);
    // Answers the canvas's waiting requests with an empty image (the canvas
    // goes before a frame served them).
    static void dropPending(Canvas* canvas);
    // Serves the frame's requests (GL side, after the root was drawn).
    static void serve(CanvasPaintScript* script, GLStateCache* gl);
    // Records everything painted beneath the source item into the current
    // target: from the nearest capture-under panel, or the top item.
    static void captureUnder(Canvas* canvas, Canvas::Root* root, PaintScriptLayer* target, Item* sourceItem);
};
