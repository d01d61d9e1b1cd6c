#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/object_layout_pass.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/behavior.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/types/type_descriptor.h"

#include "vm/debug/debug_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <new>
#include <string>

using Helium::Compiler;
using Helium::ObjectLayoutPass;

namespace {

// A native class with an instance layout, one without (abstract), and the
// plain Object class that placeholders use. The box keeps the objects
// written inside it in its default list.
class LayoutBox : public Object {
public:
    Ruda::VM::List<Object*, 0> children;
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            Ruda::VM::Runtime::instance();
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("LayoutBox"));
            MetaObject::PropertyData data;
            data.offset = sizeof(Object);
            data.handleOps = Ruda::VM::TypeDescriptor::at(8).listCellOps;
            data.typeWord = uint64_t(Object::staticMetaObject()->typeIndex()) * 16 + 8;
            data.flags = 0x2 | 0x40;
            m->setDefaultPropertyIndex(m->addProperty(KString("children"), data)->index);
            return m;
        }();
        return meta;
    }
};
static_assert(sizeof(LayoutBox) == sizeof(Object) + sizeof(Ruda::VM::List<Object*, 0>));

ComponentType g_boxType;
ComponentType g_abstractType;

void registerLayoutTypes()
{
    static const bool registered = [] {
        registerFixtureTypes();
        registerLayoutType(&g_boxType, KString("LayoutBox"), LayoutBox::staticMetaObject(), vtableOfClass<LayoutBox>(),
            &freezeFixture<LayoutBox, &g_boxType>, sizeof(LayoutBox));
        registerLayoutType(&g_abstractType, KString("AbstractBox"), LayoutBox::staticMetaObject(), nullptr, nullptr, 0);
        return true;
    }();
    (void)registered;
}

std::unique_ptr<CompiledProject> compileLaidOut(const std::map<std::string, std::string>& files)
{
    registerLayoutTypes();
    return compileProject(files, "p/Main.kivo", 0);
}

// The messages of a compile, without those of later stages not built yet,
// the follow-on notes (severity 3) they cause in the files using them, and
// the refusals of children (the fixture types take none).
std::vector<std::string> layoutErrors(const Compiler& compiler)
{
    std::vector<std::string> out;
    for (const Helium::Error& e : compiler.errors()) {
        const std::string text = e.message().toStdString();
        if (e.severity() == 3 || text == "Child objects not allowed")
            continue;
        if (text.find("not compiled yet") == std::string::npos)
            out.push_back(std::to_string(e.line()) + ": " + text);
    }
    return out;
}

uint64_t wordAt(const ContextImageWriter* image, uint64_t offset)
{
    uint64_t word = 0;
    std::memcpy(&word, const_cast<ContextImageWriter*>(image)->data() + offset, 8);
    return word;
}

} // namespace

// Every object gets a record in visiting order; a component's image is
// copied in whole; the header names the root's slot; children map to the
// slot of the object they are written in.
TEST(ObjectLayout, RecordsInVisitingOrderAndCopiedComponents)
{
    const auto project = compileLaidOut({
        {"p/Main.kivo", "LayoutBox {\n    LayoutBox { }\n    Part { }\n}\n"},
        {"p/Part.kivo", "LayoutBox {\n    LayoutBox { }\n}\n"},
    });
    Compiler& compiler = *project->compiler;
    EXPECT_TRUE(layoutErrors(compiler).empty());
    Helium::CompoundUnit* main = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->roots.size(), 1u);
    Helium::IR::Object* root = main->roots.front();
    Helium::IR::Object* box = root->firstChild;
    ASSERT_NE(box, nullptr);
    Helium::IR::Object* part = box->nextSibling;
    ASSERT_NE(part, nullptr);

    const ContextImageWriter* image = main->instanceImage;
    const uint64_t rootSlot = main->instances.at(root);
    EXPECT_EQ(wordAt(image, 16), rootSlot);
    EXPECT_LT(rootSlot, main->instances.at(box));
    EXPECT_LT(main->instances.at(box), main->instances.at(part));
    EXPECT_EQ(main->childParents.at(main->instances.at(box)), rootSlot);
    EXPECT_EQ(main->childParents.at(main->instances.at(part)), rootSlot);
    EXPECT_EQ(main->childParents.count(rootSlot), 0u);

    // The copy holds Part's two records, each pointing home to this image.
    const Helium::CompoundUnit* partUnit = compiler.fileUnitOf(part->typeReference
            ? static_cast<const Helium::SourceUnit*>(compiler.typeRecord(part->typeReference).target)
            : nullptr);
    ASSERT_NE(partUnit, nullptr);
    EXPECT_EQ(image->typeFixups().size(), 4u);
    for (const ContextTypeFixup& fixup : image->typeFixups()) {
        EXPECT_EQ(fixup.type, &g_boxType);
        const auto* object =
            reinterpret_cast<const Object*>(const_cast<ContextImageWriter*>(image)->data() + fixup.offset);
        EXPECT_EQ(object->contextOffset & ~int64_t(3), -int64_t(fixup.offset));
    }
}

// Types that cannot be laid out leave a placeholder of the plain Object
// class with the placeholder flag, so that every object keeps a slot.
TEST(ObjectLayout, PlaceholdersForTypesThatCannotBeLaidOut)
{
    const auto project = compileLaidOut({
        {"p/Main.kivo", "LayoutBox {\n    AbstractBox { }\n    LayoutBox { }\n}\n"},
    });
    Compiler& compiler = *project->compiler;
    EXPECT_EQ(layoutErrors(compiler), std::vector<std::string>{"2: Cannot create abstract element"});
    Helium::CompoundUnit* main = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(main, nullptr);
    Helium::IR::Object* abstract = main->roots.front()->firstChild;
    ASSERT_NE(abstract, nullptr);
    const uint64_t slot = main->instances.at(abstract);
    const auto* object = reinterpret_cast<const Object*>(main->instanceImage->data() + slot);
    EXPECT_TRUE(object->flags & ObjectLayoutPass::Placeholder);
    const auto* next =
        reinterpret_cast<const Object*>(main->instanceImage->data() + main->instances.at(abstract->nextSibling));
    EXPECT_FALSE(next->flags & ObjectLayoutPass::Placeholder);
}

// Each of 25 files uses the next twice: copying whole images would ask for
// 2^25 copies. The image stops at its bound with one error at the use that
// passed it, and the compile ends quickly.
TEST(ObjectLayout, CompoundInstanceImagesAreBounded)
{
    std::map<std::string, std::string> files;
    const int count = 25;
    for (int i = 0; i < count; ++i) {
        const std::string path = i == 0 ? "p/Main.kivo" : "p/C" + std::to_string(i) + ".kivo";
        const std::string next = "C" + std::to_string(i + 1);
        files[path] =
            i + 1 < count ? "LayoutBox {\n    " + next + " { }\n    " + next + " { }\n}\n" : "LayoutBox { }\n";
    }
    const auto start = std::chrono::steady_clock::now();
    const auto project = compileLaidOut(files);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    Compiler& compiler = *project->compiler;
    int tooLarge = 0;
    for (const std::string& e : layoutErrors(compiler))
        tooLarge += e.find("Component instance too large") != std::string::npos;
    EXPECT_EQ(tooLarge, 1);
    for (Helium::CompoundUnit* compound : compiler.compoundOrder())
        EXPECT_LE(compound->instanceImage->size(), ObjectLayoutPass::MaxInstanceImageBytes);
}

// The layout's reports, each at its object (or its id), once.
TEST(ObjectLayout, Reports)
{
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::string expected; // "line: message"
    };
    const Case cases[] = {
        {"a definition with parameters used by name in its own file",
            {{"p/Main.kivo",
                "FixtureItem {\n    element Card(Int size) {\n        FixtureItem { }\n    }\n"
                "    Card { }\n}\n"}},
            "5: Cannot use element that requires arguments"},
        {"an id that names an import",
            {{"p/Main.kivo", "import Shapes.Round as round\nFixtureItem {\n    FixtureItem as round { }\n}\n"}},
            "3: Identifier and import statement conflict"},
        {"an unknown type", {{"p/Main.kivo", "FixtureItem {\n    Nowhere { }\n}\n"}}, "2: Unknown type name 'Nowhere'"},
    };
    for (const Case& c : cases) {
        const auto project = compileLaidOut(c.files);
        const std::vector<std::string> errors = layoutErrors(*project->compiler);
        int found = 0;
        for (const std::string& e : errors)
            found += e == c.expected;
        EXPECT_EQ(found, 1) << c.what << ": " << testing::PrintToString(errors);
    }
}

// Aliases get the instance they stand for once the objects have slots; a
// whole object and a member of it both name the object's instance.
TEST(ObjectLayout, AliasTargetsNameTheLaidOutInstances)
{
    const auto project = compileLaidOut({
        {"p/Main.kivo",
            "LayoutBox as root {\n    alias whole: child\n    alias w: child.width\n"
            "    FixtureItem as child { }\n}\n"},
    });
    Compiler& compiler = *project->compiler;
    EXPECT_TRUE(layoutErrors(compiler).empty()) << testing::PrintToString(layoutErrors(compiler));
    Helium::CompoundUnit* main = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(main, nullptr);
    Helium::IR::Object* root = main->roots.front();
    Helium::IR::Object* child = root->firstChild;
    ASSERT_NE(child, nullptr);
    const Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(root);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->aliasTargets.size(), 2u);
    const uint64_t slot = main->instances.at(child);
    EXPECT_EQ(data->aliasTargets[0].object, slot);
    EXPECT_EQ(data->aliasTargets[0].propertyIndex, -1);
    EXPECT_EQ(data->aliasTargets[1].object, slot);
    EXPECT_GE(data->aliasTargets[1].propertyIndex, 0);
    // The record before the root's holds its meta-object word.
    const uint64_t rootSlot = main->instances.at(root);
    const auto* record = reinterpret_cast<const Object*>(main->instanceImage->data() + rootSlot);
    EXPECT_TRUE(record->flags & ObjectLayoutPass::TypeWordBefore);
    EXPECT_EQ(wordAt(main->instanceImage, rootSlot - 8), data->frozenMetaObject.offset() | 2);
}

namespace {

// A native class whose "font" member is a fixed sub-object held inside the
// record, whose "missing" member is one that holds nothing, with members of
// several value types and an attached class.
class GroupFont : public Object {
public:
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("GroupFont"));
            MetaObject::PropertyData size;
            size.flags = MetaObject::PropertyData::ValueProperty;
            size.typeWord = 2 << 4;
            size.offset = 16;
            m->addProperty(KString("size"), size);
            return m;
        }();
        return meta;
    }
};

class GroupMarker : public Object {
public:
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("GroupMarker"));
            MetaObject::PropertyData level;
            level.flags = MetaObject::PropertyData::ValueProperty;
            level.typeWord = 2 << 4;
            level.offset = 16;
            m->addProperty(KString("level"), level);
            return m;
        }();
        return meta;
    }
};

class GroupBox : public Object {
public:
    MetaObject* classMetaObject() const override;
    GroupFont font;
};

// Reads of the sub-object members: "font" the record's own, checked against
// the owner's context block as the VM's object cells check what they hold;
// "missing" none.
void* readFont(uint32_t op, Object* object, const MemberReference*, void* argument)
{
    if (op == HandleOps::Read) {
        Object* font = &static_cast<GroupBox*>(object)->font;
        if (!object->context()->blockContains(font, sizeof(Object)))
            font = nullptr;
        std::memcpy(argument, &font, sizeof font);
    }
    return nullptr;
}

void* readNothing(uint32_t op, Object*, const MemberReference*, void* argument)
{
    if (op == HandleOps::Read) {
        Object* none = nullptr;
        std::memcpy(argument, &none, sizeof none);
    }
    return nullptr;
}

MetaObject* groupBoxMeta()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("GroupBox"));
        using Data = MetaObject::PropertyData;
        const uint64_t fontType = (uint64_t(TypeRegistry::registerClass(GroupFont::staticMetaObject())) << 4) | 8;
        const auto add = [m](const char* name, uint32_t flags, uint64_t typeWord, uint32_t ops = 0) {
            Data data;
            data.flags = flags;
            data.typeWord = typeWord;
            data.offset = 16;
            data.handleOps = ops;
            m->addProperty(KString(name), data);
        };
        add("font", Data::ValueProperty | ObjectLayoutPass::SubObjectFlag, fontType,
            HandleOps::registerDispatcher(&readFont));
        add("missing", Data::ValueProperty | ObjectLayoutPass::SubObjectFlag, fontType,
            HandleOps::registerDispatcher(&readNothing));
        add("count", Data::ValueProperty, 2 << 4);
        add("ratio", Data::ValueProperty, 5 << 4);
        add("tint", Data::ValueProperty, 23 << 4);
        add("label", Data::ValueProperty, 6 << 4);
        add("fixed", Data::ValueProperty | Data::ReadOnly, 2 << 4);
        add("rows", 0x2 | ObjectLayoutPass::ListGroupFlag, 8);
        return m;
    }();
    return meta;
}

MetaObject* GroupBox::classMetaObject() const
{
    return groupBoxMeta();
}

// Where the font sits in a box record.
uint64_t fontOffset()
{
    alignas(GroupBox) unsigned char buffer[sizeof(GroupBox)];
    auto* box = new (buffer) GroupBox();
    return uint64_t(reinterpret_cast<char*>(&box->font) - reinterpret_cast<char*>(box));
}

ComponentType g_groupBoxType;
ComponentType g_markerType;

std::unique_ptr<CompiledProject> compileGroups(const std::string& main, uint32_t options = Compiler::EnumFromInteger)
{
    static const bool registered = [] {
        registerLayoutTypes();
        registerLayoutType(&g_markerType, KString(), GroupMarker::staticMetaObject(), vtableOfClass<GroupMarker>(),
            &freezeFixture<GroupMarker, &g_markerType>, sizeof(GroupMarker));
        g_groupBoxType.attachedType = &g_markerType;
        registerLayoutType(&g_groupBoxType, KString("GroupBox"), groupBoxMeta(), vtableOfClass<GroupBox>(),
            &freezeFixture<GroupBox, &g_groupBoxType>, sizeof(GroupBox));
        return true;
    }();
    (void)registered;
    return compileProject({{"p/Main.kivo", main}}, "p/Main.kivo", options);
}

const Object* recordAt(const Helium::CompoundUnit* unit, uint64_t slot)
{
    return reinterpret_cast<const Object*>(unit->instanceImage->data() + slot);
}

} // namespace

// A group addresses the sub-object its name walks to and its children hang
// below that; a group ending in a plain value gets a placeholder; a list of
// the extended dialect is left to the assignment (and is a placeholder in
// the other dialect).
TEST(ObjectLayout, GroupsAddressTheirSubObjects)
{
    const std::string source = "GroupBox {\n    font { FixtureItem { } }\n    count { FixtureItem { } }\n"
                               "    rows { FixtureItem { } }\n}\n";
    for (const uint32_t options : {uint32_t(Compiler::EnumFromInteger), uint32_t(0)}) {
        const auto project = compileGroups(source, options);
        Compiler& compiler = *project->compiler;
        Helium::CompoundUnit* main = compiler.fileUnitOf(compiler.mainUnit());
        ASSERT_NE(main, nullptr);
        Helium::IR::Object* root = main->roots.front();
        ASSERT_EQ(root->groupProperties.size(), 3u);
        const uint64_t box = main->instances.at(root);
        Helium::IR::GroupProperty* font = root->groupProperties[0];
        Helium::IR::GroupProperty* count = root->groupProperties[1];
        Helium::IR::GroupProperty* rows = root->groupProperties[2];

        const uint64_t fontSlot = main->instances.at(font);
        EXPECT_EQ(fontSlot, box + fontOffset());
        EXPECT_EQ(main->childParents.at(main->instances.at(font->firstChild)), fontSlot);

        const uint64_t countSlot = main->instances.at(count);
        EXPECT_TRUE(recordAt(main, countSlot)->flags & ObjectLayoutPass::Placeholder);
        EXPECT_EQ(main->childParents.at(main->instances.at(count->firstChild)), countSlot);

        if (options & Compiler::EnumFromInteger) {
            EXPECT_EQ(main->instances.count(rows), 0u);
            EXPECT_EQ(main->childParents.at(main->instances.at(rows->firstChild)), box);
        } else {
            EXPECT_TRUE(recordAt(main, main->instances.at(rows))->flags & ObjectLayoutPass::Placeholder);
        }
    }
}

// Alias paths of three parts walk through sub-objects and attached objects;
// a sub-object member that holds nothing is an internal error at the alias.
TEST(ObjectLayout, LongAliasTargetsWalkSubObjectsAndAttachedObjects)
{
    const auto project = compileGroups("LayoutBox {\n    alias s: box.font.size\n    alias gone: box.missing.size\n"
                                       "    alias lvl: box.GroupBox.level\n    GroupBox as box { }\n}\n");
    Compiler& compiler = *project->compiler;
    EXPECT_EQ(layoutErrors(compiler), std::vector<std::string>{"3: Internal error: aliased object is not available"});
    Helium::CompoundUnit* main = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(main, nullptr);
    Helium::IR::Object* root = main->roots.front();
    const uint64_t box = main->instances.at(root->firstChild);
    const Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(root);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->aliasTargets.size(), 3u);
    EXPECT_EQ(data->aliasTargets[0].object, box + fontOffset());
    EXPECT_EQ(data->aliasTargets[1].object, 0u);
    // The attached object is made once, linked at the head of the box's chain.
    const uint64_t marker = data->aliasTargets[2].object;
    ASSERT_GT(marker, box);
    EXPECT_EQ(uint64_t(int64_t(box) + recordAt(main, box)->extension), marker);
    EXPECT_EQ(recordAt(main, marker)->metaObject(), GroupMarker::staticMetaObject());
}

// A component file with errors is noted (severity 3) once at its first use,
// however many objects use it.
TEST(ObjectLayout, ComponentsWithErrorsAreNotedOncePerType)
{
    registerLayoutTypes();
    const auto project = compileProject(
        {
            {"p/Main.kivo", "FixtureItem {\n    Part { }\n    Part { }\n}\n"},
            {"p/Part.kivo", "FixtureItem {\n    Nowhere { }\n}\n"},
        },
        "p/Main.kivo", 0);
    int notes = 0;
    for (const Helium::Error& e : project->compiler->errors()) {
        if (e.message().toStdString() != "Element contains errors")
            continue;
        ++notes;
        EXPECT_EQ(e.severity(), 3);
        EXPECT_EQ(e.line(), 2);
        EXPECT_NE(e.file().toStdString().find("Main.kivo"), std::string::npos);
    }
    EXPECT_EQ(notes, 1);
}

// Behaviours get a Behavior record below their owner. Each behaviour's
// triggers must name number or Color properties writable from here; only
// its first bad trigger is reported. Animation settings are not members.
TEST(ObjectLayout, BehaviorTriggersAreChecked)
{
    const auto project = compileGroups("GroupBox {\n"
                                       "    behavior on count { }\n"
                                       "    behavior on label { }\n"
                                       "    behavior on nothing, label { }\n"
                                       "    behavior on fixed { }\n"
                                       "    behavior on ratio, tint { System.Vador.duration: 5 }\n"
                                       "    behavior on * { }\n"
                                       "    behavior on font.size { }\n"
                                       "}\n");
    Compiler& compiler = *project->compiler;
    EXPECT_EQ(layoutErrors(compiler),
        (std::vector<std::string>{"3: Invalid property: number or Color type expected", "4: Unknown property",
            "5: Invalid property: number or Color type expected", "6: Unknown property"}));
    Helium::CompoundUnit* main = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(main, nullptr);
    Helium::IR::Object* root = main->roots.front();
    const uint64_t box = main->instances.at(root);
    ASSERT_EQ(root->behaviors.size(), 7u);
    for (const Helium::IR::Behavior* behavior : root->behaviors) {
        const uint64_t slot = main->instances.at(behavior->object);
        EXPECT_EQ(recordAt(main, slot)->metaObject(), Behavior::staticMetaObject());
        EXPECT_EQ(main->childParents.at(slot), box);
    }
}

namespace {

// Extension classes: one that attaches itself, one that refuses every owner.
class GroupTag : public ExtObject {
public:
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = MetaObject::createNative(ExtObject::staticMetaObject(), KString("GroupTag"));
        return meta;
    }
    bool attach(Object* target) override
    {
        ExtObject::prepend(target, this);
        return true;
    }
};

class GroupRefuser : public ExtObject {
public:
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = MetaObject::createNative(ExtObject::staticMetaObject(), KString("GroupRefuser"));
        return meta;
    }
    bool attach(Object*) override { return false; }
};

ComponentType g_tagType;
ComponentType g_refuserType;

void registerExtensionTypes()
{
    static const bool registered = [] {
        registerLayoutType(&g_tagType, KString("GroupTag"), GroupTag::staticMetaObject(), vtableOfClass<GroupTag>(),
            &freezeFixture<GroupTag, &g_tagType>, sizeof(GroupTag));
        registerLayoutType(&g_refuserType, KString("GroupRefuser"), GroupRefuser::staticMetaObject(),
            vtableOfClass<GroupRefuser>(), &freezeFixture<GroupRefuser, &g_refuserType>, sizeof(GroupRefuser));
        return true;
    }();
    (void)registered;
}

// Fills every group of the main file's root, as the property assignment does.
std::vector<std::string> fillGroups(Compiler& compiler)
{
    Helium::CompoundUnit* main = compiler.fileUnitOf(compiler.mainUnit());
    Helium::IR::Object* root = main->roots.front();
    compiler.unitRecord(compiler.mainUnit()).errors.clear();
    compiler.setCurrentCompound(main);
    for (Helium::IR::GroupProperty* group : root->groupProperties)
        compiler.fillGroupProperty(root, main->instances.at(root), group);
    std::vector<std::string> out;
    for (const Helium::Error& e : compiler.unitRecord(compiler.mainUnit()).errors)
        out.push_back(std::to_string(e.line()) + ": " + e.message().toStdString());
    return out;
}

} // namespace

// Extension objects written in a group attach to what the group addresses,
// or are refused; none may go to a list; a name that addresses nothing is
// reported where it fails.
TEST(GroupProperties, ExtensionsAttachToTheAddressedObject)
{
    registerExtensionTypes();
    const auto project = compileGroups("GroupBox {\n"
                                       "    font {\n"
                                       "        with GroupTag { }\n"
                                       "        with GroupRefuser { }\n"
                                       "        with FixtureItem { }\n"
                                       "    }\n"
                                       "    rows {\n"
                                       "        with GroupTag { }\n"
                                       "    }\n"
                                       "    nothing { }\n"
                                       "    missing { }\n"
                                       "    count { }\n"
                                       "}\n");
    Compiler& compiler = *project->compiler;
    EXPECT_EQ(fillGroups(compiler),
        (std::vector<std::string>{"4: This extension object cannot be added to a GroupFont",
            "5: Not an extension object", "8: Extension object cannot be added to a group list", "10: Unknown property",
            "11: Internal error: aliased object is not available", "12: Unknown property"}));
    Helium::CompoundUnit* main = compiler.fileUnitOf(compiler.mainUnit());
    Helium::IR::GroupProperty* font = main->roots.front()->groupProperties[0];
    const uint64_t fontSlot = main->instances.at(font);
    const uint64_t tag = main->instances.at(font->extensions[0]);
    EXPECT_EQ(uint64_t(int64_t(fontSlot) + recordAt(main, fontSlot)->extension), tag);
}

// The children of a group are handed on to the child assignment of the
// object the group addresses: each child is accounted for at its own line.
TEST(GroupProperties, ChildrenGoToTheAddressedObject)
{
    const auto project = compileGroups("GroupBox {\n    font {\n        FixtureItem { }\n    }\n}\n");
    const std::vector<std::string> errors = fillGroups(*project->compiler);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_EQ(errors[0].substr(0, 3), "3: ");
}

// No native type takes a static configuration; one written on an object
// whose type cannot be checked (unresolved, or laid out as a placeholder)
// is left alone.
TEST(ObjectLayout, StaticConfigurationNeedsATypeThatTakesIt)
{
    struct Case {
        const char* source;
        bool reported;
    };
    const Case cases[] = {
        {"FixtureItem {\n    configuration \"a\"\n}\n", true},
        {"FixtureItem {\n    Part { configuration \"a\" }\n}\n", true},
        {"FixtureItem {\n    Nowhere { configuration \"a\" }\n}\n", false},
        {"FixtureItem {\n    AbstractBox { configuration \"a\" }\n}\n", false},
    };
    for (const Case& c : cases) {
        const auto project = compileLaidOut({{"p/Main.kivo", c.source}, {"p/Part.kivo", "FixtureItem { }\n"}});
        int reported = 0;
        for (const std::string& e : layoutErrors(*project->compiler))
            reported += e == "2: Element does not support configuration";
        EXPECT_EQ(reported, c.reported ? 1 : 0) << c.source << testing::PrintToString(layoutErrors(*project->compiler));
    }
}

// A behaviour limited to transitions names their table offsets through its
// record's restriction word: {count, offsets} in the module image.
TEST(ObjectLayout, BehaviorTransitionsBecomeTheRecordsRestriction)
{
    const auto project = compileGroups("GroupBox {\n    behavior on count { }\n    behavior on ratio { }\n}\n");
    Compiler& compiler = *project->compiler;
    Helium::CompoundUnit* main = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(main, nullptr);
    Helium::IR::Object* root = main->roots.front();
    ASSERT_EQ(root->behaviors.size(), 2u);
    compiler.addBehaviorTransition(root->behaviors[0], 0x40);
    compiler.addBehaviorTransition(root->behaviors[0], 0x88);
    // Lay the compound out again, now that transitions are known.
    main->instances.clear();
    main->objectSlots.clear();
    main->slotObjects.clear();
    main->childParents.clear();
    main->ownedInstanceImage.reset();
    main->instanceImage = nullptr;
    compiler.setCurrentCompound(main);
    ObjectLayoutPass pass(main, &compiler);

    const auto* limited =
        reinterpret_cast<const Behavior*>(recordAt(main, main->instances.at(root->behaviors[0]->object)));
    const auto* free =
        reinterpret_cast<const Behavior*>(recordAt(main, main->instances.at(root->behaviors[1]->object)));
    EXPECT_LT(free->restriction, 4u);
    ASSERT_GE(limited->restriction, 4u);
    uint32_t words[3] = {};
    std::memcpy(words, compiler.image().dataPointer() + (limited->restriction & ~uint64_t(3)), sizeof words);
    EXPECT_EQ(words[0], 2u);
    EXPECT_EQ(words[1], 0x40u);
    EXPECT_EQ(words[2], 0x88u);
}

// Each debug object records where it stands: its whole definition, and its
// type name as the head that a lookup by type name covers; an instance of a
// project component names the component's file.
TEST(ObjectLayout, DebugObjectsRecordTheirSpansAndTypeNames)
{
    Helium::Debug::Data data(KString("build:1"));
    const std::string main = "LayoutBox {\n    LayoutBox { LayoutBox { } }\n    Card { }\n}\n";
    registerLayoutTypes();
    auto project =
        compileProject({{"p/Main.kivo", main}, {"p/Card.kivo", "LayoutBox {\n}\n"}}, "p/Main.kivo", 0, &data);
    const std::vector<std::string> errors = layoutErrors(*project->compiler);
    ASSERT_TRUE(errors.empty()) << testing::PrintToString(errors);
    using Lookup = Helium::Debug::Data::ObjectLookup;
    const KString path("p/Main.kivo");
    const uint32_t child = uint32_t(main.find("LayoutBox", 1));
    const Helium::Debug::Compound::Object* object = data.objectAtPath(path, child + 3, Lookup::TypeName);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->offset, child);
    EXPECT_EQ(object->length, uint32_t(std::string("LayoutBox { LayoutBox { } }").size()));
    EXPECT_EQ(object->typeNameLength, 9);
    // Past the type name only the innermost lookup finds it, and inside the
    // grandchild that one; the root's type name is the root.
    EXPECT_EQ(data.objectAtPath(path, child + 10, Lookup::TypeName), nullptr);
    EXPECT_EQ(data.objectAtPath(path, child + 10, Lookup::Innermost), object);
    const Helium::Debug::Compound::Object* inner = data.objectAtPath(path, child + 14, Lookup::Innermost);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->offset, child + 12);
    const Helium::Debug::Compound::Object* root = data.objectAtPath(path, 0, Lookup::TypeName);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->offset, 0u);
    const Helium::Debug::Compound::Object* card =
        data.objectAtPath(path, uint32_t(main.find("Card")), Lookup::TypeName);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->nested, nullptr);
    ASSERT_NE(card->nested->sourceFile(), nullptr);
    EXPECT_EQ(card->nested->sourceFile()->path.toStdString(), "p/Card.kivo");
}
