#include "vm/interpreter/runtime.h"
#include "vm/models/for_each.h"
#include "vm/models/model_index_map.h"
#include "vm/object/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

using Ruda::VM::ForEachExpression;

namespace {

struct Recorder : SystemModel::Notifier {
    std::vector<std::string> seen;
    void modelFlush() override { seen.push_back("flush"); }
    void modelReset() override { seen.push_back("reset"); }
    void modelRowsChanged(const ModelIndexMap& changes) override
    {
        std::string line = "rows";
        for (const auto& [at, n] : changes.removedRanges())
            line += " -" + std::to_string(at) + "," + std::to_string(n);
        for (const auto& [at, n] : changes.insertedRanges())
            line += " +" + std::to_string(at) + "," + std::to_string(n);
        seen.push_back(line);
    }
};

struct CountModel : SystemModel {
    int32_t rows = 0;
    std::vector<Notifier*> notifiers;
    int32_t count() const override { return rows; }
    int32_t selectedIndex() const override { return 1; }
    Object* create(int32_t, const RowInit&) const override { return nullptr; }
    void addNotifier(Notifier* n) override { notifiers.push_back(n); }
    void removeNotifier(Notifier* n) override { std::erase(notifiers, n); }
};

struct Fixture {
    Fixture()
    {
        Ruda::VM::Runtime::instance();
        context = Context::createNative(
            nullptr, nullptr, sizeof(ForEach), 0, 0, [](void* at) -> Object* { return new (at) ForEach; });
        forEach = static_cast<ForEach*>(context->rootObject());
    }
    ~Fixture() { Context::destroyExplicitly(context); }
    Context* context = nullptr;
    ForEach* forEach = nullptr;
};

} // namespace

// Range rows are counted in 64 bits: an inverted range has none and the
// whole int32 range is capped at the largest count.
TEST(ForEachSources, RangeRowCounts)
{
    struct Case {
        int32_t first, last, rows;
    };
    const Case cases[] = {{3, 5, 3}, {5, 3, 0}, {4, 4, 1}, {INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, INT_MIN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " ... " + std::to_string(c.last));
        EXPECT_EQ(ForEachExpression::range(c.first, c.last).rowCount(), c.rows);
    }
    const ForEachExpression a = ForEachExpression::range(1, 2);
    EXPECT_EQ(a, a);
    EXPECT_FALSE(a == ForEachExpression::range(1, 2));
    EXPECT_EQ(ForEachExpression().kind(), ForEachExpression::Kind::Empty);
}

// A new source sends one reset and is read at the next count; array events
// are dropped while the rows are stale, a change of everything resets once,
// an index alone reports an empty change; flush reaches only an observer.
TEST(ForEachSources, SourceChangesAndArrayEvents)
{
    Fixture f;
    f.forEach->flush(); // no observer: nothing
    f.forEach->m_source.write(f.forEach, ForEachExpression::range(3, 5));
    EXPECT_EQ(f.forEach->count(), 3);
    EXPECT_EQ(f.forEach->selectedIndex(), -1);

    Recorder recorder;
    f.forEach->addNotifier(&recorder);
    f.forEach->m_source.write(f.forEach, ForEachExpression::range(0, 9));
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"reset"}));
    f.forEach->arrayChanged(0, 0, 1); // stale until read
    EXPECT_EQ(f.forEach->count(), 10);
    f.forEach->arrayChanged(2, 0, 0);
    f.forEach->arrayChanged(1, 2, 1);
    f.forEach->arrayChanged(0, 0x7fffffff, 0);
    f.forEach->arrayChanged(0, 0, 1);
    f.forEach->flush();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"reset", "rows", "rows -1,2 +1,1", "reset", "flush"}));
    f.forEach->removeNotifier(&recorder);
    f.forEach->flush();
    EXPECT_EQ(recorder.seen.size(), 5u);
}

// A model source gets the observer itself and loses it on removal or when
// the source changes; a source that is no model holds none.
TEST(ForEachSources, ModelSourcesTakeTheObserver)
{
    Fixture f;
    CountModel model;
    model.rows = 4;
    Recorder recorder;
    f.forEach->addNotifier(&recorder);
    f.forEach->m_source.write(f.forEach, ForEachExpression::model(&model));
    EXPECT_EQ(f.forEach->count(), 4);
    EXPECT_EQ(f.forEach->selectedIndex(), 1);
    EXPECT_EQ(model.notifiers, (std::vector<SystemModel::Notifier*>{&recorder}));
    f.forEach->removeNotifier(&recorder);
    EXPECT_TRUE(model.notifiers.empty());

    f.forEach->addNotifier(&recorder);
    EXPECT_EQ(model.notifiers.size(), 1u);
    f.forEach->m_source.write(f.forEach, ForEachExpression::range(1, 1));
    EXPECT_TRUE(model.notifiers.empty());
    EXPECT_EQ(f.forEach->count(), 1);
    EXPECT_EQ(ForEachExpression::model(nullptr).data()->model, nullptr);
    f.forEach->removeNotifier(&recorder);
}
