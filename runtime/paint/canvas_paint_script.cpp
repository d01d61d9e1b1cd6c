/*
 * Keeps one frame's list of paint operations and the ranges of it that belong to each render
 * target. Records are appended by addOp into fixed blocks; openTarget and closeTarget bracket a
 * target's records, and closing walks them once to fix jumps and split depth ranges. Nodes and
 * payloads live in an arena that goes with the frame. Blocks, arena and data buffers pass from a
 * finished script to a later one through a shared, mutex-guarded spares object.
 */
#include "runtime/paint/canvas_paint_script.h"

#include "core/log/kdebug.h"
#include "runtime/paint/canvas_gradient.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/paint_script_layer.h"

#include <cstdlib>
#include <utility>

// Adds at the end in constant time, so children stay in the order they were appended. The child is
// not unlinked from an earlier parent, so it must not be in another list.
void PaintScriptLayer::appendChild(PaintScriptLayer* child)
{
    child->parent = this;
    child->next = nullptr;
    if (lastChild)
        lastChild->next = child;
    else
        firstChild = child;
    lastChild = child;
    ++childCount;
}

CanvasPaintScriptSpares::~CanvasPaintScriptSpares()
{
    // The blocks come from malloc in addOp and have to go back through free.
    for (int32_t i = 0; i < blockCount; ++i)
        std::free(blocks[i]);
    std::free(blocks);
}

CanvasPaintScript::CanvasPaintScript(std::shared_ptr<CanvasPaintScriptSpares> spares) : m_spares(std::move(spares))
{
    if (m_spares) {
        std::lock_guard<std::mutex> lock(m_spares->mutex);
        // The spares are left empty, so a second script started while this one lives finds nothing
        // there and allocates its own blocks instead of sharing these.
        m_blocks = std::exchange(m_spares->blocks, nullptr);
        m_blockCount = std::exchange(m_spares->blockCount, 0);
        m_arena = std::move(m_spares->arena);
    }
    if (!m_arena)
        m_arena = std::make_unique<MemoryPool>();
}

CanvasPaintScript::~CanvasPaintScript()
{
    // Cleared before the lock is taken, so that cleaning up payloads does not hold up a script
    // starting on another thread.
    m_arena->clear();
    if (m_spares) {
        std::lock_guard<std::mutex> lock(m_spares->mutex);
        if (!m_spares->arena)
            m_spares->arena = std::move(m_arena);
        // The larger storage is kept for the next frame, the other freed.
        if (m_blockCount > m_spares->blockCount) {
            // After the swap this script holds the smaller set, which the loop below frees. With 3
            // blocks here and 1 in the spares, the spares keep 3 and 1 is freed.
            std::swap(m_blocks, m_spares->blocks);
            std::swap(m_blockCount, m_spares->blockCount);
        }
        if (m_vertexData.capacity() > m_spares->vertexData.capacity())
            m_vertexData.swap(m_spares->vertexData);
        if (m_indexData.capacity() > m_spares->indexData.capacity())
            m_indexData.swap(m_spares->indexData);
    }
    for (int32_t i = 0; i < m_blockCount; ++i)
        std::free(m_blocks[i]);
    std::free(m_blocks);
}

PaintOp* CanvasPaintScript::addOp()
{
    if (m_count + 1 > m_blockCount * BlockRecords) {
        // Rounds up to whole blocks: with 1024 records in one block, the next needs (1024 + 1 +
        // 1023) / 1024 = 2.
        const int32_t blocks = (m_count + 1 + BlockRecords - 1) / BlockRecords;
        // Only the array of block pointers may move; the records stay where they are, so addresses
        // handed out earlier remain good.
        auto** grown = static_cast<PaintOp**>(std::realloc(m_blocks, sizeof(PaintOp*) * size_t(blocks)));
        if (!grown)
            std::abort();
        m_blocks = grown;
        for (int32_t i = m_blockCount; i < blocks; ++i) {
            m_blocks[i] = static_cast<PaintOp*>(std::malloc(sizeof(PaintOp) * BlockRecords));
            if (!m_blocks[i])
                std::abort();
        }
        m_blockCount = blocks;
    }
    PaintOp* record = op(m_count++);
    // Constructed anew each time, because the slot may hold a record from an earlier frame or one
    // dropped by truncate.
    new (record) PaintOp();
    return record;
}

// Keeps the blocks, so the next addOp reuses the dropped slots and pointers to dropped records
// must not be used any more. A count that is negative or not below the present one changes
// nothing.
void CanvasPaintScript::truncate(int32_t count)
{
    if (count >= 0 && count < m_count)
        m_count = count;
}

PaintScriptLayer* CanvasPaintScript::createRootTarget(
    CanvasRoot* root, const KRecti& viewport, float scale, _Vector2<float> size, uint32_t clearColor)
{
    m_root = root;
    // Arena memory: the node and its world record last until reset or the script's destruction.
    // The operation range is not started here; openTarget does that.
    auto* node = m_arena->make<PaintScriptLayer>();
    node->script = this;
    node->root = root;
    node->viewport[0] = viewport.x0;
    node->viewport[1] = viewport.y0;
    node->viewport[2] = viewport.x1;
    node->viewport[3] = viewport.y1;
    auto* world = static_cast<ItemWorldData*>(m_arena->allocate(sizeof(ItemWorldData)));
    new (world) ItemWorldData(ItemWorldData::build(ItemWorldData::RootTarget, KRect(0, 0, size.x, size.y), scale));
    node->world = world;
    node->scale = scale;
    node->clearColor = clearColor;
    m_rootTarget = node;
    m_currentTarget = node;
    return node;
}

void CanvasPaintScript::openTarget(PaintScriptLayer* target)
{
    // A target owns one unbroken range. Everything added before closeTarget counts as its own, so
    // records of another target must not be added in between.
    target->first = m_count;
    target->count = 0;
    m_currentTarget = target;
}

void CanvasPaintScript::closeTarget(PaintScriptLayer* target)
{
    target->count = m_count - target->first;
    target->depthParts.clear();
    const int32_t end = target->first + target->count;
    // Walk the range as the executor does (following jumps), numbering the
    // operations that take a depth ordinal.
    int32_t ordinals = 0;
    int32_t openStencil = 0;
    int32_t scissor = -1;
    for (int32_t i = target->first; i < end;) {
        PaintOp* record = op(i);
        // Records that a jump passes over are never visited, so they use up no ordinal.
        if (record->kind & PaintOp::Jump) {
            const int32_t to = record->jumpTarget();
            if (to <= i) {
                // A jump that never got a forward target would loop or read
                // outside the list: it jumps to the range end instead.
                static bool logged = false;
                if (!logged) {
                    logged = true;
                    KDebug() << "Canvas: a Jump operation without a forward target ends its pass\n";
                }
                record->setJumpTarget(end);
                break;
            }
            i = to;
            continue;
        }
        if (record->kind & PaintOp::Done) {
            ++i;
            continue;
        }
        if (ordinals == PaintScriptLayer::DepthOrdinals) {
            // Split before this record, which becomes the first of the new range. The stencil
            // depth and the last scissor record seen so far (-1 for none) are stored with it, as
            // the state in force at that point.
            target->depthParts.push_back({i, openStencil, scissor});
            ordinals = 0;
        }
        ++ordinals;
        if (record->kind & PaintOp::StencilPush)
            ++openStencil;
        else if (record->kind & PaintOp::StencilPop)
            --openStencil;
        else if (record->kind & PaintOp::Scissor)
            scissor = i;
        ++i;
    }
    if (!target->depthParts.empty()) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            KDebug() << "Canvas: a target with more than " << PaintScriptLayer::DepthOrdinals
                     << " operations is drawn in " << target->depthParts.size() + 1 << " depth ranges\n";
        }
    }
}

KRect CanvasPaintScript::currentClip(const ItemWorldData* target) const
{
    // Only the top entry is consulted, so a pushed rectangle must already be intersected with the
    // ones beneath it.
    if (!m_scissorStack.empty())
        return m_scissorStack.back();
    return target ? target->clipRect() : KRect(-1, -1, 1, 1);
}

// Keeps the record blocks and the frame id. Clearing the layer lists destroys the layers they own,
// and with them their GL objects, so this needs the same context as a layer's destructor.
void CanvasPaintScript::reset()
{
    m_count = 0;
    m_frameLayers.clear();
    m_cachedLayers.clear();
    m_captureLayers.clear();
    m_keyedNodes.clear();
    m_retainedLayers.clear();
    m_afterRootWork.clear();
    nodeCollector = nullptr;
    m_root = nullptr;
    m_rootTarget = nullptr;
    m_currentTarget = nullptr;
    m_usedTextures.clear();
    m_gradientAtlases.reset();
    m_scissorStack.clear();
    m_arena->clear();
    m_unitQuad = GLBufferRef();
    m_vertexData.clear();
    m_indexData.clear();
    stencilDepth = 0;
    stencilMask = -1;
}

GradientAtlases& CanvasPaintScript::gradientAtlases(int32_t maxSize)
{
    // maxSize counts only in the first call of a frame; later calls get the existing object
    // whatever they pass, until reset drops it.
    if (!m_gradientAtlases)
        m_gradientAtlases = std::make_unique<GradientAtlases>(maxSize);
    return *m_gradientAtlases;
}
