#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/runtime.h"
#include "vm/models/system_model.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using Helium::Compiler;
namespace IR = Helium::IR;

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

uint64_t classWord(const MetaObject* meta)
{
    return uint64_t(meta->typeIndex()) * 16 + 8;
}

// The base class the tests treat as Item, with its fixed-owner extension
// among its nested types.
struct Gadget : Object {
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject();
};

// The fixed-owner extension as the item layer lays it out: the item link at
// 32, the owner link at 48 (both relative to the extension).
struct GadgetOwner : ExtObject {
    int64_t item = 0;
    int64_t reserved = 0;
    int64_t owner = 0;
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    bool attach(Object* target) override
    {
        item = reinterpret_cast<char*>(target) - reinterpret_cast<char*>(this);
        target->extension = reinterpret_cast<char*>(this) - reinterpret_cast<char*>(target);
        return true;
    }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta =
            MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("ModelGadget.$FixedOwner"));
        return meta;
    }
};
static_assert(offsetof(GadgetOwner, owner) == 48);

MetaObject* Gadget::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("ModelGadget"));
        m->addNestedName({KString::fromLiteral("$FixedOwner"), 8, GadgetOwner::staticMetaObject()});
        return m;
    }();
    return meta;
}

// The rows of the models: a gadget class, and a plain object class.
struct Row : Gadget {
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta =
            MetaObject::createNative(Gadget::staticMetaObject(), KString::fromLiteral("ModelRow"));
        return meta;
    }
};

struct ObjectCell {
    uint64_t slot = 0;
    uint64_t dependents = 0;
    uint64_t binding = 0;
    uint64_t state = 0;
};

// An owner whose default property "rows" is a model of Rows
// (System.Model()->ModelRow), as a gadget or as a plain object.
template <bool IsGadget>
struct Shelf : std::conditional_t<IsGadget, Gadget, Object> {
    ObjectCell rows;
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static inline uint64_t sequence[3];
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(IsGadget ? Gadget::staticMetaObject() : Object::staticMetaObject(),
                KString::fromLiteral(IsGadget ? "ModelGadgetShelf" : "ModelShelf"));
            MetaObject::PropertyData data;
            data.offset = offsetof(Shelf, rows);
            data.handleOps = Ruda::VM::TypeDescriptor::at(8).fullCellOps;
            data.flags = 0x1 | 0x40;
            MetaObject::PropertyData* added = m->addProperty(KString::fromLiteral("rows"), data);
            m->setDefaultPropertyIndex(added->index);
            sequence[0] = classWord(SystemModel::staticMetaObject());
            sequence[1] = classWord(Row::staticMetaObject());
            sequence[2] = 0;
            added = m->property(int(added->index));
            added->typeWord = uint64_t(reinterpret_cast<char*>(sequence) - reinterpret_cast<char*>(added)) + 1;
            return m;
        }();
        return meta;
    }
};
using PlainShelf = Shelf<false>;
using GadgetShelf = Shelf<true>;

// Stands in for the for-each model: three rows, the last index asked noted.
struct ThreeRows : SystemModel {
    mutable int32_t asked = -1;
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta =
            MetaObject::createNative(SystemModel::staticMetaObject(), KString::fromLiteral("ModelThreeRows"));
        return meta;
    }
    int32_t count() const override { return 3; }
    int32_t selectedIndex() const override { return -1; }
    Object* create(int32_t index, const RowInit&) const override
    {
        asked = index;
        return nullptr;
    }
    void addNotifier(Notifier*) override { }
    void removeNotifier(Notifier*) override { }
};

ComponentType g_row, g_plainShelf, g_gadgetShelf, g_gadgetOwner, g_threeRows;

template <class T, ComponentType* Type>
void add(const char* name)
{
    registerLayoutType(
        Type, KString(name), T::staticMetaObject(), vtableOfClass<T>(), &freezeFixture<T, Type>, sizeof(T));
}

void registerModelTypes()
{
    static const bool registered = [] {
        Ruda::VM::Runtime::instance();
        registerFixtureTypes();
        add<Row, &g_row>("ModelRow");
        add<PlainShelf, &g_plainShelf>("ModelShelf");
        add<GadgetShelf, &g_gadgetShelf>("ModelGadgetShelf");
        add<GadgetOwner, &g_gadgetOwner>("");
        add<ThreeRows, &g_threeRows>("");
        return true;
    }();
    (void)registered;
}

// A project compiled with no model base set, as the product compiles, and
// optionally with the gadget class standing for Item. The for-each
// statement's own values are not compiled yet, so projects with a for-each
// are compiled under option 0x100, which returns the module despite errors.
struct Compiled {
    explicit Compiled(const std::string& text, uint32_t options = 0, bool gadgetsAreItems = false)
    {
        registerModelTypes();
        savedItemClass = MetaObject::itemClass();
        if (gadgetsAreItems)
            MetaObject::setItemClass(Gadget::staticMetaObject());
        IR::setForEachEntryHook([]() -> const ComponentType* { return &g_threeRows; });
        project = compileProject({{"p/Main.kivo", text}}, "p/Main.kivo", options);
        compiler = project->compiler.get();
        unit = compiler->fileUnitOf(compiler->mainUnit());
        compiler->setCurrentCompound(unit);
    }
    ~Compiled()
    {
        IR::setForEachEntryHook(nullptr);
        MetaObject::setItemClass(savedItemClass);
    }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;

    // The messages of the compile, reported or discarded, other than those
    // of the for-each statement's own values.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        const Compiler& c = *compiler;
        for (const Helium::ErrorList* list : {&c.errors(), &c.discardedErrors()}) {
            for (const Helium::Error& e : *list) {
                const std::string text = e.message().toStdString();
                if (text.find("for-each object is not compiled") == std::string::npos &&
                    text.find("Unknown property") == std::string::npos)
                    out.push_back(std::to_string(e.line()) + ":" + std::to_string(e.column()) + " " + text);
            }
        }
        return out;
    }
    std::vector<IR::Object*> children() const
    {
        std::vector<IR::Object*> out;
        const IR::Object* root = unit && !unit->roots.empty() ? unit->roots.front() : nullptr;
        for (IR::Object* child = root ? root->firstChild : nullptr; child; child = child->nextSibling)
            out.push_back(child);
        return out;
    }
    Object* at(const IR::Object* object) const
    {
        return reinterpret_cast<Object*>(unit->instanceImage->data() + unit->instances.at(object));
    }

    MetaObject* savedItemClass = nullptr;
    std::unique_ptr<CompiledProject> project;
    Compiler* compiler = nullptr;
    Helium::CompoundUnit* unit = nullptr;
};

// The object the default property of owner holds, read through the VM.
Object* modelOf(Object* owner)
{
    const MetaObject* meta = owner->metaObject();
    const MetaObject::PropertyData* member = meta->property(int(meta->defaultPropertyIndex()));
    const MemberReference reference{member->offset, member->handleOps, 0};
    Object* value = nullptr;
    HandleOps::dispatch(HandleOps::Read, owner, &reference, &value);
    return value;
}

// A context made from the compiled module, released with it.
struct Live {
    explicit Live(const KString& bytes)
    {
        module = KivoModule::create(bytes);
        if (!module)
            return;
        const CompiledContextRecord record = module->rootRecord();
        context = Context::create(module, &record);
    }
    ~Live()
    {
        if (context)
            Context::destroy(context);
        if (module)
            module->release();
    }
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;
    KivoModule* module = nullptr;
    Context* context = nullptr;
};

} // namespace

// A model property given A, B, a for-each and C, compiled without a model
// base set: a context made from the module holds one concatenating model of
// three sources (A and B, the for-each, C) whose rows run through them all.
TEST(ModelChildren, SourcesReadBackThroughTheVm)
{
    Compiled compiled("ModelShelf {\n    ModelRow { }\n    ModelRow { }\n    for (var x in 3) { ModelRow { } }\n"
                      "    ModelRow { }\n}\n",
        0x100);
    ASSERT_TRUE(compiled.messages().empty()) << compiled.messages().front();
    ASSERT_FALSE(compiled.project->module.isEmpty());
    const std::vector<IR::Object*> children = compiled.children();
    ASSERT_EQ(children.size(), 4u);
    // The children's places relative to the root, to find them in the context.
    const char* rootInImage = reinterpret_cast<const char*>(compiled.at(compiled.unit->roots.front()));
    std::vector<int64_t> rowOffsets;
    for (const IR::Object* child : children)
        rowOffsets.push_back(reinterpret_cast<const char*>(compiled.at(child)) - rootInImage);

    Live live(compiled.project->module);
    ASSERT_NE(live.context, nullptr);
    Object* shelf = live.context->rootObject();
    auto row = [&](size_t i) { return reinterpret_cast<Object*>(reinterpret_cast<char*>(shelf) + rowOffsets[i]); };

    SystemModel* model = SystemModel::fromObject(modelOf(shelf));
    auto* models = dynamic_cast<SystemModelModels*>(model);
    ASSERT_NE(models, nullptr);
    ASSERT_EQ(models->sourceCount(), 3u);
    auto* first = dynamic_cast<SystemModelObjects*>(models->source(0));
    auto* forEach = dynamic_cast<ThreeRows*>(models->source(1));
    auto* last = dynamic_cast<SystemModelObjects*>(models->source(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(forEach, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(first->count(), 2);
    EXPECT_EQ(last->count(), 1);
    EXPECT_EQ(static_cast<Object*>(forEach), row(2));

    // Rows 0 and 1 are A and B, 2 to 4 the for-each's, 5 is C.
    EXPECT_EQ(model->count(), 6);
    EXPECT_EQ(model->selectedIndex(), -1);
    std::vector<Object*> initialised;
    const SystemModel::RowInit init = [&](Object* object) { initialised.push_back(object); };
    EXPECT_EQ(model->create(0, init), row(0));
    EXPECT_EQ(model->create(1, nullptr), row(1));
    EXPECT_EQ(model->create(4, nullptr), nullptr);
    EXPECT_EQ(forEach->asked, 2);
    EXPECT_EQ(model->create(5, init), row(3));
    EXPECT_EQ(initialised, (std::vector<Object*>{row(0), row(3)}));
    for (const int32_t outside : {6, -1})
        EXPECT_EQ(model->create(outside, nullptr), nullptr) << outside;
    EXPECT_EQ(row(0)->metaObject(), Row::staticMetaObject());
    // A count word beyond the list it names reads only the listed rows.
    first->itemCount = uint64_t(1) << 40;
    EXPECT_EQ(first->count(), 2);
    EXPECT_EQ(first->create(2, nullptr), nullptr);
}

// One for-each child is the model itself; plain children alone form one
// static model.
TEST(ModelChildren, OneSourceIsStoredDirectly)
{
    Compiled alone("ModelShelf {\n    for (var x in 3) { ModelRow { } }\n}\n", 0x100);
    ASSERT_TRUE(alone.messages().empty()) << alone.messages().front();
    Live aloneLive(alone.project->module);
    ASSERT_NE(aloneLive.context, nullptr);
    SystemModel* model = SystemModel::fromObject(modelOf(aloneLive.context->rootObject()));
    ASSERT_NE(dynamic_cast<ThreeRows*>(model), nullptr);
    EXPECT_EQ(model->count(), 3);

    Compiled plain("ModelShelf {\n    ModelRow { }\n    ModelRow { }\n}\n");
    ASSERT_TRUE(plain.compiler->errors().empty()) << plain.messages().front();
    Live live(plain.project->module);
    ASSERT_NE(live.context, nullptr);
    auto* objects = dynamic_cast<SystemModelObjects*>(SystemModel::fromObject(modelOf(live.context->rootObject())));
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->count(), 2);
    EXPECT_EQ(objects->create(1, nullptr)->metaObject(), Row::staticMetaObject());
    EXPECT_EQ(objects->create(2, nullptr), nullptr);
}

// Items of a static model held by an item each get a fixed-owner extension
// linked to the holder and attached to the item; a holder that is no item
// adds none.
TEST(ModelChildren, ItemsOfAnItemsModelGetTheirFixedOwner)
{
    {
        Compiled compiled("ModelGadgetShelf {\n    ModelRow { }\n    ModelRow { }\n}\n", 0, true);
        ASSERT_TRUE(compiled.compiler->errors().empty()) << compiled.messages().front();
        const std::vector<IR::Object*> children = compiled.children();
        ASSERT_EQ(children.size(), 2u);
        Object* shelf = compiled.at(compiled.unit->roots.front());
        std::vector<const GadgetOwner*> owners;
        for (const IR::Object* child : children) {
            Object* item = compiled.at(child);
            ASSERT_NE(item->extension, 0);
            const auto* owner = reinterpret_cast<const GadgetOwner*>(reinterpret_cast<char*>(item) + item->extension);
            ASSERT_EQ(owner->metaObject(), GadgetOwner::staticMetaObject());
            EXPECT_EQ(reinterpret_cast<const char*>(owner) + owner->item, reinterpret_cast<const char*>(item));
            EXPECT_EQ(reinterpret_cast<const char*>(owner) + owner->owner, reinterpret_cast<const char*>(shelf));
            owners.push_back(owner);
        }
        EXPECT_NE(owners[0], owners[1]);
    }

    Compiled notItems("ModelGadgetShelf {\n    ModelRow { }\n}\n");
    ASSERT_TRUE(notItems.compiler->errors().empty()) << notItems.messages().front();
    EXPECT_EQ(notItems.at(notItems.children().front())->extension, 0);
}
