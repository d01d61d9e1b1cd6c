// The in-canvas drag: its start, the drop, hover and over targets under the
// drag position, the drop target's expand timer, the drop and the end.

#include "core/image/kimage.h"
#include "core/log/kdebug.h"
#include "runtime/canvas/canvas_capture.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/input/drag_session.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "vm/handles/handle_batch.h"
#include "vm/object/context.h"

#include <algorithm>
#include <string>

#include <memory>
#include <unistd.h>

namespace {

constexpr int64_t ExpandDelayMs = 1000;

// The feature bit is tested before the cast, so an extension that doesn't announce the feature
// costs no dynamic_cast. Both misses give null, which leaves callers a single test.
template <class Extension>
Extension* extensionOf(ItemExtension* e, uint32_t feature)
{
    return (e->features() & feature) ? dynamic_cast<Extension*>(e) : nullptr;
}

// The canvas clock in whole milliseconds (a hair added: a clock summed from
// 16 ms steps can fall short of its millisecond).
int64_t clockMs(const Canvas* canvas)
{
    // For example, a sum that should be 1.008 s but comes to 1007.9999999 ms would truncate to
    // 1007; with the addition it gives 1008.
    return int64_t(canvas->frameLoop().clock() * 1000 + 1e-6);
}

// A new target restarts the expand wait, measured on the canvas clock (the
// frame loop moves a drag every frame, so the wait ends at the frame that
// reaches it).
void setDropTarget(const Canvas* canvas, CanvasRootInput& in, DropExtension* target)
{
    // dragMove calls this on every step, so an unchanged target must leave the start time and the
    // expanded flag alone. Otherwise a target under a moving pointer would never reach its delay,
    // or would expand again and again.
    if (in.dropTarget.get() == target)
        return;
    in.dropTarget = target;
    in.dropTargetSinceMs = clockMs(canvas);
    in.dropTargetExpanded = false;
}

// Tells the session of the pending drag that entered the root whether its
// picture shows.
void showSessionImage(CanvasInputPrivate& state, const KString& identifier, bool visible)
{
    // The identifier is empty for a drag that didn't come in through dragEnterNative; there is no
    // session picture to switch then.
    if (identifier.isEmpty())
        return;
    for (CanvasInputPrivate::NativeDrag& d : state.pendingNativeDrags) {
        // Records already in the wanted state are skipped, so the session hears of changes only
        // and not of every move.
        if (d.identifier != identifier || d.imageVisible == visible)
            continue;
        d.imageVisible = visible;
        // The root the drag started in may be gone.
        bool rootAlive = false;
        // Only addresses are compared here; d.root is dereferenced after a live root has matched
        // it.
        Canvas::forEachRoot([&](Canvas::Root* live) { rootAlive = rootAlive || live == d.root; });
        if (DragSession* session = rootAlive ? d.root->dragSession() : nullptr)
            session->setImageVisible(identifier, visible);
    }
}

void destroyPictures(Context* context)
{
    if (context)
        Context::destroyExplicitly(context);
}

} // namespace

// Reads m_input directly because a root may have no input state yet; such a root has no drag.
// dragExtension is the field that decides, so dragStart sets it and cancelDrag clears it.
bool CanvasInput::dragRunning(Root* root) const
{
    return root && root->m_input && root->m_input->dragExtension;
}

// A drag takes one of two ways: it is recorded as pending and handed to the root's session once
// its picture is captured, or it runs inside this root through dragMove, drop and cancelDrag. The
// function takes over pictureContext on every path: it is destroyed at once on null arguments,
// otherwise kept in the pending record or in dragPictureContext until that drag ends.
void CanvasInput::dragStart(Root* root, DragExtension* extension, Object* object,
    const std::vector<std::pair<Item*, _Vector2<float>>>& items, Context* pictureContext)
{
    if (!root || !extension) {
        destroyPictures(pictureContext);
        return;
    }
    leaveHover(root, true);
    CanvasRootInput& in = root->input();
    // Across roots: one item, an extension on an item that asks for it, a
    // session to carry it, and no pending drag of the same object.
    CanvasInputPrivate& state = inputState();
    const bool sameObjectPending = std::any_of(state.pendingNativeDrags.begin(), state.pendingNativeDrags.end(),
        [&](const CanvasInputPrivate::NativeDrag& d) { return d.dragObject.get() == object; });
    if (in.dragSession && items.size() == 1 && items[0].first && extension->item() && extension->crossWindow() &&
        !sameObjectPending) {
        // The form is "<pid>:<counter>", for example "4711:3", and must stay in step with the
        // parsing in dragEnterNative.
        const KString identifier =
            KString::fromUtf8(std::to_string(long(getpid())) + ":" + std::to_string(state.nativeDragCounter++));
        CanvasInputPrivate::NativeDrag record;
        record.identifier = identifier;
        record.root = root;
        record.dragObject = object;
        record.dragExtension = extension;
        record.pictureContext = pictureContext;
        // The record has to be in the list before the capture is requested, because the callback
        // finds it by identifier and does nothing without it.
        state.pendingNativeDrags.push_back(std::move(record));
        cancelTouches(root);
        // The session starts once the next frame has captured the item; a
        // capture that got no picture starts none.
        Item* item = items[0].first;
        CaptureSource source;
        source.sourceItem = item;
        // The callback captures the identifier and not a pointer to the record, since pushes and
        // erases before the next frame can move the vector's elements.
        CanvasCapture::request(&m_canvas, item, source, KString(), [this, identifier, item](const KImage& image) {
            CanvasInputPrivate& now = inputState();
            auto found = std::find_if(now.pendingNativeDrags.begin(), now.pendingNativeDrags.end(),
                [&](const CanvasInputPrivate::NativeDrag& d) { return d.identifier == identifier; });
            if (found == now.pendingNativeDrags.end())
                return; // ended before its picture came
            Root* owner = found->root;
            bool rootAlive = false;
            Canvas::forEachRoot([&](Root* live) { rootAlive = rootAlive || live == owner; });
            DragSession* session = rootAlive ? owner->dragSession() : nullptr;
            if (image.isNull() || !session) {
                KDebug() << "Canvas: drag " << identifier
                         << (image.isNull() ? " got no picture of its item" : " lost its root")
                         << ": no drag session starts\n";
                // Removes the record and destroys its pictures. A record left behind would count
                // as pending and keep later drags of the same object from starting a session.
                nativeDragEnded(identifier);
                return;
            }
            if (!session->begin(identifier, item, image))
                nativeDragEnded(identifier);
        });
        return;
    }
    // A root runs one drag at a time. The old one is ended first so that its targets are told and
    // its pictures destroyed before dragPictureContext is overwritten.
    if (in.dragExtension)
        cancelDrag(root);
    in.dragPictureContext = pictureContext;
    in.dragPosition = root->touchCentroid();
    in.draggedItems.clear();
    in.draggedOffsets.clear();
    // draggedItems and draggedOffsets are parallel lists: a null item is left out of both, so
    // equal indexes still belong together.
    for (const auto& [item, offset] : items) {
        if (!item)
            continue;
        in.draggedItems.emplace_back(item);
        in.draggedOffsets.push_back(offset);
    }
    // From here on dragRunning answers true, so the position and item lists are filled in
    // beforehand.
    in.dragExtension = extension;
    in.dragObject = object;
    extension->setActive(true);
    root->update();
}

// Finds the drop, hover and over targets under p first, then tells the old and new ones, and
// returns the operation the drop target accepted. The result is 0 when no drag runs, nothing
// accepts, the position is not finite, or the root goes away during the step.
int32_t CanvasInput::dragMove(Root* root, _Vector2<float> p)
{
    if (!dragRunning(root))
        return 0;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        KDebug() << "Canvas: drag move to a non-finite position dropped\n";
        return 0;
    }
    CanvasRootInput& in = root->input();
    // Calls into extensions can run code that destroys the root, and `in` refers to state inside
    // it. After such calls this pointer is tested before the root or `in` is touched again; the GC
    // roots below hold the extension and the object meanwhile.
    const std::weak_ptr<int> alive = root->m_alive;
    GC::Root<DragExtension> extension = in.dragExtension;
    GC::Root<Object> object = in.dragObject;
    // Cleared on each step, so the icon comes back as soon as the target that asked to hide it is
    // no longer the one accepting.
    in.hideDragIcon = 0;
    in.dragPosition = p;
    root->update();
    int32_t op = 0;
    // The three walks share the layers found here.
    CanvasPointerLayers walk(root, p, CanvasPointerLayers::Pointer, CanvasPointerWalk::hasInputExtensions);
    const std::vector<Item*>& layers = walk.layers();

    // Drop target: the first accepting drop extension under p, top-most first.
    DropExtension* target = nullptr;
    _Vector2<float> targetPoint;
    int64_t answer = 0;
    auto dropLeaf = [&](Item* item, _Vector2<float> local) {
        if (!(item->flags & Item::HasInputExtensions) || !item->contains(local))
            return false;
        for (ItemExtension* e = ItemExtension::first(item); e; e = e->next()) {
            DropExtension* drop = extensionOf<DropExtension>(e, ItemExtension::DropTarget);
            if (!drop || !drop->enabled())
                continue;
            const int64_t result = drop->requestDrop(object.get(), local);
            // The low 32 bits are the operation, and zero there is a refusal even if higher bits
            // are set: 0x100000000 is non-zero as a whole but doesn't accept. HideDragIcon is read
            // from the full value later.
            if (int32_t(result & 0xFFFFFFFF) != 0) {
                target = drop;
                targetPoint = local;
                answer = result;
                return true;
            }
        }
        return false;
    };
    for (size_t i = layers.size(); i-- > 0;) {
        // The alive test has to come before popupCovers, which uses a layer of the root.
        if (walk.first(i, dropLeaf) || alive.expired())
            break;
        // A popup that covers the point ends the search, so nothing beneath it can become the drop
        // target. The hover and over walks below have no such stop.
        if (CanvasPointerWalk::popupCovers(layers[i], p))
            break;
    }
    if (alive.expired())
        return 0;
    // Held by a GC root because the next two walks call into extensions before the plain pointer
    // is used again.
    GC::Root<DropExtension> newTarget(target);
    if (target) {
        op = int32_t(answer & 0xFFFFFFFF);
        in.hideDragIcon = (answer & DropExtension::HideDragIcon) ? 1 : 0;
    }

    // Hover target: the first accepting drop-hover extension under p.
    DropHoverExtension* hover = nullptr;
    _Vector2<float> hoverPoint;
    auto hoverLeaf = [&](Item* item, _Vector2<float> local) {
        if (!(item->flags & Item::HasInputExtensions) || !item->contains(local))
            return false;
        for (ItemExtension* e = ItemExtension::first(item); e; e = e->next()) {
            DropHoverExtension* h = extensionOf<DropHoverExtension>(e, ItemExtension::DropHover);
            if (h && h->accepts(object.get(), local)) {
                hover = h;
                hoverPoint = local;
                return true;
            }
        }
        return false;
    };
    walk.restart(CanvasPointerLayers::Pointer, CanvasPointerWalk::hasInputExtensions);
    for (size_t i = layers.size(); i-- > 0;) {
        if (walk.first(i, hoverLeaf) || alive.expired())
            break;
    }
    if (alive.expired())
        return 0;
    GC::Root<DropHoverExtension> newHover(hover);

    // Over targets: every accepting drop-over extension of the first layer
    // that has one.
    std::vector<std::pair<GC::Root<DropOverExtension>, _Vector2<float>>> over;
    auto overLeaf = [&](Item* item, _Vector2<float> local) {
        if (!(item->flags & Item::HasInputExtensions) || !item->contains(local))
            return false;
        bool any = false;
        for (ItemExtension* e = ItemExtension::first(item); e; e = e->next()) {
            DropOverExtension* o = extensionOf<DropOverExtension>(e, ItemExtension::DropOver);
            if (o && o->accepts(object.get(), local)) {
                // Rooted while it is collected, since the remaining accepts and dragUpdate calls
                // may allocate or drop other references.
                over.emplace_back(GC::Root<DropOverExtension>(o), local);
                any = true;
            }
        }
        return any;
    };
    walk.restart(CanvasPointerLayers::Pointer, CanvasPointerWalk::hasInputExtensions);
    for (size_t i = layers.size(); i-- > 0;) {
        if (walk.all(i, overLeaf) || alive.expired())
            break;
    }
    if (alive.expired())
        return 0;

    // Tell the old targets first, then the new ones; the property changes of
    // the step are delivered together at its end.
    HandleBatch batch;
    // A copy of the old target, because setDropTarget replaces in.dropTarget further down.
    GC::Root<DropExtension> previousTarget = in.dropTarget;
    if (previousTarget && previousTarget.get() != target)
        previousTarget->setTargeted(false, &batch);
    if (in.dropHoverTarget && in.dropHoverTarget.get() != hover) {
        GC::Root<DropHoverExtension> old = in.dropHoverTarget;
        // A null object tells an extension that the drag has left it; the same convention serves
        // the over targets and cancelDrag.
        old->dragUpdate(nullptr, {0, 0});
        if (alive.expired())
            return 0;
    }
    setDropTarget(&m_canvas, in, target);
    in.dropHoverTarget = hover;
    if (target) {
        target->setTargeted(true, &batch);
        target->setTargetPosition(targetPoint, &batch);
    }
    if (hover) {
        hover->dragUpdate(object.get(), hoverPoint);
        if (alive.expired())
            return 0;
    }
    // The old list is moved out so that handlers called during the loop can't change what is being
    // iterated. With old targets A and B and new ones B and C, A gets the leaving call, while B
    // and C get an update with their position. The member list is filled again only after all of
    // them were told.
    const std::vector<GC::Root<DropOverExtension>> previous = std::move(in.dropOverTargets);
    in.dropOverTargets.clear();
    for (const GC::Root<DropOverExtension>& old : previous) {
        const bool kept =
            std::any_of(over.begin(), over.end(), [&](const auto& n) { return n.first.get() == old.get(); });
        if (!kept) {
            old->dragUpdate(nullptr, {0, 0});
            if (alive.expired())
                return 0;
        }
    }
    for (const auto& [o, local] : over) {
        o->dragUpdate(object.get(), local);
        if (alive.expired())
            return 0;
    }
    for (auto& [o, local] : over)
        in.dropOverTargets.push_back(o);
    extension->setTargeted(target != nullptr, &batch);
    showSessionImage(inputState(), in.nativeDragId, in.hideDragIcon == 0);
    batch.send();
    if (alive.expired())
        return 0;
    // A target that stayed current for a second expands, once.
    if (in.dropTarget && !in.dropTargetExpanded && clockMs(&m_canvas) - in.dropTargetSinceMs >= ExpandDelayMs) {
        // Set before the call, so a nested move started by the handler doesn't expand the target a
        // second time. A target entered at clock 5000 ms expands on the first move at 6000 ms or
        // later.
        in.dropTargetExpanded = true;
        GC::Root<DropExtension> expanding = in.dropTarget;
        expanding->expand(object.get());
        if (alive.expired())
            return 0;
    }
    return op;
}

// Delivers the object to the target the last dragMove found, without searching again, and ends the
// drag whether or not there was one. Returns true if a target got the object.
bool CanvasInput::drop(Root* root)
{
    if (!dragRunning(root))
        return false;
    CanvasRootInput& in = root->input();
    const std::weak_ptr<int> alive = root->m_alive;
    // Read up front because cancelDrag clears the target.
    const bool taken = in.dropTarget.get() != nullptr;
    if (taken) {
        GC::Root<DropExtension> target = in.dropTarget;
        GC::Root<Object> object = in.dragObject;
        // Comes before cancelDrag, which clears the drag's object and target. If the handler
        // destroys the root, nothing is left to clean up here.
        target->drop(object.get());
        if (alive.expired())
            return true;
    }
    cancelDrag(root);
    return taken;
}

// Ends the root's drag, both after a drop and when it is abandoned. State is moved into locals and
// cleared before the hover and over targets are called, so their handlers see no running drag and
// a nested cancelDrag returns at once.
void CanvasInput::cancelDrag(Root* root)
{
    if (!dragRunning(root))
        return;
    CanvasRootInput& in = root->input();
    const std::weak_ptr<int> alive = root->m_alive;
    GC::Root<DragExtension> extension = in.dragExtension;
    HandleBatch batch;
    const GC::Root<DropExtension> target = in.dropTarget;
    if (target) {
        target->setTargeted(false, &batch);
        target->setTargetPosition({0, 0}, &batch);
    }
    GC::Root<DropHoverExtension> hover = std::move(in.dropHoverTarget);
    in.dropHoverTarget = nullptr;
    const std::vector<GC::Root<DropOverExtension>> over = std::move(in.dropOverTargets);
    in.dropOverTargets.clear();
    extension->setActive(false, &batch);
    extension->setTargeted(false, &batch);
    in.hideDragIcon = 0;
    setDropTarget(&m_canvas, in, nullptr);
    in.draggedItems.clear();
    in.draggedOffsets.clear();
    in.dragExtension = nullptr;
    in.dragObject = nullptr;
    // Must run while nativeDragId is still set. It shows the session's picture again in case the
    // last target here had hidden it, as the drag may go on elsewhere.
    showSessionImage(inputState(), in.nativeDragId, true);
    in.nativeDragId = KString();
    // The pictures lived for this drag.
    destroyPictures(std::exchange(in.dragPictureContext, nullptr));
    // The targets hear of the end after the drag's state is gone.
    if (hover)
        hover->dragUpdate(nullptr, {0, 0});
    for (const GC::Root<DropOverExtension>& o : over) {
        if (alive.expired())
            return;
        o->dragUpdate(nullptr, {0, 0});
    }
    if (alive.expired())
        return;
    batch.send();
    if (!alive.expired())
        root->update();
}

// Lets a pending drag of this process enter a root: the identifier leads back to the recorded
// extension and object, and the drag then runs like one inside the root. Returns 0 for a malformed
// identifier, another process's pid or a drag that has already ended.
int32_t CanvasInput::dragEnterNative(Root* root, _Vector2<float> p, const KString& identifier)
{
    if (!root || identifier.isEmpty())
        return 0;
    // Exactly "<pid>:<counter>" of this process, both plain decimal.
    const std::string text = identifier.toStdString();
    const size_t colon = text.find(':');
    auto digits = [](const std::string& part) {
        // One to 19 digits without a leading zero, so "4711:12" passes while "4711:012", "4711:"
        // and "4711:1x" don't.
        return !part.empty() && part.size() <= 19 && part[0] != '0' &&
            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (colon == std::string::npos || !digits(text.substr(0, colon)) || !digits(text.substr(colon + 1)) ||
        text.substr(0, colon) != std::to_string(long(getpid())))
        return 0;
    CanvasInputPrivate& state = inputState();
    auto found = std::find_if(state.pendingNativeDrags.begin(), state.pendingNativeDrags.end(),
        [&](const CanvasInputPrivate::NativeDrag& d) { return d.identifier.toStdString() == text; });
    if (found == state.pendingNativeDrags.end())
        return 0;
    // Copied out because `found` points into the vector, and dragStart can run handlers that add
    // or remove records.
    GC::Root<DragExtension> extension = found->dragExtension;
    GC::Root<Object> object = found->dragObject;
    // With no items the cross-root condition in dragStart fails, so no second session is started.
    // The pictures stay with the pending record until nativeDragEnded.
    dragStart(root, extension.get(), object.get(), {});
    // Set after dragStart, which may cancel a running drag and so empty this field, and before
    // dragMove, which uses it to show or hide the session's picture.
    root->input().nativeDragId = identifier;
    return dragMove(root, p);
}

// Forgets a pending drag and destroys its pictures. An unknown identifier matches nothing, so a
// repeated call has no effect.
void CanvasInput::nativeDragEnded(const KString& identifier)
{
    auto& pending = inputState().pendingNativeDrags;
    std::vector<Context*> pictures;
    auto ended = [&](const CanvasInputPrivate::NativeDrag& d) { return d.identifier == identifier; };
    for (const CanvasInputPrivate::NativeDrag& d : pending) {
        if (ended(d) && d.pictureContext)
            pictures.push_back(d.pictureContext);
    }
    // The records go before the pictures are destroyed, so code run by that destruction already
    // finds the drag gone from the list.
    pending.erase(std::remove_if(pending.begin(), pending.end(), ended), pending.end());
    for (Context* context : pictures)
        destroyPictures(context);
}

// Counts drags from their dragStart on, including those still waiting for their picture.
size_t CanvasInput::pendingNativeDragCount() const
{
    return inputState().pendingNativeDrags.size();
}

DragSession* Canvas::Root::dragSession() const
{
    return m_input ? m_input->dragSession : nullptr;
}

// Without a session, dragStart runs every drag inside its root.
void Canvas::Root::setDragSession(DragSession* session)
{
    input().dragSession = session;
}

// Wraps the names in one file object and enters with it as the dragged object. The GC root holds
// the new object while names are appended and the drag starts.
int32_t CanvasInput::dragEnterFiles(Root* root, _Vector2<float> p, const std::vector<KString>& names)
{
    if (!root)
        return 0;
    Object* created = createComponentInstance<DragAndDrop::File>(nullptr, 0, 0);
    if (!created)
        return 0;
    GC::Root<DragAndDrop::File> files(static_cast<DragAndDrop::File*>(created));
    for (const KString& name : names)
        files->append(name);
    return dragEnter(root, p, files.get());
}

// Starts a drag that has no source item here. It gets a fresh DragExtension, because dragRunning
// and the targeted state depend on one, and the empty item list keeps dragStart on its in-root
// path. A drag already running in the root is cancelled first.
int32_t CanvasInput::dragEnter(Root* root, _Vector2<float> p, Object* object)
{
    if (!root)
        return 0;
    Object* created = createComponentInstance<DragExtension>(nullptr, 0, 0);
    if (!created)
        return 0;
    GC::Root<DragExtension> extension(static_cast<DragExtension*>(created));
    dragStart(root, extension.get(), object, {});
    return dragMove(root, p);
}
