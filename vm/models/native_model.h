#pragma once

#include "core/eventloop/opaque_id.h"
#include "vm/handles/khandle.h"
#include "vm/models/system_model.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <cstdint>

// "Model.$Native": a list whose rows native code supplies. A component
// declares the object; native code installs a row provider (a
// NativeModel::Interface) in its attached record. Observers (a for-each)
// may attach before the provider is installed: the record queues them and
// the provider registers them when it is installed.
class NativeModel : public Object {
public:
    class Info;

    // The row provider. Its answers describe the rows as last published to
    // the observers: a provider changes its rows at once, keeps the changes
    // pending and publishes them later in one step.
    class Interface {
    public:
        virtual void addNotifier(SystemModel::Notifier* notifier) = 0;
        virtual void removeNotifier(SystemModel::Notifier* notifier) = 0;
        virtual int32_t count() const = 0;
        // -1 when no row is selected.
        virtual int32_t selectedIndex() const = 0;
        // The id of the row index names in the published order; the null id
        // for a row removed since.
        virtual OpaqueId idForIndex(int32_t index) const = 0;
        // The row's Info object (made on first request); null for an unknown id.
        virtual Object* rowObject(OpaqueId id) = 0;
        // A delegate instance was made for the row: fill it and keep it up to date.
        virtual void modelCreated(OpaqueId id, Object* instance) = 0;
        virtual void select(OpaqueId id) = 0;
        virtual void clearSelected() = 0;

    protected:
        // Never destroyed through this interface: a delete through it does
        // not compile.
        ~Interface() = default;
    };

    // The record both sides share: the installed provider (not owned) and
    // the observers in attachment order (room for one inline, then a heap
    // array doubling when full).
    class Attached {
    public:
        Attached() = default;
        Attached(const Attached&) = delete;
        Attached& operator=(const Attached&) = delete;
        ~Attached();

        Interface* interface = nullptr;

        uint32_t count() const { return m_count; }
        uint32_t capacity() const { return m_capacity; }
        SystemModel::Notifier* at(uint32_t index) const { return index < m_count ? data()[index] : nullptr; }
        void append(SystemModel::Notifier* notifier);
        // Removes the first entry equal to notifier (later ones move up);
        // false when it is not there.
        bool removeFirst(SystemModel::Notifier* notifier);

        // The provider side: stores the interface and registers every queued
        // observer with it, in order.
        void install(Interface* provider);

    private:
        SystemModel::Notifier** data() { return m_capacity > 1 ? m_heap : &m_inline; }
        SystemModel::Notifier* const* data() const { return m_capacity > 1 ? m_heap : &m_inline; }

        uint32_t m_capacity = 1;
        uint32_t m_count = 0;
        SystemModel::Notifier* m_inline = nullptr;
        SystemModel::Notifier** m_heap = nullptr;
    };

    NativeModel() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void destroyCallback() override;

    // The attached record, made on first use; null for a null model or one
    // whose context is dying.
    static Attached* attachedInterface(NativeModel* model);
    // The object as a native model when its class derives from "Model.$Native".
    static NativeModel* fromObject(Object* object);

    // What a for-each asks; without a provider: no rows, no selection.
    int32_t rowCount();
    int32_t selectedRow();
    // Appends the observer and hands it to the provider when there is one.
    void attachObserver(SystemModel::Notifier* notifier);
    void detachObserver(SystemModel::Notifier* notifier);

    // The script methods.
    void select(OpaqueId id);
    void clearSelected();

    int32_t totalCount() { return m_totalCount.read(this); }
    void setTotalCount(int32_t count) { m_totalCount.write(this, count); }

    KHandle<int32_t, HandleConfig<>> m_totalCount; // at 32
    KHandle<Object*, HandleConfig<>> m_modelObjectType; // at 40
    Attached* d = nullptr; // at 48
};

// "Model.$Native.Info": the object scripts see for one row.
class NativeModel::Info : public Object {
public:
    Info() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // An Info object in a context of its own (no parent; collected when
    // unreferenced); raises the collection-needed flag. Null when memory runs out.
    static Info* create();

    bool selected() { return m_selected.read(this); }
    void setSelected(bool selected) { m_selected.write(this, selected); }
    OpaqueId id() { return m_id.read(this); }
    void setId(OpaqueId id) { m_id.write(this, id); }

    KHandle<bool, HandleConfig<>> m_selected;
    KHandle<OpaqueId, HandleConfig<>> m_id;
};

namespace Kivo::I {
// Whether the property holds an object whose declared type derives from
// "Model.$Native" (where the environment's panels attach row providers).
bool isNativeModelProperty(const MetaObject::PropertyData& property);
} // namespace Kivo::I
