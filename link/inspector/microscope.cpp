#include "link/inspector/microscope.h"

#include "core/log/kc_packet.h"
#include "core/log/kc_packet_stream.h"
#include "core/log/klog.h"
#include "runtime/items/item.h"
#include "vm/debug/debug_data.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"

#include <algorithm>

// One context of the structure tree and its child instances, grouped by the
// object that owns them.
struct Microscope::TreeNode {
    Context* context = nullptr;
    std::vector<const Object*> ownerOrder;
    std::unordered_map<const Object*, std::vector<std::unique_ptr<TreeNode>>> groups;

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

} // namespace

KString Microscope::printable(const ObjectReference& reference)
{
    return KString("Microscope::ObjectReference(compoundId: ") + KString::number(reference.compoundId) +
        KString(", instanceId: ") + KString::number(reference.instanceId) + KString(", objectIndex: ") +
        KString::number(reference.objectIndex) + KString(")");
}

Microscope::Microscope(Canvas* canvas, Host host) : m_canvas(canvas), m_host(std::move(host))
{
    m_instanceChanges.max_load_factor(1.0f);
    if (m_canvas)
        m_canvas->mainRoot()->addNotifier(this);
    m_collectionFinished = GC::collectionFinished().connect([this] { sendInstanceChanges(); });
}

Microscope::~Microscope()
{
    m_collectionFinished.disconnect();
    if (m_canvas)
        m_canvas->mainRoot()->removeNotifier(this);
    settingsChanged.clear();
}

void Microscope::send(const KCPacket& packet) const
{
    if (m_host.send)
        m_host.send(packet);
}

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

void Microscope::stop()
{
    setSettings(0);
    m_active = false;
    m_instanceChanges.clear();
    m_instanceSequence = 0;
}

void Microscope::programChanged(Context* root, std::shared_ptr<Helium::Debug::Data> debugData)
{
    m_rootContext = root;
    m_debugData = std::move(debugData);
    m_instanceChanges.clear();
    m_instanceSequence = 0;
    if (m_active) {
        sendTree();
        sendFocusChain();
    }
}

bool Microscope::handlePacket(const KCPacket& packet)
{
    switch (packet.type()) {
    case 59: {
        KCPacketStream in(packet);
        int32_t bits = 0;
        in >> bits;
        setSettings(bits);
        return true;
    }
    case 49:
    case 50:
    case 52:
    case 53:
    case 55:
    case 56:
    case 58:
        // Watches and highlights are not served by this device: said once
        // per request type, and the request is not passed on.
        if (std::find(m_refusedRequests.begin(), m_refusedRequests.end(), packet.type()) == m_refusedRequests.end()) {
            m_refusedRequests.push_back(packet.type());
            KLog() << "The inspector request " << packet.type() << " is not served by this device";
        }
        return true;
    default:
        return false;
    }
}

Object* Microscope::objectAtIndex(const Helium::Debug::Data& data, const Context* context, int32_t n)
{
    if (!context || n < 0 || !data.ownsInstance(context))
        return nullptr;
    return static_cast<Object*>(data.slotAddress(context, n));
}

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

void Microscope::setSettings(int32_t bits)
{
    if (bits == m_settings)
        return;
    m_settings = bits;
    settingsChanged();
}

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
    if (!m_instanceChanges.count(context))
        m_instanceChanges.emplace(context, changeFor(context, true));
}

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
    std::sort(changes.begin(), changes.end(),
        [](const InstanceChange& a, const InstanceChange& b) { return a.sequence < b.sequence; });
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

void Microscope::sendTree()
{
    KCPacket packet(47);
    if (!m_debugData || !m_rootContext || !m_debugData->ownsInstance(m_rootContext)) {
        packet << KString() << int32_t(0);
        send(packet);
        return;
    }
    std::vector<std::unique_ptr<TreeNode>> roots;
    roots.push_back(std::make_unique<TreeNode>());
    roots.front()->context = m_rootContext;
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
        while (Context* owner = ownerContext(top)) {
            chain.push_back(top);
            top = owner;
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
            continue;
        }
        for (auto step = chain.rbegin(); step != chain.rend(); ++step)
            node = node->child((*step)->creator, *step);
    }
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

void Microscope::pick(float x, float y)
{
    if (!m_debugData || !m_canvas)
        return;
    KCPacket packet(60);
    std::vector<ObjectReference> references;
    for (Item* item : m_canvas->itemsAt(m_canvas->mainRoot(), {x, y})) {
        const ObjectReference reference = objectReference(item);
        if (reference.instanceId != 0)
            references.push_back(reference);
    }
    packet << buildId() << int32_t(references.size());
    for (const ObjectReference& reference : references)
        packet << reference;
    send(packet);
}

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
