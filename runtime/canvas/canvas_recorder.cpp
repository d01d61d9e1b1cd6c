#include "runtime/canvas/canvas_recorder.h"

#include "core/log/kdebug.h"
#include "core/text/platform/text_glyph_cache.h"
#include "runtime/canvas/canvas_capture.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_layers_private.h"
#include "runtime/canvas/canvas_private.h"
#include "runtime/graph/canvas_graph.h"
#include "runtime/paint/canvas_draw_callbacks.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_work_list.h"
#include "runtime/paint/nvg_painter_context.h"
#include "runtime/paint/shape_mesh.h"
#include "runtime/textures/texture_frame_uses.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

CanvasRecorder::CanvasRecorder(Canvas& canvas) : m_canvas(canvas), d(std::make_unique<CanvasPrivate>())
{
    d->painter.canvas = this;
    d->painter.state = &d->paintData;
}

CanvasRecorder::~CanvasRecorder() = default;

int32_t CanvasRecorder::frameCounter() const
{
    return d->frameCounter;
}

void CanvasRecorder::postGL(std::function<void()> work)
{
    if (!work)
        return;
    std::lock_guard<std::mutex> lock(d->glWorkMutex);
    d->glWork.push_back(std::move(work));
}

void CanvasRecorder::postPreFrameGL(std::function<void()> work)
{
    if (!work)
        return;
    std::lock_guard<std::mutex> lock(d->glWorkMutex);
    d->preFrameGLWork.push_back(std::move(work));
}

void CanvasRecorder::runPreFrameGLWork()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(d->glWorkMutex);
        work.swap(d->preFrameGLWork);
    }
    for (auto& closure : work)
        closure();
}

CanvasPaintVisitor* CanvasRecorder::exchangePaintVisitor(CanvasPaintVisitor* visitor)
{
    return std::exchange(d->visitor, visitor);
}

RecordedFrame CanvasRecorder::recordFrame(
    Canvas::Root* root, const KRecti& viewport, bool newFrameId, CanvasPaintVisitor* visitor)
{
    RecordedFrame frame;
    if (!root)
        return frame;
    if (newFrameId)
        ++d->frameCounter;
    d->visitor = visitor;
    Canvas::Root* previousRoot = std::exchange(d->currentRoot, root);
    // A frame recorded without a tick is laid out here; after a tick only
    // what changed since finds work.
    m_canvas.frameLoop().polish();
    if (root->dirtyFlags() & Canvas::Root::DirtySafeAreas)
        root->updateSafeAreas();
    m_canvas.m_dirty &= ~unsigned(Canvas::Root::DirtyRepaint);
    root->clearDirty(Canvas::Root::DirtyRepaint);
    root->setContentTransform(Matrix4());

    // Graph mode: the frame's render graph lives until the layer contents,
    // which paint parts of it, are recorded at the frame's end.
    std::unique_ptr<CanvasGraph> graph =
        root->renderMode() == Canvas::Root::Graph ? std::make_unique<CanvasGraph>(root) : nullptr;
    CanvasGraph* previousGraph = CanvasGraph::setCurrent(graph.get());
    CanvasPaintScript* script = beginFrame(root, viewport);
    script->setFrameId(d->frameCounter);
    frame.work = std::make_unique<CanvasGLWorkList>();

    m_canvas.paintRoot(root);

    // The root keeps the textures its last frame used.
    TextureFrameUses::frameRecorded(root->usedTextures(), script->usedTextures());
    frame.script = endFrame();
    // Taken after the layer contents were recorded: glyphs that only a
    // layer's text needs would otherwise wait for the next frame.
    frame.work->glyphUploads = glyphCache().takeUploads();
    CanvasGraph::setCurrent(previousGraph);
    graph.reset();
    if (root->flags() & Canvas::Root::BufferSizes)
        KDebug() << "Vertex buffer: " << frame.script->vertexData().length()
                 << " bytes, Index buffer: " << frame.script->indexData().length() << " bytes\n";
    {
        std::lock_guard<std::mutex> lock(d->glWorkMutex);
        frame.work->closures = std::move(d->glWork);
        d->glWork.clear();
    }
    d->currentRoot = previousRoot;
    d->visitor = nullptr;
    return frame;
}

CanvasPainter& CanvasRecorder::painter()
{
    return d->painter;
}

CanvasPaintScript* CanvasRecorder::paintScript() const
{
    return d->script.get();
}

CanvasPaintScript* CanvasRecorder::beginFrame(Canvas::Root* root, const KRecti& viewport)
{
    d->script = std::make_unique<CanvasPaintScript>(d->spares);
    d->vertexData.clear();
    d->indexData.clear();
    {
        // The buffers of an ended frame, when it gave them back.
        std::lock_guard<std::mutex> lock(d->spares->mutex);
        if (d->spares->vertexData.capacity() > d->vertexData.capacity())
            d->vertexData.swap(d->spares->vertexData);
        if (d->spares->indexData.capacity() > d->indexData.capacity())
            d->indexData.swap(d->spares->indexData);
    }
    // Room for what the last frame needed, so that a steady frame grows its
    // data in one step.
    d->vertexData.resize(d->lastVertexBytes);
    d->vertexData.clear();
    d->indexData.resize(d->lastIndexBytes);
    d->indexData.clear();
    // The unit square that stencil clips draw.
    static constexpr float unitQuad[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    d->script->setUnitQuad(appendVertexBytes(unitQuad, sizeof(unitQuad)));
    // The root's background (transparent unless its window set one) shows
    // where its items draw nothing.
    d->script->createRootTarget(root, viewport, root ? root->scale() : 1, root ? root->size() : _Vector2<float>{0, 0},
        root ? root->backgroundColor().toArgb() : 0);
    d->script->openTarget(d->script->rootTarget());
    return d->script.get();
}

std::unique_ptr<CanvasPaintScript> CanvasRecorder::endFrame()
{
    if (!d->script)
        return nullptr;
    // Layer contents are recorded after everything that made the layers.
    CanvasLayers::recordContents(d->script.get());
    CanvasLayers::keepRetained(&m_canvas, d->script.get());
    // Vector drawing of the frame becomes geometry once all of it is recorded.
    if (d->vectorContext)
        d->vectorContext->finishFrame(d->script.get());
    d->lastVertexBytes = d->vertexData.length();
    d->lastIndexBytes = d->indexData.length();
    d->script->vertexData().swap(d->vertexData);
    d->script->indexData().swap(d->indexData);
    d->vertexData.clear();
    d->indexData.clear();
    return std::move(d->script);
}

CanvasFrameData& CanvasRecorder::vertexData()
{
    return d->vertexData;
}

CanvasFrameData& CanvasRecorder::indexData()
{
    return d->indexData;
}

GLBufferRef CanvasRecorder::appendVertexBytes(const void* bytes, int32_t n)
{
    GLBufferRef ref;
    ref.buffer = -1;
    ref.byteOffset = d->vertexData.length();
    d->vertexData.append(bytes, n);
    ref.byteSize = d->vertexData.length() - ref.byteOffset;
    return ref;
}

GLBufferWriteRef CanvasRecorder::reserveVertexBytes(int32_t n)
{
    GLBufferWriteRef ref;
    ref.buffer = -1;
    ref.byteOffset = d->vertexData.length();
    // Grown as appends grow (by half the capacity), not to the exact size:
    // exact growth reallocates on every reservation.
    d->vertexData.append(nullptr, std::max(n, 0));
    ref.byteSize = d->vertexData.length() - ref.byteOffset;
    ref.data = d->vertexData.bytes() + ref.byteOffset;
    return ref;
}

GLIndexRange CanvasRecorder::appendIndices(const void* bytes, int32_t n, int32_t count)
{
    GLIndexRange range;
    range.count = count;
    range.buffer = -1;
    range.byteOffset = d->indexData.length();
    d->indexData.append(bytes, n);
    return range;
}

PaintOp* CanvasRecorder::addMeshOp(const CanvasPainter& painter, const ShapeMesh& mesh, bool opaque)
{
    if (!painter.state || !d->script || mesh.vertices.empty() || mesh.indices.empty())
        return nullptr;
    // The indices are the mesh builders' own (never outside data): a range
    // check of each would cost as much as the copy.
    GLBufferWriteRef vertices;
    if (!mesh.submitVertices(*this, *painter.state, vertices))
        return nullptr;
    if (painter.state->target && (painter.state->target->flags & ItemWorldData::TracksBounds)) {
        // A group that becomes a layer needs the mesh's extent; the fringe
        // lies within a pixel of it.
        KRect extent(mesh.vertices[0].x, mesh.vertices[0].y, mesh.vertices[0].x, mesh.vertices[0].y);
        for (const ShapeVertex& v : mesh.vertices) {
            extent.x0 = std::min(extent.x0, v.x), extent.y0 = std::min(extent.y0, v.y);
            extent.x1 = std::max(extent.x1, v.x), extent.y1 = std::max(extent.y1, v.y);
        }
        painter.reportBounds(extent);
    }
    auto* payload = d->script->arena().make<CanvasPainter::ColoredMeshPayload>();
    payload->vertices = vertices;
    payload->indices = mesh.submitIndices(*this);
    PaintOp* record = d->script->addOp();
    record->kind = PaintOp::Draw | (opaque ? PaintOp::Opaque : 0);
    record->state = *painter.state;
    record->setDrawCallback(CanvasDrawCallbacks::current().vertexColorMesh);
    record->payload = payload;
    return record;
}

CanvasPaintLayer* CanvasRecorder::captureLayer(const void* key, const CaptureSource& source)
{
    CanvasPaintScript* script = paintScript();
    return script ? CanvasCapture::build(&m_canvas, script->root(), key, source) : nullptr;
}

void CanvasRecorder::rearmCapture(const void* key)
{
    CanvasCapture::rearm(&m_canvas, key);
}

void CanvasRecorder::requestCapture(
    const void* key, const CaptureSource& source, const KString& name, CaptureCallback callback)
{
    CanvasCapture::request(&m_canvas, key, source, name, std::move(callback));
}

TextGlyphCache& CanvasRecorder::glyphCache()
{
    return TextGlyphCache::global();
}

NVGPainterContext* CanvasRecorder::vectorContext()
{
    if (!d->vectorContext)
        d->vectorContext = std::make_shared<NVGPainterContext>(this);
    return d->vectorContext.get();
}

// --- the GL resources, from the canvas's GL side ---

CanvasPrograms& CanvasRecorder::programs()
{
    return m_canvas.gl().programs();
}

uint32_t CanvasRecorder::glCapabilities() const
{
    return m_canvas.gl().glCapabilities();
}

uint32_t CanvasRecorder::transparentTexture() const
{
    return m_canvas.gl().transparentTexture();
}

uint32_t CanvasRecorder::videoFrameTexture(
    const uint32_t* pixels, int width, int height, uint64_t serial, bool texelPerPixel)
{
    return m_canvas.gl().videoFrameTexture(pixels, width, height, serial, texelPerPixel);
}

uint32_t CanvasRecorder::uploadImageTexture(const void* bytes, size_t byteCount, int* outWidth, int* outHeight)
{
    return m_canvas.gl().uploadImageTexture(bytes, byteCount, outWidth, outHeight);
}
