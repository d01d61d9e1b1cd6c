#pragma once

#include "vm/object/object.h"

#include <cstdint>
#include <functional>
#include <vector>

class ModelIndexMap;

// The list models: a model answers how many rows it has, which one is
// selected and the object of a row, and reports later changes of its rows
// to an observer.
class SystemModel : public Object {
public:
    // Called with a row's object before create returns it; may be empty.
    using RowInit = std::function<void(Object*)>;

    // The observer of a model's rows. It is owned by the object it belongs
    // to (never deleted through this interface); it records what it is told
    // and applies it at its owner's polish, or at once on modelFlush.
    class Notifier {
    public:
        // Apply the changes reported so far now.
        virtual void modelFlush() = 0;
        // Forget everything known about the rows.
        virtual void modelReset() = 0;
        // selectedIndex has a new value.
        virtual void modelSelectionChanged() { }
        // Rows were removed and/or inserted as changes describes.
        virtual void modelRowsChanged(const ModelIndexMap& changes) = 0;

    protected:
        ~Notifier() = default;
    };

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // Virtual slots 11 to 15, after Object's.
    virtual int32_t count() const = 0;
    // The selected row, or -1 when there is none.
    virtual int32_t selectedIndex() const = 0;
    // The object of row index, or null outside 0 .. count - 1.
    virtual Object* create(int32_t index, const RowInit& init) const = 0;
    virtual void addNotifier(Notifier* notifier) = 0;
    virtual void removeNotifier(Notifier* notifier) = 0;

    // The object as a model when its class derives from "System.Model", else null.
    static SystemModel* fromObject(Object* object);
    // What a script's subscript of a model reads: row index of the model
    // (created without an init callback), null for a null or non-model object.
    static Object* rowOf(Object* model, int32_t index);

protected:
    SystemModel() = default;
    ~SystemModel() = default;

    // Entry index of a compiled list of objects: the storage word (bit 1: a
    // block in the module image, else one in the context) leads to a count
    // and the entries, each the object's distance from this model; count is
    // the number the compiler wrote beside the word. Null outside the list.
    Object* listEntry(uint64_t count, uint64_t storage, int32_t index) const;
    // The number of entries of that list the model may use.
    uint32_t listCount(uint64_t count, uint64_t storage) const;
};

// "System.Model.Objects": the rows are a fixed list of objects, written by
// the compiler for the plain children of a model property.
class SystemModelObjects : public SystemModel {
public:
    SystemModelObjects() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    int32_t count() const override;
    int32_t selectedIndex() const override { return -1; }
    Object* create(int32_t index, const RowInit& init) const override;
    // The list never changes: there is nothing to observe.
    void addNotifier(Notifier*) override { }
    void removeNotifier(Notifier*) override { }

    uint64_t itemCount = 0; // at 32
    uint64_t itemList = 0; // at 40: the list's storage word
};

// "System.Model.Models": the rows of several models one after another,
// written by the compiler when a model property has more than one source.
class SystemModelModels : public SystemModel {
public:
    class Private;

    SystemModelModels() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // The sum of the members' counts.
    int32_t count() const override;
    // The first member selection, shifted by the rows of the members before it.
    int32_t selectedIndex() const override;
    // The row of the member the index falls in; null past the last member.
    Object* create(int32_t index, const RowInit& init) const override;
    // One observer: adding replaces it, removing clears it whatever is given.
    // A row change of any member reaches it as a reset of the whole model.
    void addNotifier(Notifier* notifier) override;
    void removeNotifier(Notifier* notifier) override;
    // Detaches from the members.
    void destroyCallback() override;

    uint32_t sourceCount() const;
    // Member index, or null when it is not a model.
    SystemModel* source(uint32_t index) const;

    uint64_t modelCount = 0; // at 32
    uint64_t modelList = 0; // at 40: the list's storage word
    // At 48: the observer record, a value of the context made on first use,
    // when it observes every member.
    mutable Private* d = nullptr;

private:
    Private* privateData() const;
};

// "System.Model.Editable": the rows of an inner model followed by objects
// appended at run time (tabs and pages added by scripts).
class SystemModelEditable : public SystemModel {
public:
    class Private;

    SystemModelEditable() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // Observes inner (may be null) and keeps it alive with the appended objects.
    void setModel(SystemModel* inner);
    SystemModel* model() const;

    // The inner rows, then the appended ones.
    int32_t count() const override;
    int32_t selectedIndex() const override;
    Object* create(int32_t index, const RowInit& init) const override;
    // One observer: adding replaces it, removing clears it.
    void addNotifier(Notifier* notifier) override;
    void removeNotifier(Notifier* notifier) override;
    void destroyCallback() override;

    // Appends object as the last row and reports the inserted row.
    void append(Object* object);
    // Removes the first appended row holding object and reports it; false,
    // nothing changed, when object was not appended.
    bool remove(Object* object);

    Private* d = nullptr; // at 32

private:
    Private* ensurePrivate();
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(SystemModelObjects) == 48);
static_assert(offsetof(SystemModelObjects, itemCount) == 32);
static_assert(offsetof(SystemModelObjects, itemList) == 40);
static_assert(sizeof(SystemModelModels) == 56);
static_assert(offsetof(SystemModelModels, modelCount) == 32);
static_assert(offsetof(SystemModelModels, modelList) == 40);
static_assert(offsetof(SystemModelModels, d) == 48);
static_assert(sizeof(SystemModelEditable) == 40);
static_assert(offsetof(SystemModelEditable, d) == 32);
#pragma GCC diagnostic pop
