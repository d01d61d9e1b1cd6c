#pragma once

#include "vm/handles/khandle.h"
#include "vm/models/for_each_expression.h"
#include "vm/models/system_model.h"

#include <cstdint>

namespace Ruda::VM {
struct JSContext;
}

// "System.ForEach": the model a `for each` compiles to. Its rows come from
// the source expression held by "$source"; the object of a row is a new
// instance of the delegate component, made with the row's value as its one
// construction argument. A source that reports changes itself (a model)
// reports them to the observer directly.
class ForEach : public SystemModel {
public:
    class Private;

    ForEach() = default;

    MetaObject* classMetaObject() const override;
    uint64_t frozenPointer() const override;
    static MetaObject* staticMetaObject();

    int32_t count() const override;
    int32_t selectedIndex() const override;
    // A new delegate instance on every call; null for an empty source or an
    // index outside the rows.
    Object* create(int32_t index, const RowInit& init) const override;
    void addNotifier(Notifier* notifier) override;
    void removeNotifier(Notifier* notifier) override;
    void destroyCallback() override;

    // The script method "flush": the observer applies what it was told now.
    void flush();
    // The evaluated source (read from "$source" when none is held yet or
    // the held one is empty).
    Ruda::VM::ForEachExpression source() const;
    // What an array's change signal reports: (index, removed, inserted);
    // removed 0x7fffffff means everything changed.
    void arrayChanged(int32_t index, int32_t removed, int32_t inserted);

    // The opcodes' constructors: each returns the address of a new
    // pool-held expression.
    static uint64_t newRange(Ruda::VM::JSContext* js, uint64_t range);
    static uint64_t newArray(Ruda::VM::JSContext* js, uint32_t elementType, uint64_t array);
    static uint64_t newModel(Ruda::VM::JSContext* js, uint64_t object);
    static uint64_t newNative(Ruda::VM::JSContext* js, uint64_t object);
    static uint64_t newReference(Ruda::VM::JSContext* js, uint32_t elementType, uint64_t reference);

    void sourceChanged(void* cell, uint32_t flags);

    // At 32: the delegate (a reference word to its System.Component record).
    uint64_t delegate = 0;
    // At 40: "$source".
    KHandle<Ruda::VM::ForEachExpression, HandleConfig<0, &ForEach::sourceChanged>> m_source;
    // At 64: made on first use.
    mutable Private* d = nullptr;

private:
    Private* privateData() const;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ForEach, delegate) == 32);
static_assert(offsetof(ForEach, m_source) == 40);
static_assert(offsetof(ForEach, d) == 64);
static_assert(sizeof(ForEach) == 72);
#pragma GCC diagnostic pop
