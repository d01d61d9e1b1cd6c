#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/property_assignment_pass.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/system_component.h"
#include "vm/models/repeater.h"
#include "vm/models/system_model.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

using Helium::Compiler;
namespace IR = Helium::IR;

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// Element classes named with a vowel and with a consonant first, a class
// without a default property, and owners whose default property is a list
// of Apples, a single Pear, or a model of Pears.
template <const char* Name>
struct Named : Object {
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString(Name));
        return meta;
    }
};
constexpr char AppleName[] = "AcornChild";
constexpr char PearName[] = "PebbleChild";
constexpr char PlainName[] = "BareChild";
constexpr char ModelBaseName[] = "ChildTestModel";
using Apple = Named<AppleName>;
using Pear = Named<PearName>;
using Plain = Named<PlainName>;
using TestModel = Named<ModelBaseName>;

struct ObjectCell {
    uint64_t slot = 0;
    uint64_t dependents = 0;
    uint64_t binding = 0;
    uint64_t state = 0;
};

uint64_t classWord(const MetaObject* meta)
{
    return uint64_t(meta->typeIndex()) * 16 + 8;
}

// The model's type words: System.Model()->Pear.
uint64_t g_modelSequence[3];

struct Basket : Object {
    Ruda::VM::List<Object*, 0> items;
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("BasketChild"));
            MetaObject::PropertyData data;
            data.offset = offsetof(Basket, items);
            data.handleOps = Ruda::VM::TypeDescriptor::at(8).listCellOps;
            data.typeWord = classWord(Apple::staticMetaObject());
            data.flags = 0x2 | 0x8 | 0x40;
            m->setDefaultPropertyIndex(m->addProperty(KString("items"), data)->index);
            return m;
        }();
        return meta;
    }
};

template <const char* Name, bool Model>
struct Holder : Object {
    ObjectCell content;
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString(Name));
            MetaObject::PropertyData data;
            data.offset = offsetof(Holder, content);
            data.handleOps = Ruda::VM::TypeDescriptor::at(8).fullCellOps;
            data.typeWord = classWord(Pear::staticMetaObject());
            data.flags = 0x1 | 0x40;
            MetaObject::PropertyData* added = m->addProperty(KString("content"), data);
            m->setDefaultPropertyIndex(added->index);
            if (Model) {
                g_modelSequence[0] = classWord(TestModel::staticMetaObject());
                g_modelSequence[1] = classWord(Pear::staticMetaObject());
                g_modelSequence[2] = 0;
                added = m->property(int(added->index));
                added->typeWord =
                    uint64_t(reinterpret_cast<char*>(g_modelSequence) - reinterpret_cast<char*>(added)) + 1;
            }
            return m;
        }();
        return meta;
    }
};
constexpr char FrameName[] = "FrameChild";
constexpr char ShelfName[] = "ShelfChild";
using Frame = Holder<FrameName, false>;
using Shelf = Holder<ShelfName, true>;

// The record of a for-each child.
template <const char* Name, size_t Bytes>
struct ModelRecord : Object {
    uint64_t words[(Bytes - sizeof(Object)) / 8] = {};
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString(Name));
        return meta;
    }
};
constexpr char ForEachName[] = "ChildForEach";
using ModelObjects = SystemModelObjects;
using ModelModels = SystemModelModels;
using ForEach = ModelRecord<ForEachName, 48>;

ComponentType g_apple, g_pear, g_plain, g_basket, g_frame, g_shelf, g_forEach, g_repeater;

template <class T, ComponentType* Type>
void add(const char* name)
{
    registerLayoutType(
        Type, KString(name), T::staticMetaObject(), vtableOfClass<T>(), &freezeFixture<T, Type>, sizeof(T));
}

void registerChildTypes()
{
    static const bool registered = [] {
        Ruda::VM::Runtime::instance();
        registerFixtureTypes();
        add<Apple, &g_apple>(AppleName);
        add<Pear, &g_pear>(PearName);
        add<Plain, &g_plain>(PlainName);
        add<Basket, &g_basket>("BasketChild");
        add<Frame, &g_frame>(FrameName);
        add<Shelf, &g_shelf>(ShelfName);
        add<ForEach, &g_forEach>(ForEachName);
        registerLayoutType(&g_repeater, KString(), Repeater::staticMetaObject(), vtableOfClass<Repeater>(),
            &freezeFixture<Repeater, &g_repeater>, sizeof(Repeater));
        return true;
    }();
    (void)registered;
}

// A project compiled with the test model base, with its main compound
// current afterwards so that its instances can be read.
struct Placed {
    explicit Placed(const std::map<std::string, std::string>& files)
    {
        registerChildTypes();
        IR::setForEachEntryHook([]() -> const ComponentType* { return &g_forEach; });
        project = compileProjectWith(
            files, "p/Main.kivo", 0, [](Compiler& compiler) { compiler.setModelBase(TestModel::staticMetaObject()); });
        compiler = project->compiler.get();
        unit = compiler->fileUnitOf(compiler->mainUnit());
        compiler->setCurrentCompound(unit);
    }
    explicit Placed(const std::string& text) : Placed(std::map<std::string, std::string>{{"p/Main.kivo", text}}) { }
    ~Placed() { IR::setForEachEntryHook(nullptr); }
    Placed(const Placed&) = delete;
    Placed& operator=(const Placed&) = delete;

    IR::Object* root() const { return unit && !unit->roots.empty() ? unit->roots.front() : nullptr; }
    static std::vector<IR::Object*> childrenOf(const IR::Object* object)
    {
        std::vector<IR::Object*> out;
        for (IR::Object* child = object ? object->firstChild : nullptr; child; child = child->nextSibling)
            out.push_back(child);
        return out;
    }
    uint64_t slot(const IR::Object* object) const { return unit->instances.at(object); }
    Object* at(uint64_t offset) const { return reinterpret_cast<Object*>(unit->instanceImage->data() + offset); }
    // The compile's messages as "line:column message".
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const Helium::Error& e : compiler->errors())
            out.push_back(
                std::to_string(e.line()) + ":" + std::to_string(e.column()) + " " + e.message().toStdString());
        return out;
    }
    // The object the root's default cell holds in the compiled image: the
    // cell's first word is the object's offset from that word.
    Object* cellObject() const
    {
        // The class's members: the image is not decoded, so the compiled
        // meta-object its header word names is no pointer yet.
        Object* owner = at(slot(root()));
        const MetaObject* meta = owner->classMetaObject();
        const MetaObject::PropertyData* member = meta->property(int(meta->defaultPropertyIndex()));
        char* cell = reinterpret_cast<char*>(owner) + member->offset;
        uint64_t word = 0;
        std::memcpy(&word, cell, 8);
        return word < 4 ? nullptr : reinterpret_cast<Object*>(cell + (word & ~uint64_t(3)));
    }
    // The messages of placing children, without those of the for-each
    // statement's own values, which are compiled elsewhere.
    std::vector<std::string> childMessages() const
    {
        std::vector<std::string> out;
        for (const std::string& message : messages()) {
            if (message.find("for-each object is not compiled") == std::string::npos &&
                message.find("Unknown property") == std::string::npos)
                out.push_back(message);
        }
        return out;
    }

    std::unique_ptr<CompiledProject> project;
    Compiler* compiler = nullptr;
    Helium::CompoundUnit* unit = nullptr;
};

} // namespace

// A list keeps the elements its base type put there in front of the new
// ones, in source order, as a context made from the module reads them.
TEST(ChildObjects, ListElementsFollowTheInheritedOnes)
{
    Placed placed({{"p/Main.kivo", "Base {\n    AcornChild { }\n    AcornChild { }\n}\n"},
        {"p/Base.kivo", "BasketChild {\n    AcornChild { }\n}\n"}});
    ASSERT_TRUE(placed.messages().empty()) << placed.messages().front();
    ASSERT_FALSE(placed.project->module.isEmpty());

    KivoModule* module = KivoModule::create(placed.project->module);
    ASSERT_NE(module, nullptr);
    const CompiledContextRecord record = module->rootRecord();
    Context* context = Context::create(module, &record);
    ASSERT_NE(context, nullptr);
    auto* basket = static_cast<Basket*>(context->rootObject());
    const std::vector<Object*> items = basket->items.elements(basket);
    ASSERT_EQ(items.size(), 3u);
    const char* block = reinterpret_cast<const char*>(basket);
    // The inherited one lies in the copy of the base's image, right after
    // its root; the new ones follow in source order.
    EXPECT_LT(reinterpret_cast<const char*>(items[0]), reinterpret_cast<const char*>(items[1]));
    EXPECT_LT(reinterpret_cast<const char*>(items[1]), reinterpret_cast<const char*>(items[2]));
    EXPECT_GT(reinterpret_cast<const char*>(items[0]), block);
    for (Object* item : items)
        EXPECT_EQ(item->metaObject(), Apple::staticMetaObject());
    Context::destroy(context);
    module->release();
}

// Refused children, each reported once at the child: the message names the
// property's type with its article.
TEST(ChildObjects, RefusedChildren)
{
    struct Case {
        const char* source;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"BasketChild {\n    AcornChild { }\n    PebbleChild { }\n}\n", {"3:5 Child must be an 'AcornChild'"}},
        {"FrameChild {\n    PebbleChild { }\n    PebbleChild { }\n    AcornChild { }\n}\n",
            {"3:5 Only one child object allowed", "4:5 Child must be a 'PebbleChild'"}},
        {"BareChild {\n    PebbleChild { }\n    AcornChild { }\n}\n",
            {"2:5 Child objects not allowed", "3:5 Child objects not allowed"}},
        {"FrameChild {\n    for (var x in 3) { PebbleChild { } }\n}\n", {"2:5 for each cannot be used here"}},
        {"ShelfChild {\n    AcornChild { }\n}\n", {"2:5 Child must be a 'PebbleChild'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Placed placed(c.source);
        EXPECT_EQ(placed.childMessages(), c.messages);
    }
    // The single object property holds the first child.
    Placed frame("FrameChild {\n    PebbleChild { }\n    PebbleChild { }\n}\n");
    ASSERT_NE(frame.root(), nullptr);
    EXPECT_EQ(frame.cellObject(), frame.at(frame.slot(frame.root()->firstChild)));
}

// Plain children of a model form static models between its for-each
// children: A, B, a for-each and C give three sources in one concatenating
// model; a lone for-each is the model itself.
TEST(ChildObjects, ModelChildrenBecomeSources)
{
    Placed placed("ShelfChild {\n    PebbleChild { }\n    PebbleChild { }\n    for (var x in 3) { PebbleChild { } }\n  "
                  "  PebbleChild { }\n}\n");
    ASSERT_TRUE(placed.childMessages().empty()) << placed.childMessages().front();
    const std::vector<IR::Object*> children = Placed::childrenOf(placed.root());
    ASSERT_EQ(children.size(), 4u);
    auto* models = dynamic_cast<ModelModels*>(placed.cellObject());
    ASSERT_NE(models, nullptr);
    // A model record's list: its count, then each item relative to the record.
    const char* image = placed.compiler->image().dataPointer();
    auto items = [&](const Object* record) {
        const auto* words = reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(record) + 32);
        const char* list = image + (words[1] & ~uint64_t(3));
        uint32_t count = 0;
        std::memcpy(&count, list, 4);
        EXPECT_EQ(words[0], count);
        std::vector<const Object*> out;
        for (uint32_t i = 0; i < count; ++i) {
            int64_t distance = 0;
            std::memcpy(&distance, list + 8 + 8 * i, 8);
            out.push_back(reinterpret_cast<const Object*>(reinterpret_cast<const char*>(record) + distance));
        }
        return out;
    };
    const std::vector<const Object*> sources = items(models);
    ASSERT_EQ(sources.size(), 3u);
    const auto* first = dynamic_cast<const ModelObjects*>(sources[0]);
    const auto* last = dynamic_cast<const ModelObjects*>(sources[2]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(items(first),
        (std::vector<const Object*>{placed.at(placed.slot(children[0])), placed.at(placed.slot(children[1]))}));
    EXPECT_EQ(sources[1], placed.at(placed.slot(children[2])));
    EXPECT_EQ(items(last), (std::vector<const Object*>{placed.at(placed.slot(children[3]))}));

    Placed alone("ShelfChild {\n    for (var x in 3) { PebbleChild { } }\n}\n");
    ASSERT_TRUE(alone.childMessages().empty()) << alone.childMessages().front();
    EXPECT_EQ(alone.cellObject(), alone.at(alone.slot(alone.root()->firstChild)));
}

// Element declarations written in a list that takes them are registered
// with their index among its elements; one whose root is of another class,
// or written where no list takes declarations, is refused at its root.
TEST(ChildObjects, ElementDeclarationsRegisterWithTheirList)
{
    Placed placed("BasketChild {\n    AcornChild { }\n    element Good {\n        AcornChild { }\n    }\n"
                  "    element Bad {\n        PebbleChild { }\n    }\n"
                  "    for (var x in 3) { AcornChild { } }\n}\n");
    EXPECT_EQ(placed.childMessages(), (std::vector<std::string>{"7:9 Child element must be an 'AcornChild'"}));
    const std::vector<IR::Object*> children = Placed::childrenOf(placed.root());
    ASSERT_EQ(children.size(), 4u);
    const auto* good = static_cast<const SystemComponent*>(placed.at(placed.slot(children[1])));
    const auto* bad = static_cast<const SystemComponent*>(placed.at(placed.slot(children[2])));
    EXPECT_EQ(good->insertIndex, 0);
    EXPECT_EQ(bad->insertIndex, -1);
    // The repeater's record keeps what it was laid out with, but for its
    // first word, which names the definition it repeats (an offset, tag bit 0).
    const uint64_t repeaterSlot = placed.slot(children[3]);
    const auto* repeater = static_cast<const ForEach*>(placed.at(repeaterSlot));
    const IR::Object* delegate = Helium::PropertyAssignmentPass::forEachDelegate(children[3]);
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(repeater->words[0], (placed.slot(delegate) - repeaterSlot) | 1);
    EXPECT_EQ(repeater->words[1], 0u);

    Placed frame("FrameChild {\n    element E {\n        PebbleChild { }\n    }\n}\n");
    EXPECT_EQ(frame.childMessages(), (std::vector<std::string>{"2:5 Child element cannot be used here"}));
}
