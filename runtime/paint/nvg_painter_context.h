#pragma once

#include "runtime/paint/nvg_painter.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CanvasPaintScript;
class FrameRecorder;
class CanvasPainter;
class GLNVGcontext;

// The vector painter's per-canvas state: the frame's draw records and their
// commands, the state stack and the current path that every painter of the
// canvas shares, and the path caches reused frame after frame.
class NVGPainterContext {
public:
    explicit NVGPainterContext(FrameRecorder* owner = nullptr);
    ~NVGPainterContext();
    NVGPainterContext(const NVGPainterContext&) = delete;
    NVGPainterContext& operator=(const NVGPainterContext&) = delete;

    // Starts recording into a frame's operation list (null: records only).
    void bind(CanvasPaintScript* frame);
    // Forgets the frame's records, commands and parameters; caches stay.
    void endFrame();
    // At the end of a frame's recording: tessellates the records made into
    // it, then ends the frame.
    void finishFrame(CanvasPaintScript* script);
    void setItem(Item* item)
    {
        currentItem = item;
        clipToItem = false;
    }
    // The parameters for a device pixel ratio: the current ones when the
    // ratio is the same, else a new record.
    const NVGPainter::TessParams* paramsFor(float ratio);
    // A path cache of the pool (index from 0), made when missing.
    NVGPathCache& pathCache(int32_t index);

    // The frame-end pass: every record of the frame becomes one call of the
    // main GL context, in record order, with its vertices appended to the
    // frame's vertex data. Records are cut into chunks tessellated in
    // parallel on the thread pool (parallel false: one after another on this
    // thread); the answer is the number of tasks posted.
    int32_t tessellate(bool parallel = true);
    struct Chunk {
        int32_t first;
        int32_t count;
    };
    static constexpr int32_t ChunkRecords = 300;
    static std::vector<Chunk> chunks(const std::vector<NVGPainter::DrawRecord>& records);

    FrameRecorder* canvas = nullptr;
    CanvasPaintScript* frame = nullptr;
    const CanvasPainter* painter = nullptr;
    const NVGPainter::TessParams* params = nullptr;
    Item* currentItem = nullptr;
    const ItemPaintData* paintData = nullptr;
    bool clipToItem = false;

    std::vector<float> path;
    float lastX = 0;
    float lastY = 0;
    bool pathChanged = true;
    int32_t firstUnflushed = 0;
    std::vector<NVGPainter::DrawRecord> records;
    std::vector<float> commands;
    std::vector<NVGPainter::State> states;
    // Operations made by flushes since the frame began.
    int32_t flushCount = 0;
    // The frame's calls: in the frame arena, or the context's own without a
    // frame.
    GLNVGcontext* mainContext = nullptr;

private:
    void processChunk(const Chunk& chunk, NVGPathCache& cache, GLNVGcontext& out) const;
    GLNVGcontext& chunkContext(int32_t index);
    std::unique_ptr<GLNVGcontext> m_ownMain;
    std::vector<std::unique_ptr<GLNVGcontext>> m_chunkContexts;
    std::deque<NVGPainter::TessParams> m_params;
    std::vector<std::unique_ptr<NVGPathCache>> m_caches;
};
