/*
 * Builds contexts from test module images and checks how they are created, kept alive, destroyed
 * and freed, and how long the modules behind them live. Most tests follow one path: an image
 * becomes a module, its root record becomes a context, and then roots, markers or references
 * decide what the next collection takes. Results are read from process-wide state, namely the log
 * and destroy counter of TestNative and the counters of Context and KivoModule. Each test context
 * adds 2 to the destroy counter when it goes. Destroying and freeing are separate steps, so the
 * two kinds of counter are checked apart.
 */
#include "support/test_module.h"

#include "core/fs/memory_drive.h"
#include "core/fs/path.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Runs collections until nothing more is collected, so that tests start clean.
void settle()
{
    // The number of rounds is fixed at four, with a new request before each one, and no result is
    // checked between them.
    for (int i = 0; i < 4; ++i) {
        GC::requestCollection();
        GC::collect();
    }
}

struct ModuleFixture : testing::Test {
    void SetUp() override
    {
        // This has to come before the two resets: contexts left by an earlier test run their
        // destroy callbacks here and would otherwise be counted in this test.
        settle();
        TestNative::log().clear();
        TestNative::destroyed = 0;
    }
    // The roots that a test body holds as locals are gone by now, so contexts that were still
    // rooted at its end can be collected here.
    void TearDown() override { settle(); }
};

using ContextCreation = ModuleFixture;

TEST_F(ContextCreation, FromEncodedAndRawRecords)
{
    for (bool encoded : {true, false}) {
        SCOPED_TRACE(encoded ? "encoded" : "raw");
        // SetUp runs once for both passes, so without this the raw pass would find the four
        // entries of the encoded pass in front of its own.
        TestNative::log().clear();
        KivoModule* module = KivoModule::create(TestModule::buildImage(encoded));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->name(), KString("/projects/test/App.kivo"));
        const CompiledContextRecord record = module->rootRecord();
        EXPECT_EQ(record.isRaw(), !encoded);
        Context* context = Context::create(module, &record);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->module, module);
        EXPECT_EQ(context->imageBase, module->imageBase());
        EXPECT_EQ(context->parent, nullptr);

        // Kind-2 records before kind-3 records, each kind in stored order.
        EXPECT_EQ(TestNative::log(), (std::vector<std::string>{"init 2", "init 1", "complete 1", "complete 2"}));

        Object* root = context->rootObject();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->context(), context);
        MetaObject* meta = root->metaObject();
        ASSERT_NE(meta, nullptr);
        EXPECT_TRUE(meta->isFrozen());
        EXPECT_EQ(meta->name(), KString("Test.Derived"));
        EXPECT_EQ(meta->parent(), TestNative::staticMetaObject());
        EXPECT_NE(root->frozenPointer(), 0u);

        // A cast succeeds for the native class and for the base above it, gives null for an
        // unrelated class, and accepts a null object.
        EXPECT_EQ(Object::castTo(root, TestNative::staticMetaObject()), root);
        EXPECT_EQ(Object::castTo(root, Object::staticMetaObject()), root);
        EXPECT_EQ(Object::castTo(root, TestOther::staticMetaObject()), nullptr);
        EXPECT_EQ(Object::castTo(nullptr, Object::staticMetaObject()), nullptr);

        // The private member: found by its own component id or by 0xFFFF only.
        EXPECT_NE(meta->findProperty(KString("secret"), TestModule::ComponentId), nullptr);
        EXPECT_NE(meta->findProperty(KString("secret"), MetaObject::AnyComponent), nullptr);
        EXPECT_EQ(meta->findProperty(KString("secret"), TestModule::ComponentId + 1), nullptr);
        // The overriding entry wins over the inherited one.
        MetaObject::PropertyData* count = meta->findProperty(KString("count"), 1);
        ASSERT_NE(count, nullptr);
        // The number 99 tells the overriding entry from the inherited one, as both go by the name
        // "count".
        EXPECT_EQ(count->handleOps, 99u);
        EXPECT_TRUE(count->isInt());
        // Inherited members come through the native parent.
        MetaObject::PropertyData* target = meta->findProperty(KString("target"), 1);
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(target->isPlainObject());
        EXPECT_EQ(target->typeId(), 8u);
        EXPECT_EQ(target->objectMetaObject(), TestNative::staticMetaObject());
        EXPECT_EQ(meta->findProperty(KString("absent")), nullptr);

        // Own members first (hidden and foreign-private ones left out), then the native class's.
        auto listed = meta->properties(TestModule::ComponentId + 1);
        std::vector<std::string> names;
        for (auto& entry : listed)
            names.push_back(entry.first.toStdString());
        // An ASSERT rather than an EXPECT, because the next lines index into the vector and must
        // not run on a short list.
        ASSERT_GE(names.size(), 5u);
        EXPECT_EQ(names[0], "count");
        // Listing does not merge overridden names: the own "count" comes first and the native
        // class's "count" after it, whereas findProperty above answers with the own entry alone.
        EXPECT_EQ(names[1], "count");
        EXPECT_EQ(std::count(names.begin(), names.end(), "secret"), 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "hiddenOne"), 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "label"), 1);
        // Asked with the component's own id, the listing includes the private member, and in first
        // place.
        auto own = meta->properties(TestModule::ComponentId);
        EXPECT_EQ(own[0].first, KString("secret"));
        // The context has no root and is still there at this point, so the module is left for a
        // later collection to delete.
        module->release();
    }
}

TEST_F(ContextCreation, HeaderTakesOptionsAndParent)
{
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    const CompiledContextRecord record = module->rootRecord();
    // Only the parent is given the safe mode option. The child below is created without options,
    // so the flag checked on it must have come from its parent.
    Context* parent = Context::create(module, &record, nullptr, {}, nullptr, nullptr, Context::OptionSafeMode);
    Context* seen = nullptr;
    // The callback is handed the new context during create(), so it can be used before the caller
    // has the return value.
    Context* child = Context::create(
        module, &record, parent, [&](Context* c) { seen = c; }, parent->rootObject());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(seen, child);
    EXPECT_EQ(child->parent, parent);
    EXPECT_EQ(child->creator, parent->rootObject());
    EXPECT_TRUE(child->flags & Context::SafeMode);
    EXPECT_GT(child->id, parent->id);
    EXPECT_EQ(Context::children(parent), std::vector<Context*>{child});
    // The last argument asks for a strict relation: with true a context is not its own ancestor,
    // with false it is. A null descendant has no ancestor even when the relation is not strict.
    EXPECT_TRUE(Context::isAncestorOf(parent, child, true));
    EXPECT_FALSE(Context::isAncestorOf(child, parent, true));
    EXPECT_TRUE(Context::isAncestorOf(child, child, false));
    EXPECT_FALSE(Context::isAncestorOf(child, child, true));
    EXPECT_FALSE(Context::isAncestorOf(parent, nullptr, false));
    EXPECT_TRUE(Context::isDescendantOf(child, parent, true));
    module->release();
}

using Collection = ModuleFixture;

TEST_F(Collection, RootsKeepContextsAlive)
{
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    const CompiledContextRecord record = module->rootRecord();
    // These counters run for the whole process and include earlier tests, so only differences from
    // here are compared.
    const uint64_t freedBefore = Context::freeCount();
    const uint64_t allocatedBefore = Context::allocationCount();
    // Neither context has a root until the block below, so the test depends on create() not
    // running a collection by itself.
    Context* context = Context::create(module, &record);
    Context* child = Context::create(module, &record, context);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(Context::allocationCount() - allocatedBefore, 2u); // contexts are not pool memory
    auto roots = Context::rootContexts();
    EXPECT_NE(std::find(roots.begin(), roots.end(), context), roots.end());

    {
        GC::Root<Object> root(context->rootObject());
        EXPECT_EQ(root.context(), context);
        // A child is not kept by its parent: nothing refers to it, so it goes.
        GC::collect();
        EXPECT_EQ(TestNative::destroyed, 2);
        EXPECT_TRUE(Context::children(context).empty());
        roots = Context::rootContexts();
        EXPECT_NE(std::find(roots.begin(), roots.end(), context), roots.end());
        EXPECT_EQ(Context::freeCount() - freedBefore, 1u);
        // A child kept alive by a root keeps its parent too.
        child = Context::create(module, &record, context);
        GC::Root<Object> childRoot(child->rootObject());
        // From here on the parent has no root of its own and lives only because marking the child
        // also marks its parent.
        root = nullptr;
        GC::collect();
        EXPECT_EQ(TestNative::destroyed, 2);
    }
    // The roots went: the next collection destroys the context and its child.
    GC::collect();
    // Two objects per context registered a destroy callback; each ran once.
    EXPECT_EQ(TestNative::destroyed, 6);
    roots = Context::rootContexts();
    // The context is freed by now. Its pointer is only compared with the listed ones, never
    // followed.
    EXPECT_EQ(std::find(roots.begin(), roots.end(), context), roots.end());
    EXPECT_EQ(Context::freeCount() - freedBefore, 3u);
    // One more pass over what is gone shows that no destroy callback runs a second time.
    GC::collect();
    EXPECT_EQ(TestNative::destroyed, 6);
    module->release();
}

TEST_F(Collection, EmptyRootAndAssignment)
{
    GC::Root<Object> empty;
    EXPECT_EQ(empty.context(), nullptr);
    KivoModule* module = KivoModule::create(TestModule::buildImage(false));
    const CompiledContextRecord record = module->rootRecord();
    Context* context = Context::create(module, &record);
    // A root that was built empty starts to hold its context when an object is assigned to it.
    empty = context->rootObject();
    GC::collect();
    EXPECT_EQ(TestNative::destroyed, 0);
    // The copy holds the context independently, so clearing the original below must not let it go.
    // Only when both are null are the two objects destroyed.
    GC::Root<Object> copy(empty);
    empty = nullptr;
    GC::collect();
    EXPECT_EQ(TestNative::destroyed, 0);
    copy = nullptr;
    GC::collect();
    EXPECT_EQ(TestNative::destroyed, 2);
    module->release();
}

TEST_F(Collection, ReferencedContextLivesAsLongAsItsReferrer)
{
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    const CompiledContextRecord record = module->rootRecord();
    Context* referrer = Context::create(module, &record);
    Context* kept = Context::create(module, &record);
    // The two contexts are not parent and child; this reference is the only thing that keeps the
    // second one alive.
    referrer->addReferencedContext(kept);
    // Holding the root through a pointer lets the test end it at a chosen line without a nested
    // scope.
    auto root = std::make_unique<GC::Root<Object>>(referrer->rootObject());
    // The explicit request makes a collection due here, so that a count of 0 shows that both
    // contexts were kept.
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(TestNative::destroyed, 0);
    // With the referrer's root gone nothing reaches either context, so both go in one collection:
    // 2 + 2 = 4.
    root.reset();
    GC::collect();
    EXPECT_EQ(TestNative::destroyed, 4);
    module->release();
}

TEST_F(Collection, MarkersAndMarks)
{
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    const CompiledContextRecord record = module->rootRecord();
    Context* context = Context::create(module, &record);
    // Building a marker is enough to take part in collections. It has to be given its context
    // before the next one runs, since mark() passes on whatever the field holds then.
    struct Keep : GC::MarkerBaseRef {
        Context* context = nullptr;
        void mark(GC::Marker* marker) override { marker->markContext(context); }
    };
    auto keep = std::make_unique<Keep>();
    keep->context = context;
    GC::collect();
    EXPECT_EQ(TestNative::destroyed, 0);

    // A mark that answers false is unlinked and keeps nothing alive after that.
    Context* other = Context::create(module, &record);
    // Unlike Keep, this mark belongs to a context, and its target is reached through that owner.
    // The call counter shows whether it is still linked.
    struct Once : Context::Mark {
        Once(Context* owner, Context* t) : Mark(owner), target(t) { }
        bool mark(GC::Marker* marker) override
        {
            ++calls;
            marker->markContext(target);
            return false;
        }
        Context* target;
        int calls = 0;
    };
    Once once(context, other);
    // The target is still marked in the pass in which mark() answers false, so nothing is
    // destroyed yet; the unlinking takes effect from the next pass.
    GC::collect();
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(TestNative::destroyed, 0);
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(once.calls, 1);
    // These 2 come from the target, while the owner is still held by the marker. Resetting the
    // marker below adds the owner's 2.
    EXPECT_EQ(TestNative::destroyed, 2);
    keep.reset();
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(TestNative::destroyed, 4);
    module->release();
}

TEST_F(Collection, NoCollectionWhileScriptRuns)
{
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    const CompiledContextRecord record = module->rootRecord();
    Context::create(module, &record);
    // Static, so that the lambda can read it without a capture.
    static bool running = true;
    GC::setScriptRunningQuery([] { return running; });
    GC::collect();
    EXPECT_EQ(TestNative::destroyed, 0);
    // The refused collection stays requested, so the collect() after the script has ended needs no
    // new request.
    EXPECT_TRUE(GC::collectionRequested());
    running = false;
    GC::collect();
    EXPECT_EQ(TestNative::destroyed, 2);
    // The query is global and would stay in place for the tests that follow.
    GC::setScriptRunningQuery(nullptr);
    module->release();
}

TEST_F(Collection, ImmediateDestroyIsReportedOnceAndFreedLater)
{
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    const CompiledContextRecord record = module->rootRecord();
    Context* context = Context::create(module, &record);
    GC::Root<Object> root(context->rootObject());
    const uint64_t freedBefore = Context::freeCount();
    // Capturing starts before the root is cleared and ends right after destroy(), and the whole
    // text is compared, so a second report or any other output would fail the test.
    testing::internal::CaptureStderr();
    root = nullptr;
    Context::destroy(context);
    const std::string err = testing::internal::GetCapturedStderr();
    char expected[128];
    std::snprintf(expected, sizeof expected, "Immediate destroy for context %p.  This is probably a bug in Kivo.\n",
        static_cast<void*>(context));
    EXPECT_EQ(err, expected);
    // The destroy callbacks have run already, although the memory is kept until the collection
    // below.
    EXPECT_EQ(TestNative::destroyed, 2);
    // Not freed at once: its memory may still be in use up the stack.
    EXPECT_EQ(Context::freeCount(), freedBefore);
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(Context::freeCount() - freedBefore, 1u);
    module->release();
}

TEST_F(Collection, ExplicitDestroyFreesAtTheNextCollection)
{
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    const CompiledContextRecord record = module->rootRecord();
    Context* context = Context::create(module, &record);
    GC::Root<Object> root(context->rootObject());
    const uint64_t freedBefore = Context::freeCount();
    testing::internal::CaptureStderr();
    // The root still points into the context here. Destroying it explicitly is allowed in that
    // state and prints nothing, and the root is cleared before the collection that frees the
    // memory.
    Context::destroyExplicitly(context);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(TestNative::destroyed, 2);
    EXPECT_EQ(Context::freeCount(), freedBefore);
    root = nullptr;
    GC::collect();
    EXPECT_EQ(Context::freeCount() - freedBefore, 1u);
    module->release();
}

TEST_F(Collection, HoldsRunReleaseCallbacksOnce)
{
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    const CompiledContextRecord record = module->rootRecord();
    Context* context = Context::create(module, &record);
    GC::Root<Object> root(context->rootObject());
    int released = 0;
    // The count of holds leaves the context's flags as they are, desktop
    // ones included.
    const uint32_t plain = context->flags;
    // The first pass adds no flags and the second adds the three desktop ones, so a count of holds
    // that shared bits with them would show up in the comparison at the end of the pass.
    for (uint32_t extra : {0u, Context::DesktopInput | Context::DesktopLook | Context::DesktopTextEditing}) {
        SCOPED_TRACE(extra);
        context->flags = plain | extra;
        const int before = released;
        Context::ContextHold first = Context::hold(context);
        Context::ContextHold second = Context::hold(context);
        EXPECT_EQ(context->pendingCount(), 2u);
        Context::whenReleased(context, [&](Context* c) {
            EXPECT_EQ(c, context);
            ++released;
        });
        // One of two holds remains after this, so the callback has to wait; releasing the second
        // one runs it within that call.
        Context::releaseHold(first);
        EXPECT_EQ(released, before);
        Context::releaseHold(second);
        EXPECT_EQ(released, before + 1);
        EXPECT_EQ(context->pendingCount(), 0u);
        EXPECT_EQ(context->flags, plain | extra);
    }
    context->flags = plain;
    // Pending callbacks of a destroyed context are deleted without running.
    Context::hold(context);
    Context::whenReleased(context, [&](Context*) { ++released; });
    root = nullptr;
    GC::collect();
    // One run for each pass of the loop above, and none for the callback that was still pending.
    EXPECT_EQ(released, 2);
    module->release();
}

struct PlainObject : Object { };

// Makes a context around a bare object, which the callback constructs in the memory it is handed.
// No TestNative objects are involved, so these tests use the free counter or their own log.
Context* plainContext(Context* parent)
{
    return Context::createNative(
        nullptr, parent, sizeof(PlainObject), 0, 0, [](void* at) -> Object* { return new (at) PlainObject; });
}

// Marking walks up the parents, the dying flag and destruction walk down the
// children: none of them may recurse once per level.
TEST_F(Collection, MillionDeepParentChain)
{
    // Deep enough that recursion would exhaust the native stack: even at 48 bytes a level, a
    // million levels need 48 MB, while a main thread on Linux usually has 8 MB.
    constexpr uint64_t Depth = 1000000;
    for (bool explicitly : {false, true}) {
        SCOPED_TRACE(explicitly ? "destroyed explicitly" : "collected");
        Context* top = plainContext(nullptr);
        Context* leaf = top;
        // Starts at 1 because the top context is already the first level, so the chain has exactly
        // Depth contexts.
        for (uint64_t i = 1; i < Depth; ++i)
            leaf = plainContext(leaf);
        // Only the deepest context is rooted, so every other one survives by the walk up the
        // parents alone.
        auto root = std::make_unique<GC::Root<Object>>(leaf->rootObject());
        const uint64_t freedBefore = Context::freeCount();
        GC::requestCollection();
        GC::collect();
        EXPECT_EQ(Context::freeCount(), freedBefore);
        EXPECT_FALSE(top->isDying());
        root.reset();
        if (explicitly) {
            Context::destroyExplicitly(top);
            // Destroying the top takes the whole chain down but frees none of it; that is left to
            // the collection below.
            EXPECT_EQ(Context::freeCount(), freedBefore);
        }
        GC::requestCollection();
        GC::collect();
        // One collection frees the whole chain, the top included, in either way of destroying it.
        EXPECT_EQ(Context::freeCount() - freedBefore, Depth);
    }
}

// Destruction keeps its order: a context's release callbacks go before its
// children are destroyed (newest child first, each whole), its cleanups after.
TEST_F(Collection, DestructionOrderOverATree)
{
    std::vector<std::string> log;
    struct Logged : Context::Cleanup {
        Logged(Context* context, std::vector<std::string>* l, std::string n)
            : Cleanup(context), log(l), name(std::move(n))
        {
        }
        // The entry is written when the context deletes the cleanup, which makes the moment of
        // deletion visible in the log.
        ~Logged() override { log->push_back(name); }
        std::vector<std::string>* log;
        std::string name;
    };
    auto watch = [&](Context* context, const char* name) {
        // Not deleted by the test: the context it is attached to owns it from here.
        new Logged(context, &log, name);
        const std::string text = std::string("release ") + name;
        // The callback never runs; dropping it runs the guard's deleter.
        std::shared_ptr<void> guard(nullptr, [&log, text](void*) { log.push_back(text); });
        Context::hold(context);
        Context::whenReleased(context, [guard](Context*) {});
    };
    Context* parent = plainContext(nullptr);
    Context* older = plainContext(parent);
    Context* newer = plainContext(parent);
    Context* grandchild = plainContext(newer);
    watch(parent, "P");
    watch(older, "A");
    watch(newer, "B");
    watch(grandchild, "C");
    Context::destroyExplicitly(parent);
    // P loses its callbacks first. Then its newest child B goes whole: callbacks, its child C, its
    // own cleanup. The older child A follows, and the cleanup of P comes last.
    EXPECT_EQ(log, (std::vector<std::string>{"release P", "release B", "release C", "C", "B", "release A", "A", "P"}));
    // The flags can still be read because the memory stays until the collection that follows.
    for (Context* c : {parent, older, newer, grandchild})
        EXPECT_TRUE(c->isDying());
    GC::requestCollection();
    GC::collect();
}

TEST(Modules, LastReleaseDeletesAModuleWithoutContexts)
{
    const size_t before = KivoModule::moduleCount();
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    EXPECT_EQ(KivoModule::moduleCount(), before + 1);
    module->release();
    EXPECT_EQ(KivoModule::moduleCount(), before);

    // After a context was made, only a collection that finds neither deletes it.
    module = KivoModule::create(TestModule::buildImage(true));
    const CompiledContextRecord record = module->rootRecord();
    Context* context = Context::create(module, &record);
    ASSERT_NE(context, nullptr);
    // This gives up the test's only reference, yet the module stays counted because its context
    // still exists. One collection then takes both.
    module->release();
    EXPECT_EQ(KivoModule::moduleCount(), before + 1);
    GC::collect();
    EXPECT_EQ(KivoModule::moduleCount(), before);
}

TEST(Modules, DriveAndReferencesLiveWithTheModule)
{
    auto* drive = new MemoryDrive(KString());
    auto reference = std::make_shared<int>(7);
    KivoModule* module = KivoModule::create(TestModule::buildImage(true), drive, {reference});
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->drive(), drive);
    // One reference is the test's own and one is the module's. The clone below takes another, and
    // each module gives its own back when it is deleted.
    EXPECT_EQ(drive->refCount(), 2);
    EXPECT_EQ(reference.use_count(), 2);
    KivoModule* copy = KivoModule::clone(module);
    EXPECT_EQ(drive->refCount(), 3);
    copy->release();
    module->release();
    EXPECT_EQ(drive->refCount(), 1);
    EXPECT_EQ(reference.use_count(), 1);
    drive->release();
    // A refused image releases what it was handed.
    auto second = new MemoryDrive(KString());
    // The refusal prints to standard output; capturing it only keeps the test log quiet, as the
    // text is not compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(KivoModule::create(KString("short"), second), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(second->refCount(), 1);
    second->release();
}

TEST(Modules, RelativeUrlsResolveOnTheRunningModulesDrive)
{
    auto* drive = new MemoryDrive(KString());
    KivoModule* module = KivoModule::create(TestModule::buildImage(true), drive);
    KivoModule* driveless = KivoModule::create(TestModule::buildImage(true));
    ASSERT_NE(module, nullptr);
    ASSERT_NE(driveless, nullptr);
    const CompiledContextRecord record = module->rootRecord();
    Context* context = Context::create(module, &record);
    // Both modules are built from the same test image, so the record taken from the first one
    // serves the second as well.
    Context* drivelessContext = Context::create(driveless, &record);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(drivelessContext, nullptr);

    // Made by hand with no script behind it; the test sets only its context field, which names the
    // running module.
    Ruda::VM::JSContext call(nullptr);
    call.context = context;
    const FS::Path path = FS::Path::fromUrl(KString("images/./a.png"), &call);
    EXPECT_EQ(path.drive(), drive);
    EXPECT_EQ(path.path(), KString("images/a.png"));
    // Web URLs and built-in paths keep their own drives.
    EXPECT_EQ(FS::Path::fromUrl(KString("https://example.com/a"), &call).drive(), FS::httpDrive());
    EXPECT_EQ(FS::Path::fromUrl(KString(":/x.png"), &call).drive(), FS::builtinDrive());

    call.context = drivelessContext;
    // A module without a drive still gives a path, on the empty drive. Without a context, or
    // without a call at all, the result is a null path.
    EXPECT_EQ(FS::Path::fromUrl(KString("a.png"), &call).drive(), FS::emptyDrive());
    call.context = nullptr;
    EXPECT_TRUE(FS::Path::fromUrl(KString("a.png"), &call).isNull());
    EXPECT_TRUE(FS::Path::fromUrl(KString("a.png"), nullptr).isNull());

    module->release();
    driveless->release();
    // Both modules had contexts, so the releases above do not delete them; this collection does,
    // before the test gives up its own reference to the drive.
    GC::collect();
    drive->release();
}

TEST(Modules, EmptyImageAndRelativePaths)
{
    // An empty image is accepted and gives a module without a name, unlike the malformed text
    // "short" in the test above, which is refused.
    KivoModule* empty = KivoModule::create(KString());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->name().isEmpty());
    EXPECT_EQ(empty->fontFile(KString("x")), KString());
    empty->release();
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    // The module's own name is the prefix that gets removed, together with the slash after it. A
    // path outside it comes back unchanged.
    EXPECT_EQ(module->relativePath(KString("/projects/test/App.kivo/images/a.png")), KString("images/a.png"));
    EXPECT_EQ(module->relativePath(KString("/elsewhere/a.png")), KString("/elsewhere/a.png"));
    module->release();
}

} // namespace
