// Item transforms and coordinate mapping: the local transform, its
// composition up the tree, transforms between items, point mapping, the
// ancestry queries and changeContainer's placement.

#include "runtime/items/item.h"
#include "runtime/items/item_nested_types.h"
#include "vm/interpreter/runtime.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Ancestors gathered on the stack for a top-down composition; deeper chains
// compose bottom-up, which needs no storage at all.
constexpr int InlineChain = 32;

void appendContentOffset(Item* item, Matrix4& m)
{
    if (item->flags & Item::OffsetsChildContent)
        m.translate(item->childContentOffset());
}

} // namespace

// The walks of the transforms, which use Item's private steps.
struct ItemTransformWalk {
    // The transform from item's coordinates to stop's (stop excluded; null:
    // the root's). The content offset of stop applies first, since item lies
    // below it.
    static Matrix4 composeUpTo(Item* item, Item* stop);
};

namespace {

Matrix4 composeUpTo(Item* item, Item* stop)
{
    return ItemTransformWalk::composeUpTo(item, stop);
}

} // namespace

Matrix4 ItemTransformWalk::composeUpTo(Item* item, Item* stop)
{
    // Whether the reads become dependencies of a binding is the same for
    // every cell of the walk: asked once.
    const bool tracking = Item::tracksReads();
    Item* chain[InlineChain];
    int count = 0;
    bool deep = false;
    for (Item* at = item->logicalParentTracked(tracking); at && at != stop; at = at->logicalParentTracked(tracking)) {
        if (count == InlineChain) {
            deep = true;
            break;
        }
        chain[count++] = at;
    }
    // The presented local transform: a presentation override in place of
    // the item's own, as applyPresentedLocalTransform answers.
    const auto apply = [tracking](Item* at, Matrix4& into) {
        const Item::Presentation* p = at->presentation();
        if (p && p->transformSet)
            into = into * p->transform;
        else
            at->localTransform(into, tracking);
    };
    Matrix4 m;
    if (!deep) {
        if (stop)
            appendContentOffset(stop, m);
        for (int i = count - 1; i >= 0; --i) {
            apply(chain[i], m);
            appendContentOffset(chain[i], m);
        }
        apply(item, m);
        return m;
    }
    // Bottom-up: each ancestor's transform is put in front of what is composed so far.
    apply(item, m);
    for (Item* at = item->logicalParentTracked(tracking); at && at != stop; at = at->logicalParentTracked(tracking)) {
        Matrix4 step;
        apply(at, step);
        appendContentOffset(at, step);
        m = step * m;
    }
    if (stop) {
        Matrix4 step;
        appendContentOffset(stop, step);
        m = step * m;
    }
    return m;
}

namespace {

// An item's parent on one of the two chains: the logical parent (the
// presentation parent when one is set) or the container.
Item* parentOf(const Item* item, bool logical)
{
    return logical ? item->logicalParent() : item->container();
}

int depthOf(const Item* item, bool logical)
{
    int depth = 0;
    for (const Item* at = item; at; at = parentOf(at, logical))
        ++depth;
    return depth;
}

// The deepest item on both chains, walking up from each to equal depth and
// then together; no storage, so any depth works and nothing can fail.
Item* deepestCommon(Item* a, Item* b, bool proper, bool logical)
{
    if (!a || !b)
        return nullptr;
    if (proper) {
        a = parentOf(a, logical);
        b = parentOf(b, logical);
        if (!a || !b)
            return nullptr;
    }
    int da = depthOf(a, logical);
    int db = depthOf(b, logical);
    for (; da > db; --da)
        a = parentOf(a, logical);
    for (; db > da; --db)
        b = parentOf(b, logical);
    while (a && a != b) {
        a = parentOf(a, logical);
        b = parentOf(b, logical);
    }
    return a;
}

bool changed(float a, float b)
{
    return a != b && !(std::isnan(a) && std::isnan(b));
}

} // namespace

_Vector2<float> Item::transformOriginPoint()
{
    return originPoint(tracksReads());
}

_Vector2<float> Item::originPoint(bool tracking)
{
    const int32_t origin = trackedRead(m_transformOrigin, tracking);
    const float w = trackedRead(m_width, tracking);
    const float h = trackedRead(m_height, tracking);
    switch (origin) {
    case TopLeft:
        return {0, 0};
    case Top:
        return {w / 2, 0};
    case TopRight:
        return {w, 0};
    case Left:
        return {0, h / 2};
    case Right:
        return {w, h / 2};
    case BottomLeft:
        return {0, h};
    case Bottom:
        return {w / 2, h};
    case BottomRight:
        return {w, h};
    default:
        return {w / 2, h / 2};
    }
}

void Item::trackRead(uint64_t* dependents)
{
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::current();
    if (runtime && runtime->binding)
        runtime->trackDependency(dependents, this);
}

bool Item::tracksReads()
{
    const Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::current();
    return runtime && runtime->binding;
}

Item* Item::trackedLogicalParent()
{
    return logicalParentTracked(tracksReads());
}

Item* Item::logicalParentTracked(bool tracking)
{
    if (tracking)
        trackRead(&m_containerDependents);
    return logicalParent();
}

void Item::applyLocalTransform(Matrix4& m)
{
    localTransform(m, tracksReads());
}

void Item::localTransform(Matrix4& m, bool tracking)
{
    float tx = trackedRead(m_x, tracking);
    float ty = trackedRead(m_y, tracking);
    if (m_private) {
        tx += m_private->translationOffset[0];
        ty += m_private->translationOffset[1];
    }
    // Every cell is read (never a cached summary): compiled images store
    // literal values without running change steps, and a binding that maps
    // a point must depend on each of them.
    const float r = trackedRead(m_rotation, tracking);
    const float s = trackedRead(m_scale, tracking);
    const float sx = trackedRead(m_scaleX, tracking);
    const float sy = trackedRead(m_scaleY, tracking);
    if (r == 0 && s == 1 && sx == 1 && sy == 1) {
        m.translate(tx, ty);
    } else {
        // Position, then about the origin point o: the two translations
        // before the rotation are one, and so are the two scales.
        const _Vector2<float> o = originPoint(tracking);
        m.translate(tx + o.x, ty + o.y);
        if (r != 0)
            m.rotate(r, 0, 0, 1);
        if (s != 1 || sx != 1 || sy != 1)
            m.scale(s * sx, s * sy);
        m.translate(-o);
    }
    if (flags & HasTransformExtension) {
        for (ItemExtension* e = ItemExtension::first(this); e; e = e->next()) {
            if (e->features() & ItemExtension::TransformFeature) {
                e->appendTransform(m);
                break;
            }
        }
    }
}

Matrix4 Item::globalTransform()
{
    return composeUpTo(this, nullptr);
}

Matrix4 Item::treeTransform()
{
    // Through the containers, whatever item the item is presented in.
    Matrix4 m;
    applyLocalTransform(m);
    for (Item* at = container(); at; at = at->container()) {
        Matrix4 step;
        at->applyLocalTransform(step);
        if (at->flags & OffsetsChildContent)
            step.translate(at->childContentOffset());
        m = step * m;
    }
    return m;
}

Matrix4 Item::transformToItem(Item* other)
{
    if (!other)
        return globalTransform();
    Item* common = commonAncestor(other, false);
    if (!common)
        return other->globalTransform().inverted() * globalTransform();
    const Matrix4 a = this == common ? Matrix4() : composeUpTo(this, common);
    const Matrix4 b = other == common ? Matrix4() : composeUpTo(other, common);
    return b.inverted() * a;
}

Matrix4 Item::treeTransformToItem(Item* other)
{
    if (!other)
        return treeTransform();
    return other->treeTransform().inverted() * treeTransform();
}

Item* Item::commonAncestor(Item* other, bool proper)
{
    return deepestCommon(this, other, proper, true);
}

Item* Item::commonTreeAncestor(Item* other, bool proper)
{
    return deepestCommon(this, other, proper, false);
}

bool Item::isAncestorOf(Item* other, bool proper)
{
    if (!other)
        return false;
    if (other == this)
        return !proper;
    return isAncestorOf(static_cast<const Item*>(other));
}

bool Item::hasAncestor(Item* other, bool proper)
{
    if (!other)
        return false;
    if (other == this)
        return !proper;
    for (Item* at = container(); at; at = at->container()) {
        if (at == other)
            return true;
    }
    return false;
}

_Vector2<float> Item::mapFromItem(Item* from, const _Vector2<float>& p)
{
    if (!from || from == this)
        return p;
    // A transform that cannot be inverted (a scale of 0) inverts to the
    // identity, so the result stays finite.
    return globalTransform().inverted().map(from->globalTransform().map(p));
}

_Vector2<float> Item::mapToItem(Item* to, const _Vector2<float>& p)
{
    if (!to || to == this)
        return p;
    return to->mapFromItem(this, p);
}

_Vector2<float> Item::mapToGlobal(const _Vector2<float>& p)
{
    return globalTransform().map(p);
}

_Vector2<float> Item::mapFromGlobal(const _Vector2<float>& p)
{
    return globalTransform().inverted().map(p);
}

_Vector2<float> Item::mapToContent(const _Vector2<float>& p)
{
    if (!(flags & OffsetsChildContent))
        return p;
    return p - childContentOffset();
}

KRect Item::globalBoundingRect()
{
    return globalTransform().mapRect(boundingRect());
}

_Vector2<float> Item::childContentOffset()
{
    return {0, 0};
}

void Item::changeContainer(Item* target)
{
    Item* old = container();
    if (!old || !target || target == old) {
        setContainer(target);
        return;
    }
    float nx = x();
    float ny = y();
    float ns = scale();
    float nr = rotation();
    bool invertible = false;
    const Matrix4 toTarget = target->globalTransform().inverted(&invertible);
    if (invertible) {
        const Matrix4 local = toTarget * globalTransform();
        const _Vector2<float> o = transformOriginPoint();
        const _Vector2<float> a = local.map(o);
        const _Vector2<float> d = local.map(o + _Vector2<float>(0, 1)) - a;
        const float px = a.x - o.x;
        const float py = a.y - o.y;
        const float ps = d.length();
        const float pr = std::atan2(d.x, d.y) * -180.0f / std::numbers::pi_v<float>;
        // A degenerate placement keeps the old values rather than writing NaN.
        if (std::isfinite(px) && std::isfinite(py) && std::isfinite(ps) && std::isfinite(pr)) {
            nx = px;
            ny = py;
            ns = ps;
            nr = pr;
        }
    }
    if (!reparent(target, true, 0, nullptr, 0))
        return;
    if (changed(m_x.read(this), nx))
        setX(nx);
    if (changed(m_y.read(this), ny))
        setY(ny);
    if (changed(m_scale.read(this), ns))
        setScale(ns);
    if (changed(m_rotation.read(this), nr))
        setRotation(nr);
}

const Matrix4& Item::WorldTransformNode::transform()
{
    if (computed)
        return world;
    // The uncomputed nodes up to the first computed one, computed top-down.
    std::vector<WorldTransformNode*> pending;
    for (WorldTransformNode* node = this; node && !node->computed; node = node->parent)
        pending.push_back(node);
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        WorldTransformNode* node = *it;
        node->computed = true;
        node->world = Matrix4();
        if (node->parent) {
            node->world = node->parent->world;
            if (Item* parentItem = node->parent->item)
                appendContentOffset(parentItem, node->world);
        }
        if (node->item)
            node->item->applyPresentedLocalTransform(node->world);
    }
    return world;
}
