// The GL part's members that need the canvas: a root's frame recorded and
// executed, a root grabbed, and the recorder's and the layers' work around
// an execution. The GL they need is in paint (canvas_gl_paint.cpp).

#include "core/geometry/rect.h"
#include "core/image/kimage.h"
#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_capture.h"
#include "runtime/canvas/canvas_layers_private.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"

#include <algorithm>
#include <cstdlib>

int32_t CanvasGL::paintGL(CanvasRoot* root, GLContext* context, const KRecti& rect, CanvasPaintVisitor* visitor)
{
    if (!root)
        return 0;
    // There is no Metal back end on Linux: the variable selects nothing.
    static bool metalNoted = false;
    if (!metalNoted && getenv("KIVO_METAL")) {
        metalNoted = true;
        KDebug() << "Canvas: KIVO_METAL is ignored: there is no Metal back end on Linux\n";
    }
    const KRecti viewport = context ? rect : currentViewport();
    RecordedFrame frame = m_canvas.recorder().recordFrame(root, viewport, true, visitor);
    executeFrame(context, frame);
    if (root->flags() & CanvasRoot::Continuous)
        root->update();
    // The frame cleared the repaint bit before it painted: a change made
    // while it was recorded or executed (an item writing a default as it
    // paints, a continuous root) set it again, and its notifiers heard it
    // then. It stays set so that the next frame paints that change, or the
    // items' repaint marks would stay set and stop every later change short
    // of the root.
    const bool changedWhilePainting = root->needsPaint();
    // Scripts waiting for the paint resume.
    m_canvas.paint(root);
    if (changedWhilePainting)
        root->m_dirty |= CanvasRoot::DirtyRepaint;
    return 0;
}

int32_t CanvasGL::paintCurrentViewport(CanvasRoot* root, CanvasPaintVisitor* visitor)
{
    return paintGL(root, nullptr, KRecti{0, 0, 0, 0}, visitor);
}

KImage CanvasGL::grabRoot(CanvasRoot* root, CanvasPaintVisitor* visitor)
{
    if (!root)
        return KImage();
    double wf = double(root->size().x) * double(root->scale());
    double hf = double(root->size().y) * double(root->scale());
    if (!(wf >= 1) || !(hf >= 1))
        return KImage();
    const int limit = grabSideLimit();
    int w = int(std::min(wf, double(limit)));
    int h = int(std::min(hf, double(limit)));
    if (w < int(wf) || h < int(hf))
        KDebug() << "Canvas: grabRoot of root " << root->id() << " clamped to " << w << " x " << h << " pixels\n";
    return grabPixels(w, h, root->id(), [this, root, visitor] {
        int savedFlags = root->flags();
        root->setFlags(CanvasRoot::DeviceDisplay);
        paintCurrentViewport(root, visitor);
        root->setFlags(savedFlags);
    });
}

void CanvasGL::beforeExecution()
{
    m_canvas.recorder().runPreFrameGLWork();
}

void CanvasGL::afterExecution(CanvasPaintScript* script, GLStateCache* cache)
{
    // Captures read their layers before the frame's layers go.
    CanvasCapture::serve(script, cache);
    CanvasLayers::releaseFrameLayers(script);
}
