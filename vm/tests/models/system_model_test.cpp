/*
 * Tests how a script subscripts a SystemModel, and two models built on others: one joins several
 * members, one appends objects to an inner model. VectorModel supplies rows and announces its
 * insertions, a Recorder notes what comes out at the other end, and contexts made by
 * nativeContext() hold the combined models. These register with the models they are built on, so
 * those must still exist when the context is destroyed.
 */
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/runtime.h"
#include "vm/models/model_index_map.h"
#include "vm/models/system_model.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using TestBytecode::Assembler;
using TestBytecode::Program;

namespace {

// A model over a vector of objects, its rows handed out as they are.
struct VectorModel : SystemModel {
    std::vector<Object*> rows;
    int32_t selected = -1;
    std::vector<Notifier*> notifiers;
    int32_t count() const override { return int32_t(rows.size()); }
    int32_t selectedIndex() const override { return selected; }
    void addNotifier(Notifier* n) override { notifiers.push_back(n); }
    void removeNotifier(Notifier* n) override { std::erase(notifiers, n); }
    void insert(int32_t at, Object* row)
    {
        // The row is in place before anyone is told, so an observer that reads back finds the new
        // count. The loop walks the live list, so an observer may not attach or detach from inside
        // the call.
        rows.insert(rows.begin() + at, row);
        for (Notifier* n : notifiers)
            n->modelRowsChanged(ModelIndexMap(at, 0, 1));
    }
    Object* create(int32_t index, const RowInit& init) const override
    {
        if (index < 0 || index >= count())
            return nullptr;
        // Runs only for a row that exists; an empty init, as passed with {}, is skipped.
        if (init)
            init(rows[size_t(index)]);
        return rows[size_t(index)];
    }
};

struct Plain : Object { };

uint64_t cellOf(const void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}

} // namespace

// A script's subscript of a model reads the model's row; a null model, an
// object that is no model, and an index outside the rows give null.
TEST(SystemModels, SubscriptReadsTheRowOfAModel)
{
    Ruda::VM::Runtime::instance();
    Plain a, b, notAModel;
    VectorModel model;
    model.rows = {&a, &b};
    ASSERT_EQ(SystemModel::fromObject(&model), &model);
    ASSERT_EQ(SystemModel::fromObject(&notAModel), nullptr);

    Assembler assembler;
    assembler.data({0});
    const size_t fn = assembler.beginFunction(3);
    // Arguments 0 and 1, the model and the index, go to registers 1 and 2; the subscript leaves
    // its row in register 3, which is returned.
    assembler.emit("LoadArgument", {1, 0});
    assembler.emit("LoadArgument", {2, 1});
    assembler.emit("LoadSubscriptModel", {0, 3, 1, 2});
    assembler.emit("Ret", {3, uint64_t(Ruda::VM::WordCopyOperator)});
    assembler.finishFunction(fn);
    Program program(assembler);

    struct Case {
        const Object* model;
        int32_t index;
        const Object* row;
    };
    const Case cases[] = {
        {&model, 0, &a},
        {&model, 1, &b},
        {&model, 2, nullptr},
        {&model, -1, nullptr},
        {nullptr, 0, nullptr},
        {&notAModel, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Through uint32_t, -1 becomes 0xFFFFFFFF with the upper half of the cell zero, instead of
        // being sign-extended to 64 bits.
        const uint64_t result = program.call(fn, {cellOf(c.model), uint64_t(uint32_t(c.index))}, 1);
        EXPECT_EQ(result, cellOf(c.row));
    }
}

namespace {

// Writes down every notification as a line.
struct Recorder : SystemModel::Notifier {
    std::vector<std::string> seen;
    void modelFlush() override { seen.push_back("flush"); }
    void modelReset() override { seen.push_back("reset"); }
    void modelSelectionChanged() override { seen.push_back("selection"); }
    void modelRowsChanged(const ModelIndexMap& changes) override
    {
        // Removals are written before insertions; ModelIndexMap(4, 1, 0) gives "rows -4,1".
        std::string line = "rows";
        for (const auto& [at, n] : changes.removedRanges())
            line += " -" + std::to_string(at) + "," + std::to_string(n);
        for (const auto& [at, n] : changes.insertedRanges())
            line += " +" + std::to_string(at) + "," + std::to_string(n);
        seen.push_back(line);
    }
};

// The extra bytes are reserved behind the T in the same block; the concatenation test puts its
// member list there.
template <class T>
Context* nativeContext(size_t extra = 0)
{
    return Context::createNative(nullptr, nullptr, sizeof(T), extra, 0, [](void* at) -> Object* { return new (at) T; });
}

} // namespace

// A concatenation over members of 2, 0 and 3 rows: rows and the selection are
// shifted by the members before; any member's row change reaches the observer
// as a reset; destruction detaches from every member.
TEST(SystemModels, ModelsConcatenateTheirMembers)
{
    Ruda::VM::Runtime::instance();
    Plain rows[5];
    VectorModel members[3];
    members[0].rows = {&rows[0], &rows[1]};
    members[2].rows = {&rows[2], &rows[3], &rows[4]};

    struct Block {
        uint32_t count;
        uint32_t capacity;
        int64_t entries[3];
    };
    Context* context = nativeContext<SystemModelModels>(sizeof(Block));
    ASSERT_NE(context, nullptr);
    auto* model = static_cast<SystemModelModels*>(context->rootObject());
    const uint64_t listOffset = Context::HeaderSize + sizeof(SystemModelModels);
    Block block{3, 3, {}};
    // Two bases are in play: an entry is the distance in bytes from the model object to a member,
    // which may be negative, while modelList counts from the start of the context.
    for (int i = 0; i < 3; ++i)
        block.entries[i] = reinterpret_cast<char*>(&members[i]) - reinterpret_cast<char*>(model);
    std::memcpy(reinterpret_cast<char*>(context) + listOffset, &block, sizeof block);
    model->modelCount = 3;
    model->modelList = listOffset;

    EXPECT_EQ(model->count(), 5);
    // Members 0 and 1 hold 2 + 0 rows, so row 2 is the first of member 2, and that member's
    // selected row 1 becomes 2 + 0 + 1 = 3 below.
    EXPECT_EQ(model->create(2, {}), &rows[2]);
    EXPECT_EQ(model->create(5, {}), nullptr);
    members[2].selected = 1;
    EXPECT_EQ(model->selectedIndex(), 3);

    Recorder recorder;
    model->addNotifier(&recorder);
    for (const VectorModel& member : members)
        EXPECT_EQ(member.notifiers.size(), 1u);
    members[2].insert(0, &rows[0]);
    // The front notifier is the one the concatenation registered, so calling it stands for a
    // member speaking up. Unlike a row change, selection and flush pass through as they are.
    members[0].notifiers.front()->modelSelectionChanged();
    members[0].notifiers.front()->modelFlush();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"reset", "selection", "flush"}));
    // Null lets the recorder go too: the insertion that follows adds no line.
    model->removeNotifier(nullptr);
    members[0].insert(0, &rows[1]);
    EXPECT_EQ(recorder.seen.size(), 3u);

    Context::destroyExplicitly(context);
    for (const VectorModel& member : members)
        EXPECT_TRUE(member.notifiers.empty());
    GC::requestCollection();
    GC::collect();
}

// An editable model over 4 inner rows reports an appended object as (4, 0, 1)
// and its removal as (4, 1, 0); removing an object never appended reports
// nothing; inner changes pass through with their map; the appended objects
// live as long as the model.
TEST(SystemModels, EditableAppendsRowsAfterTheInnerModel)
{
    Ruda::VM::Runtime::instance();
    Plain rows[4];
    VectorModel inner;
    inner.rows = {&rows[0], &rows[1], &rows[2], &rows[3]};
    Context* context = nativeContext<SystemModelEditable>();
    Context* page = nativeContext<Plain>();
    ASSERT_TRUE(context && page);
    // Keeps the model alive for the collector; it is cleared before the explicit destruction so
    // that it does not refer to a destroyed object.
    GC::Root<Object> root(context->rootObject());
    auto* model = static_cast<SystemModelEditable*>(context->rootObject());
    EXPECT_TRUE(SystemModelEditable::staticMetaObject()->inherits(SystemModel::staticMetaObject()));

    model->setModel(&inner);
    ASSERT_EQ(inner.notifiers.size(), 1u);
    Recorder recorder;
    model->addNotifier(&recorder);
    model->append(page->rootObject());
    EXPECT_EQ(model->count(), 5);
    std::vector<Object*> initialised;
    // An appended object is returned itself, and init still runs on it.
    EXPECT_EQ(model->create(4, [&](Object* o) { initialised.push_back(o); }), page->rootObject());
    EXPECT_EQ(model->create(1, {}), &rows[1]);
    EXPECT_EQ(model->create(5, {}), nullptr);
    EXPECT_EQ(initialised, (std::vector<Object*>{page->rootObject()}));

    Plain stranger;
    EXPECT_FALSE(model->remove(&stranger));
    // Inner rows come first, so the map passes unchanged while the appended object moves from 4 to
    // 5. That is why its removal reads -5,1 and the count ends at the 5 inner rows.
    inner.insert(2, &rows[0]);
    EXPECT_TRUE(model->remove(page->rootObject()));
    EXPECT_EQ(model->count(), 5);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"rows +4,1", "rows +2,1", "rows -5,1"}));

    root = nullptr;
    Context::destroyExplicitly(context);
    EXPECT_TRUE(inner.notifiers.empty());

    // Without an inner model, an appended object lives as long as the model.
    Context* other = nativeContext<SystemModelEditable>();
    Context* kept = nativeContext<Plain>();
    ASSERT_TRUE(other && kept);
    root = other->rootObject();
    // No root refers to kept, so only the append holds it through the collection, while root keeps
    // the model alive.
    static_cast<SystemModelEditable*>(other->rootObject())->append(kept->rootObject());
    EXPECT_EQ(static_cast<SystemModelEditable*>(other->rootObject())->count(), 1);
    GC::requestCollection();
    GC::collect();
    const std::vector<Context*> live = Context::rootContexts();
    EXPECT_NE(std::find(live.begin(), live.end(), kept), live.end());
    // With the root gone both contexts may be collected, so neither pointer may be used from here
    // on.
    root = nullptr;
    GC::requestCollection();
    GC::collect();
}
