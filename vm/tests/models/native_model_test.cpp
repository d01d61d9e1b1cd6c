/*
 * Follows rows and the selection from a NativeModelData through the NativeModel it feeds to the
 * attached observers. Observers may be attached before the data exists, and they are told of
 * changes when publish() is called or the main loop runs, not while the data is edited. Until then
 * the provider keeps answering for the published order. A last test checks which property
 * descriptions count as native model properties.
 */
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "vm/models/json_model.h"
#include "vm/models/model_index_map.h"
#include "vm/models/native_model.h"
#include "vm/models/native_model_data.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

// An observer that writes down what it is told.
struct Recorder : SystemModel::Notifier {
    std::string name;
    // Not owned, and shared by several recorders in one test, so the log also shows the order in
    // which observers are told.
    std::vector<std::string>* log;
    Recorder(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) { }
    void modelFlush() override { log->push_back(name + " flush"); }
    void modelReset() override { log->push_back(name + " reset"); }
    void modelSelectionChanged() override { log->push_back(name + " selection"); }
    void modelRowsChanged(const ModelIndexMap& changes) override
    {
        std::string text = name + " rows";
        for (const auto& [at, count] : changes.insertedRanges())
            text += " +" + std::to_string(at) + "," + std::to_string(count);
        for (const auto& [at, count] : changes.removedRanges())
            text += " -" + std::to_string(at) + "," + std::to_string(count);
        log->push_back(text);
    }
};

// A model as the only object of its own context.
struct ModelHolder {
    // Members are initialised in declaration order, so the comma expression sets up the main loop
    // before the context and its model are created; keep this member first.
    bool loop = (EventLoop::initMainLoop(), true);
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(NativeModel), 0, 0, [](void* at) -> Object* { return new (at) NativeModel; });
    NativeModel* model() const
    {
        // The root object starts rootOffset bytes into the context. The cast is unchecked and
        // holds because the factory above makes a NativeModel.
        return reinterpret_cast<NativeModel*>(reinterpret_cast<char*>(context) + context->rootOffset);
    }
    ~ModelHolder() { Context::destroyExplicitly(context); }
};

void runMainLoop()
{
    // A time of 0 handles what is already posted without waiting for more.
    EventLoop::nativeRunLoop()->runFor(0);
}

} // namespace

// Observers queued before the provider comes are registered with it at
// installation, in order; a twice-attached observer detaches once at a time.
TEST(NativeModel, QueuedObserversReachTheProviderAndDetachOneAtATime)
{
    ModelHolder holder;
    NativeModel* model = holder.model();
    std::vector<std::string> log;
    Recorder first("first", &log), second("second", &log);
    model->attachObserver(&first);
    model->attachObserver(&second);
    model->attachObserver(&first);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->selectedRow(), -1);
    model->select(OpaqueId(5)); // no provider: nothing happens

    NativeModelData<int> data(model, {});
    data.append(1);
    data.publish();
    EXPECT_EQ(log, (std::vector<std::string>{"first rows +0,1", "second rows +0,1", "first rows +0,1"}));
    EXPECT_EQ(model->totalCount(), 1);

    // Drops the earliest match only: first, second, first becomes second, first.
    model->detachObserver(&first);
    NativeModel::Attached* record = NativeModel::attachedInterface(model);
    ASSERT_EQ(record->count(), 2u);
    EXPECT_EQ(record->at(0), &second);
    EXPECT_EQ(record->at(1), &first);
    log.clear();
    data.append(2);
    data.publish();
    EXPECT_EQ(log, (std::vector<std::string>{"second rows +1,1", "first rows +1,1"}));
}

// Changes reach the observers only from the posted closure, as one map, and
// the ids answer in the published order until then.
TEST(NativeModel, ChangesArePublishedFromTheMainLoopAsOneMap)
{
    ModelHolder holder;
    NativeModel* model = holder.model();
    std::vector<std::string> log;
    Recorder observer("seen", &log);
    model->attachObserver(&observer);
    NativeModelData<int> data(model, {});
    for (int i = 0; i < 4; ++i)
        data.append(i);
    runMainLoop();
    ASSERT_EQ(log, (std::vector<std::string>{"seen rows +0,4"}));
    const OpaqueId third = data.idAt(2);
    NativeModel::Interface* provider = NativeModel::attachedInterface(model)->interface;

    log.clear();
    data.remove(0, 2);
    data.insert(0, 9);
    // The edited list is now 9 2 3, yet the provider still answers for 0 1 2 3: index 2 finds the
    // third row's id and index 0 the null id. Once the loop has run, that third row is at index 1.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(provider->count(), 4);
    EXPECT_EQ(provider->idForIndex(2), third);
    EXPECT_EQ(provider->idForIndex(0).value(), 0u); // removed since
    runMainLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"seen rows +0,1 -0,2"}));
    EXPECT_EQ(provider->count(), 3);
    EXPECT_EQ(provider->idForIndex(1), third);
    EXPECT_EQ(model->totalCount(), 3);

    // Selection: published with the next flush; select from a script with
    // no argument (the null id) clears it.
    log.clear();
    data.setSelected(1);
    runMainLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"seen selection"}));
    EXPECT_EQ(provider->selectedIndex(), 1);
    model->select(OpaqueId());
    runMainLoop();
    EXPECT_EQ(provider->selectedIndex(), -1);
    EXPECT_EQ(provider->rowObject(OpaqueId(12345)), nullptr);
    model->detachObserver(&observer);
}

// The type has to be NativeModel or derived from it, and the flags have to fit as well: derived
// passes with 0x40 but fails once 0x100 is added (0x140) or with 0x42.
TEST(NativeModel, NativeModelPropertiesAreObjectsDerivedFromTheNativeModel)
{
    MetaObject* derived = MetaObject::createNative(NativeModel::staticMetaObject(), KString("Test.ErrorList"));
    struct Case {
        const MetaObject* type;
        uint32_t flags;
        bool expected;
    };
    const Case cases[] = {
        {NativeModel::staticMetaObject(), 0x41, true}, {derived, 0x40, true},
        {JsonModel::staticMetaObject(), 0x41, false}, {derived, 0x140, false}, // a method
        {derived, 0x42, false}, // a list of objects
    };
    for (const Case& c : cases) {
        MetaObject::PropertyData property;
        // The type index sits above the low four bits, which hold 8 here: an index of 5 would give
        // 5 * 16 + 8 = 88. It is widened first so that the product is computed in 64 bits.
        property.typeWord = uint64_t(c.type->typeIndex()) * 16 + 8;
        property.flags = c.flags;
        EXPECT_EQ(Kivo::I::isNativeModelProperty(property), c.expected) << c.type->name().toStdString() << c.flags;
    }
}
