// Values written through dotted names (sub-objects, attached objects,
// aliases of other components), object lists and for-each records, compiled
// into modules and read back through the VM.

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/debug_member_variable.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/passes/property_assignment_pass.h"
#include "compiler/tests/support/project_compile.h"
#include "compiler/tests/support/running_module.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/runtime.h"
#include "vm/models/repeater.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using Helium::Compiler;
namespace IR = Helium::IR;

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// An Int cell of a native fixture class, read and written by the VM's Int
// dispatcher.
struct IntCell {
    uint64_t words[4] = {0, 0, 0, 0};
};

MetaObject::PropertyData intMember(uint64_t offset)
{
    MetaObject::PropertyData data;
    data.offset = offset;
    data.handleOps = Ruda::VM::TypeDescriptor::at(2).fullCellOps;
    data.typeWord = 2 << 4;
    data.flags = MetaObject::PropertyData::ValueProperty;
    return data;
}

int32_t readInt(Object* object, uint64_t offset)
{
    const MemberReference reference{offset, Ruda::VM::TypeDescriptor::at(2).fullCellOps, 0};
    int32_t value = 0;
    HandleOps::dispatch(HandleOps::Read, object, &reference, &value);
    return value;
}

// The box's fixed sub-object.
struct WalkFont : Object {
    IntCell size;
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("WalkFont"));
            m->addProperty(KString("size"), intMember(offsetof(WalkFont, size)));
            return m;
        }();
        return meta;
    }
};

void* readNothing(uint32_t op, Object*, const MemberReference*, void* argument)
{
    if (op == HandleOps::Read) {
        Object* none = nullptr;
        std::memcpy(argument, &none, sizeof none);
    }
    return nullptr;
}

// A sub-object member of the font's class that holds nothing.
MetaObject::PropertyData emptySubObject()
{
    MetaObject::PropertyData data;
    data.flags = MetaObject::PropertyData::ValueProperty | 0x80;
    data.typeWord = (uint64_t(TypeRegistry::registerClass(WalkFont::staticMetaObject())) << 4) | 8;
    data.offset = sizeof(Object);
    data.handleOps = HandleOps::registerDispatcher(&readNothing);
    return data;
}

// The box's attached class, with an Int "level" and a sub-object member
// "hole" that holds nothing.
struct WalkMarker : Object {
    IntCell level;
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("WalkMarker"));
            m->addProperty(KString("level"), intMember(offsetof(WalkMarker, level)));
            m->addProperty(KString("hole"), emptySubObject());
            return m;
        }();
        return meta;
    }
};

// A box with a sub-object "font", a sub-object member "missing" that holds
// nothing, an Int "count" and a default list of objects that takes element
// declarations and for-each children.
struct WalkBox : Object {
    WalkFont font;
    IntCell count;
    Ruda::VM::List<Object*, 0> items;
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject();
};

void* readFont(uint32_t op, Object* object, const MemberReference*, void* argument)
{
    if (op == HandleOps::Read) {
        Object* font = &static_cast<WalkBox*>(object)->font;
        std::memcpy(argument, &font, sizeof font);
    }
    return nullptr;
}

MetaObject* WalkBox::staticMetaObject()
{
    static MetaObject* meta = [] {
        Ruda::VM::Runtime::instance();
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("WalkBox"));
        using Data = MetaObject::PropertyData;
        Data font;
        font.flags = Data::ValueProperty | 0x80;
        font.typeWord = (uint64_t(TypeRegistry::registerClass(WalkFont::staticMetaObject())) << 4) | 8;
        font.offset = offsetof(WalkBox, font);
        font.handleOps = HandleOps::registerDispatcher(&readFont);
        m->addProperty(KString("font"), font);
        Data missing = emptySubObject();
        missing.offset = offsetof(WalkBox, font);
        m->addProperty(KString("missing"), missing);
        m->addProperty(KString("count"), intMember(offsetof(WalkBox, count)));
        Data items;
        items.offset = offsetof(WalkBox, items);
        items.handleOps = Ruda::VM::TypeDescriptor::at(8).listCellOps;
        items.typeWord = uint64_t(Object::staticMetaObject()->typeIndex()) * 16 + 8;
        items.flags = 0x2 | 0x8 | 0x40;
        m->setDefaultPropertyIndex(m->addProperty(KString("items"), items)->index);
        return m;
    }();
    return meta;
}

// The record a for-each is laid out as.
struct WalkForEach : Object {
    uint64_t words[2] = {0, 0};
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString("WalkForEach"));
        return meta;
    }
};

ComponentType g_box, g_marker, g_forEach, g_repeater;

void registerWalkTypes()
{
    static const bool registered = [] {
        registerFixtureTypes();
        registerLayoutType(&g_marker, KString(), WalkMarker::staticMetaObject(), vtableOfClass<WalkMarker>(),
            &freezeFixture<WalkMarker, &g_marker>, sizeof(WalkMarker));
        g_box.attachedType = &g_marker;
        registerLayoutType(&g_box, KString("WalkBox"), WalkBox::staticMetaObject(), vtableOfClass<WalkBox>(),
            &freezeFixture<WalkBox, &g_box>, sizeof(WalkBox));
        registerLayoutType(&g_forEach, KString(), WalkForEach::staticMetaObject(), vtableOfClass<WalkForEach>(),
            &freezeFixture<WalkForEach, &g_forEach>, sizeof(WalkForEach));
        registerLayoutType(&g_repeater, KString(), Repeater::staticMetaObject(), vtableOfClass<Repeater>(),
            &freezeFixture<Repeater, &g_repeater>, sizeof(Repeater));
        return true;
    }();
    (void)registered;
}

std::vector<std::string> messages(const Compiler& compiler)
{
    std::vector<std::string> out;
    for (const Helium::Error& e : compiler.errors())
        out.push_back(std::to_string(e.line()) + ":" + std::to_string(e.column()) + " " + e.message().toStdString());
    return out;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The root context of a compiled module and the members of its root.
class Running : public RunningModule {
public:
    using RunningModule::RunningModule;
    const MetaObject::PropertyData* member(const char* name) const { return property(root(), name); }
};

} // namespace

// A dotted name walks into the sub-object a member holds and into the
// attached object of a type run (made on the first value written to it);
// the values land there and read back from a context.
TEST(AssignmentWalk, ValuesReachSubObjectsAndAttachedObjects)
{
    registerWalkTypes();
    auto project = compileProject(
        {{"p/Main.kivo", "WalkBox {\n    font.size: 12\n    WalkBox.level: 3\n    count: 4\n}\n"}}, "p/Main.kivo", 0);
    ASSERT_TRUE(messages(*project->compiler).empty()) << joined(messages(*project->compiler));
    EXPECT_EQ(project->compiler->compiledValueCount(), 0u);
    Running run(project->module);
    auto* box = static_cast<WalkBox*>(run.root());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(readInt(&box->font, offsetof(WalkFont, size)), 12);
    EXPECT_EQ(readInt(box, offsetof(WalkBox, count)), 4);
    ASSERT_NE(box->extension, 0);
    auto* marker = reinterpret_cast<Object*>(reinterpret_cast<char*>(box) + box->extension);
    EXPECT_EQ(marker->metaObject(), WalkMarker::staticMetaObject());
    EXPECT_EQ(readInt(marker, offsetof(WalkMarker, level)), 3);
}

// Names the walk cannot follow, each reported at the part that fails.
TEST(AssignmentWalk, WalksThatFailAreReportedAtTheirPart)
{
    registerWalkTypes();
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"missing.size: 1", "2:5 Internal error: aliased object is not available"},
        {"WalkBox.hole.size: 1", "2:13 Internal error: aliased object is not available"},
        {"count.size: 1", "2:5 Unknown property"},
        {"nope.size: 1", "2:5 Unknown property"},
        {"font.WalkBox: 1", "2:10 Unknown property"},
        {"FixtureItem.size: 1", "2:5 Unknown property"},
        {"font.nope: 1", "2:10 Unknown property; did you mean 'size'?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto project =
            compileProject({{"p/Main.kivo", std::string("WalkBox {\n    ") + c.line + "\n}\n"}}, "p/Main.kivo", 0);
        EXPECT_EQ(messages(*project->compiler), std::vector<std::string>{c.message});
    }
    // A walk from a placeholder says nothing beyond its unknown type.
    auto unknown = compileProject(
        {{"p/Main.kivo", "WalkBox {\n    Nowhere {\n        font.size: 1\n        WalkBox.level: 2\n    }\n}\n"}},
        "p/Main.kivo", 0);
    EXPECT_EQ(messages(*unknown->compiler), std::vector<std::string>{"2:5 Unknown type name 'Nowhere'"});
}

// A value written to an alias of another component goes to the member the
// alias stands for; a second value for that member is reported at it.
TEST(AssignmentWalk, ValuesWrittenThroughAliasesLandOnTheirTarget)
{
    const std::string part = "Object as part {\n    property Int width: 1\n    alias w: part.width\n}\n";
    auto project = compileProject({{"p/Part.kivo", part}, {"p/Main.kivo", "Part {\n    w: 5\n}\n"}}, "p/Main.kivo", 0);
    ASSERT_TRUE(messages(*project->compiler).empty()) << joined(messages(*project->compiler));
    {
        Running run(project->module);
        ASSERT_NE(run.root(), nullptr);
        const MetaObject::PropertyData* width = run.member("width");
        ASSERT_NE(width, nullptr);
        int32_t value = 0;
        const MemberReference reference{width->offset, width->handleOps, 0};
        HandleOps::dispatch(HandleOps::Read, run.root(), &reference, &value);
        EXPECT_EQ(value, 5);
    }

    auto twice = compileProject(
        {{"p/Part.kivo", part}, {"p/Main.kivo", "Part {\n    w: 5\n    width: 6\n}\n"}}, "p/Main.kivo", 0);
    EXPECT_EQ(messages(*twice->compiler), std::vector<std::string>{"3:12 Property aliases previous assignment at 2:8"});
}

// Objects given to an object list become its elements in source order, one
// object as a list of one; an element of the wrong class refuses the value.
TEST(AssignmentWalk, ObjectListsHoldTheObjectsOfTheirValue)
{
    registerFixtureTypes();
    auto project = compileProject({{"p/Main.kivo",
                                      "Object {\n    property Array<Object> things\n    property Array<Object> one\n"
                                      "    things: [Object { }, FixtureItem { }]\n    one: FixtureItem { }\n}\n"}},
        "p/Main.kivo", 0);
    ASSERT_TRUE(messages(*project->compiler).empty()) << joined(messages(*project->compiler));
    Running run(project->module);
    ASSERT_NE(run.root(), nullptr);
    auto elements = [&](const char* name) {
        const MetaObject::PropertyData* data = run.member(name);
        std::vector<const MetaObject*> out;
        if (!data)
            return out;
        auto* list = reinterpret_cast<Ruda::VM::List<Object*, 0>*>(reinterpret_cast<char*>(run.root()) + data->offset);
        for (Object* element : list->elements(run.root()))
            out.push_back(element ? element->metaObject() : nullptr);
        return out;
    };
    const MetaObject* item = ComponentTypeRegistry::instance()->find(KString("FixtureItem"))->metaObject;
    EXPECT_EQ(elements("things"), (std::vector<const MetaObject*>{Object::staticMetaObject(), item}));
    EXPECT_EQ(elements("one"), std::vector<const MetaObject*>{item});

    auto refused = compileProject({{"p/Main.kivo",
                                      "Object {\n    property Array<FixtureItem> items\n    property Int n\n"
                                      "    items: [FixtureItem { }, Object { }]\n    n: Object { }\n}\n"}},
        "p/Main.kivo", 0);
    EXPECT_EQ(messages(*refused->compiler),
        (std::vector<std::string>{"4:13 Cannot coerce assignment object", "5:8 Illegal assignment value"}));
}

// A for-each record names the definition it repeats (the fifth word: the
// offset to the definition's record, tag bit 0); its source value, which
// has no name of its own, is reported at the statement.
TEST(AssignmentWalk, ForEachRecordsNameTheirDelegate)
{
    registerWalkTypes();
    IR::setForEachEntryHook([]() -> const ComponentType* { return &g_forEach; });
    auto project =
        compileProject({{"p/Main.kivo", "WalkBox {\n    for (var x in 3) { Object { } }\n}\n"}}, "p/Main.kivo", 0);
    IR::setForEachEntryHook(nullptr);
    Compiler& compiler = *project->compiler;
    // The test class has no "$source" member.
    EXPECT_EQ(messages(compiler), std::vector<std::string>{"2:5 Unknown property"});
    Helium::CompoundUnit* unit = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(unit, nullptr);
    IR::Object* forEach = unit->roots.front()->firstChild;
    ASSERT_NE(forEach, nullptr);
    ASSERT_TRUE(forEach->isForEach());
    IR::Object* delegate = Helium::PropertyAssignmentPass::forEachDelegate(forEach);
    ASSERT_NE(delegate, nullptr);
    const uint64_t slot = unit->instances.at(forEach);
    const uint64_t delegateSlot = unit->instances.at(delegate);
    uint64_t word = 0;
    std::memcpy(&word, unit->instanceImage->data() + slot + Helium::PropertyAssignmentPass::ForEachDelegateOffset, 8);
    EXPECT_EQ(word, (delegateSlot - slot) | 1);
}

// With debug data every stored or compiled value gets its binding record,
// each stored constant its value record, a relative Url is listed once, and
// a member declared without a value is a member variable of its instance.
TEST(AssignmentWalk, DebugDataRecordsTheValues)
{
    Helium::Debug::Data data(KString("values:1"));
    auto project = compileProject({{"p/Main.kivo",
                                      "Object {\n    property Int a: 2\n    property Int b: a * 3 + 1\n"
                                      "    property Url u: \"img/x.png\"\n    property Url v: \"img/x.png\"\n"
                                      "    property Int plain\n}\n"}},
        "p/Main.kivo", 0, &data);
    ASSERT_TRUE(messages(*project->compiler).empty()) << joined(messages(*project->compiler));
    ASSERT_EQ(data.bindings().size(), 4u);
    const Helium::Debug::Binding* a = data.bindings()[0];
    const Helium::Debug::Binding* b = data.bindings()[1];
    EXPECT_EQ(a->line, 2);
    EXPECT_EQ(a->function, 0u);
    EXPECT_EQ(a->flags, Helium::Debug::Binding::PropertyDeclaration);
    EXPECT_EQ(b->line, 3);
    EXPECT_NE(b->function, 0u);
    EXPECT_EQ(a->propertyIndex + 1, b->propertyIndex);

    ASSERT_EQ(data.records().size(), 1u);
    EXPECT_EQ(data.records()[0]->constantKind, 1);
    EXPECT_EQ(data.records()[0]->constantValue, 2u);
    EXPECT_EQ(data.location(data.records()[0]->locationIndex).line, 2);
    {
        // The cell that keeps the location still reads its value.
        Running run(project->module);
        ASSERT_NE(run.root(), nullptr);
        const MetaObject::PropertyData* member = run.member("a");
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(readInt(run.root(), member->offset), 2);
    }

    ASSERT_EQ(data.referencedFiles().size(), 1u);
    EXPECT_NE(data.referencedFiles()[0].toStdString().find("p/img/x.png"), std::string::npos);

    // The members declared without a value of their own.
    std::vector<const Helium::Debug::Variable*> members;
    for (const Helium::Debug::Variable* variable : data.variables()) {
        if (variable->kind == Helium::Debug::Variable::Member &&
            !(static_cast<const Helium::Debug::MemberVariable*>(variable)->flags &
                Helium::Debug::MemberVariable::WithValue))
            members.push_back(variable);
    }
    ASSERT_EQ(members.size(), 1u);
    const auto* plain = static_cast<const Helium::Debug::MemberVariable*>(members[0]);
    EXPECT_EQ(plain->memberIndex, b->propertyIndex + 3);
    EXPECT_EQ(plain->flags, Helium::Debug::MemberVariable::Declared);
    EXPECT_GT(plain->instanceOffset, 0u);
}
