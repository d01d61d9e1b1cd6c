#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/source_unit.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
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
    MetaObject* metaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString(Name));
        return meta;
    }
};
constexpr char AppleName[] = "Apple";
constexpr char PearName[] = "Pear";
constexpr char PlainName[] = "Plain";
constexpr char ModelBaseName[] = "TestModel";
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
    MetaObject* metaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("Basket"));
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
    MetaObject* metaObject() const override { return staticMetaObject(); }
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
constexpr char FrameName[] = "Frame";
constexpr char ShelfName[] = "Shelf";
using Frame = Holder<FrameName, false>;
using Shelf = Holder<ShelfName, true>;

// The run-time models' records as the compiler writes them.
template <const char* Name, size_t Bytes>
struct ModelRecord : Object {
    uint64_t words[(Bytes - sizeof(Object)) / 8] = {};
    MetaObject* metaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString(Name));
        return meta;
    }
};
constexpr char ObjectsName[] = "SystemModelObjects";
constexpr char ModelsName[] = "SystemModelModels";
constexpr char ForEachName[] = "TestForEach";
using ModelObjects = ModelRecord<ObjectsName, 48>;
using ModelModels = ModelRecord<ModelsName, 56>;
using ForEach = ModelRecord<ForEachName, 48>;

template <class T>
const void* vtableOf()
{
    alignas(T) unsigned char buffer[sizeof(T)];
    new (buffer) T();
    const void* vtable = nullptr;
    std::memcpy(&vtable, buffer, sizeof vtable);
    return vtable;
}

template <class T, ComponentType* Type>
uint64_t freezeInto(ContextImageWriter* writer)
{
    char* at = writer->allocate(sizeof(T));
    auto* object = new (at) T();
    const int64_t offset = at - writer->data();
    object->contextOffset = -offset;
    writer->addTypeFixup(uint32_t(offset), Type);
    return uint64_t(offset);
}

ComponentType g_apple, g_pear, g_plain, g_basket, g_frame, g_shelf, g_objects, g_models, g_forEach;

template <class T, ComponentType* Type>
void add(const char* name)
{
    registerLayoutType(Type, KString(name), T::staticMetaObject(), vtableOf<T>(), &freezeInto<T, Type>, sizeof(T));
}

void registerChildTypes()
{
    static const bool registered = [] {
        Ruda::VM::Runtime::instance();
        registerFixtureTypes();
        add<Apple, &g_apple>("Apple");
        add<Pear, &g_pear>("Pear");
        add<Plain, &g_plain>("Plain");
        add<Basket, &g_basket>("Basket");
        add<Frame, &g_frame>("Frame");
        add<Shelf, &g_shelf>("Shelf");
        add<ModelObjects, &g_objects>("SystemModelObjects");
        add<ModelModels, &g_models>("SystemModelModels");
        add<ForEach, &g_forEach>("TestForEach");
        return true;
    }();
    (void)registered;
}

// A one-file project laid out, with its main compound current, so that the
// children of its root can be placed as the assignment pass places them.
struct Placed {
    explicit Placed(const std::string& text)
    {
        registerChildTypes();
        IR::setForEachEntryHook([]() -> const ComponentType* { return &g_forEach; });
        project = compileProject({{"p/Main.kivo", text}}, "p/Main.kivo", 0);
        compiler = project->compiler.get();
        unit = compiler->fileUnitOf(compiler->mainUnit());
        compiler->setCurrentCompound(unit);
        compiler->setModelBase(TestModel::staticMetaObject());
        compiler->errors().clear();
        if (unit)
            compiler->unitRecord(compiler->mainUnit()).errors.clear();
    }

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
    bool place(const std::vector<IR::Object*>& children)
    {
        const uint64_t target = slot(root());
        return compiler->assignChildren(target, children, compiler->defaultPropertyOf(target));
    }
    // The unit's messages as "line:column message".
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const Helium::Error& e : compiler->unitRecord(compiler->mainUnit()).errors)
            out.push_back(
                std::to_string(e.line()) + ":" + std::to_string(e.column()) + " " + e.message().toStdString());
        return out;
    }
    // The object the root's default cell holds, read as the VM reads it.
    Object* cellObject() const
    {
        unit->instanceImage->basePointers();
        Object* owner = at(slot(root()));
        const MetaObject* meta = owner->metaObject();
        const MetaObject::PropertyData* member = meta->property(int(meta->defaultPropertyIndex()));
        const MemberReference reference{member->offset, member->handleOps, 0};
        Object* out = nullptr;
        HandleOps::dispatch(HandleOps::Read, owner, &reference, &out);
        return out;
    }

    std::unique_ptr<CompiledProject> project;
    Compiler* compiler = nullptr;
    Helium::CompoundUnit* unit = nullptr;
};

} // namespace

// The elements of a list keep those already there in front, in source
// order, as the run time reads them; an element of the wrong class is
// refused with the element type's article.
TEST(ChildObjects, ListElementsFollowTheOnesAlreadyThere)
{
    Placed placed("Basket {\n    Apple { }\n    Apple { }\n    Pear { }\n    Apple { }\n}\n");
    ASSERT_NE(placed.root(), nullptr);
    const std::vector<IR::Object*> children = Placed::childrenOf(placed.root());
    ASSERT_EQ(children.size(), 4u);
    // The first one stands for what a base type put into the list.
    EXPECT_TRUE(placed.place({children[0]}));
    EXPECT_TRUE(placed.place({children[1], children[2], children[3]}));
    EXPECT_EQ(placed.messages(), (std::vector<std::string>{"4:5 Child must be an 'Apple'"}));

    placed.unit->instanceImage->basePointers();
    auto* basket = static_cast<Basket*>(placed.at(placed.slot(placed.root())));
    EXPECT_EQ(basket->items.elements(basket),
        (std::vector<Object*>{placed.at(placed.slot(children[0])), placed.at(placed.slot(children[1])),
            placed.at(placed.slot(children[3]))}));
}

// A single object property takes the first child; a second one, a type
// without a default property and a for-each where no list takes one are
// refused, each once per child.
TEST(ChildObjects, RefusedChildren)
{
    struct Case {
        const char* source;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"Frame {\n    Pear { }\n    Pear { }\n    Apple { }\n}\n",
            {"3:5 Only one child object allowed", "4:5 Child must be a 'Pear'"}},
        {"Plain {\n    Pear { }\n    Apple { }\n}\n",
            {"2:5 Child objects not allowed", "3:5 Child objects not allowed"}},
        {"Frame {\n    for (var x in 3) { Pear { } }\n}\n", {"2:5 for each cannot be used here"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Placed placed(c.source);
        ASSERT_NE(placed.root(), nullptr);
        const std::vector<IR::Object*> children = Placed::childrenOf(placed.root());
        EXPECT_TRUE(placed.place(children));
        EXPECT_EQ(placed.messages(), c.messages);
        if (std::string(c.source).rfind("Frame {\n    Pear", 0) == 0) {
            EXPECT_EQ(placed.cellObject(), placed.at(placed.slot(children[0])));
        }
    }
}

// Plain children of a model form static models between its for-each
// children: A, B, a for-each and C give three sources in one concatenating
// model; a lone for-each is the model itself.
TEST(ChildObjects, ModelChildrenBecomeSources)
{
    Placed placed(
        "Shelf {\n    Pear { }\n    Pear { }\n    for (var x in 3) { Pear { } }\n    Pear { }\n    Apple { }\n}\n");
    ASSERT_NE(placed.root(), nullptr);
    const std::vector<IR::Object*> children = Placed::childrenOf(placed.root());
    ASSERT_EQ(children.size(), 5u);
    EXPECT_TRUE(placed.place(children));
    EXPECT_EQ(placed.messages(), (std::vector<std::string>{"6:5 Child must be a 'Pear'"}));

    const uint64_t shelf = placed.slot(placed.root());
    auto* models = dynamic_cast<ModelModels*>(placed.cellObject());
    ASSERT_NE(models, nullptr);
    // Reads a model record's list: each item relative to the record.
    const char* module = placed.compiler->image().dataPointer();
    auto items = [&](const Object* record) {
        const auto* words = reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(record) + 32);
        std::vector<const Object*> out;
        uint32_t count = 0;
        std::memcpy(&count, module + (words[1] & ~uint64_t(3)), 4);
        EXPECT_EQ(words[0], count);
        for (uint32_t i = 0; i < count; ++i) {
            int64_t distance = 0;
            std::memcpy(&distance, module + (words[1] & ~uint64_t(3)) + 8 + 8 * i, 8);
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
    (void)shelf;

    Placed alone("Shelf {\n    for (var x in 3) { Pear { } }\n}\n");
    ASSERT_NE(alone.root(), nullptr);
    const std::vector<IR::Object*> only = Placed::childrenOf(alone.root());
    ASSERT_EQ(only.size(), 1u);
    EXPECT_TRUE(alone.place(only));
    EXPECT_TRUE(alone.messages().empty());
    EXPECT_EQ(alone.cellObject(), alone.at(alone.slot(only[0])));
}
