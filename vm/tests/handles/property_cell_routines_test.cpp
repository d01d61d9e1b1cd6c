// The small routines the cells and the meta objects share: a float cell's
// default write against explicit, bound and snapshot-restored values, the
// iteration order of a name table (single nodes, its pool, its parent), and
// the linking of dependents with their back pointers and holder bits.

#include "core/string/kstring_hash.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

struct FloatHolder : Object {
    float value = 0;
    HandleState handle;
};

struct Counter : CustomProgram {
    int calls = 0;
    void hook(Context*, void*) override { ++calls; }
};

} // namespace

TEST(PropertyCellRoutines, FloatDefaultWrites)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        uint32_t state; // state bits before the write
        bool bound; // a binding is attached
        float before;
        float value;
        bool result;
        float after;
    };
    const Case cases[] = {
        {"fresh cell", 0, false, 0, 5, true, 5},
        {"explicit value stays", HandleState::Assigned, false, 3, 5, false, 3},
        {"binding stays", 0, true, 3, 5, false, 3},
        {"snapshot restore replaces the binding's value", HandleState::FromSnapshot, true, 3, 5, true, 5},
        {"explicit over snapshot still stays", HandleState::Assigned | HandleState::FromSnapshot, false, 3, 5, false,
            3},
        {"equal value", 0, false, 5, 5, false, 5},
        {"NaN over NaN", 0, false, nan, nan, false, nan},
    };
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(FloatHolder), 0, 0, [](void* at) -> Object* { return new (at) FloatHolder; });
    GC::Root<Object> root(context->rootObject());
    auto* holder = static_cast<FloatHolder*>(context->rootObject());
    for (const Case& c : cases) {
        holder->value = c.before;
        holder->handle = HandleState();
        holder->handle.state = c.state | HandleState::Read;
        holder->handle.binding = c.bound ? 8 : 0; // an offset: nothing resolves it here
        Counter dependent;
        uint64_t word = dependent.nodeWord();
        HandleState::addDependent(&holder->handle.dependents, word, context);
        CellView cell;
        cell.slot = &holder->value;
        cell.handle = &holder->handle;
        cell.dependents = &holder->handle.dependents;
        cell.state = &holder->handle.state;
        EXPECT_EQ(KHandle<float>::setDefault(cell, c.value, holder, 0, nullptr, 0), c.result) << c.name;
        if (std::isnan(c.after))
            EXPECT_TRUE(std::isnan(holder->value)) << c.name;
        else
            EXPECT_EQ(holder->value, c.after) << c.name;
        // Marked implicit even when refused; never made explicit by it.
        EXPECT_TRUE(holder->handle.state & HandleState::HasDefault) << c.name;
        EXPECT_EQ(bool(holder->handle.state & HandleState::Assigned), bool(c.state & HandleState::Assigned)) << c.name;
        EXPECT_EQ(holder->handle.binding, c.bound ? 8u : 0u) << c.name;
        EXPECT_EQ(dependent.calls, c.result ? 1 : 0) << c.name;
        holder->handle.binding = 0;
        dependent.node.unlink();
    }
    root = nullptr;
    GC::requestCollection();
    GC::collect();
}

TEST(PropertyCellRoutines, NameTableIteration)
{
    // Two nodes copied into a table's pool (S0, S1), then two single nodes
    // (A, B) once the pool is full, and a parent with P.
    KStringHash pooled;
    pooled.insert("S1", 1);
    pooled.insert("S0", 0);
    KStringHash table(pooled);
    table.insert("A", 2);
    table.insert("B", 3);
    KStringHash parent;
    parent.insert("P", 4);
    table.setParent(&parent);
    std::vector<std::string> order;
    table.forEach([&](const KStringHash::Node& node) { order.push_back(node.key.toStdString()); });
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "S1", "S0", "P"}));
    ASSERT_TRUE(table.find(KString("A")));
    EXPECT_EQ(*table.find(KString("A")), 2);

    KStringHash empty;
    order.clear();
    empty.forEach([&](const KStringHash::Node& node) { order.push_back(node.key.toStdString()); });
    EXPECT_TRUE(order.empty());
    empty.setParent(&parent);
    empty.forEach([&](const KStringHash::Node& node) { order.push_back(node.key.toStdString()); });
    EXPECT_EQ(order, (std::vector<std::string>{"P"}));
}

TEST(PropertyCellRoutines, TwoDependentsLinkedInTurn)
{
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(FloatHolder), 0, 0, [](void* at) -> Object* { return new (at) FloatHolder; });
    GC::Root<Object> root(context->rootObject());
    // The cell's word and the first node carry their holders' bit 1.
    uint64_t head = HandleBits::HolderBit;
    DependencyNode first, second;
    first.kind = second.kind = DependencyNode::RunTime;
    first.next = HandleBits::HolderBit;
    HandleState::addDependent(&head, first.word(), context);
    HandleState::addDependent(&head, second.word(), context);
    EXPECT_EQ(head, second.word() | HandleBits::HolderBit);
    EXPECT_EQ(second.next, first.word());
    EXPECT_EQ(first.next, HandleBits::HolderBit);
    EXPECT_EQ(first.back, &second.next);
    EXPECT_EQ(second.back, &head);
    second.unlink();
    first.unlink();
    EXPECT_EQ(head, HandleBits::HolderBit);
    root = nullptr;
    GC::requestCollection();
    GC::collect();
}
