/*
 * Creates an instance of the delegate component, waits until the instance's context is no longer
 * busy, then attaches its root item and reports it. A load first drops the old content, which also
 * cancels a wait still open. Completions are matched by loader address and serial, so a late one
 * cannot touch a loader that is gone or has started again. Nested loads are counted, and a loader
 * can hold its own context busy until its content is ready.
 */
#include "runtime/items/loader.h"

#include "core/log/klog.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "vm/interpreter/system_component.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <cstdint>
#include <unordered_map>

namespace {

// The loaders that wait for a busy instance context, with the serial of
// the load each waits for: a completion finds its loader only while the
// loader lives and has not moved on.
std::unordered_map<Loader*, uint64_t>& waitingLoaders()
{
    static std::unordered_map<Loader*, uint64_t> loaders;
    return loaders;
}

// Shared by all loaders and only ever raised. If a loader waiting with serial 7 loads again and
// waits with 8, the completion for 7 finds 8 and does nothing; the same protects a new loader at a
// reused address.
uint64_t g_loadSerial = 0;

// Loads running inside one another: content that holds a loader of itself
// would otherwise instantiate until the stack runs out.
int g_loadDepth = 0;
// Loads at depths 0 to 31 go ahead; one that starts inside 32 others is halted.
constexpr int MaxLoadDepth = 32;

} // namespace

SystemComponent* Loader::delegate()
{
    return static_cast<SystemComponent*>(Object::castTo(m_delegate.read(this), SystemComponent::staticMetaObject()));
}

bool Loader::setDelegate(SystemComponent* component)
{
    return m_delegate.write(this, component);
}

void Loader::completeInitialize()
{
    Item::completeInitialize();
    if (m_enabled.read(this))
        load();
}

void Loader::load()
{
    SystemComponent* component = delegate();
    // Keeps the status, since NoSource or Loading is written right after; observers of a reload
    // see no passing NoSource.
    unload(false);
    if (!component) {
        writeStatus(NoSource);
        return;
    }
    writeStatus(Loading);
    if (g_loadDepth >= MaxLoadDepth) {
        KLog(static_cast<const Object*>(this))
            << static_cast<const Object*>(this) << ": loading was halted due to recursion";
        return;
    }
    // Raised only around the creation, because that is where loaders inside the content start
    // their own loads.
    ++g_loadDepth;
    Context* made = component->createContext({});
    --g_loadDepth;
    Object* root = made ? made->rootObject() : nullptr;
    if (!root || !(root->flags & IsItem)) {
        // Nothing can be shown: said once, and the instance goes at once
        // instead of living on unseen.
        KLog(static_cast<const Object*>(this))
            << static_cast<const Object*>(component) << ": the delegate's root is not an item";
        if (made)
            Context::destroyExplicitly(made);
        return;
    }
    // Written before any waiting, because finishLoad() compares the instance's root with this
    // cell. The item is referenced from here on but has no container yet.
    m_item.write(this, root);
    if (made->pendingCount() >= 1) {
        const uint64_t serial = ++g_loadSerial;
        // The callback below holds a bare pointer to this loader, so destruction must reach
        // destroyCallback(), which removes the entry.
        registerDestroyCallback();
        waitingLoaders()[this] = serial;
        Context::whenReleased(made, [this, serial](Context* instance) {
            // Until the entry is found with the same serial, the pointer serves only as a key, as
            // the loader may be gone.
            const auto found = waitingLoaders().find(this);
            if (found == waitingLoaders().end() || found->second != serial)
                return;
            // Removed first, because finishLoad() runs script handlers that may start another load
            // and add a new entry.
            waitingLoaders().erase(found);
            finishLoad(instance);
        });
    } else {
        finishLoad(made);
    }
    // A load that finished at once needs no hold, and one already held is not taken twice.
    if (m_status.read(this) == Loading && m_busyContextWhileLoading.read(this) && !m_hold.context && context())
        m_hold = Context::hold(context());
}

void Loader::finishLoad(Context* instance)
{
    Object* root = instance ? instance->rootObject() : nullptr;
    // The item cell may have been emptied or refilled meanwhile; only the instance it still names
    // is attached.
    if (!root || m_item.read(this) != root)
        return;
    static_cast<Item*>(root)->setContainer(this);
    writeStatus(Ready);
    releaseHold();
    // Comes last, so that the handler finds the item attached and the status Ready.
    PositionerSupport::emit(this, m_loaded);
}

void Loader::unload(bool resetStatus)
{
    waitingLoaders().erase(this);
    Object* current = m_item.read(this);
    // Detaches the item only while this loader is still its container; one moved elsewhere stays
    // where it is.
    if (current && (current->flags & IsItem) && static_cast<Item*>(current)->container() == this)
        static_cast<Item*>(current)->setContainer(nullptr);
    m_item.write(this, nullptr);
    if (resetStatus)
        writeStatus(NoSource);
    releaseHold();
}

void Loader::releaseHold()
{
    if (!m_hold.context)
        return;
    const Context::ContextHold hold = m_hold;
    // Forgotten before the release, since releasing can run completions that come back here; they
    // then find no hold and return.
    m_hold = {};
    Context::releaseHold(hold);
}

void Loader::enabledChanged(void*, uint32_t)
{
    if (m_enabled.read(this))
        load();
    else
        unload(true);
}

void Loader::delegateChanged(void*, uint32_t)
{
    // A disabled loader only keeps the new delegate; enabling it loads.
    if (!m_enabled.read(this))
        return;
    if (!delegate()) {
        unload(true);
        return;
    }
    load();
}

void Loader::destroyCallback()
{
    waitingLoaders().erase(this);
    Item::destroyCallback();
}

// --- the script interface ---

struct LoaderMembers {
    static void build(MetaObject* m)
    {
        m->addEnum(Loader::statusEnum());
        const NativeMembers::TypeWord status = NativeMembers::enumType(Loader::statusEnum());
        const uint64_t item = ItemLanguage::itemTypeCode();
        NativeMembers::Members<Loader> members(m);
        members.cell("$busyContextWhileLoading", &Loader::m_busyContextWhileLoading);
        members.cell("status", &Loader::m_status, status);
        members.cell("enabled", &Loader::m_enabled);
        members.cell("delegate", &Loader::m_delegate, NativeMembers::TypeWord{});
        PositionerSupport::addEvent(m, "loaded", members.offsetOf(&Loader::m_loaded));
        members.cell("item", &Loader::m_item, NativeMembers::TypeWord{item});
        // "delegate" is the default property, a component whose root is an
        // item: a sequence of type words (the component class, the root's
        // class, the end), named relative to the member's record.
        static uint64_t sequence[3];
        sequence[0] = NativeMembers::objectTypeWordOf(SystemComponent::staticMetaObject());
        sequence[1] = item;
        sequence[2] = 0;
        MetaObject::PropertyData* delegate = m->findProperty(KString::fromLiteral("delegate"));
        // The distance counts from the record's own address, so it holds only while the record
        // stays in place. A sequence 64 bytes past the record gives 65.
        delegate->typeWord = uint64_t(reinterpret_cast<char*>(sequence) - reinterpret_cast<char*>(delegate)) + 1;
        m->setDefaultPropertyIndex(delegate->index);
    }
};

EnumType* Loader::statusEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        // The names must stand in the order of Status, whose values run 0, 1, 2.
        return PositionerSupport::makeEnum(&key, "Loader.Status", {"NoSource", "Loading", "Ready"});
    }();
    return type;
}

MetaObject* Loader::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Loader::staticMetaObject()
{
    return rowMetaObject<Loader>(&LoaderMembers::build);
}
