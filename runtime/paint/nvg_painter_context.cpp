/*
 * Turns one frame's draw records into vertices and hands them to the canvas. Binding picks the
 * output context, painting then fills the shared record and command lists, and finishing
 * tessellates them and clears the lists for the next frame. Tessellation splits the records into
 * chunks, each with its own path cache and output context, so that chunks can run in parallel
 * while the record and command lists are only read.
 */
#include "runtime/paint/nvg_painter_context.h"

#include "core/eventloop/platform/thread_pool.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_nvg_context.h"
#include "runtime/paint/nvg_path_cache.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

NVGPainterContext::NVGPainterContext(FrameRecorder* owner) : canvas(owner)
{
}

NVGPainterContext::~NVGPainterContext() = default;

// With a frame, the context is made in that frame's arena; without one, a context owned here is
// created once and reset at each bind.
void NVGPainterContext::bind(CanvasPaintScript* f)
{
    frame = f;
    if (frame) {
        mainContext = frame->arena().make<GLNVGcontext>();
    } else {
        if (!m_ownMain)
            m_ownMain = std::make_unique<GLNVGcontext>();
        m_ownMain->reset();
        mainContext = m_ownMain.get();
    }
}

// Records are tessellated only for the script that is bound; for another script they are dropped
// by endFrame.
void NVGPainterContext::finishFrame(CanvasPaintScript* script)
{
    if (frame == script && !records.empty())
        tessellate();
    endFrame();
}

void NVGPainterContext::endFrame()
{
    mainContext = nullptr;
    params = nullptr;
    firstUnflushed = 0;
    records.clear();
    commands.clear();
    m_params.clear();
    frame = nullptr;
    flushCount = 0;
}

// Only the latest entry is compared, so ratios 1, 2, 1 append three entries. The pointer leads
// into m_params and is invalid after endFrame.
const NVGPainter::TessParams* NVGPainterContext::paramsFor(float ratio)
{
    if (!params || params->ratio != ratio) {
        m_params.push_back(NVGPainter::TessParams::forRatio(ratio));
        params = &m_params.back();
    }
    return params;
}

// Caches are held by pointer, so references handed out earlier survive growth of the list.
NVGPathCache& NVGPainterContext::pathCache(int32_t index)
{
    while (int32_t(m_caches.size()) <= index)
        m_caches.push_back(std::make_unique<NVGPathCache>());
    return *m_caches[size_t(index)];
}

// Each call resets the context, so ask for an index once per pass, before its chunk is processed.
GLNVGcontext& NVGPainterContext::chunkContext(int32_t index)
{
    while (int32_t(m_chunkContexts.size()) <= index)
        m_chunkContexts.push_back(std::make_unique<GLNVGcontext>());
    GLNVGcontext& context = *m_chunkContexts[size_t(index)];
    context.reset();
    return context;
}

// With a limit of 4 and six records, of which only record 4 has no commands, the chunks are {0, 5}
// and {5, 1}.
std::vector<NVGPainterContext::Chunk> NVGPainterContext::chunks(const std::vector<NVGPainter::DrawRecord>& records)
{
    std::vector<Chunk> out;
    const int32_t total = int32_t(records.size());
    int32_t first = 0;
    while (first < total) {
        int32_t count = std::min(ChunkRecords, total - first);
        // A record reusing its predecessor's flattening stays with it.
        while (first + count < total && records[size_t(first + count)].commandCount == 0)
            count++;
        out.push_back({first, count});
        first += count;
    }
    return out;
}

void NVGPainterContext::processChunk(const Chunk& chunk, NVGPathCache& cache, GLNVGcontext& out) const
{
    for (int32_t i = chunk.first; i < chunk.first + chunk.count; i++) {
        const NVGPainter::DrawRecord& record = records[size_t(i)];
        const NVGPainter::TessParams params = record.params ? *record.params : NVGPainter::TessParams::forRatio(1);
        if (record.commandCount > 0) {
            // Summed in 64 bits, so a large first index and count cannot wrap past the range
            // check.
            const int64_t end = int64_t(record.firstCommand) + record.commandCount;
            if (record.firstCommand >= 0 && end <= int64_t(commands.size()))
                cache.flatten(commands.data() + record.firstCommand, record.commandCount, params);
            else
                cache.flatten(nullptr, 0, params);
        } else if (i == chunk.first) {
            // Nothing before it in this chunk to reuse: no geometry.
            cache.flatten(nullptr, 0, params);
        }
        const float fringe = params.fringeWidth;
        // Half the width plus the fringe: at ratio 2 the fringe is 0.5, so a stroke of 3 expands
        // by 1.75.
        if (record.isStroke) {
            if (!cache.expandStroke(record.lineCap, record.lineJoin, record.strokeAlignment, params,
                    (fringe + record.strokeWidth) * 0.5f, record.miterLimit))
                cache.flatten(nullptr, 0, params);
            out.addStroke(cache, record, fringe);
        } else {
            if (!cache.expandFill(fringe, NVGPainter::LineJoin::Miter, 2.4f, params))
                cache.flatten(nullptr, 0, params);
            out.addFill(cache, record, fringe);
        }
    }
}

int32_t NVGPainterContext::tessellate(bool parallel)
{
    if (!mainContext)
        bind(frame);
    GLNVGcontext& main = *mainContext;
    const std::vector<Chunk> parts = chunks(records);
    if (parts.empty())
        return 0;

    // Chunks 2 .. n run on the thread pool; each writes only its own cache
    // and context and signals when done.
    struct Task {
        const NVGPainterContext* self;
        Chunk chunk;
        NVGPathCache* cache;
        GLNVGcontext* out;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    std::vector<std::unique_ptr<Task>> tasks;
    for (size_t c = 1; c < parts.size(); c++) {
        auto task = std::make_unique<Task>();
        task->self = this;
        task->chunk = parts[c];
        // All caches and contexts are obtained before the first dispatch, as these calls may grow
        // shared lists. Chunk 0 writes straight to the main context, hence the index less one.
        task->cache = &pathCache(int32_t(c));
        task->out = &chunkContext(int32_t(c) - 1);
        tasks.push_back(std::move(task));
    }
    for (auto& task : tasks) {
        if (!parallel) {
            task->self->processChunk(task->chunk, *task->cache, *task->out);
            task->finished = true;
            continue;
        }
        Platform::ThreadPool::global().dispatch(
            [](void* context) {
                Task* t = static_cast<Task*>(context);
                t->self->processChunk(t->chunk, *t->cache, *t->out);
                std::lock_guard<std::mutex> lock(t->mutex);
                t->finished = true;
                // Notified under the lock: the waiter cannot see finished and destroy the task
                // while its condition variable is still in use.
                t->done.notify_one();
            },
            task.get());
    }
    // The calling thread takes the first chunk. When tasks exist, cache 0 was already made along
    // with cache 1, so this lookup does not grow the list.
    processChunk(parts[0], pathCache(0), main);

    // Merged in posting order: the result does not depend on timing.
    for (auto& task : tasks) {
        {
            std::unique_lock<std::mutex> lock(task->mutex);
            task->done.wait(lock, [&] { return task->finished; });
        }
        main.merge(*task->out, int32_t(main.vertices.size()));
    }
    // Without a canvas or frame the vertices just stay in the main context.
    if (canvas && frame && !main.vertices.empty())
        main.vertexRange = canvas->appendVertexBytes(
            main.vertices.data(), int32_t(main.vertices.size() * sizeof(NVGPathCache::Vertex)));
    return parallel ? int32_t(tasks.size()) : 0;
}
