#pragma once

#include "runtime/items/item.h"
#include "vm/object/context.h"

class EnumType;
class SystemComponent;

// "$Loader": shows one instance of its delegate component as its only
// managed child, made when "enabled" turns true. The instance gets a
// context of its own; while that context is busy the loader stays
// "Loading" and attaches the item only once it is not. With
// "$busyContextWhileLoading" the loader keeps its own context busy while it
// loads, so that loaders inside loaded content hold their outer ones back.
class Loader : public Item {
public:
    enum Status {
        NoSource = 0,
        Loading = 1,
        Ready = 2
    };

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* statusEnum();

    void completeInitialize() override;
    void destroyCallback() override;
    // The type's compile hook: declares "item" and, once the delegate
    // declared in source is known, types it as the delegate's root, so that
    // scripts read the root's own members through it.
    static void typeMembers(MetaObjectTypePassData* data);

    // Replaces the current content by a new instance of the delegate.
    void load();
    // Drops the current content (detached, no longer referenced).
    void unload(bool resetStatus);

    int32_t status() { return m_status.read(this); }
    Item* item() { return static_cast<Item*>(m_item.read(this)); }
    bool enabled() { return m_enabled.read(this); }
    SystemComponent* delegate();
    bool setEnabled(bool on) { return m_enabled.write(this, on); }
    bool setDelegate(SystemComponent* component);
    bool setBusyContextWhileLoading(bool on) { return m_busyContextWhileLoading.write(this, on); }
    // Whether the loader holds its own context busy.
    bool holdsContext() const { return m_hold.context != nullptr; }

    // The designer's placeholder: "Loader", always filled.
    struct Placeholder {
        bool shown = false;
        const char* label = "Loader";
        bool filled = true;
    };
    Placeholder placeholder() const { return {isDesignPlaceholder(), "Loader", true}; }

private:
    friend struct LoaderMembers;
    void enabledChanged(void*, uint32_t);
    void delegateChanged(void*, uint32_t);
    // Attaches the root item of a completed instance whose context is made.
    void finishLoad(Context* instance);
    void releaseHold();
    void writeStatus(Status status) { m_status.write(this, status); }

    KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_busyContextWhileLoading;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_status;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::RegistersObject, &Loader::enabledChanged>>
        m_enabled;
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ObjectValue | MemberFlag::ReadOnly>> m_item;
    uint64_t m_loaded = 0; // the "loaded" event: its dependents word
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ObjectValue, &Loader::delegateChanged>>
        m_delegate;
    Context::ContextHold m_hold;
};
