/*
 * Exercises the object core: the polish queue, values and attached objects in native contexts, and
 * name lookup in meta objects through parent chains and a member index. The polish queue is shared
 * by all objects, so each polish test leaves it empty. Contexts made here have no root holding
 * them and go with the collection that ends their test.
 */
#include "support/test_module.h"
#include "vm/object/context.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct Polished : Object {
    int runs = 0;
    int again = 0;
    void polishCallback() override
    {
        ++runs;
        // The decrement comes after the comparison: with again at 1, the first run queues the
        // object once more and leaves 0, and the second run stops there, giving two runs.
        if (again-- > 0)
            polish();
    }
};

struct Attached : ExtObject {
    Object* target = nullptr;
    MetaObject* classMetaObject() const override { return staticMeta(); }
    void attachedTo(Object* t) override { target = t; }
    bool attach(Object*) override { return true; }
    static MetaObject* staticMeta()
    {
        // Created once and kept for the whole process, so every Attached reports the same class
        // pointer and a lookup by class can match it.
        static MetaObject* m = MetaObject::createNative(ExtObject::staticMetaObject(), KString("Test.Attached"));
        return m;
    }
};

struct Counting : Object {
    // Static because the count is read after the collector has destroyed the object.
    static int destroyed;
    void destroyCallback() override { ++destroyed; }
};
int Counting::destroyed = 0;

// Builds a context whose root is a Polished, constructed in place in the memory that createNative
// passes to the callback. The size given must be that of the type constructed there.
Context* nativeContext()
{
    return Context::createNative(
        nullptr, nullptr, sizeof(Polished), 0, 0, [](void* at) -> Object* { return new (at) Polished; });
}

TEST(Polish, QueuesOnceAndRunsAgainInTheSameFlush)
{
    Polished a;
    a.polish();
    // The object is already queued, so this second call adds no entry.
    a.polish();
    EXPECT_EQ(Object::polishQueueSize(), 1u);
    a.again = 1;
    Object::flushPolish();
    EXPECT_EQ(a.runs, 2);
    EXPECT_EQ(Object::polishQueueSize(), 0u);
    // With the flag cleared, a later polish can queue the object again.
    EXPECT_FALSE(a.flags & Object::PolishQueued);
}

TEST(Polish, PendingListsTakeAnotherPassOrWait)
{
    Polished a;
    // With 0 the callback's polish is served by another pass of the same flush. With 1, as below,
    // the callback still queues the object but the flush leaves it there: one entry stays, and the
    // run count reaches 2 only at the next flush.
    Context::addPendingCallback([&] { a.polish(); }, 0);
    Object::flushPolish();
    EXPECT_EQ(a.runs, 1);
    Context::addPendingCallback([&] { a.polish(); }, 1);
    Object::flushPolish();
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(Object::polishQueueSize(), 1u);
    Object::flushPolish();
    EXPECT_EQ(a.runs, 2);
}

TEST(Polish, DestroyedContextsLeaveTheQueue)
{
    Context* context = nativeContext();
    // Leaves the root queued when its context is collected. Its entry has to go with it, or a
    // later flush would reach a destroyed object.
    context->rootObject()->polish();
    EXPECT_EQ(Object::polishQueueSize(), 1u);
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(Object::polishQueueSize(), 0u);
}

TEST(Objects, NativeCreationAndContextValues)
{
    Context* context = nativeContext();
    Object* root = context->rootObject();
    EXPECT_EQ(root->context(), context);
    EXPECT_TRUE(root->flags & Object::NativeCreated);
    // The offset leads from the object back to its context, hence the minus sign: the root lies
    // 136 bytes after the start of the context.
    EXPECT_EQ(root->contextOffset, -136);
    EXPECT_TRUE(context->flags & Context::NativeRoot);
    // Polished does not override classMetaObject, so it reports the class of its base.
    EXPECT_EQ(root->metaObject(), Object::staticMetaObject());
    EXPECT_EQ(root->frozenPointer(), 0u);

    Counting::destroyed = 0;
    Counting* value = Context::NewValueImpl<Counting, true, false>::New(context);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->context(), context);
    EXPECT_TRUE(value->flags & Object::NativeCreated);
    value->registerDestroyCallback();
    // Registering twice must not double the callback: the count after the collection is 1.
    value->registerDestroyCallback();

    // Attached objects: found by class, linked at the head of the chain.
    Attached* first = Context::NewValueImpl<Attached, true, false>::New(context);
    ExtObject::prepend(root, first);
    EXPECT_EQ(first->target, root);
    EXPECT_EQ(ExtObject::find(root, Attached::staticMeta()), first);
    // The lookup wants the exact class: an Attached is not found as an ExtObject although it
    // inherits from it.
    EXPECT_EQ(ExtObject::find(root, ExtObject::staticMetaObject()), nullptr);
    Attached* second = Context::NewValueImpl<Attached, true, false>::New(context);
    // A second object of the same class goes in front and hides the first from the lookup; the
    // first stays reachable as the next in the chain.
    ExtObject::prepend(root, second);
    EXPECT_EQ(ExtObject::find(root, Attached::staticMeta()), second);
    EXPECT_EQ(second->nextExtension(), first);
    EXPECT_TRUE(Attached::staticMeta()->inherits(Object::staticMetaObject()));
    EXPECT_EQ(Attached::staticMeta()->parent()->name(), KString("ExtObject"));

    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(Counting::destroyed, 1);
}

TEST(Objects, DyingContextsTakeNothingNew)
{
    Context* context = nativeContext();
    Context* other = nativeContext();
    // Set by hand to get the state of a context being destroyed. A new value is then refused with
    // null, and a referenced context is not recorded among the values.
    context->flags |= Context::Dying;
    // The extra parentheses keep the commas between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((Context::NewValueImpl<Counting, true, false>::New(context)), nullptr);
    context->addReferencedContext(other);
    EXPECT_EQ(context->values, 0u);
    // Taken back so that the collection meets an ordinary context again.
    context->flags &= ~Context::Dying;
    GC::requestCollection();
    GC::collect();
}

TEST(MetaObjects, NativeRegistration)
{
    MetaObject* base = MetaObject::createNative(Object::staticMetaObject(), KString("Test.Base"));
    MetaObject::PropertyData width;
    // The type id sits above the low four bits; typeId reads this word back as 5.
    width.typeWord = 5 << 4;
    width.flags = MetaObject::PropertyData::ValueProperty;
    base->addProperty(KString("width"), width);
    base->addMethod(KString("run"), 3);
    MetaObject* derived = MetaObject::createNative(base, KString("Test.Sub"));
    MetaObject::PropertyData* run = derived->addMethod(KString("run"), 4);
    EXPECT_EQ(run->flags & 0x300u, 0x300u);
    EXPECT_EQ(run->typeId(), 0u);
    // Inherited records count as well: width 0, the base's run 1 and the overriding run 2. The
    // listing below has only two entries because it gives each name once.
    EXPECT_EQ(derived->propertyCount(), 3);
    EXPECT_EQ(derived->findProperty(KString("run")), run);
    EXPECT_EQ(derived->findProperty(KString("width"))->typeId(), 5u);
    EXPECT_EQ(derived->property(0)->index, 0u);
    EXPECT_EQ(run->index, 2u);
    EXPECT_TRUE(derived->inherits(base));
    EXPECT_FALSE(base->inherits(derived));
    EXPECT_FALSE(base->inherits(nullptr));
    EXPECT_EQ(derived->properties().size(), 2u); // names: width, run
}

// A class looks its bases' names up through their tables: it sees every
// base name, its own shadow them, and a base never sees a derived class's.
// Listings give each name once, with the nearest value, in the order a
// flat copy of each base's names gave.
TEST(MetaObjects, DerivedClassesSeeTheirBasesNamesAndShadowThem)
{
    MetaObject::PropertyData cell;
    cell.flags = MetaObject::PropertyData::ValueProperty;
    // Records are read back by index: adding members moves a class's own ones.
    MetaObject* root = MetaObject::createNative(nullptr, KString("Test.ChainRoot"));
    root->addProperty(KString("width"), cell); // 0
    root->addProperty(KString("height"), cell); // 1
    root->addMethod(KString("run"), 3); // 2
    MetaObject* mid = MetaObject::createNative(root, KString("Test.ChainMid"));
    mid->addProperty(KString("depth"), cell); // 3
    mid->addMethod(KString("run"), 4); // 4, overrides 2
    mid->addProperty(KString("height"), cell); // 5, shadows 1
    MetaObject* leaf = MetaObject::createNative(mid, KString("Test.ChainLeaf"));
    leaf->addProperty(KString("color"), cell); // 6
    // Resolves an index through the whole chain at the moment of use, so no record address is kept
    // while members are still being added.
    auto at = [&](int index) { return leaf->property(index); };

    EXPECT_EQ(at(4)->flags & 0x300u, 0x300u);
    EXPECT_EQ(leaf->findProperty(KString("width")), at(0));
    EXPECT_EQ(leaf->findProperty(KString("height")), at(5));
    EXPECT_EQ(leaf->findProperty(KString("run")), at(4));
    EXPECT_EQ(leaf->findProperty(KString("color")), at(6));
    EXPECT_EQ(root->findProperty(KString("run")), at(2));
    EXPECT_EQ(root->findProperty(KString("height")), at(1));
    EXPECT_EQ(root->findProperty(KString("depth")), nullptr);
    EXPECT_EQ(mid->findProperty(KString("color")), nullptr);

    std::vector<std::pair<std::string, MetaObject::PropertyData*>> listed;
    for (const auto& [name, data] : leaf->properties())
        listed.emplace_back(name.toStdString(), data);
    // Seven records give five names: 1 and 2 are missing because the middle class shadows them
    // with 5 and 4. The order is part of the check, and it does not follow the indices.
    const std::vector<std::pair<std::string, MetaObject::PropertyData*>> expected = {
        {"color", at(6)}, {"run", at(4)}, {"height", at(5)}, {"width", at(0)}, {"depth", at(3)}};
    EXPECT_EQ(listed, expected);
}

} // namespace

// A member index answers every name as the scan of the names does: a
// component's private members only to that component, the first of a name
// in a class before its parents', a run of overrides by its last entry
// whatever its name, names past the frozen records from the native class,
// in narrow, wide and non-ASCII forms; enough names that probes wrap.
TEST(MetaObjects, AMemberIndexAnswersAsTheScan)
{
    MetaObject::PropertyData plain;
    plain.flags = MetaObject::PropertyData::ValueProperty;
    MetaObject::PropertyData hidden = plain;
    hidden.flags |= MetaObject::PropertyData::ComponentPrivate;
    MetaObject::PropertyData overriding = plain;
    overriding.flags |= MetaObject::PropertyData::Override;

    FrozenImageWriter writer;
    // The last name is UTF-8 outside ASCII. Its literal is split because the final "e" is a hex
    // digit and would otherwise be read as part of the escape before it.
    std::vector<TestModule::FrozenMember> baseMembers = {{"secret", hidden}, {"height", plain}, {"run", plain},
        {"count", plain},
        {"gr\xc3\xb6\xc3\x9f"
         "e",
            plain}};
    // All the names are built before their character pointers are taken, since growing the vector
    // could move the strings and leave those pointers dangling.
    std::vector<std::string> padding;
    for (int k = 0; k < 40; ++k)
        padding.push_back("p" + std::to_string(k));
    for (const std::string& name : padding)
        baseMembers.push_back({name.c_str(), plain});
    const uint64_t base = TestModule::writeFrozenClass(
        writer, TestNative::componentType()->index, 0, TestModule::ComponentId, baseMembers, "Test.IndexBase");
    // The first "width" is private to component 9, so other components must pass over it to the
    // second. "run" is followed by two overriding entries, the latter named "x". "secret" is open
    // here but private in the base, so component 9 finds this one.
    const uint64_t leaf = TestModule::writeFrozenClass(writer, 0, base, 9,
        {{"width", hidden}, {"width", plain}, {"run", plain}, {"run", overriding}, {"x", overriding}, {"", plain},
            {"secret", plain}},
        "Test.IndexLeaf");
    // Classes are known by their offsets while the image is written; the address is formed only
    // after the last one is in place.
    const MetaObject* meta = reinterpret_cast<const MetaObject*>(writer.dataPointer() + leaf);
    ASSERT_TRUE(meta->isFrozen());

    // "p39" is the last padding name and "p40" was never written, so it has to miss like "absent".
    // "label" is in neither frozen list and can only come from the native class.
    const char* names[] = {"width", "run", "x", "", "secret", "height", "count", "label", "target", "p0", "p39", "p40",
        "absent",
        "gr\xc3\xb6\xc3\x9f"
        "e"};
    const uint16_t components[] = {MetaObject::AnyComponent, TestModule::ComponentId, 9, 3};
    // One index is rebuilt for every class and component, so a build must leave nothing of the
    // previous one behind.
    MetaObject::MemberIndex index;
    for (const MetaObject* indexed : {meta, static_cast<const MetaObject*>(TestNative::staticMetaObject())}) {
        for (uint16_t component : components) {
            index.build(indexed, component);
            ASSERT_TRUE(index.covers(indexed, component));
            // An index answers for one component only. The sum is an int, and the cast brings it
            // back to the width of a component id.
            EXPECT_FALSE(index.covers(indexed, uint16_t(component + 1)));
            for (const char* name : names) {
                const KString narrow = KString::fromUtf8(std::string(name));
                const KString wide = narrow.toUtf16();
                for (const KString& form : {narrow, wide}) {
                    SCOPED_TRACE(std::string(name) + " for " + std::to_string(component));
                    // Both sides must give the same record, not merely an equal one, and null for
                    // the same names. The narrow and wide forms of a name must agree with the scan
                    // alike.
                    EXPECT_EQ(index.find(form), indexed->findProperty(form, component));
                }
            }
        }
    }
    // The cases that tell the rules apart, read from the scan's answers.
    index.build(meta, 9);
    EXPECT_EQ(
        index.find(KString("run"))->flags & MetaObject::PropertyData::Override, MetaObject::PropertyData::Override);
    EXPECT_NE(index.find(KString("secret")), nullptr);
    EXPECT_NE(index.find(KString("label")), nullptr);
    EXPECT_EQ(index.find(KString("absent")), nullptr);
}
