#pragma once

#include "vm/object/object.h"

#include <cstdint>
#include <functional>

// The list models that the component compiler writes into module images: a
// model answers how many rows it has, which one is selected and the object
// of a row. Observers of row changes are not part of these classes yet.
class SystemModel : public Object {
public:
    // Called with a row's object before create returns it; may be empty.
    using RowInit = std::function<void(Object*)>;

    MetaObject* metaObject() const override;
    static MetaObject* staticMetaObject();

    // Virtual slots 11 to 13, after Object's.
    virtual int32_t count() const = 0;
    // The selected row, or -1 when there is none.
    virtual int32_t selectedIndex() const = 0;
    // The object of row index, or null outside 0 .. count - 1.
    virtual Object* create(int32_t index, const RowInit& init) const = 0;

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

    MetaObject* metaObject() const override;
    static MetaObject* staticMetaObject();

    int32_t count() const override;
    int32_t selectedIndex() const override { return -1; }
    Object* create(int32_t index, const RowInit& init) const override;

    uint64_t itemCount = 0; // at 32
    uint64_t itemList = 0; // at 40: the list's storage word
};

// "System.Model.Models": the rows of several models one after another,
// written by the compiler when a model property has more than one source.
class SystemModelModels : public SystemModel {
public:
    SystemModelModels() = default;

    MetaObject* metaObject() const override;
    static MetaObject* staticMetaObject();

    // The sum of the members' counts.
    int32_t count() const override;
    // The first member selection, shifted by the rows of the members before it.
    int32_t selectedIndex() const override;
    // The row of the member the index falls in; null past the last member.
    Object* create(int32_t index, const RowInit& init) const override;

    uint32_t sourceCount() const;
    // Member index, or null when it is not a model.
    SystemModel* source(uint32_t index) const;

    uint64_t modelCount = 0; // at 32
    uint64_t modelList = 0; // at 40: the list's storage word
    uint64_t reserved = 0; // at 48: kept for the observer record
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(SystemModelObjects) == 48);
static_assert(offsetof(SystemModelObjects, itemCount) == 32);
static_assert(offsetof(SystemModelObjects, itemList) == 40);
static_assert(sizeof(SystemModelModels) == 56);
static_assert(offsetof(SystemModelModels, modelCount) == 32);
static_assert(offsetof(SystemModelModels, modelList) == 40);
#pragma GCC diagnostic pop
