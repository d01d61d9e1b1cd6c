#include "runtime/paint/layer_targets.h"

#include "core/geometry/rect.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_state_cache.h"
#include "runtime/paint/paint_script_layer.h"

#include <unordered_set>

namespace {

// Clears the node's layer (a packed one: its part of the atlas and the free
// pixel around it) and draws its operations; its target is bound.
void drawNode(
    CanvasPaintScript* script, GLStateCache* gl, PaintScriptLayer* node, const LayerTargets::ExecuteOps& execute)
{
    CanvasPaintLayer* layer = node->layer;
    const GLApi& api = kgl();
    script->setCurrentTarget(node);
    if (layer->atlas) {
        const KRecti r = layer->pixelRect();
        api.glViewport(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        gl->enable(GL_SCISSOR_TEST);
        api.glScissor(
            layer->atlasOrigin[0] - 1, layer->atlasOrigin[1] - 1, layer->pixelWidth + 2, layer->pixelHeight + 2);
    } else {
        gl->disable(GL_SCISSOR_TEST);
    }
    api.glEnable(GL_DEPTH_TEST);
    const bool less = node->renderFlags & 0x2;
    api.glClearDepth(less ? 1 : 0);
    gl->setDepthFunc(less ? GL_LESS : GL_GEQUAL);
    LayerTargets::setClearColor(node->clearColor);
    api.glClearStencil(0);
    api.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl->disable(GL_SCISSOR_TEST);
    script->stencilDepth = 0;
    script->stencilMask = -1;
    execute(node->first, node->count);
    gl->disable(GL_SCISSOR_TEST);
    gl->setVertexState(0, 0, 0);
    gl->setDepthFunc(GL_GEQUAL);
    script->setCurrentTarget(nullptr);
}

bool drawable(const PaintScriptLayer* node)
{
    return node->layer && node->layer->target && node->layer->target->framebuffer;
}

// A packed layer's node with no nodes of its own: drawn with the other such
// nodes next to it in one binding of their atlas.
CanvasPaintLayer* packedLeaf(const PaintScriptLayer* node)
{
    return !node->firstChild && !node->onlyWhenUsed && node->layer && node->layer->atlas && drawable(node)
        ? node->layer->atlas
        : nullptr;
}

void renderNode(CanvasPaintScript* script, GLStateCache* gl, PaintScriptLayer* node,
    const std::unordered_set<CanvasPaintLayer*>& fresh, const LayerTargets::ExecuteOps& execute);

// Renders the nodes from first on, children before their parents; a run of
// packed leaves of one atlas shares one binding of its target, so that the
// rasteriser sees one pass for them instead of one per layer.
void renderChildren(CanvasPaintScript* script, GLStateCache* gl, PaintScriptLayer* first,
    const std::unordered_set<CanvasPaintLayer*>& fresh, const LayerTargets::ExecuteOps& execute)
{
    for (PaintScriptLayer* child = first; child;) {
        CanvasPaintLayer* atlas = packedLeaf(child);
        if (!atlas) {
            renderNode(script, gl, child, fresh, execute);
            child = child->next;
            continue;
        }
        LayerTargetBinding binding(gl, atlas);
        for (; child && packedLeaf(child) == atlas; child = child->next)
            drawNode(script, gl, child, execute);
        binding.end();
    }
}

void renderNode(CanvasPaintScript* script, GLStateCache* gl, PaintScriptLayer* node,
    const std::unordered_set<CanvasPaintLayer*>& fresh, const LayerTargets::ExecuteOps& execute)
{
    CanvasPaintLayer* layer = node->layer;
    if (node->onlyWhenUsed && !fresh.count(layer))
        return;
    renderChildren(script, gl, node->firstChild, fresh, execute);
    if (!drawable(node))
        return;
    LayerTargetBinding binding(gl, layer);
    drawNode(script, gl, node, execute);
    binding.end();
}

} // namespace

void LayerTargets::render(CanvasPaintScript* script, GLStateCache* gl, const ExecuteOps& execute)
{
    PaintScriptLayer* root = script->rootTarget();
    if (!root || !root->firstChild)
        return;
    std::unordered_set<CanvasPaintLayer*> fresh;
    for (auto& layer : script->frameLayers()) {
        layer->allocateTarget(gl);
        fresh.insert(layer.get());
    }
    for (CanvasPaintLayer* layer : script->cachedLayers())
        if (layer->allocateTarget(gl))
            fresh.insert(layer);
    renderChildren(script, gl, root->firstChild, fresh, execute);
}

void LayerTargets::setClearColor(uint32_t argb)
{
    const float a = float(argb >> 24) / 255;
    kgl().glClearColor(
        float((argb >> 16) & 0xFF) / 255 * a, float((argb >> 8) & 0xFF) / 255 * a, float(argb & 0xFF) / 255 * a, a);
}
