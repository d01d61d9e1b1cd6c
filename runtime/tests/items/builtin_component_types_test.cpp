#include "runtime/animation/animation.h"
#include "runtime/animation/animation_kinds.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/item_nested_types.h"
#include "runtime/items/native_members.h"
#include "runtime/items/text_edit.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/native_meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/http_component.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kind = BuiltinComponentTypes::Kind;

TEST(BuiltinComponentTypes, TableShape)
{
    int concrete = 0, abstract = 0, attached = 0, named = 0;
    std::set<std::string_view> names, metaNames, classes;
    for (uint32_t i = 0; i < BuiltinComponentTypes::RowCount; ++i) {
        const auto& row = BuiltinComponentTypes::row(i);
        concrete += row.kind == Kind::Concrete;
        abstract += row.kind == Kind::Abstract;
        attached += row.kind == Kind::Attached;
        if (!row.name.empty() && row.kind != Kind::Attached) {
            ++named;
            EXPECT_TRUE(names.insert(row.name).second) << row.name;
        }
        EXPECT_TRUE(metaNames.insert(row.metaObjectName).second) << row.metaObjectName;
        if (!row.nativeClass.empty()) {
            EXPECT_TRUE(classes.insert(row.nativeClass).second) << row.nativeClass;
        }
        // Concrete and attached rows need a class of their own.
        if (row.kind != Kind::Abstract) {
            EXPECT_FALSE(row.nativeClass.empty()) << i;
        }
        if (row.kind == Kind::Attached) {
            EXPECT_TRUE(BuiltinComponentTypes::row(i - 1).flags & BuiltinComponentTypes::Owner) << i;
            EXPECT_EQ(row.metaObjectName, std::string(BuiltinComponentTypes::row(i - 1).name) + ".$Attached");
        }
    }
    EXPECT_EQ(concrete, 143);
    EXPECT_EQ(abstract, 15);
    EXPECT_EQ(attached, 8);
    EXPECT_EQ(named, 148);
    EXPECT_EQ(BuiltinComponentTypes::RowCount - attached, 158u);
    EXPECT_EQ(BuiltinComponentTypes::row(0).name, "Object");
    EXPECT_EQ(BuiltinComponentTypes::row(164).name, "$Mouse");
    EXPECT_EQ(BuiltinComponentTypes::row(165).name, "Location");
    EXPECT_EQ(BuiltinComponentTypes::row(16).name, "Item.Transform");
}

TEST(BuiltinComponentTypes, RegistersBoundRowsOnceInTableOrder)
{
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    BuiltinComponentTypes::registerAll();
    const uint32_t count = registry->typeCount();
    BuiltinComponentTypes::registerAll();
    ComponentTypeRegistry::registerBuiltins();
    EXPECT_TRUE(ComponentTypeRegistry::builtinsRegistered());
    EXPECT_EQ(registry->typeCount(), count);

    // Every bound row has its record; indices rise with the table.
    int64_t previous = -1;
    for (uint32_t i = 0; i < BuiltinComponentTypes::RowCount; ++i) {
        if (!BuiltinComponentTypes::isBound(i) || BuiltinComponentTypes::row(i).kind == Kind::Attached)
            continue;
        const auto& row = BuiltinComponentTypes::row(i);
        ComponentType* type = registry->find(KString(row.name.data(), int(row.name.size())));
        // A row without a language name is found by its meta-object only.
        for (uint32_t k = 0; !type && row.name.empty() && k < registry->typeCount(); ++k) {
            if (registry->typeAt(k)->metaObject->name().toStdString() == row.metaObjectName)
                type = registry->typeAt(k);
        }
        ASSERT_NE(type, nullptr) << row.metaObjectName;
        EXPECT_GT(int64_t(type->index), previous) << row.name;
        previous = type->index;
        EXPECT_EQ(type->metaObject->name().toStdString(), row.metaObjectName);
        // The row's base is the meta-object's parent (the row makes it so).
        const MetaObject* parent = type->metaObject->parent();
        EXPECT_EQ(parent ? parent->name().toStdString() : std::string(), row.metaObjectBase) << row.metaObjectName;
        EXPECT_EQ(type->create != nullptr, row.kind != Kind::Abstract);
        EXPECT_EQ(type->vtable != nullptr, row.kind != Kind::Abstract);
        EXPECT_EQ(type->freeze != nullptr, row.kind != Kind::Abstract);
        EXPECT_EQ(registry->findByMetaObject(type->metaObject), type);
    }

    ComponentType* transform = registry->find(KString("Item.Transform"));
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->metaObject, Item::Transform::staticMetaObject());
    EXPECT_EQ(transform->metaObject->parent(), ExtObject::staticMetaObject());
    EXPECT_EQ(registry->find(KString("Transform")), nullptr);
    EXPECT_EQ(registry->find(KString("Item"))->metaObject, Item::staticMetaObject());
    EXPECT_EQ(registry->objectType()->metaObject, Object::staticMetaObject());
}

// Every row's class is numbered by its row (the numbers compiled modules
// hold as type words), also when it is made out of table order.
bool rowsHoldTheirNumbers(std::string* fault)
{
    for (uint32_t i = 0; i < BuiltinComponentTypes::RowCount; ++i) {
        const MetaObject* meta = TypeRegistry::classAt(i);
        const std::string_view name = BuiltinComponentTypes::row(i).metaObjectName;
        if (!meta || meta->typeIndex() != i || meta->name().toStdString() != name) {
            *fault = "row " + std::to_string(i) + " (" + std::string(name) + ") holds " +
                (meta ? meta->name().toStdString() + " numbered " + std::to_string(meta->typeIndex()) : "nothing");
            return false;
        }
    }
    return true;
}

TEST(BuiltinComponentTypes, EveryRowsClassTakesItsRowsNumber)
{
    BuiltinComponentTypes::registerAll();
    std::string fault;
    EXPECT_TRUE(rowsHoldTheirNumbers(&fault)) << fault;
    // Classes without a row are numbered after the rows.
    EXPECT_GE(ExtObject::staticMetaObject()->typeIndex(), BuiltinComponentTypes::RowCount);
    EXPECT_EQ(TypeRegistry::classAt(Item::staticMetaObject()->typeIndex()), Item::staticMetaObject());
}

TEST(BuiltinComponentTypes, ClassNumbersDoNotFollowTheOrderClassesAreMadeIn)
{
    // A fresh process (the test binary run again for this test alone) makes
    // a text field's class first, then every row's from the last to the
    // first, and only then registers the table. Animation goes before the
    // rows: its kinds can only be made after it, as it names them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TextEdit::staticMetaObject();
            Animation::staticMetaObject();
            for (uint32_t i = BuiltinComponentTypes::RowCount; i-- > 0;)
                TypeRegistry::classAt(i);
            BuiltinComponentTypes::registerAll();
            std::string fault;
            const bool held = rowsHoldTheirNumbers(&fault);
            std::fprintf(stderr, "%s\n", held ? "numbers held" : fault.c_str());
            std::_Exit(held ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "numbers held");
}

// The operator tables are made with room for every entry the value types of
// a process with the run time append, and no more: a value type that appends
// entries of its own raises these sizes with them.
TEST(BuiltinComponentTypes, OperatorTablesAreMadeAtTheSizeTheValueTypesFill)
{
    BuiltinComponentTypes::registerAll(); // Text adds its font records' set-up
    Ruda::VM::TypeDescriptor::setUpAll();
    using Ruda::VM::IntrinsicOperators;
    EXPECT_EQ(IntrinsicOperators::binaryCount(), IntrinsicOperators::BinaryEntries);
    EXPECT_EQ(IntrinsicOperators::unaryCount(), IntrinsicOperators::UnaryEntries);
    EXPECT_EQ(IntrinsicOperators::nullaryCount(), IntrinsicOperators::NullaryEntries);
}

// Any animation kind may be the first class a process makes: it makes its
// base first, whose nested names ask for every kind again meanwhile. Each
// kind in a fresh process: the records come out whole, linked both ways.
TEST(BuiltinComponentTypes, AnAnimationKindMayBeMadeBeforeAnimation)
{
    struct Case {
        const char* nestedName; // under Animation; null for a kind script cannot name
        MetaObject* (*make)();
        const char* ownMember;
    };
    const Case cases[] = {
        {"Condition", &ConditionAnimation::staticMetaObject, "when"},
        {"Sequential", &SequentialAnimation::staticMetaObject, "animations"},
        {"Parallel", &ParallelAnimation::staticMetaObject, "animations"},
        {"Delay", &PauseAnimation::staticMetaObject, "duration"},
        {"Action", &ActionAnimation::staticMetaObject, "animate"},
        {"Custom", &CustomAnimation::staticMetaObject, "delta"},
        {nullptr, &ContextWaitAnimation::staticMetaObject, "object"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownMember);
        EXPECT_EXIT(
            {
                MetaObject* kind = c.make();
                MetaObject* animation = Animation::staticMetaObject();
                const MetaObject::NameEntry* nested =
                    c.nestedName ? animation->findNestedName(KString(c.nestedName)) : nullptr;
                const bool whole = kind && kind == c.make() && kind->inherits(animation) &&
                    kind->findProperty(KString(c.ownMember)) && kind->findProperty(KString("running")) &&
                    (!c.nestedName || (nested && nested->meta == kind)) &&
                    ConditionAnimation::staticMetaObject()->parent() == SequentialAnimation::staticMetaObject();
                std::fprintf(stderr, "%s\n", whole ? "made whole" : "records differ");
                std::_Exit(whole ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "made whole");
    }
}

// The records the member lines make, against the values the hand-written
// builders gave them (type words, flags, numbering), for a sample of classes.
TEST(BuiltinComponentTypes, MemberLinesGiveTheRecordsOfTheHandWrittenBuilders)
{
    BuiltinComponentTypes::registerAll();
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    // Class and enumeration numbers depend on what the process made first.
    const uint64_t linearGradient = registry->find(KString("Gradient.Linear"))->metaObject->typeIndex() * 16 + 8;
    const uint64_t transformOrigin = ItemLanguage::transformOriginEnum()->index() * 16 + 4;
    struct Case {
        const char* type;
        const char* member;
        uint64_t typeWord;
        uint32_t flags;
        uint32_t index;
    };
    const Case cases[] = {
        {"Rectangle", "color", 0x170, 0x200001, 57},
        {"Rectangle", "radius", 0x40, 0x200001, 58},
        {"Rectangle", "borderWidth", 0x40, 0x200001, 59},
        {"Rectangle", "borderColor", 0x170, 0x200001, 60},
        {"Rectangle", "gradient", linearGradient, 0x41, 61},
        {"Ellipse", "color", 0x170, 0x200001, 57},
        {"Ellipse", "borderWidth", 0x40, 0x200001, 58},
        {"Ellipse", "borderColor", 0x170, 0x200001, 59},
        {"Ellipse", "gradient", linearGradient, 0x41, 60},
        {"Item", "x", 0x40, 0x80001, 3},
        {"Item", "opacity", 0x40, 0x3a00001, 13},
        {"Item", "transformOrigin", transformOrigin, 0x600001, 9},
        {"Text", "text", 0x60, 0x200001, 57},
        {"Text", "font", 0x60, 0x4200001, 58},
        {"Text", "color", 0x170, 0x200001, 59},
    };
    for (const Case& c : cases) {
        ComponentType* type = registry->find(KString(c.type));
        ASSERT_NE(type, nullptr) << c.type;
        const MetaObject::PropertyData* data = type->metaObject->findProperty(KString(c.member));
        ASSERT_NE(data, nullptr) << c.type << "." << c.member;
        EXPECT_EQ(data->typeWord, c.typeWord) << c.type << "." << c.member;
        EXPECT_EQ(data->flags, c.flags) << c.type << "." << c.member;
        EXPECT_EQ(data->index, c.index) << c.type << "." << c.member;
    }
}

// A meta-object made on first use: threads asking at once get one record,
// only once its members are in; a builder asking for its own gets it as made
// so far.
TEST(NativeMetaObjectSlot, ThreadsGetOneRecordOnlyOnceBuilt)
{
    static NativeMetaObjectSlot slot;
    static std::atomic<int> builds{0};
    static MetaObject* seenInside = nullptr;
    auto get = [] {
        return slot.get(&Object::staticMetaObject, "Test.FirstUse", [](MetaObject* m) {
            ++builds;
            seenInside = slot.get(&Object::staticMetaObject, "Test.FirstUse", nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            NativeMembers::Members<Object> members(m);
            members.add("late", NativeMembers::cell(0, 0, 0));
        });
    };
    std::vector<std::thread> threads;
    std::vector<MetaObject*> results(8);
    // Not vector<bool>: its elements share words, which threads may not write at once.
    std::vector<int> complete(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            results[i] = get();
            complete[i] = results[i]->findProperty(KString("late")) != nullptr;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(builds.load(), 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(results[i], results[0]);
        EXPECT_TRUE(complete[i]) << i;
    }
    EXPECT_EQ(seenInside, results[0]);
    EXPECT_EQ(results[0]->parent(), Object::staticMetaObject());
    EXPECT_EQ(results[0]->name().toStdString(), "Test.FirstUse");
}

// A native class with a live counter, to see construction through create.
class Probe : public Object {
public:
    Probe() { ++constructed; }
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString("Test.Probe"));
        return meta;
    }
    static inline int constructed = 0;
};

class ProbeAttached : public ExtObject {
public:
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    bool attach(Object*) override { return false; }
    void attachedTo(Object* owner) override { target = owner; }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString("Test.Probe.$Attached"));
        return meta;
    }
    Object* target = nullptr;
};

TEST(ComponentTypeFactory, CreateGivesTheContextFlagsOfItsOptions)
{
    std::unique_ptr<ComponentType> owned(makeComponentType<Probe>(KString("Test.Probe")));
    ComponentType* type = owned.get();
    EXPECT_EQ(type->instanceSize, sizeof(Probe));
    const int before = Probe::constructed;
    // The registry's probe construction does not count as an instance.
    EXPECT_EQ(Probe::constructed, before);
    struct Case {
        int options;
        uint32_t contextFlags;
    };
    for (const Case& c : {Case{0, 0x10}, Case{1, 0x14}, Case{2, 0x18}, Case{3, 0x1C}}) {
        Object* object = type->create(nullptr, 0, c.options);
        ASSERT_NE(object, nullptr);
        Context* context = object->context();
        EXPECT_EQ(context->flags, c.contextFlags) << c.options;
        // A null module leaves the record's first two words zero.
        EXPECT_EQ(context->imageBase, nullptr);
        EXPECT_EQ(context->module, nullptr);
        EXPECT_TRUE(object->flags & Object::NativeCreated);
        EXPECT_EQ(object->metaObject(), Probe::staticMetaObject());
        EXPECT_EQ(reinterpret_cast<char*>(object) - reinterpret_cast<char*>(context), context->rootOffset);
    }
    EXPECT_EQ(Probe::constructed, before + 4);

    std::unique_ptr<ComponentType> abstractType(makeAbstractComponentType<Probe>(KString("Test.Abstract"), 64));
    EXPECT_EQ(abstractType->create, nullptr);
    EXPECT_EQ(abstractType->freeze, nullptr);
    EXPECT_EQ(abstractType->vtable, nullptr);
    EXPECT_EQ(abstractType->instanceSize, 64u);
}

TEST(ComponentTypeFactory, ItemCreatedNativelyIsAnItem)
{
    BuiltinComponentTypes::registerAll();
    ComponentType* itemType = ComponentTypeRegistry::instance()->find(KString("Item"));
    ASSERT_NE(itemType, nullptr);
    Object* item = itemType->create(nullptr, 0, 3);
    EXPECT_TRUE(item->flags & Object::IsItem);
    EXPECT_EQ(item->context()->flags, 0x1Cu);
    EXPECT_EQ(Object::castTo(item, Item::staticMetaObject()), item);
}

// "Http" is registered with its class: the registry creates working instances.
TEST(ComponentTypeFactory, HttpJoinsTheRegistryBeforeItem)
{
    BuiltinComponentTypes::registerAll();
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    ComponentType* http = registry->find(KString("Http"));
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->metaObject, Http::staticMetaObject());
    EXPECT_LT(http->index, registry->find(KString("Item"))->index);
    Object* object = http->create(nullptr, 0, 0);
    GC::Root<Object> keep(object);
    auto* instance = static_cast<Http*>(Object::castTo(object, Http::staticMetaObject()));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->status(), Http::Idle);
    EXPECT_EQ(instance->progress(), 1.0f);
}

// freeze lays out a default instance in the image; only a class with a
// created hook adds an initialize record; a registered type is listed.
TEST(ComponentTypeFactory, FreezeLaysOutAnInstanceInTheImage)
{
    FrozenImageWriter module;
    ContextImageWriter writer(&module);
    writer.reset();
    std::unique_ptr<ComponentType> plain(makeComponentType<Probe>(KString("Test.Probe")));
    std::unique_ptr<ComponentType> hooked(makeComponentType<Probe, true>(KString("Test.Probe")));
    const size_t start = writer.size();
    const uint64_t first = plain->freeze(&writer);
    EXPECT_EQ(first, start);
    EXPECT_TRUE(writer.memberRecords().empty());
    const auto* instance = reinterpret_cast<const Object*>(writer.data() + first);
    EXPECT_EQ(instance->contextOffset, -int64_t(first));
    EXPECT_FALSE(instance->flags & Object::NativeCreated);

    const uint64_t second = hooked->freeze(&writer);
    EXPECT_EQ(second, start + ContextImageWriter::alignUp(sizeof(Probe)));
    ASSERT_EQ(writer.memberRecords().size(), 1u);
    EXPECT_EQ(writer.memberRecords()[0].kind, uint32_t(ContextImageWriter::Initialize));
    EXPECT_EQ(writer.memberRecords()[0].word, second);

    BuiltinComponentTypes::registerAll();
    ComponentType* item = ComponentTypeRegistry::instance()->find(KString("Item"));
    const size_t before = writer.typeFixups().size();
    const uint64_t third = item->freeze(&writer);
    ASSERT_EQ(writer.typeFixups().size(), before + 1);
    EXPECT_EQ(writer.typeFixups().back().offset, third);
    EXPECT_EQ(writer.typeFixups().back().type, item);
}

// An owner and its attached type enter the registry together: the attached
// record follows its owner, is found by meta-object, not by the shared name.
// An unnamed record is found by meta-object and by no name.
TEST(ComponentTypeFactory, AttachedAndUnnamedRecords)
{
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    ComponentType* owner = makeComponentType<Probe>(KString("Test.ProbeOwner"));
    ComponentType* attached = makeComponentType<ProbeAttached>(KString("Test.ProbeOwner"));
    attached->attachedObject = &attachedObjectOf<ProbeAttached>;
    owner->attachedType = attached;
    registry->add(owner);
    EXPECT_EQ(attached->index, owner->index + 1);
    EXPECT_EQ(registry->find(KString("Test.ProbeOwner")), owner);
    EXPECT_EQ(registry->findByMetaObject(ProbeAttached::staticMetaObject()), attached);

    Object* target = owner->create(nullptr, 0, 0);
    Object* first = attached->attachedObject(target);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(attached->attachedObject(target), first);
    EXPECT_EQ(static_cast<ProbeAttached*>(first)->target, target);
    EXPECT_TRUE(first->flags & Object::NativeCreated);
    EXPECT_EQ(first->context(), target->context());
    EXPECT_EQ(reinterpret_cast<char*>(target) + target->extension, reinterpret_cast<char*>(first));
    EXPECT_EQ(attached->attachedObject(nullptr), nullptr);

    struct Unnamed : Probe {
        MetaObject* classMetaObject() const override { return staticMetaObject(); }
        static MetaObject* staticMetaObject()
        {
            static MetaObject* meta = MetaObject::createNative(Probe::staticMetaObject(), KString("Test.Unnamed"));
            return meta;
        }
    };
    ComponentType* unnamed = makeComponentType<Unnamed>(KString());
    const uint32_t count = registry->typeCount();
    registry->add(unnamed);
    EXPECT_EQ(unnamed->index, count);
    EXPECT_EQ(registry->findByMetaObject(Unnamed::staticMetaObject()), unnamed);
    EXPECT_EQ(registry->find(KString()), nullptr);
    EXPECT_EQ(registry->find(KString("Test.Unnamed")), nullptr);
}

} // namespace
