/*
 * Serves an inspector that looks into the running program: it takes numbered request packets and
 * sends reports through the host's send function. References from the inspector are resolved
 * against the debug data and live contexts, both replaced by programChanged. Watches read cells
 * through writeValueReport and register them in m_monitored; a write hook collects changed cells,
 * and flushWatchedWrites reports them later in batches. Instances made and destroyed are gathered
 * likewise and sent after a garbage collection. Object and list watches hang on their context by a
 * cleanup, which ends them when the context goes, while compound watches end with the program.
 */
#include "link/inspector/microscope.h"

#include "link/inspector/highlight_paint_visitor.h"

#include "compiler/components/debug_member_variable.h"
#include "core/eventloop/event_loop.h"
#include "core/log/kc_packet.h"
#include "core/log/kc_packet_stream.h"
#include "core/log/klog.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/items/item.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_set>

// One context of the structure tree and its child instances, grouped by the
// object that owns them.
struct Microscope::TreeNode {
    Context* context = nullptr;
    // Remembers the order in which owners were first seen; the hash map alone would write them in
    // an arbitrary order.
    std::vector<const Object*> ownerOrder;
    std::unordered_map<const Object*, std::vector<std::unique_ptr<TreeNode>>> groups;

    // Finds or makes the node, so chains that share their outer contexts merge into one branch.
    // Nodes are held by unique_ptr, so the returned pointer stays good while the lists grow.
    TreeNode* child(const Object* owner, Context* of)
    {
        auto found = groups.find(owner);
        if (found == groups.end()) {
            ownerOrder.push_back(owner);
            found = groups.emplace(owner, std::vector<std::unique_ptr<TreeNode>>()).first;
        }
        for (const std::unique_ptr<TreeNode>& node : found->second) {
            if (node->context == of)
                return node.get();
        }
        found->second.push_back(std::make_unique<TreeNode>());
        found->second.back()->context = of;
        return found->second.back().get();
    }
};

namespace {

// The context that holds a context's owner object; null for a top instance.
Context* ownerContext(const Context* context)
{
    return context && context->creator ? context->creator->context() : nullptr;
}

// Object watches and list watches end alike. takeWatch takes one out of its
// list and drops its context cleanup, deleting the cleanup only while the
// context lives (a context going deletes its cleanups itself).
template <class Watch>
std::unique_ptr<Watch> takeWatch(std::vector<std::unique_ptr<Watch>>& watches, size_t index, bool contextAlive)
{
    // The watch leaves the list before its cleanup is deleted, so whatever runs from here on no
    // longer finds it.
    std::unique_ptr<Watch> watch = std::move(watches[index]);
    watches.erase(watches.begin() + std::ptrdiff_t(index));
    if (watch->cleanup) {
        // Without this the cleanup's destructor would call back to end the same watch a second
        // time.
        watch->cleanup->forget();
        if (contextAlive)
            delete watch->cleanup;
    }
    return watch;
}

// The watch whose context went ends, its cleanup gone with the context.
template <class Watch, class Delete>
void endGoneWatch(const std::vector<std::unique_ptr<Watch>>& watches, Watch* watch, Delete deleteWatch)
{
    for (size_t i = 0; i < watches.size(); ++i) {
        if (watches[i].get() == watch) {
            // The cleanup is being destroyed at this moment; clearing the pointer keeps takeWatch
            // from touching it.
            watch->cleanup = nullptr;
            deleteWatch(i, false);
            // The watch has been freed and the list shortened, so the loop must not go on.
            return;
        }
    }
}

// Every watch with the id ends, last first so that the indices stay good.
template <class Watch, class Delete>
void endWatches(const std::vector<std::unique_ptr<Watch>>& watches, int32_t watchId, Delete deleteWatch)
{
    for (size_t i = watches.size(); i-- > 0;) {
        if (watches[i]->id == watchId)
            deleteWatch(i, true);
    }
}

} // namespace

KString Microscope::printable(const ObjectReference& reference)
{
    return KString("Microscope::ObjectReference(compoundId: ") + KString::number(reference.compoundId) +
        KString(", instanceId: ") + KString::number(reference.instanceId) + KString(", objectIndex: ") +
        KString::number(reference.objectIndex) + KString(")");
}

// Registers for focus changes, instance reports after each collection, and the write hooks. The
// destructor takes all three back.
Microscope::Microscope(Canvas* canvas, Host host) : m_canvas(canvas), m_host(std::move(host))
{
    m_instanceChanges.max_load_factor(1.0f);
    if (m_canvas)
        m_canvas->mainRoot()->addNotifier(this);
    m_collectionFinished = GC::collectionFinished().connect([this] { sendInstanceChanges(); });
    installWriteHook();
}

// The alive flag is cleared first so that a flush still queued on the main loop returns without
// touching this object. The hooks go next, so that nothing is recorded while the watches end.
Microscope::~Microscope()
{
    *m_alive = false;
    removeWriteHook();
    // Watches still listed have living contexts, because a context that goes ends its own; hence
    // true, which deletes the cleanups and turns monitoring off.
    while (!m_objectWatches.empty())
        deleteObjectWatch(m_objectWatches.size() - 1, true);
    while (!m_listWatches.empty())
        deleteListWatch(m_listWatches.size() - 1, true);
    while (!m_compoundWatches.empty())
        deleteCompoundWatch(m_compoundWatches.size() - 1);
    clearItemHighlights();
    m_shaderHighlights.clear();
    forgetHighlightContexts();
    m_highlightVisitor.reset();
    m_collectionFinished.disconnect();
    // The capture is given up only if it is still our control; another item's capture is left
    // alone.
    if (m_canvas && m_control && m_canvas->mainRoot()->touchCaptureItem() == m_control.get())
        m_canvas->mainRoot()->setTouchCaptureItem(nullptr);
    if (m_canvas)
        m_canvas->mainRoot()->removeNotifier(this);
    settingsChanged.clear();
}

void Microscope::send(const KCPacket& packet) const
{
    if (m_host.send)
        m_host.send(packet);
}

// Requests carry this name too, and one made for another build is answered with an empty result
// instead of being resolved against the wrong program.
KString Microscope::buildId() const
{
    return m_debugData ? m_debugData->name() : KString();
}

void Microscope::start()
{
    m_active = true;
    sendTree();
    sendFocusChain();
}

// Ending the watches also switches off the monitoring of their cells and machines, so the program
// stops paying for it. Changes not yet sent are dropped, since start() sends the whole tree again.
void Microscope::stop()
{
    while (!m_objectWatches.empty())
        deleteObjectWatch(m_objectWatches.size() - 1, true);
    while (!m_listWatches.empty())
        deleteListWatch(m_listWatches.size() - 1, true);
    while (!m_compoundWatches.empty())
        deleteCompoundWatch(m_compoundWatches.size() - 1);
    setSettings(0);
    m_active = false;
    m_instanceChanges.clear();
    m_instanceSequence = 0;
}

// Compound watches go before m_rootContext changes. Object and list watches are not ended here:
// their contexts' cleanups do that when the old contexts go.
void Microscope::programChanged(Context* root, std::shared_ptr<Helium::Debug::Data> debugData)
{
    // Compound watches read the old program's static context: they end here.
    while (!m_compoundWatches.empty())
        deleteCompoundWatch(m_compoundWatches.size() - 1);
    m_rootContext = root;
    m_debugData = std::move(debugData);
    // Pending changes describe the old program, and the tree sent below already holds the new
    // one's instances.
    m_instanceChanges.clear();
    m_instanceSequence = 0;
    clearItemHighlights();
    if (m_active) {
        sendTree();
        sendFocusChain();
    }
    updateControl();
}

// Answers false for a packet type it does not serve, leaving the packet to the caller.
bool Microscope::handlePacket(const KCPacket& packet)
{
    // Settings and the requests that stop a watch carry one number.
    auto number = [&packet] {
        KCPacketStream in(packet);
        int32_t value = 0;
        in >> value;
        return value;
    };
    switch (packet.type()) {
    case 59:
        setSettings(number());
        return true;
    case 49:
        watchObjects(packet);
        return true;
    case 50:
        unwatchObjects(number());
        return true;
    case 55:
        watchPropertyList(packet);
        return true;
    case 56:
        unwatchPropertyLists(number());
        return true;
    case 52:
        watchCompound(packet);
        return true;
    case 53:
        unwatchCompound(number());
        return true;
    case 58:
        highlightObjects(packet);
        return true;
    default:
        return false;
    }
}

// The ownership check comes before slotAddress, so an index is only applied to a context that the
// debug data describes.
Object* Microscope::objectAtIndex(const Helium::Debug::Data& data, const Context* context, int32_t n)
{
    if (!context || n < 0 || !data.ownsInstance(context))
        return nullptr;
    return static_cast<Object*>(data.slotAddress(context, n));
}

// An instance id of 0 means no reference; callers test for it, and findObject refuses it.
Microscope::ObjectReference Microscope::objectReference(const Object* object) const
{
    if (!m_debugData || !object || !m_debugData->ownsObject(object))
        return {};
    const Context* context = object->context();
    const int32_t index = m_debugData->objectIndex(object);
    if (!context || index < 0)
        return {};
    return {int32_t(context->recordWord), int32_t(context->id), index};
}

// Looks the instance up by id among the root and the tracked contexts instead of trusting an
// address, so a reference to a destroyed instance finds nothing and gives null.
Object* Microscope::findObject(const ObjectReference& reference) const
{
    if (!m_debugData || reference.instanceId == 0)
        return nullptr;
    Context* context = nullptr;
    if (m_rootContext && int32_t(m_rootContext->id) == reference.instanceId) {
        context = m_rootContext;
    } else if (m_host.trackedContexts) {
        for (Context* tracked : m_host.trackedContexts()) {
            if (tracked && int32_t(tracked->id) == reference.instanceId) {
                context = tracked;
                break;
            }
        }
    }
    return objectAtIndex(*m_debugData, context, reference.objectIndex);
}

// Setting the same bits again does nothing, so settingsChanged fires only for real changes. Bit 0
// is find mode, which routes touches to the control.
void Microscope::setSettings(int32_t bits)
{
    if (bits == m_settings)
        return;
    m_settings = bits;
    // Find mode: taps reach the control, which picks, not the program.
    if (m_canvas)
        m_canvas->mainRoot()->setTouchCaptureItem((bits & 1) ? m_control.get() : nullptr);
    updateControl();
    settingsChanged();
}

// Copies every id now, because by the time of the report the context or its owner may be gone. An
// owner without an index is written as 0.
Microscope::InstanceChange Microscope::changeFor(Context* context, bool added)
{
    InstanceChange change;
    change.sequence = m_instanceSequence++;
    change.added = added;
    change.compoundId = int32_t(context->recordWord);
    change.instanceId = int32_t(context->id);
    if (Context* owner = ownerContext(context)) {
        change.parentInstanceId = int32_t(owner->id);
        change.parentObjectIndex = m_debugData ? std::max(m_debugData->objectIndex(context->creator), 0) : 0;
    }
    return change;
}

void Microscope::instanceCreated(Context* context)
{
    if (!m_active || !m_debugData || !context || !m_debugData->ownsInstance(context))
        return;
    // One entry per context; a second call for the same one keeps the first sequence number.
    if (!m_instanceChanges.count(context))
        m_instanceChanges.emplace(context, changeFor(context, true));
}

// A pending creation is cancelled, so the inspector sees neither event. Otherwise the instance was
// part of an earlier tree or report, and its removal is noted.
void Microscope::instanceDestroyed(Context* context)
{
    if (!m_active || !m_debugData || !context)
        return;
    const auto pending = m_instanceChanges.find(context);
    if (pending != m_instanceChanges.end()) {
        // Made and gone between two reports: never reported.
        m_instanceChanges.erase(pending);
        return;
    }
    if (m_debugData->ownsInstance(context))
        m_instanceChanges.emplace(context, changeFor(context, false));
}

void Microscope::sendInstanceChanges()
{
    if (m_instanceChanges.empty())
        return;
    std::vector<InstanceChange> changes;
    changes.reserve(m_instanceChanges.size());
    for (const auto& [context, change] : m_instanceChanges)
        changes.push_back(change);
    // The map has no order of its own; the sequence numbers bring back the order of events, so a
    // parent made before its child is also reported before it.
    std::sort(changes.begin(), changes.end(),
        [](const InstanceChange& a, const InstanceChange& b) { return a.sequence < b.sequence; });
    // Cleared before sending, so changes made while the packet goes out start a new batch.
    m_instanceChanges.clear();
    m_instanceSequence = 0;
    KCPacket packet(48);
    packet << buildId() << int32_t(changes.size());
    for (const InstanceChange& change : changes) {
        packet << change.added << change.parentInstanceId << change.parentObjectIndex << change.compoundId
               << change.instanceId;
    }
    send(packet);
}

// Builds the tree by walking from each tracked context up to its top and merging the walks, then
// writes it depth first. The build check goes out right after it.
void Microscope::sendTree()
{
    KCPacket packet(47);
    if (!m_debugData || !m_rootContext || !m_debugData->ownsInstance(m_rootContext)) {
        // An empty build name and zero roots tell the inspector that there is no program to show.
        packet << KString() << int32_t(0);
        send(packet);
        return;
    }
    std::vector<std::unique_ptr<TreeNode>> roots;
    // The root context is the first root even when nothing tracked lies below it.
    roots.push_back(std::make_unique<TreeNode>());
    roots.front()->context = m_rootContext;
    // Contexts whose top hangs directly on the module's static context become further roots, added
    // when first met.
    Context* moduleStatic = m_rootContext->module ? m_rootContext->module->staticContext() : nullptr;
    static const std::vector<Context*> none;
    const std::vector<Context*>& tracked = m_host.trackedContexts ? m_host.trackedContexts() : none;
    for (Context* context : tracked) {
        if (!context || !m_debugData->ownsInstance(context))
            continue;
        // The chain from the context outward, up to the top (the first
        // context without an owner object, which is not part of it).
        std::vector<Context*> chain;
        Context* top = context;
        // For a context A owned by an object of B, itself owned by an object of the root, this
        // gives the chain A, B and the top root; A and B are then added in reverse, B first.
        while (Context* owner = ownerContext(top)) {
            chain.push_back(top);
            top = owner;
            // Bounds the walk, so owners that form a circle cannot hang it.
            if (chain.size() > 4096)
                break;
        }
        TreeNode* node = nullptr;
        if (moduleStatic && top->parent == moduleStatic) {
            for (const std::unique_ptr<TreeNode>& root : roots) {
                if (root->context == top)
                    node = root.get();
            }
            if (!node) {
                roots.push_back(std::make_unique<TreeNode>());
                roots.back()->context = top;
                node = roots.back().get();
            }
        } else if (top == m_rootContext) {
            node = roots.front().get();
        } else {
            // A context that leads neither to the root nor to the static context is left out with
            // its chain.
            continue;
        }
        for (auto step = chain.rbegin(); step != chain.rend(); ++step)
            node = node->child((*step)->creator, *step);
    }
    // Each node is its compound, its instance id and its owner groups, every list preceded by its
    // count; a std::function lets the lambda call itself.
    std::function<void(const TreeNode&)> write = [&](const TreeNode& node) {
        packet << int32_t(node.context->recordWord) << int32_t(node.context->id) << int32_t(node.ownerOrder.size());
        for (const Object* owner : node.ownerOrder) {
            const auto& children = node.groups.at(owner);
            packet << std::max(m_debugData->objectIndex(owner), 0) << int32_t(children.size());
            for (const std::unique_ptr<TreeNode>& child : children)
                write(*child);
        }
    };
    packet << buildId() << int32_t(roots.size());
    for (const std::unique_ptr<TreeNode>& root : roots)
        write(*root);
    send(packet);
    sendBuildCheck();
}

// Items without a reference, such as those the debug data does not own, are skipped. The count is
// therefore known only after the gathering and is written then.
void Microscope::pick(float x, float y)
{
    if (!m_debugData || !m_canvas)
        return;
    KCPacket packet(60);
    std::vector<ObjectReference> references;
    for (Item* item : m_canvas->input().itemsAt(m_canvas->mainRoot(), {x, y})) {
        const ObjectReference reference = objectReference(item);
        if (reference.instanceId != 0)
            references.push_back(reference);
    }
    packet << buildId() << int32_t(references.size());
    for (const ObjectReference& reference : references)
        packet << reference;
    send(packet);
}

// Lists the focused item and then its containers outwards. With nothing focused the packet still
// goes, with a count of 0, so the inspector clears its old chain; the guard bounds a circular
// chain.
void Microscope::sendFocusChain()
{
    if (!m_active || !m_debugData || !m_canvas)
        return;
    std::vector<ObjectReference> references;
    int guard = 0;
    for (Item* item = m_canvas->mainRoot()->focusItem(); item && guard < 100000; item = item->container(), ++guard) {
        const ObjectReference reference = objectReference(item);
        if (reference.instanceId != 0)
            references.push_back(reference);
    }
    KCPacket packet(61);
    packet << buildId() << int32_t(references.size());
    for (const ObjectReference& reference : references)
        packet << reference;
    send(packet);
}

void Microscope::focusChanged(Canvas::Root*, int)
{
    sendFocusChain();
}

// Lists the source files and the text range of each compound, sorted by id so that the packet does
// not depend on the container's order.
void Microscope::sendBuildCheck()
{
    if (!m_debugData)
        return;
    KCPacket packet(62);
    packet << buildId();
    const auto& files = m_debugData->sourceFiles();
    packet << int32_t(files.size());
    for (const Helium::Debug::SourceFile* file : files)
        packet << int32_t(m_debugData->sourceFileId(file->path)) << file->path;
    std::vector<const Helium::Debug::Compound*> compounds;
    for (const auto& [id, compound] : m_debugData->compounds())
        compounds.push_back(compound);
    std::sort(compounds.begin(), compounds.end(),
        [](const Helium::Debug::Compound* a, const Helium::Debug::Compound* b) { return a->id < b->id; });
    packet << int32_t(compounds.size());
    for (const Helium::Debug::Compound* compound : compounds)
        packet << compound->id << int32_t(compound->fileId) << int32_t(compound->offset) << int32_t(compound->length);
    send(packet);
}

// --- object watches ---

// One watched object: its context, the compound whose declarations are
// reported, where that compound's instance starts in the context, and the
// cells read for it.
struct Microscope::ObjectWatch {
    int32_t id = 0;
    int32_t flags = 0;
    Context* context = nullptr;
    int32_t compoundId = 0;
    // Objects of the watched compound lie at storage + HeaderSize + their instance offset. It is
    // the context's own address when the compound is the context's, and further in for a nested
    // one.
    char* storage = nullptr;
    // The compound's state machine when states are watched; null otherwise.
    Vador::Machine* machine = nullptr;
    // Each cell read, with the declarations it backs, in first-read order.
    std::vector<std::pair<const void*, std::vector<const Helium::Debug::MemberVariable*>>> handles;
    WatchCleanup* cleanup = nullptr;
};

namespace {

// Ends a watch when its context goes, through gone, unless forgotten first.
template <class Watch, void (Microscope::*Gone)(Watch*)>
class WatchContextCleanup : public Context::Cleanup {
public:
    WatchContextCleanup(Context* context, Microscope* microscope, Watch* watch)
        : Context::Cleanup(context), m_microscope(microscope), m_watch(watch)
    {
    }
    // Runs when the context deletes its cleanups; a watch not yet forgotten is then ended through
    // Gone with its context counted as dead.
    ~WatchContextCleanup() override
    {
        if (m_watch)
            (m_microscope->*Gone)(m_watch);
    }
    // Called before a watch ends in any other way, so that the destructor finds nothing to do.
    void forget() { m_watch = nullptr; }

private:
    Microscope* m_microscope;
    Watch* m_watch;
};

} // namespace

// Ends the watches of a context when it goes.
class Microscope::WatchCleanup : public WatchContextCleanup<ObjectWatch, &Microscope::contextGone> {
public:
    using WatchContextCleanup::WatchContextCleanup;
};

// One object whose every property is watched by name.
struct Microscope::ListWatch {
    struct Entry {
        const void* handle = nullptr;
        MemberReference member;
        KString name;
        // The object read: the watched one, or its module's static object.
        Object* holder = nullptr;
        // Kept so that a later change report can name enumeration values as the first reply did.
        const MetaObject::PropertyData* property = nullptr;
    };
    int32_t id = 0;
    // Compared with each entry's holder at the end, to tell the object's own cells from static
    // ones, which outlive its context.
    Object* object = nullptr;
    Context* context = nullptr;
    std::vector<Entry> handles;
    ListWatchCleanup* cleanup = nullptr;
};

class Microscope::ListWatchCleanup : public WatchContextCleanup<ListWatch, &Microscope::listContextGone> {
public:
    using WatchContextCleanup::WatchContextCleanup;
};

// The watched static properties of one compound.
struct Microscope::CompoundWatch {
    int32_t id = 0;
    int32_t compoundId = 0;
    // Each cell read, with the properties it backs; m_monitored refers to these entries by index.
    std::vector<std::pair<const void*, std::vector<StaticProperty>>> handles;
};

namespace {

// Bytes a request item takes: a reference, a compound id and flags.
constexpr int WatchItemBytes = 20;

// Where the instance of compound id starts in the context (in the
// context's own frame: its objects lie at base + their record offset),
// choosing the instance that holds the object; null when none does.
char* instanceStorage(const Helium::Debug::Data& data, Context* context, int32_t compoundId, const Object* object)
{
    // One compound instance still to be searched: its base is its distance from the context and
    // its size the bytes of its objects.
    struct Level {
        const Helium::Debug::Compound* compound;
        uint64_t base;
        uint64_t size;
    };
    const uint64_t at = uint64_t(reinterpret_cast<const char*>(object) - reinterpret_cast<const char*>(context));
    std::vector<Level> levels{{data.compoundOf(context), 0, context->blockSize()}};
    // Nested compounds wait on this stack instead of in recursive calls; a stack grown to 4096
    // levels gives up with null.
    while (!levels.empty() && levels.size() < 4096) {
        const Level level = levels.back();
        levels.pop_back();
        if (!level.compound)
            continue;
        // The id alone is not enough, as a compound can be nested twice. With instances of 32
        // bytes at bases 64 and 96, an object 100 bytes in plus the header belongs to the second,
        // since 96 <= 100 < 128.
        if (level.compound->id == compoundId && at >= level.base + Context::HeaderSize &&
            at < level.base + Context::HeaderSize + level.size)
            return reinterpret_cast<char*>(context) + level.base;
        for (const Helium::Debug::Compound::Object* slot : level.compound->objects) {
            if (slot->nested)
                levels.push_back({slot->nested, level.base + slot->start, slot->size});
        }
    }
    return nullptr;
}

} // namespace

template <class Watch>
void Microscope::forgetReader(const void* handle, Watch* watch)
{
    const auto found = m_monitored.find(handle);
    if (found == m_monitored.end())
        return;
    // The three reader lists have different types, so the watch is compared by address only.
    auto erase = [watch](auto& readers) {
        readers.erase(std::remove_if(readers.begin(), readers.end(),
                          [watch](const auto& reader) { return static_cast<const void*>(reader.first) == watch; }),
            readers.end());
    };
    // Only the list that matches the watch's type is searched; the other readers of the same cell
    // keep their places.
    if constexpr (std::is_same_v<Watch, ObjectWatch>)
        erase(found->second.objectWatches);
    else if constexpr (std::is_same_v<Watch, CompoundWatch>)
        erase(found->second.compoundWatches);
    else
        erase(found->second.listWatches);
}

int Microscope::monitorUses(const void* handle) const
{
    const auto found = m_monitored.find(handle);
    return found == m_monitored.end() ? 0 : found->second.uses;
}

// The first use stores the object and member that unmonitorHandle needs to switch the cell off;
// further uses only raise the count. The monitoring itself was turned on when the value was read.
void Microscope::monitorHandle(void* handle, Object* object, const MemberReference& member)
{
    Monitored& entry = m_monitored[handle];
    if (entry.uses++ == 0) {
        entry.object = object;
        entry.member = member;
    }
}

// One use less; the last turns the cell's write monitoring off (only while
// its object lives).
void Microscope::unmonitorHandle(void* handle, bool alive)
{
    const auto found = m_monitored.find(handle);
    // With two watches on a cell, the first to end brings the count from 2 to 1 and stops here, so
    // the other still gets its reports.
    if (found == m_monitored.end() || --found->second.uses > 0)
        return;
    // Reading with no record to fill is the call that turns monitoring off. It goes through the
    // object, so it is skipped once the object is gone.
    if (alive && found->second.object)
        HandleOps::dispatch(HandleOps::DebuggerValue, found->second.object, &found->second.member, nullptr);
    m_monitored.erase(found);
}

void Microscope::monitorMachine(Vador::Machine* machine)
{
    if (!machine)
        return;
    // The bit is set at the first use only; later watches of the same machine just count.
    if (m_monitoredMachines[machine]++ == 0)
        machine->machineWord |= Vador::Machine::Watched;
}

void Microscope::unmonitorMachine(Vador::Machine* machine)
{
    unmonitorMachine(machine, true);
}

// One use less; the last clears the watched bit (only while the machine's
// context lives).
void Microscope::unmonitorMachine(Vador::Machine* machine, bool alive)
{
    const auto found = m_monitoredMachines.find(machine);
    if (found == m_monitoredMachines.end() || --found->second > 0)
        return;
    // The bit lies in the machine's own memory, which goes with its context, so it is written only
    // while that lives; the count is dropped either way.
    if (alive)
        machine->machineWord &= ~Vador::Machine::Watched;
    m_monitoredMachines.erase(found);
}

int Microscope::machineUses(const Vador::Machine* machine) const
{
    const auto found = m_monitoredMachines.find(machine);
    return found == m_monitoredMachines.end() ? 0 : found->second;
}

// Reported to the first object watch of the machine only; a machine no
// watch covers is an observer's.
void Microscope::machineStateChanged(Vador::Machine* machine)
{
    for (const std::unique_ptr<ObjectWatch>& watch : m_objectWatches) {
        if (watch->machine != machine)
            continue;
        KCPacket report(51);
        // A report in the form of the first reply with a single entry: the watch, the compound,
        // the machine's states and, below, zero declarations.
        report << watch->id << int32_t(1) << watch->compoundId << int32_t(0);
        writeMachineStates(report, *watch);
        report << int32_t(0);
        send(report);
        return;
    }
    machineChanged(machine);
}

// The watch stays owned by the local pointer until the end, so its handles can be walked while it
// is taken off each cell's readers.
void Microscope::deleteObjectWatch(size_t index, bool contextAlive)
{
    const std::unique_ptr<ObjectWatch> watch = takeWatch(m_objectWatches, index, contextAlive);
    for (const auto& entry : watch->handles) {
        forgetReader(entry.first, watch.get());
        unmonitorHandle(const_cast<void*>(entry.first), contextAlive);
    }
    if (watch->machine)
        unmonitorMachine(watch->machine, contextAlive);
}

void Microscope::contextGone(ObjectWatch* watch)
{
    endGoneWatch(m_objectWatches, watch, [this](size_t i, bool alive) { deleteObjectWatch(i, alive); });
}

void Microscope::unwatchObjects(int32_t watchId)
{
    endWatches(m_objectWatches, watchId, [this](size_t i, bool alive) { deleteObjectWatch(i, alive); });
}

// Each item of the request gets one entry in the reply, in the same order, and each one found also
// leaves a watch behind. The count is held to what the bytes allow: 45 bytes left can hold only 2
// items of 20.
void Microscope::watchObjects(const KCPacket& request)
{
    KCPacketStream in(request);
    int32_t watchId = 0, count = 0;
    KString build;
    in >> watchId >> build >> count;
    KCPacket reply(51);
    reply << watchId;
    if (!m_debugData || build != buildId()) {
        // A request for another build gets a count of 0, since its references would point at the
        // wrong instances.
        reply << int32_t(0);
        send(reply);
        return;
    }
    // No more items than the request holds, whatever its count says.
    count = std::max(0, std::min(count, in.remaining() / WatchItemBytes));
    reply << count;
    for (int32_t i = 0; i < count; ++i) {
        ObjectReference reference;
        int32_t compoundId = 0, flags = 0;
        in >> reference >> compoundId >> flags;
        Object* object = findObject(reference);
        Context* context = object ? object->context() : nullptr;
        char* storage = context ? instanceStorage(*m_debugData, context, compoundId, object) : nullptr;
        if (!storage) {
            // An object that is gone, or that lies in no instance of the compound, still takes its
            // place: compound 0, no states and no declarations.
            reply << int32_t(0) << int32_t(0) << int32_t(0) << int32_t(0);
            continue;
        }
        auto watch = std::make_unique<ObjectWatch>();
        watch->id = watchId;
        watch->flags = flags;
        watch->context = context;
        watch->compoundId = compoundId;
        watch->storage = storage;
        // The context deletes this cleanup when it goes; otherwise takeWatch does.
        watch->cleanup = new WatchCleanup(context, this, watch.get());
        // Moving the unique_ptr leaves the watch where it is, so the pointer in the cleanup and
        // those stored later in m_monitored stay good.
        m_objectWatches.push_back(std::move(watch));
        writeObjectEntry(reply, *m_objectWatches.back(), compoundId, flags);
    }
    send(reply);
}

// Bit 1 (value 2) of the flags asks for the machine's states and bit 0 for the declarations. A
// part not asked for is written as a count of 0, so the layout stays the same.
void Microscope::writeObjectEntry(KCPacket& reply, ObjectWatch& watch, int32_t compoundId, int32_t flags)
{
    reply << compoundId << int32_t(0);
    if (flags & 2) {
        const Helium::Debug::Compound* compound = m_debugData->compound(uint32_t(compoundId));
        const Helium::Debug::Machine* debugMachine = compound ? compound->machine : nullptr;
        if (debugMachine) {
            char* at = watch.storage + Context::HeaderSize + debugMachine->instanceOffset;
            // The address is worked out from debug data, so the machine is checked against its
            // context first; a null answer leaves the watch without states.
            watch.machine = Vador::Machine::check(watch.context, at);
        }
        if (watch.machine)
            monitorMachine(watch.machine);
    }
    writeMachineStates(reply, watch);
    if (!(flags & 1)) {
        reply << int32_t(0);
        return;
    }
    std::vector<const Helium::Debug::MemberVariable*> declarations;
    // Keeps the declared members of this compound that have a valid index. A metaObject of 0
    // selects instance members; those with another value are the statics that compoundStatics
    // handles.
    for (const Helium::Debug::Variable* variable : m_debugData->variables()) {
        if (variable->kind != Helium::Debug::Variable::Member || variable->compoundId != compoundId)
            continue;
        const auto* member = static_cast<const Helium::Debug::MemberVariable*>(variable);
        if ((member->flags & Helium::Debug::MemberVariable::Declared) && member->metaObject == 0 &&
            member->memberIndex >= 0)
            declarations.push_back(member);
    }
    reply << int32_t(declarations.size());
    writeDeclarations(reply, watch, declarations, true);
}

void Microscope::writeMachineStates(KCPacket& reply, const ObjectWatch& watch)
{
    if (!watch.machine) {
        reply << int32_t(0);
        return;
    }
    const uint32_t slots = watch.machine->slotCount();
    // The number of slots comes first, so the reader can skip the states without knowing the
    // machine.
    reply << int32_t(slots);
    for (uint32_t i = 0; i < slots; ++i)
        reply << int32_t(watch.machine->slots()[i]);
}

// Writes an index, a status and perhaps a value for each declaration. With record set it also
// registers the cells. A change report passes false, because its declarations are the very list
// stored in the watch, and adding to that list would break the loop over it.
void Microscope::writeDeclarations(KCPacket& reply, ObjectWatch& watch,
    const std::vector<const Helium::Debug::MemberVariable*>& declarations, bool record)
{
    const size_t space = watch.context->blockSize() - size_t(watch.storage - reinterpret_cast<char*>(watch.context));
    for (const Helium::Debug::MemberVariable* declaration : declarations) {
        reply << declaration->memberIndex;
        const uint64_t at = Context::HeaderSize + declaration->instanceOffset;
        // An object that would end beyond the context's block is reported with status 4 and not
        // read.
        if (at + sizeof(Object) > space) {
            reply << int32_t(4);
            continue;
        }
        Object* holder = reinterpret_cast<Object*>(watch.storage + at);
        // Status 0 stands for an object not alive at the moment: not yet given a context, or with
        // one on its way out. No value follows.
        if (!holder->context() || holder->context()->isDying()) {
            reply << int32_t(0);
            continue;
        }
        MemberReference member;
        const MetaObject* meta = holder->metaObject();
        void* handle = writeValueReport(reply, holder, meta ? meta->property(declaration->memberIndex) : nullptr,
            declaration->memberIndex, watch.compoundId, declaration->instanceOffset, &member, declaration);
        if (!handle || !record)
            continue;
        // One use of a cell per watch, however many declarations it backs.
        auto found = std::find_if(
            watch.handles.begin(), watch.handles.end(), [handle](const auto& entry) { return entry.first == handle; });
        if (found == watch.handles.end()) {
            watch.handles.emplace_back(handle, std::vector<const Helium::Debug::MemberVariable*>());
            found = watch.handles.end() - 1;
            monitorHandle(handle, holder, member);
            // The index into handles is stored, not a pointer, since the vector may move as it
            // grows. Entries are only ever appended, so the index stays right.
            m_monitored[handle].objectWatches.emplace_back(&watch, watch.handles.size() - 1);
        }
        found->second.push_back(declaration);
    }
}

namespace {

// The enumeration a property's type names, or null: a registered one by its
// index, or the program's own, whose record lies in the module image.
const EnumType* enumOfProperty(const MetaObject::PropertyData* property, const Object* holder)
{
    if (!property || (property->flags & MetaObject::PropertyData::Method))
        return nullptr;
    const uint64_t word = property->typeWord;
    // A type word ending in 4 holds an index in its upper bits: 0x34 means the registered
    // enumeration 3. An index past the end gives null.
    if ((word & 0xF) == 4) {
        const uint64_t index = word >> 4;
        return index < TypeRegistry::enumCount() ? TypeRegistry::enumAt(uint32_t(index)) : nullptr;
    }
    // A word sequence relative to the record: the own-enum mark, then the
    // enumeration's distance from the sequence.
    const Context* context = holder ? holder->context() : nullptr;
    const KivoModule* module = context ? context->module : nullptr;
    // Any other word must carry the tag 1 in its low two bits, and a module is needed to follow
    // it.
    if ((word & 3) != 1 || !module)
        return nullptr;
    const char* image = module->imageBase();
    const size_t size = module->imageSize();
    const char* record = reinterpret_cast<const char*>(property);
    // The distance counts from the property record, so the record itself has to lie in the image.
    if (record < image || record >= image + size)
        return nullptr;
    // Subtracting 1 removes the tag: a record at 1000 with the word 65 leads to a sequence at
    // 1064.
    const int64_t at = int64_t(record - image) + int64_t(word - 1);
    // Both words, 16 bytes, must fit before they are read.
    if (at < 0 || uint64_t(at) + 16 > size)
        return nullptr;
    uint64_t words[2];
    // Copied because the sequence need not be aligned for 64-bit reads.
    std::memcpy(words, image + at, sizeof words);
    constexpr uint64_t OwnEnumMark = 0xFFFFFFF4;
    if (words[0] != OwnEnumMark)
        return nullptr;
    // The distance is read as signed, so the enumeration may lie before the sequence: 1064 with a
    // distance of -200 gives 864.
    const int64_t enumAt = at + int64_t(words[1]);
    if (enumAt < 0 || uint64_t(enumAt) + 16 > size)
        return nullptr;
    // The blob's names must end inside the image.
    for (const char* p = image + enumAt + 8; p + 1 < image + size; ++p) {
        // Two zero bytes end the names. An image that runs out first gives null, so valueName
        // never reads a list without an end.
        if (p[0] == 0 && p[1] == 0)
            return reinterpret_cast<const EnumType*>(image + enumAt);
    }
    return nullptr;
}

} // namespace

// An enumeration's value goes as an unsigned number with its key's name.
void Microscope::nameEnumValue(DebuggerVariant& value, const MetaObject::PropertyData* property, const Object* holder)
{
    // Other kinds of value, such as strings, pass through unchanged even if the property's type
    // names an enumeration.
    if (value.kind() != DebuggerVariant::UInt && value.kind() != DebuggerVariant::Int)
        return;
    const EnumType* type = enumOfProperty(property, holder);
    if (!type)
        return;
    // An Int of -1 is sent as 4294967295, but its name is looked up as -1 again.
    const uint32_t number = value.kind() == DebuggerVariant::UInt ? value.toUInt() : uint32_t(value.toInt());
    DebuggerVariant named{static_cast<unsigned>(number)};
    named.setEnumText(type->valueName(int(number)));
    // The new value replaces the old one whole, so the source location has to be carried over.
    if (value.hasLocation())
        named.setLocation(value.locationSource(), value.locationPosition());
    value = std::move(named);
}

// Writes the status and value of one declared property; answers the cell
// read (its write monitoring now on), or null.
void* Microscope::writeValueReport(KCPacket& reply, Object* holder, const MetaObject::PropertyData* property,
    int32_t memberIndex, int32_t compoundId, uint64_t instanceOffset, MemberReference* used,
    const Helium::Debug::MemberVariable* declaration)
{
    // Status 4 means no readable value, and nothing follows it. The other statuses are followed by
    // the value: 1 when it comes from the declaration itself, 2 when from a binding with the
    // declaration among its alternatives, 3 when from elsewhere.
    if (!property || !(property->flags & 0x3) || !property->handleOps) {
        reply << int32_t(4);
        return nullptr;
    }
    const MemberReference member{property->offset, property->handleOps, 0};
    HandleOps::DebuggerValueRecord record;
    void* handle = HandleOps::dispatch(HandleOps::DebuggerValue, holder, &member, &record);
    if (!handle) {
        reply << int32_t(4);
        return nullptr;
    }
    // The declaration's own source: its literal's location, or its
    // binding's code; records of the same cell from elsewhere (a state's
    // value) lie outside the declaration's text.
    auto insideDeclaration = [declaration](uint16_t fileId, uint32_t offset) {
        // A declaration at offset 50 with length 10 takes offsets 50 to 59; one of length 0 still
        // takes 50. Without a declaration, as for statics, every record passes.
        return !declaration ||
            (fileId == declaration->fileId && offset >= declaration->offset &&
                offset - declaration->offset < std::max<uint32_t>(declaration->length, 1));
    };
    // Value records and bindings name their object by its offset including the header; their low
    // two bits are masked off before comparing.
    const uint64_t target = Context::HeaderSize + instanceOffset;
    uint32_t location = 0;
    for (const Helium::Debug::ValueRecord* value : m_debugData->records()) {
        if (value->compoundId == compoundId && (uint64_t(value->objectReference) & ~uint64_t(3)) == target &&
            value->cellOffset == property->offset && insideDeclaration(value->fileId, value->offset)) {
            location = uint32_t(value->locationIndex) & HandleState::LocationMask;
            break;
        }
    }
    uint64_t code = 0;
    // A binding marked as the property's declaration wins and ends the search; until one turns up,
    // the first other match stands in.
    for (const Helium::Debug::Binding* binding : m_debugData->bindings()) {
        if (binding->serial == uint32_t(compoundId) && (binding->target & ~uint64_t(3)) == target &&
            binding->propertyIndex == memberIndex && binding->function >= 4 &&
            insideDeclaration(binding->fileId, binding->offset)) {
            const bool declared = binding->flags == Helium::Debug::Binding::PropertyDeclaration;
            if (declared || code == 0)
                code = binding->function & ~uint64_t(3);
            if (declared)
                break;
        }
    }
    int32_t status = 3;
    // The tests for 0 matter: a location or code that was not found is 0 as well, and two zeros
    // must not count as a match.
    if ((record.location != 0 && record.location == location) ||
        (code != 0 && (record.currentEntry & ~uint64_t(3)) == code)) {
        status = 1;
    } else if (record.binding && code != 0) {
        // A binding of the declaration's chain: one of its alternatives is
        // the declaration's code.
        Context* context = holder->context();
        const auto* compiled = BindingInstance::record(static_cast<BindingInstance*>(record.binding), context);
        if (compiled && compiled->alternativeCount > 1) {
            for (uint32_t i = 0; i < compiled->alternativeCount; ++i) {
                if ((compiled->alternatives()[i].entry & ~uint64_t(3)) == code)
                    status = 2;
            }
        }
    }
    // Comes after the status was decided and just before writing, as it may replace the value in
    // the record.
    nameEnumValue(record.value, property, holder);
    reply << status << record.value;
    if (used)
        *used = member;
    return handle;
}

// --- change reports ---

namespace {

// The hooks are plain functions without a data pointer, so they find their target here. There is
// one slot: the Microscope that installed last is the one notified.
Microscope* g_notified = nullptr;

void notifyWrite(void* cell)
{
    if (g_notified)
        g_notified->handleDebugNotify(cell);
}

void notifyMachine(Vador::Machine* machine, Context*)
{
    if (g_notified)
        g_notified->machineStateChanged(machine);
}

} // namespace

void Microscope::installWriteHook()
{
    g_notified = this;
    HandleNotification::setDebugNotify(&notifyWrite);
    Vador::Machine::setInspectorHook(&notifyMachine);
    // Cells waiting in m_pendingHandles are reported before a collection runs, while they can
    // still be read.
    m_collectionStarting = GC::collectionStarting().connect([this] { flushWatchedWrites(); });
}

void Microscope::removeWriteHook()
{
    m_collectionStarting.disconnect();
    // A newer Microscope may have taken the hooks over; then they are left in place for it.
    if (g_notified == this) {
        g_notified = nullptr;
        HandleNotification::setDebugNotify(nullptr);
        Vador::Machine::setInspectorHook(nullptr);
    }
}

// Runs in the middle of a write, so it only notes the cell and leaves reading to the posted flush.
// Three writes to one cell before the flush make one report with the last value.
void Microscope::handleDebugNotify(void* handle)
{
    if (!m_flushPosted) {
        m_flushPosted = true;
        // The lambda shares the alive flag, so it can tell that the Microscope is gone before
        // touching a member.
        EventLoop::mainLoop()->post([this, alive = m_alive] {
            if (!*alive)
                return;
            m_flushPosted = false;
            flushWatchedWrites();
        });
    }
    m_pendingHandles.insert(handle);
}

// One report per changed cell and watch that reads it, with the values as
// they are now.
void Microscope::flushWatchedWrites()
{
    // A collection may have flushed everything already; the posted call then finds nothing to do.
    if (m_pendingHandles.empty())
        return;
    std::unordered_set<const void*> pending;
    // Taking the set away first means that a cell written while values are read goes into the next
    // flush and does not disturb this loop.
    pending.swap(m_pendingHandles);
    for (const void* handle : pending) {
        const auto monitored = m_monitored.find(handle);
        // The last watch of the cell may have ended since the write was noted.
        if (monitored == m_monitored.end())
            continue;
        // Copies: a report reads values, which leaves the lists alone, but
        // the copies keep the loop safe whatever a read does.
        const auto objectReaders = monitored->second.objectWatches;
        const auto compoundReaders = monitored->second.compoundWatches;
        const auto listReaders = monitored->second.listWatches;
        // A context on its way out is reported by its record in 48 alone.
        for (const auto& [watch, at] : objectReaders) {
            if (watch->context->isDying())
                continue;
            const auto& declarations = watch->handles[at].second;
            KCPacket report(51);
            // The form of the first reply with one entry: zero machine states, and only the
            // declarations this cell backs.
            report << watch->id << int32_t(1) << watch->compoundId << int32_t(0) << int32_t(0)
                   << int32_t(declarations.size());
            writeDeclarations(report, *watch, declarations, false);
            send(report);
        }
        for (const auto& [watch, at] : compoundReaders) {
            const auto& statics = watch->handles[at].second;
            KCPacket report(54);
            report << watch->id << int32_t(1) << int32_t(0) << watch->compoundId << int32_t(0)
                   << int32_t(statics.size());
            writeCompoundDeclarations(report, *watch, statics, false);
            send(report);
        }
        for (const auto& [watch, at] : listReaders) {
            if (watch->context->isDying())
                continue;
            const ListWatch::Entry& entry = watch->handles[at];
            // A change report carries one pair: a value no longer readable
            // gives none.
            HandleOps::DebuggerValueRecord record;
            // The value is read afresh through the stored holder and member; the notification
            // brought only the address of the cell.
            if (!HandleOps::dispatch(HandleOps::DebuggerValue, entry.holder, &entry.member, &record))
                continue;
            nameEnumValue(record.value, entry.property, entry.holder);
            KCPacket report(57);
            report << watch->id << entry.name << record.value << int32_t(0);
            send(report);
        }
    }
}

// --- property list watches ---

void Microscope::deleteListWatch(size_t index, bool contextAlive)
{
    const std::unique_ptr<ListWatch> watch = takeWatch(m_listWatches, index, contextAlive);
    // Static values live on in their module when the object's context goes.
    for (const ListWatch::Entry& entry : watch->handles) {
        forgetReader(entry.handle, watch.get());
        // Entries held by another object than the watched one are static, so their monitoring is
        // turned off even if the watched object's context is gone.
        unmonitorHandle(const_cast<void*>(entry.handle), contextAlive || entry.holder != watch->object);
    }
}

void Microscope::listContextGone(ListWatch* watch)
{
    endGoneWatch(m_listWatches, watch, [this](size_t i, bool alive) { deleteListWatch(i, alive); });
}

void Microscope::unwatchPropertyLists(int32_t watchId)
{
    endWatches(m_listWatches, watchId, [this](size_t i, bool alive) { deleteListWatch(i, alive); });
}

// Sends each readable property as a name and a value and watches its cell. Statics are added from
// the module's static object, so one watch can cover cells of two objects.
void Microscope::watchPropertyList(const KCPacket& request)
{
    KCPacketStream in(request);
    int32_t watchId = 0;
    KString build;
    ObjectReference reference;
    in >> watchId >> build >> reference;
    KCPacket reply(57);
    reply << watchId;
    // A request for another build is treated like an object that is not found: the reply holds
    // just the id and a zero.
    Object* object = m_debugData && build == buildId() ? findObject(reference) : nullptr;
    Context* context = object ? object->context() : nullptr;
    const MetaObject* meta = object ? object->metaObject() : nullptr;
    if (!context || !meta) {
        reply << int32_t(0);
        send(reply);
        return;
    }
    auto watch = std::make_unique<ListWatch>();
    watch->id = watchId;
    watch->object = object;
    watch->context = context;
    // Made before any cell is registered, so the watch is tied to its context from the start.
    watch->cleanup = new ListWatchCleanup(context, this, watch.get());
    auto writeNamedValue = [&](const KString& name, const MetaObject::PropertyData* property, Object* holder) {
        // Hidden members (the sign bit of their flags) and those without a
        // readable value are left out.
        if (!property || !holder || (property->flags & 0x80000000u) || !(property->flags & 0x3) || !property->handleOps)
            return;
        const MemberReference member{property->offset, property->handleOps, 0};
        HandleOps::DebuggerValueRecord record;
        void* handle = HandleOps::dispatch(HandleOps::DebuggerValue, holder, &member, &record);
        if (!handle)
            return;
        nameEnumValue(record.value, property, holder);
        reply << name << record.value;
        // Two names can share one cell. Both go into the reply, but only the first is recorded, so
        // later changes of the cell come under that name.
        const auto known = std::find_if(watch->handles.begin(), watch->handles.end(),
            [handle](const ListWatch::Entry& entry) { return entry.handle == handle; });
        if (known == watch->handles.end()) {
            watch->handles.push_back({handle, member, name, holder, property});
            monitorHandle(handle, holder, member);
            // The watch is not in m_listWatches yet, but moving its unique_ptr there later does
            // not change the address stored here.
            m_monitored[handle].listWatches.emplace_back(watch.get(), watch->handles.size() - 1);
        }
    };
    for (const auto& [name, property] : meta->properties())
        writeNamedValue(name, property, object);
    // The static properties of the class and its parents, read from the
    // static object of the object's module.
    if (Object* statics = context->module ? context->module->staticObject() : nullptr) {
        for (const auto& [name, property] : meta->staticMembers())
            writeNamedValue(name, property, statics);
    }
    // The pairs are not counted in advance, since unreadable ones drop out; this zero closes the
    // list.
    reply << int32_t(0);
    m_listWatches.push_back(std::move(watch));
    send(reply);
}

// --- compound watches ---

void Microscope::deleteCompoundWatch(size_t index)
{
    // Static cells belong to the module and not to one object's context, so no cleanup is involved
    // and the monitoring is always turned off through the holder.
    std::unique_ptr<CompoundWatch> watch = std::move(m_compoundWatches[index]);
    m_compoundWatches.erase(m_compoundWatches.begin() + std::ptrdiff_t(index));
    for (const auto& entry : watch->handles) {
        forgetReader(entry.first, watch.get());
        unmonitorHandle(const_cast<void*>(entry.first), true);
    }
}

void Microscope::unwatchCompound(int32_t watchId)
{
    // Goes from the last to the first, as each deletion shifts the entries behind it.
    for (size_t i = m_compoundWatches.size(); i-- > 0;) {
        if (m_compoundWatches[i]->id == watchId)
            deleteCompoundWatch(i);
    }
}

// The static object of the shown program's module, made on first use as a
// program's first static read makes it; null without a program.
Object* Microscope::staticHolder() const
{
    return m_rootContext && m_rootContext->module ? m_rootContext->module->staticObject() : nullptr;
}

// The compiled class a declaration names by its module offset, checked
// against the shown program's image; null when it is no sound record there.
const MetaObject* Microscope::compoundMetaObject(uint64_t offset) const
{
    const KivoModule* module = m_rootContext ? m_rootContext->module : nullptr;
    if (!module)
        return nullptr;
    // Serves this one check only, so a verdict about one program's image is never carried over to
    // another's.
    std::unordered_map<uint64_t, bool> verdicts;
    if (!MetaObject::checkFrozen(module->imageBase(), module->imageSize(), offset, verdicts))
        return nullptr;
    return reinterpret_cast<const MetaObject*>(module->imageBase() + offset);
}

// The static properties of a compound: those its debug declarations name,
// else (a compilation that records no static declarations) the statics of
// the compound's class, each with its member index.
std::vector<Microscope::StaticProperty> Microscope::compoundStatics(int32_t compoundId) const
{
    std::vector<StaticProperty> statics;
    for (const Helium::Debug::Variable* variable : m_debugData->variables()) {
        // Compounds are matched by their low 16 bits: 0x30005 belongs to compound 5. The caller
        // has already cut its id the same way.
        if (variable->kind != Helium::Debug::Variable::Member || (variable->compoundId & 0xFFFF) != compoundId)
            continue;
        const auto* member = static_cast<const Helium::Debug::MemberVariable*>(variable);
        if (!(member->flags & Helium::Debug::MemberVariable::Declared) || member->metaObject == 0 ||
            member->memberIndex < 0)
            continue;
        const MetaObject* meta = compoundMetaObject(member->metaObject);
        // A declaration whose class or property is not found keeps its place with a null property,
        // which is later reported as status 4 instead of vanishing.
        statics.push_back({member->memberIndex, meta ? meta->property(member->memberIndex) : nullptr});
    }
    if (!statics.empty())
        return statics;
    for (const auto& [id, compound] : m_debugData->compounds()) {
        if (int32_t(id & 0xFFFF) != compoundId || !compound->firstObject())
            continue;
        // The compound's first leaf names its compiled class by its place in
        // the module: read there in the shown program's image.
        const Helium::Debug::Compound::Object* leaf = compound->firstObject();
        // A first object can itself be a nested compound, so this goes down until it meets a real
        // one, at most 64 levels.
        for (int depth = 0; leaf && leaf->nested && depth < 64; ++depth)
            leaf = leaf->nested->firstObject();
        // A value of 3 or less holds only tag bits and no offset; a leaf still nested here ran
        // into the depth limit.
        if (!leaf || leaf->nested || leaf->encodedMetaObject <= 3)
            continue;
        // Clears the two tag bits: 0x1203 leads to the class at offset 0x1200.
        const MetaObject* meta = compoundMetaObject(leaf->encodedMetaObject & ~uint64_t(3));
        if (!meta || !meta->isFrozen())
            continue;
        for (const auto& [name, property] : meta->staticMembers(meta->componentId())) {
            if (property && (property->flags & 0x3))
                statics.push_back({int32_t(property->index), property});
        }
        // The first compound with a usable class settles it, even when that class has no readable
        // statics.
        break;
    }
    return statics;
}

void Microscope::watchCompound(const KCPacket& request)
{
    KCPacketStream in(request);
    int32_t watchId = 0, compoundId = 0;
    KString build;
    in >> watchId >> build >> compoundId;
    KCPacket reply(54);
    reply << watchId;
    if (!m_debugData || build != buildId()) {
        reply << int32_t(0);
        send(reply);
        return;
    }
    auto watch = std::make_unique<CompoundWatch>();
    watch->id = watchId;
    watch->compoundId = compoundId & 0xFFFF;
    const std::vector<StaticProperty> statics = compoundStatics(watch->compoundId);
    // One entry without an error or states, followed by the compound's statics; the same layout is
    // used by the change reports.
    reply << int32_t(1) << int32_t(0) << watch->compoundId << int32_t(0) << int32_t(statics.size());
    // Stored before the values are written, because writing registers cells with the address of
    // the watch.
    m_compoundWatches.push_back(std::move(watch));
    writeCompoundDeclarations(reply, *m_compoundWatches.back(), statics, true);
    send(reply);
}

// With record set, cells are registered as well. The flush passes false, since its list of statics
// is the one stored in the watch and must not grow during the loop.
void Microscope::writeCompoundDeclarations(
    KCPacket& reply, CompoundWatch& watch, const std::vector<StaticProperty>& statics, bool record)
{
    // Looked up at each call and not kept in the watch; without a program it is null, and each
    // property then gets status 4.
    Object* holder = staticHolder();
    for (const StaticProperty& entry : statics) {
        reply << entry.index;
        if (!holder || !entry.property) {
            reply << int32_t(4);
            continue;
        }
        MemberReference member;
        void* handle = writeValueReport(reply, holder, entry.property, entry.index, watch.compoundId, 0, &member);
        if (!handle || !record)
            continue;
        auto found = std::find_if(
            watch.handles.begin(), watch.handles.end(), [handle](const auto& known) { return known.first == handle; });
        // The cell is monitored once per watch; further properties on the same cell only join its
        // list.
        if (found == watch.handles.end()) {
            watch.handles.emplace_back(handle, std::vector<StaticProperty>());
            found = watch.handles.end() - 1;
            monitorHandle(handle, holder, member);
            m_monitored[handle].compoundWatches.emplace_back(&watch, watch.handles.size() - 1);
        }
        found->second.push_back(entry);
    }
}
