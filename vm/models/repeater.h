#pragma once

#include "vm/object/object.h"

#include <cstdint>

class SystemModel;

// "System.Repeater": shows the rows of a model as children of its parent, at
// the place the repeater holds among the parent's declared children (its
// group). The first polish fills every row; later model changes are
// recorded and applied, removals and insertions of exactly the rows
// concerned, at the next polish (or at once on a flush).
class Repeater : public Object {
public:
    class Private;

    Repeater() = default;

    MetaObject* classMetaObject() const override;
    uint64_t frozenPointer() const override;
    static MetaObject* staticMetaObject();

    // The construction step of a compiled repeater: the first fill happens
    // at the next polish.
    void initialize() override;
    void polishCallback() override;
    void destroyCallback() override;

    SystemModel* modelObject() const;
    Object* parentObject() const;
    // The row objects in row order (empty before the first fill).
    size_t rowCount() const;
    Object* rowObject(size_t index) const;

    uint64_t model = 0; // at 32: reference word to the model
    uint64_t parent = 0; // at 40: reference word to the object receiving the rows
    int32_t group = -1; // at 48: the slot among the parent's declared children
    int32_t reserved = 0;
    Private* d = nullptr; // at 56: made at the first polish

private:
    Private* privateData();
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Repeater, model) == 32);
static_assert(offsetof(Repeater, parent) == 40);
static_assert(offsetof(Repeater, group) == 48);
static_assert(offsetof(Repeater, d) == 56);
static_assert(sizeof(Repeater) == 64);
#pragma GCC diagnostic pop
