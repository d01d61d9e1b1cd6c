// The loader and component values on compiled projects: the transitions a
// script cannot start (a new or null delegate), busy contexts, refused
// roots, and the instances component values make.

#include "app/tests/support/project_runner.h"
#include "app/tests/support/running_module.h"

#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/loader.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/interpreter/system_component.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A test type that keeps its context busy from its completion until the
// test lets go ("hold: true" in source registers it for completion).
class BusyProbe : public Item {
public:
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString("$TestBusyProbe"));
            static const BusyProbe* const probe = new BusyProbe();
            MetaObject::PropertyData data;
            data.offset =
                uint64_t(reinterpret_cast<const char*>(&probe->m_hold) - reinterpret_cast<const char*>(probe));
            data.handleOps = decltype(m_hold)::dispatcherId();
            data.typeWord = ItemLanguage::BoolType;
            data.flags = 0x8001;
            m->addProperty(KString("hold"), data);
            return m;
        }();
        return meta;
    }
    void completeInitialize() override
    {
        Item::completeInitialize();
        if (m_hold.read(this))
            holds().push_back(Context::hold(context()));
    }
    static std::vector<Context::ContextHold>& holds()
    {
        static std::vector<Context::ContextHold> list;
        return list;
    }

private:
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::RegistersObject>> m_hold;
};

void registerProbe()
{
    static const bool registered = [] {
        BuiltinComponentTypes::registerAll();
        ComponentTypeRegistry::instance()->add(makeComponentType<BusyProbe>(KString("$TestBusyProbe")));
        return true;
    }();
    (void)registered;
}

// A compiled one-file project, running.
class Project : public KivoTest::RunningSource {
public:
    explicit Project(const std::string& source) : RunningSource((registerProbe(), "loader_run"), source) { }
    Item* root() const { return rootItem(); }
    Loader* loaderAt(int index) const
    {
        Item* item = root() ? root()->childAt(index) : nullptr;
        return static_cast<Loader*>(Object::castTo(item, Loader::staticMetaObject()));
    }
};

const char* const TwoLoaders = "Item {\n"
                               "    $Loader {\n"
                               "        enabled: true\n"
                               "        element Page {\n"
                               "            Item { width: 12 }\n"
                               "        }\n"
                               "    }\n"
                               "    $Loader {\n"
                               "        element Card {\n"
                               "            Item { width: 30 }\n"
                               "        }\n"
                               "    }\n"
                               "}\n";

} // namespace

// A new delegate reloads a ready loader; a null one empties it.
TEST(LoaderRun, DelegateChanges)
{
    Project project(TwoLoaders);
    ASSERT_NE(project.root(), nullptr) << project.errors();
    Loader* shown = project.loaderAt(0);
    Loader* idle = project.loaderAt(1);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(idle, nullptr);
    ASSERT_EQ(shown->status(), Loader::Ready);
    Item* first = shown->item();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->container(), shown);

    shown->setDelegate(idle->delegate());
    EXPECT_EQ(shown->status(), Loader::Ready);
    ASSERT_NE(shown->item(), nullptr);
    EXPECT_NE(shown->item(), first);
    EXPECT_EQ(shown->item()->width(), 30);
    EXPECT_EQ(first->container(), nullptr);
    EXPECT_EQ(shown->childCount(), 1);

    shown->setDelegate(nullptr);
    EXPECT_EQ(shown->status(), Loader::NoSource);
    EXPECT_EQ(shown->item(), nullptr);
    EXPECT_EQ(shown->childCount(), 0);

    // A disabled loader ignores delegate changes.
    idle->setDelegate(shown->delegate());
    EXPECT_EQ(idle->status(), Loader::NoSource);
}

// Enabling and disabling many times leaves no instances alive beyond the
// shown one once the collector ran.
TEST(LoaderRun, CyclesKeepTheLiveContextsBounded)
{
    Project project(TwoLoaders);
    Loader* idle = project.loaderAt(1);
    ASSERT_NE(idle, nullptr) << project.errors();
    const size_t before = Context::children(project.context()).size();
    for (int i = 0; i < 1000; ++i) {
        idle->setEnabled(true);
        idle->setEnabled(false);
    }
    idle->setEnabled(true);
    GC::requestCollection();
    GC::collect();
    EXPECT_LE(Context::children(project.context()).size(), before + 1);
    EXPECT_EQ(idle->status(), Loader::Ready);
}

// A delegate whose root is not an item (a component value made natively:
// source cannot declare one in a loader): one line naming the delegate,
// the instance's context released, the loader left loading without an item.
TEST(LoaderRun, ARootThatIsNoItemIsRefused)
{
    Project project("Object { }\n");
    ASSERT_NE(project.context(), nullptr) << project.errors();
    KivoModule* module = project.context()->module;
    Context* holder = Context::createNative(module, project.context(), sizeof(SystemComponent), 0, 0,
        [](void* at) -> Object* { return new (at) SystemComponent; });
    ASSERT_NE(holder, nullptr);
    auto* component = static_cast<SystemComponent*>(holder->rootObject());
    // The module's root record, whose root object is no item.
    component->component = 8;
    auto* loader = static_cast<Loader*>(createComponentInstance<Loader>(module, 0, 0));
    GC::Root<Object> keepLoader(loader);
    GC::Root<Object> keepComponent(component);
    loader->setDelegate(component);
    ::testing::internal::CaptureStdout();
    loader->setEnabled(true);
    std::fflush(stdout);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("System.Component"), std::string::npos) << log;
    EXPECT_NE(log.find(": the delegate's root is not an item"), std::string::npos) << log;
    EXPECT_EQ(loader->status(), Loader::Loading);
    EXPECT_EQ(loader->item(), nullptr);
    EXPECT_FALSE(loader->holdsContext());
    EXPECT_TRUE(Context::children(holder).empty());
    loader->setEnabled(false);
    EXPECT_EQ(loader->status(), Loader::NoSource);
}

// An inner loader that waits for its busy content holds the content it
// belongs to busy, so its outer loader stays loading; the inner one gets
// ready first, the outer one right after.
TEST(LoaderRun, BusyContentHoldsTheOuterLoader)
{
    Project project("Item {\n"
                    "    $Loader {\n"
                    "        element Outer {\n"
                    "            Item {\n"
                    "                $Loader {\n"
                    "                    enabled: true\n"
                    "                    $busyContextWhileLoading: true\n"
                    "                    element Inner {\n"
                    "                        Item {\n"
                    "                            $TestBusyProbe { hold: true }\n"
                    "                        }\n"
                    "                    }\n"
                    "                }\n"
                    "            }\n"
                    "        }\n"
                    "    }\n"
                    "}\n");
    Loader* outer = project.loaderAt(0);
    ASSERT_NE(outer, nullptr) << project.errors();
    BusyProbe::holds().clear();
    outer->setEnabled(true);
    EXPECT_EQ(outer->status(), Loader::Loading);
    Item* content = outer->item();
    ASSERT_NE(content, nullptr);
    // The new item is not yet a child while loading.
    EXPECT_EQ(content->container(), nullptr);
    auto* inner = static_cast<Loader*>(Object::castTo(content->childAt(0), Loader::staticMetaObject()));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->status(), Loader::Loading);
    EXPECT_TRUE(inner->holdsContext());
    ASSERT_EQ(BusyProbe::holds().size(), 1u);

    Context::releaseHold(BusyProbe::holds().front());
    BusyProbe::holds().clear();
    EXPECT_EQ(inner->status(), Loader::Ready);
    EXPECT_FALSE(inner->holdsContext());
    EXPECT_EQ(outer->status(), Loader::Ready);
    EXPECT_EQ(content->container(), outer);
}

// Component values: each create makes a context of its own; a value without
// a group inserts its instance nowhere; without an inspector no report is
// passed to the contexts made.
TEST(ComponentValues, CreateMakesIndependentInstances)
{
    Project project(TwoLoaders);
    Loader* idle = project.loaderAt(1);
    ASSERT_NE(idle, nullptr) << project.errors();
    SystemComponent* component = idle->delegate();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->insertIndex, -1);
    int initCalls = 0;
    Context* first = component->createContext([&initCalls](Context*) { ++initCalls; });
    Context* second = component->createContext({});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->rootObject(), second->rootObject());
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(first->parent, project.context());
    EXPECT_EQ(static_cast<Item*>(first->rootObject())->container(), nullptr);
    Object* third = component->create(nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, second->rootObject());

    EXPECT_FALSE(SystemComponent::inspectorReport());
    // With an inspector listening, instances made through create are
    // reported before init runs; the frame-less ones are not.
    static std::vector<Context*> reported;
    reported.clear();
    Context::setCreationObserver([](Context* made) { reported.push_back(made); });
    EXPECT_TRUE(SystemComponent::inspectorReport());
    bool reportedFirst = false;
    Object* fourth = component->create(
        nullptr, [&reportedFirst](Context* made) { reportedFirst = reported.size() == 1 && reported.front() == made; });
    ASSERT_NE(fourth, nullptr);
    EXPECT_TRUE(reportedFirst);
    component->createContext({});
    EXPECT_EQ(reported.size(), 1u);
    Context::setCreationObserver(nullptr);
}

// Generated children join their group: at the group's place among the
// declared children, after the ones the group has, or beside a sibling.
TEST(ComponentValues, RepeatedChildrenJoinTheirGroup)
{
    Project project("Item {\n"
                    "    Item { width: 1 }\n"
                    "    element Line {\n"
                    "        Item { width: 5 }\n"
                    "    }\n"
                    "    Item { width: 2 }\n"
                    "}\n");
    Item* root = project.root();
    ASSERT_NE(root, nullptr) << project.errors();
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->groupPosition(0), 1);
    EXPECT_EQ(root->groupPosition(1), -1);
    Item* declaredLast = root->childAt(1);
    auto made = [&root]() {
        Item* item = static_cast<Item*>(createComponentInstance<Item>(nullptr, 0, 0));
        return item;
    };
    Item* a = made();
    Item* b = made();
    Item* c = made();
    GC::Root<Object> keepA(a), keepB(b), keepC(c);
    root->insertRepeatedChild(0, a, false, nullptr);
    root->insertRepeatedChild(0, b, false, nullptr);
    EXPECT_EQ(root->childAt(1), a);
    EXPECT_EQ(root->childAt(2), b);
    EXPECT_EQ(root->childAt(3), declaredLast);
    root->insertRepeatedChild(0, c, true, a);
    EXPECT_EQ(root->childAt(1), c);
    EXPECT_EQ(root->childAt(2), a);
    root->removeRepeatedChild(c);
    EXPECT_EQ(c->container(), nullptr);
    EXPECT_EQ(root->childCount(), 4);
    // The group's run is a, b again: a new one follows b.
    root->insertRepeatedChild(0, c, false, nullptr);
    EXPECT_EQ(root->childAt(3), c);
    EXPECT_EQ(root->childAt(4), declaredLast);
    root->clearChildren();
}
