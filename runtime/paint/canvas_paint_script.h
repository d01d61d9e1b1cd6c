#pragma once

#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/paint_op.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class GLStateCache;
class CanvasPaintLayer;
class CanvasRoot;
class PaintScriptLayer;

// What a finished frame hands back for the next one: its record blocks and
// its vertex and index buffers, so that steady frames allocate nothing. A
// frame may end on another thread than the one recording the next.
class GradientAtlases;

struct CanvasPaintScriptSpares {
    CanvasPaintScriptSpares() = default;
    ~CanvasPaintScriptSpares();
    CanvasPaintScriptSpares(const CanvasPaintScriptSpares&) = delete;
    CanvasPaintScriptSpares& operator=(const CanvasPaintScriptSpares&) = delete;

    std::mutex mutex;
    PaintOp** blocks = nullptr;
    int32_t blockCount = 0;
    CanvasFrameData vertexData;
    CanvasFrameData indexData;
    std::unique_ptr<MemoryPool> arena; // cleared, its blocks kept
};

// The operation list of one frame: its records in blocks of 1024 (records
// never move, so a record's address stays valid for the whole frame), the
// frame arena for payloads, the vertex and index data, the render target
// nodes and the clip bookkeeping of recording.
class CanvasPaintScript {
public:
    static constexpr int32_t BlockRecords = 1024;

    // With spares, the script starts on their record blocks and gives its
    // storage back to them when it goes.
    explicit CanvasPaintScript(std::shared_ptr<CanvasPaintScriptSpares> spares = nullptr);
    ~CanvasPaintScript();
    CanvasPaintScript(const CanvasPaintScript&) = delete;
    CanvasPaintScript& operator=(const CanvasPaintScript&) = delete;

    CanvasRoot* root() const { return m_root; }
    void setRoot(CanvasRoot* root) { m_root = root; }
    int32_t frameId() const { return m_frameId; }
    void setFrameId(int32_t id) { m_frameId = id; }

    // --- operations ---
    // Appends a zeroed record with the default state.
    PaintOp* addOp();
    int32_t opCount() const { return m_count; }
    PaintOp* op(int32_t index) const { return m_blocks[index / BlockRecords] + index % BlockRecords; }
    PaintOp* lastOp() const { return m_count > 0 ? op(m_count - 1) : nullptr; }
    int32_t blockCount() const { return m_blockCount; }
    // Drops the records from count on (a clip that enclosed nothing).
    void truncate(int32_t count);

    // --- data ---
    MemoryPool& arena() { return *m_arena; }
    CanvasFrameData& vertexData() { return m_vertexData; }
    CanvasFrameData& indexData() { return m_indexData; }
    GLBufferRef unitQuad() const { return m_unitQuad; }
    void setUnitQuad(const GLBufferRef& ref) { m_unitQuad = ref; }
    // Texture shared data referenced by the frame.
    std::unordered_set<const void*>& usedTextures() { return m_usedTextures; }
    // The frame's gradient ramp atlases, made by the first gradient (maxSize:
    // the GL context's maximum texture size, 4096 when unknown).
    GradientAtlases& gradientAtlases(int32_t maxSize);
    GradientAtlases* gradientAtlasesIfAny() const { return m_gradientAtlases.get(); }

    // --- targets ---
    PaintScriptLayer* rootTarget() const { return m_rootTarget; }
    PaintScriptLayer* currentTarget() const { return m_currentTarget; }
    void setCurrentTarget(PaintScriptLayer* target) { m_currentTarget = target; }
    // The root's node with its main paint target record (kind 0, the root's
    // size at its scale), made current; clearColor (ARGB) shows where the
    // root's items draw nothing.
    PaintScriptLayer* createRootTarget(
        CanvasRoot* root, const KRecti& viewport, float scale, _Vector2<float> size, uint32_t clearColor);
    // A target's range starts at the current count; closing ends it, ends
    // the pass at any Jump that never got a forward target, and works out
    // where its depth range must start again (PaintScriptLayer::DepthPart).
    void openTarget(PaintScriptLayer* target);
    void closeTarget(PaintScriptLayer* target);

    // --- layers ---
    // The frame's own layers (destroyed with their GL objects when the frame
    // has been executed) and the cached layers it renders.
    std::vector<std::unique_ptr<CanvasPaintLayer>>& frameLayers() { return m_frameLayers; }
    std::vector<CanvasPaintLayer*>& cachedLayers() { return m_cachedLayers; }
    // While set, new layer nodes go to this list instead of the current
    // target's children (a group collects the nodes its content makes).
    std::vector<PaintScriptLayer*>* nodeCollector = nullptr;
    // The layer made for each capture source this frame (the first stays).
    std::unordered_map<const void*, CanvasPaintLayer*>& captureLayers() { return m_captureLayers; }
    // The first target node made for each key (an item drawn through a
    // layer) this frame.
    std::unordered_map<const void*, PaintScriptLayer*>& keyedNodes() { return m_keyedNodes; }
    // The cached item layers this frame painted (owned), by item; the root
    // keeps them for the next frame.
    std::unordered_map<const void*, std::unique_ptr<CanvasPaintLayer>>& retainedLayers() { return m_retainedLayers; }
    // Read-backs run after the root target was drawn and before the frame's
    // layers go; a frame that is never executed drops them unrun.
    std::vector<std::function<void(GLStateCache*)>>& afterRootWork() { return m_afterRootWork; }

    // --- clips while recording ---
    std::deque<KRect>& scissorStack() { return m_scissorStack; }
    // The rectangle the next clip intersects with: the top of the scissor
    // stack, else the target's clip rectangle.
    KRect currentClip(const ItemWorldData* target) const;

    // --- execution state (the GL side) ---
    int32_t stencilDepth = 0;
    int32_t stencilMask = -1;

    // Back to an empty list for reuse: records, root and targets, arena
    // (holders destroyed, blocks kept), unit quad and both data buffers.
    void reset();

private:
    CanvasRoot* m_root = nullptr;
    std::unordered_set<const void*> m_usedTextures;
    std::unique_ptr<GradientAtlases> m_gradientAtlases;
    int32_t m_frameId = 0;
    PaintScriptLayer* m_rootTarget = nullptr;
    int32_t m_blockCount = 0;
    int32_t m_count = 0;
    PaintOp** m_blocks = nullptr;
    CanvasFrameData m_indexData;
    CanvasFrameData m_vertexData;
    GLBufferRef m_unitQuad;
    std::deque<KRect> m_scissorStack;
    PaintScriptLayer* m_currentTarget = nullptr;
    std::unique_ptr<MemoryPool> m_arena;
    std::vector<std::unique_ptr<CanvasPaintLayer>> m_frameLayers;
    std::vector<CanvasPaintLayer*> m_cachedLayers;
    std::unordered_map<const void*, CanvasPaintLayer*> m_captureLayers;
    std::unordered_map<const void*, PaintScriptLayer*> m_keyedNodes;
    std::unordered_map<const void*, std::unique_ptr<CanvasPaintLayer>> m_retainedLayers;
    std::vector<std::function<void(GLStateCache*)>> m_afterRootWork;
    std::shared_ptr<CanvasPaintScriptSpares> m_spares;
};
