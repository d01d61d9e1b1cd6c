#include "compiler/passes/anchor_constraint_pass.h"

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/states/state_machine_compiler.h"
#include "compiler/tests/support/project_compile.h"
#include "core/device/device_info.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_record.h"
#include "vm/object/component_type.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

using Helium::AnchorRecord;
using Helium::Compiler;
using Helium::ConstraintPass;

namespace {

// An item class for the compiler alone: an object record with a children
// list (its default property) followed by four Float cells, x, y, width and
// height, whose records carry the item flag; and a plain class laid out the
// same way without the flag.
ComponentType g_anchorItem;
ComponentType g_anchorPlain;

constexpr size_t CellCount = 4;

uint64_t cellSize()
{
    return Ruda::VM::TypeDescriptor::at(4).cellSize;
}

template <ComponentType* Type>
class AnchorTestObject : public Object {
public:
    Ruda::VM::List<Object*, 0> children;
    MetaObject* classMetaObject() const override { return Type->metaObject; }
};
using AnchorItem = AnchorTestObject<&g_anchorItem>;
using AnchorPlain = AnchorTestObject<&g_anchorPlain>;

template <ComponentType* Type, bool Item>
uint64_t freezeAnchorObject(ContextImageWriter* writer)
{
    using T = AnchorTestObject<Type>;
    char* at = writer->allocate(sizeof(T) + CellCount * cellSize());
    auto* object = new (at) T();
    const int64_t offset = at - writer->data();
    object->contextOffset = -offset;
    if (Item)
        object->flags |= Object::IsItem;
    writer->addTypeFixup(uint32_t(offset), Type);
    return uint64_t(offset);
}

template <ComponentType* Type, bool Item>
void registerAnchorType(const char* name)
{
    using T = AnchorTestObject<Type>;
    const Ruda::VM::TypeDescriptor& floatCell = Ruda::VM::TypeDescriptor::at(4);
    // The vtable word and the list's place, read from an instance made in
    // place (as in an image, where objects are never destroyed either).
    alignas(T) unsigned char buffer[sizeof(T)];
    T* probe = new (buffer) T();
    const void* vtable = nullptr;
    std::memcpy(&vtable, buffer, sizeof vtable);
    const uint64_t listOffset = uint64_t(reinterpret_cast<char*>(&probe->children) - reinterpret_cast<char*>(probe));
    MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString(name));
    MetaObject::PropertyData list;
    list.offset = listOffset;
    list.handleOps = Ruda::VM::TypeDescriptor::at(8).listCellOps;
    list.typeWord = uint64_t(Object::staticMetaObject()->typeIndex()) * 16 + 8;
    list.flags = 0x2 | 0x8 | 0x40;
    meta->setDefaultPropertyIndex(meta->addProperty(KString("children"), list)->index);
    const char* names[CellCount] = {"x", "y", "width", "height"};
    for (size_t i = 0; i < CellCount; ++i) {
        MetaObject::PropertyData data;
        data.offset = sizeof(T) + i * floatCell.cellSize;
        data.handleOps = floatCell.fullCellOps;
        data.typeWord = 4 << 4;
        data.flags = 0x80001;
        meta->addProperty(KString(names[i]), data);
    }
    if (Item)
        MetaObject::setItemClass(meta);
    registerLayoutType(Type, KString(name), meta, vtable, &freezeAnchorObject<Type, Item>,
        uint32_t(sizeof(T) + CellCount * floatCell.cellSize));
}

void registerAnchorItem()
{
    static const bool registered = [] {
        registerFixtureTypes();
        if (!Ruda::VM::TypeDescriptor::isSetUp())
            Ruda::VM::TypeDescriptor::setUpAll();
        registerAnchorType<&g_anchorItem, true>("AnchorItem");
        registerAnchorType<&g_anchorPlain, false>("AnchorPlain");
        return true;
    }();
    (void)registered;
}

std::unique_ptr<CompiledProject> compileMain(const std::string& text)
{
    registerAnchorItem();
    return compileProject({{"p/Main.kivo", text}}, "p/Main.kivo", 0);
}

// "line: message" of every error but the one about the stages not built.
std::vector<std::string> reports(const Compiler& compiler)
{
    std::vector<std::string> out;
    for (const Helium::Error& e : compiler.errors()) {
        const std::string text = e.message().toStdString();
        if (text.find("types-only stage") == std::string::npos)
            out.push_back(std::to_string(e.line()) + ": " + text);
    }
    return out;
}

Helium::CompoundUnit* mainUnit(Compiler& compiler)
{
    return compiler.fileUnitOf(compiler.mainUnit());
}

AnchorRecord recordAt(Compiler& compiler, uint64_t offset)
{
    AnchorRecord record;
    std::memcpy(&record, compiler.image().dataPointer() + offset, sizeof record);
    return record;
}

// The anchor records written for the instance of object, in order.
std::vector<AnchorRecord> recordsOf(Compiler& compiler, const Helium::IR::Object* object)
{
    Helium::CompoundUnit* unit = mainUnit(compiler);
    std::vector<AnchorRecord> out;
    const uint64_t instance = unit->instances.at(object);
    for (const ContextMemberRecord& member : unit->instanceImage->memberRecords()) {
        if (member.kind == ContextImageWriter::AnchorRecord && member.word == instance)
            out.push_back(recordAt(compiler, member.extra));
    }
    return out;
}

uint32_t flags(uint32_t own, uint32_t target, uint32_t safe = 0, bool bounds = false)
{
    return own | (target << 8) | (safe << 16) | (bounds ? Helium::AnchorRecordHalf::SizeFromBounds : 0);
}

// The reference of to as seen from from, as a record holds it.
uint64_t referenceTo(Compiler& compiler, const Helium::IR::Object* from, const Helium::IR::Object* to)
{
    Helium::CompoundUnit* unit = mainUnit(compiler);
    return ((unit->instances.at(to) - unit->instances.at(from)) & ~uint64_t(1)) | 1;
}

BindingInstance* holderOf(Compiler& compiler, const Helium::IR::Object* object, const char* property)
{
    Helium::CompoundUnit* unit = mainUnit(compiler);
    const MetaObject::PropertyData* data = g_anchorItem.metaObject->findProperty(KString(property));
    const MemberReference reference{data->offset, data->handleOps, 0};
    auto* instance = reinterpret_cast<Object*>(unit->instanceImage->data() + unit->instances.at(object));
    return static_cast<BindingInstance*>(HandleOps::dispatch(HandleOps::BindingInstance, instance, &reference));
}

} // namespace

// The records of the common forms, both halves byte for byte.
TEST(AnchorConstraints, RecordsOfTheCommonForms)
{
    const auto project = compileMain("AnchorItem {\n"
                                     "    AnchorItem {\n"
                                     "        anchor left = previous.right\n"
                                     "        anchor size\n"
                                     "    }\n"
                                     "    AnchorItem as b {\n"
                                     "        anchor left\n"
                                     "        anchor width = 100\n"
                                     "    }\n"
                                     "    AnchorItem {\n"
                                     "        anchor width = b.width\n"
                                     "        anchor boundsY = 2 * parent.safeAreaBoundsY + 3\n"
                                     "    }\n"
                                     "}\n");
    Compiler& compiler = *project->compiler;
    EXPECT_TRUE(reports(compiler).empty());
    const Helium::IR::Object* root = mainUnit(compiler)->roots.front();
    const Helium::IR::Object* first = root->firstChild;
    const Helium::IR::Object* b = first->nextSibling;
    const Helium::IR::Object* third = b->nextSibling;

    // previous.right on a first child is the parent's right; size is both
    // axes' size from the parent.
    std::vector<AnchorRecord> records = recordsOf(compiler, first);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first.flags, flags(1, 4));
    EXPECT_EQ(records[0].first.target, referenceTo(compiler, first, root));
    EXPECT_EQ(records[0].first.multiplier, 1.0);
    EXPECT_EQ(records[0].first.constant, 0.0);
    EXPECT_EQ(records[0].second.flags, flags(8, 8));
    EXPECT_EQ(records[0].second.target, referenceTo(compiler, first, root));
    EXPECT_EQ(records[1].first.flags, flags(8, 8));
    EXPECT_EQ(records[1].second.flags, 0u);
    EXPECT_EQ(records[1].second.target, 0u);
    EXPECT_EQ(records[1].second.multiplier, 1.0);
    EXPECT_EQ(records[1].second.constant, 0.0);

    // b: left alone from the parent, width 100 without a target.
    records = recordsOf(compiler, b);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first.flags, flags(1, 1));
    EXPECT_EQ(records[0].first.target, referenceTo(compiler, b, root));
    EXPECT_EQ(records[0].second.flags, flags(8, 0));
    EXPECT_EQ(records[0].second.target, 0u);
    EXPECT_EQ(records[0].second.multiplier, 1.0);
    EXPECT_EQ(records[0].second.constant, 100.0);

    // A sibling's width; a bounds anchor is a centre half and a size half
    // with bit 18, the safe-area mode on both.
    records = recordsOf(compiler, third);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first.flags, flags(8, 8));
    EXPECT_EQ(records[0].first.target, referenceTo(compiler, third, b));
    EXPECT_EQ(records[1].first.flags, flags(2, 2, 1));
    EXPECT_EQ(records[1].first.multiplier, 1.0);
    EXPECT_EQ(records[1].first.constant, 0.0);
    EXPECT_EQ(records[1].second.flags, flags(8, 8, 1, true));
    EXPECT_EQ(records[1].second.target, referenceTo(compiler, third, root));
    EXPECT_EQ(records[1].second.multiplier, 2.0);
    EXPECT_EQ(records[1].second.constant, 3.0);
}

// Each case is one child of an item 200 wide with a sibling "other".
TEST(AnchorConstraints, ReportsAtTheDeclaration)
{
    struct Case {
        const char* name;
        const char* body;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no right-hand side", "anchor left\nanchor size", {}},
        {"sibling width", "anchor width = other.width", {}},
        {"size from the parent's width", "anchor left = parent.width", {"3: Mismatched attribute"}},
        {"bounds from a left edge", "anchor boundsX = other.left", {"3: Mismatched attribute"}},
        {"bounds from a number", "anchor bounds = 10", {"3: Mismatched attribute"}},
        {"vertical edge from a horizontal one", "anchor top = other.left", {"3: Mismatched attribute"}},
        {"three edges", "anchor left = other.right\nanchor right = parent.right\nanchor centerX = other.centerX",
            {"4: Conflicting anchor"}},
        {"the same edge twice", "anchor left\nanchor left = other.right", {"4: Duplicate anchor"}},
        {"own x beside a position anchor", "anchor left = parent.left\nx: 10", {"4: Conflicts with anchors"}},
        {"own width beside a position anchor", "anchor left = parent.left\nwidth: 10", {}},
        {"own width beside a size anchor", "anchor width\nwidth: 10", {"4: Conflicts with anchors"}},
        {"unknown own edge", "anchor wide", {"3: Unknown attribute identifier"}},
        {"safe-area own edge", "anchor safeAreaLeft", {"3: Unknown attribute identifier"}},
        {"two-part own edge", "anchor left.right", {"3: Unknown attribute identifier"}},
        {"unknown target edge", "anchor left = other.middle", {"3: Unknown attribute identifier"}},
        {"a name as added term", "anchor left = other.right + gap", {"3: Not permitted"}},
        {"a target of three parts", "anchor left = other.a.right", {"3: Illegal source attribute"}},
        {"an unknown target", "anchor left = nobody.right", {"3: Unknown source item"}},
        {"a target that is no item", "anchor left = plain.right", {"3: Anchor source must be an Item"}},
        {"a target that is an uncle", "AnchorItem {\nanchor left = other.right\n}",
            {"4: Anchor source must be a sibling or container"}},
        // Every id of the component is visible: a nested element is found, and
        // refused as no sibling or container.
        {"an id of a nested element", "anchor left = inner.right", {"3: Anchor source must be a sibling or container"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("AnchorItem {\n    AnchorItem {\n") + c.body +
            "\n    }\n    AnchorItem as other {\n        AnchorItem as inner { }\n    }\n"
            "    AnchorPlain as plain { }\n}\n";
        const auto project = compileMain(text);
        EXPECT_EQ(reports(*project->compiler), c.expected);
    }
}

TEST(AnchorConstraints, ElementsThatCannotBeAnchored)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"not an item", "AnchorItem {\n    AnchorPlain {\n        anchor left\n    }\n}\n",
            {"3: Anchors can only be applied to Items"}},
        {"a root's position", "AnchorItem {\n    anchor width = 10\n    anchor left = 5\n}\n",
            {"3: Only the size can be anchored on a root element"}},
        {"a root's parent", "AnchorItem {\n    anchor width\n}\n", {"2: Anchored Item has no parent"}},
        {"a root's sibling", "AnchorItem {\n    anchor width = next.width\n}\n", {"2: Unknown source item"}},
        {"a root's own size", "AnchorItem {\n    anchor width = 300\n    anchor height = 200\n}\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto project = compileMain(c.text);
        EXPECT_EQ(reports(*project->compiler), c.expected);
    }
}

// Two siblings tied to each other's edges: one report, where the first walk
// started and came back.
TEST(AnchorConstraints, ALoopIsReportedOnce)
{
    const auto project = compileMain("AnchorItem {\n"
                                     "    AnchorItem as a {\n"
                                     "        anchor left = b.right\n"
                                     "    }\n"
                                     "    AnchorItem as b {\n"
                                     "        anchor left = a.right\n"
                                     "    }\n"
                                     "}\n");
    EXPECT_EQ(reports(*project->compiler), (std::vector<std::string>{"3: Anchor causes a loop"}));
}

// A ring of ten thousand siblings, each tied to the one before and the first
// to the last: the walk is as long as the ring, and the loop is reported once.
TEST(AnchorConstraints, ALongChainIsWalkedWithoutRecursion)
{
    constexpr int Count = 10000;
    std::string text = "AnchorItem {\n";
    text += "    AnchorItem as c0 { anchor left = c" + std::to_string(Count - 1) + ".right }\n";
    for (int i = 1; i < Count; ++i)
        text += "    AnchorItem as c" + std::to_string(i) + " { anchor left = previous.right }\n";
    text += "}\n";
    const auto project = compileMain(text);
    EXPECT_EQ(reports(*project->compiler), (std::vector<std::string>{"2: Anchor causes a loop"}));
}

// The generated bindings sit on the cells the anchors decide: left and
// right give x and width; a width anchor alone leaves x to the element's own
// value, which is compiled as an ordinary binding.
TEST(AnchorConstraints, GeneratedBindingsOnTheAnchoredCells)
{
    const auto project = compileMain("AnchorItem {\n"
                                     "    AnchorItem {\n"
                                     "        anchor left = parent.left + 10\n"
                                     "        anchor right = parent.right - 10\n"
                                     "    }\n"
                                     "    AnchorItem {\n"
                                     "        anchor width = 0.5 * parent.width\n"
                                     "        x: 7\n"
                                     "    }\n"
                                     "}\n");
    Compiler& compiler = *project->compiler;
    EXPECT_TRUE(reports(compiler).empty());
    const Helium::IR::Object* first = mainUnit(compiler)->roots.front()->firstChild;
    const Helium::IR::Object* second = first->nextSibling;
    for (const Helium::IR::Object* object : {first, second}) {
        EXPECT_NE(holderOf(compiler, object, "x"), nullptr);
        EXPECT_NE(holderOf(compiler, object, "width"), nullptr);
        EXPECT_EQ(holderOf(compiler, object, "y"), nullptr);
        EXPECT_EQ(holderOf(compiler, object, "height"), nullptr);
    }
    const std::vector<AnchorRecord> records = recordsOf(compiler, first);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first.constant, 10.0);
    EXPECT_EQ(records[0].second.flags, flags(4, 4));
    EXPECT_EQ(records[0].second.constant, -10.0);

    // Left and right fix neither cell alone: tables whose default entry binds
    // nothing. A size anchor and an own value hold one binding each.
    auto alternatives = [&](const BindingInstance* holder) {
        CompiledBindingRecord record;
        std::memcpy(&record, compiler.image().dataPointer() + (holder->link & ~uint64_t(3)), sizeof record);
        return record.alternativeCount;
    };
    const BindingInstance* x = holderOf(compiler, first, "x");
    EXPECT_EQ(alternatives(x), 2u);
    BindingAlternative fallback;
    std::memcpy(&fallback,
        compiler.image().dataPointer() + (x->link & ~uint64_t(3)) + CompiledBindingRecord::EntryOffset +
            sizeof(BindingAlternative),
        sizeof fallback);
    EXPECT_EQ(fallback.entry, 0u);
    EXPECT_EQ(fallback.conditionCount, 0u);
    EXPECT_EQ(alternatives(holderOf(compiler, first, "width")), 2u);
    EXPECT_EQ(alternatives(holderOf(compiler, second, "x")), 1u);
    EXPECT_EQ(alternatives(holderOf(compiler, second, "width")), 1u);
}

TEST(AnchorConstraints, TextForms)
{
    Helium::IR::Object element;
    element.objectId = KString("e");
    Helium::IR::Object other;
    other.objectId = KString("other");
    ConstraintPass::Anchor anchor;
    anchor.object = &element;
    anchor.axis = 1;
    anchor.ownEdge = 8;
    anchor.target = &other;
    anchor.targetEdge = 8;
    anchor.multiplier = 0.5;
    anchor.constant = -10;
    EXPECT_EQ(ConstraintPass::text(anchor).toStdString(), "constraint e.width == 0.5 * other.width - 10");
    anchor.axis = 2;
    anchor.ownEdge = 1;
    anchor.targetEdge = 4;
    anchor.multiplier = 1;
    anchor.constant = 2.5;
    anchor.relation = 2;
    EXPECT_EQ(ConstraintPass::text(anchor).toStdString(), "constraint e.top >= other.bottom + 2.5");
    anchor.axis = 1;
    anchor.ownEdge = 8;
    anchor.relation = 0;
    anchor.target = nullptr;
    anchor.targetEdge = 0;
    anchor.constant = 100;
    EXPECT_EQ(ConstraintPass::text(anchor).toStdString(), "constraint e.width == 100");
}

TEST(AnchorConstraints, AttributeLookup)
{
    struct Case {
        const char* name;
        int32_t axes;
        int32_t edge;
        bool safeArea;
    };
    const Case cases[] = {
        {"left", 1, 1, false},
        {"safeAreaRight", 1, 4, true},
        {"centerY", 2, 2, false},
        {"safeAreaBoundsY", 2, 16, true},
        {"size", 3, 8, false},
        {"bounds", 3, 16, false},
        {"Left", 0, 0, false},
        {"", 0, 0, false},
        {"lef", 0, 0, false},
        {"leftX", 0, 0, false},
        {"safeAreaBoundsYZ", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of 16-bit units (a file with wide text) is the same name.
        for (const KString& name : {KString(c.name), KString(c.name).toUtf16()}) {
            const Helium::AnchorAttribute attribute = Helium::AnchorAttribute::lookup(name);
            EXPECT_EQ(attribute.axes, c.axes);
            EXPECT_EQ(attribute.edge, c.edge);
            EXPECT_EQ(attribute.safeArea, c.safeArea);
        }
    }
}

namespace {

const char* const TwoStates = "System.Vador.Machine {\n"
                              "    elementName: \"Main\"\n"
                              "    State {\n"
                              "        id: 1\n"
                              "        name: \"A\"\n"
                              "    }\n"
                              "    State {\n"
                              "        id: 2\n"
                              "        name: \"B\"\n"
                              "    }\n"
                              "}\n";

// The first object with an anchor, children and definitions searched.
const Helium::IR::Object* firstAnchored(const Helium::IR::Object* object)
{
    if (!object)
        return nullptr;
    if (!object->constraints.empty())
        return object;
    for (const Helium::IR::Object* inner : object->inlineComponents) {
        if (const Helium::IR::Object* found = firstAnchored(inner))
            return found;
    }
    for (const Helium::IR::Object* child = object->firstChild; child; child = child->nextSibling) {
        if (const Helium::IR::Object* found = firstAnchored(child))
            return found;
    }
    return nullptr;
}

std::unique_ptr<CompiledProject> compileWithStates(const std::string& text)
{
    registerAnchorItem();
    return compileProject({{"p/Main.kivo", text}, {"p/Main.states.kivo", TwoStates}}, "p/Main.kivo", 0);
}

} // namespace

// Siblings and containers are found in child lists short and long: the last
// child of a list is tied to the first, to the one before it and to the
// parent, whatever the list's length.
TEST(AnchorConstraints, SiblingsOfListsOfEveryLength)
{
    for (const int count : {2, 15, 16, 17, 40}) {
        SCOPED_TRACE(count);
        std::string text = "AnchorItem {\n    AnchorItem as first { }\n";
        for (int i = 2; i < count; ++i)
            text += "    AnchorItem { }\n";
        text += "    AnchorItem {\n        anchor left = previous.right\n        anchor right = parent.right\n"
                "        anchor top = first.bottom\n    }\n}\n";
        const auto project = compileMain(text);
        EXPECT_EQ(reports(*project->compiler), std::vector<std::string>{});
        const Helium::IR::Object* last = firstAnchored(mainUnit(*project->compiler)->roots.front());
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(recordsOf(*project->compiler, last).size(), 2u);
    }
}

// An anchor under a state and one without are two entries; the x cell gets
// one binding with an alternative per entry.
TEST(AnchorConstraints, StateConditionsMakeEntriesOfTheirOwn)
{
    const auto project = compileWithStates("AnchorItem {\n"
                                           "    AnchorItem {\n"
                                           "        anchor left\n"
                                           "        anchor left@A = parent.right - 5\n"
                                           "        anchor left@(B, B) = parent.centerX\n"
                                           "        anchor left@C = parent.centerX\n"
                                           "    }\n"
                                           "}\n");
    Compiler& compiler = *project->compiler;
    EXPECT_EQ(reports(compiler), (std::vector<std::string>{"5: Duplicate state", "6: Unknown state"}));
    const Helium::IR::Object* child = mainUnit(compiler)->roots.front()->firstChild;
    const std::vector<AnchorRecord> records = recordsOf(compiler, child);
    ASSERT_EQ(records.size(), 2u);
    // States first, then the unconditional entry.
    EXPECT_EQ(records[0].first.flags, flags(1, 4));
    EXPECT_EQ(records[0].first.constant, -5.0);
    EXPECT_EQ(records[1].first.flags, flags(1, 1));
    BindingInstance* x = holderOf(compiler, child, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->flags & BindingInstance::Conditional);
    CompiledBindingRecord record;
    std::memcpy(&record, compiler.image().dataPointer() + (x->link & ~uint64_t(3)), sizeof record);
    EXPECT_EQ(record.alternativeCount, 2u);
}

// A definition without a machine of its own finds the states of the file
// that holds it, one compound out.
TEST(AnchorConstraints, StatesOfTheOwningUnit)
{
    const auto project = compileWithStates("AnchorItem {\n"
                                           "    element Card {\n"
                                           "        AnchorItem {\n"
                                           "            AnchorItem { anchor left@B = parent.left }\n"
                                           "        }\n"
                                           "    }\n"
                                           "}\n");
    Compiler& compiler = *project->compiler;
    EXPECT_TRUE(reports(compiler).empty());
    const Helium::IR::Object* anchored = firstAnchored(mainUnit(compiler)->roots.front());
    ASSERT_NE(anchored, nullptr);
    ASSERT_EQ(anchored->constraints.size(), 1u);
    const Helium::ConditionSetRecord& states = compiler.conditionSetRecord(&anchored->constraints[0]->condition);
    ASSERT_EQ(states.pairs.size(), 1u);
    EXPECT_EQ(states.pairs[0].depth, 1u);
}

namespace {

uint64_t moduleWord(Compiler& compiler, uint64_t at)
{
    uint64_t value = 0;
    std::memcpy(&value, compiler.image().dataPointer() + at, 8);
    return value;
}

// The device masks of the entries of the binding on an object's property:
// one 0 for a single-form binding.
std::vector<uint32_t> entryMasks(Compiler& compiler, const Helium::IR::Object* object, const char* property)
{
    BindingInstance* holder = holderOf(compiler, object, property);
    if (!holder)
        return {};
    if (!(holder->flags & BindingInstance::Conditional))
        return {0};
    CompiledBindingRecord record;
    const char* at = compiler.image().dataPointer() + (holder->link & ~uint64_t(3));
    std::memcpy(&record, at, sizeof record);
    std::vector<uint32_t> masks;
    for (uint32_t i = 0; i < record.alternativeCount; ++i) {
        BindingAlternative entry;
        std::memcpy(&entry, at + CompiledBindingRecord::EntryOffset + i * sizeof entry, sizeof entry);
        masks.push_back(entry.flags >> 1);
    }
    return masks;
}

} // namespace

// The table records of state-dependent values are listed with the compound;
// after the machine is bound a table of their positions relative to the
// machine instance (and a closing word) is reached from the machine table,
// while the instance keeps the machine table itself.
TEST(AnchorConstraints, StateValueRecordsAreListedForTheMachine)
{
    const char* const main = "AnchorItem {\n"
                             "    AnchorItem {\n"
                             "        anchor left\n"
                             "        anchor left@A = parent.right - 5\n"
                             "    }\n"
                             "    AnchorItem { anchor left }\n"
                             "    AnchorItem { anchor top@B = parent.top }\n"
                             "}\n";
    const auto project = compileWithStates(main);
    Compiler& compiler = *project->compiler;
    EXPECT_TRUE(reports(compiler).empty());
    Helium::CompoundUnit* unit = mainUnit(compiler);
    const Helium::IR::Object* first = unit->roots.front()->firstChild;
    const Helium::IR::Object* plain = first->nextSibling;
    const Helium::IR::Object* third = plain->nextSibling;

    // The two table records; the single-form record of the plain anchor is
    // not listed.
    BindingInstance* x = holderOf(compiler, first, "x");
    BindingInstance* y = holderOf(compiler, third, "y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    ASSERT_NE(holderOf(compiler, plain, "x"), nullptr);
    EXPECT_FALSE(holderOf(compiler, plain, "x")->flags & BindingInstance::Conditional);
    const std::vector<uint64_t> expected{x->link & ~uint64_t(3), y->link & ~uint64_t(3)};
    EXPECT_EQ(unit->stateValueRecords, expected);

    const Vador::MachineCompiler::StateMachine* machine =
        compiler.unitRecord(compiler.mainUnit()).machine->machineAt(unit->stateMachine);
    ASSERT_NE(machine, nullptr);
    const uint64_t instance = unit->stateMachineSlot;
    uint64_t instanceWord = 0;
    std::memcpy(&instanceWord, unit->instanceImage->data() + instance, 8);
    EXPECT_EQ(instanceWord, machine->tablePosition);
    const uint64_t table = moduleWord(compiler, machine->tablePosition);
    ASSERT_GE(table, 4u);
    EXPECT_EQ(table % 8, 0u);
    ASSERT_LE(table + 24, compiler.image().size());
    EXPECT_EQ(moduleWord(compiler, table), expected[0]);
    EXPECT_EQ(moduleWord(compiler, table + 8), expected[1]);
    EXPECT_EQ(moduleWord(compiler, table + 16), 0u);

    // A machine whose binding failed gets no table.
    registerAnchorItem();
    const auto failed = compileProject({{"p/Main.kivo", main},
                                           {"p/Main.states.kivo",
                                               "System.Vador.Machine {\n    elementName: \"Main\"\n"
                                               "    State { id: 1; name: \"A\"; transitions: [ "
                                               "System.Vador.Transition { to: 2; trigger: \"nothing.pressed\" } ] }\n"
                                               "    State { id: 2; name: \"B\" }\n}\n"}},
        "p/Main.kivo", 0);
    Helium::CompoundUnit* failedUnit = failed->compiler->fileUnitOf(failed->compiler->mainUnit());
    const Vador::MachineCompiler::StateMachine* failedMachine =
        failed->compiler->unitRecord(failed->compiler->mainUnit()).machine->machineAt(failedUnit->stateMachine);
    ASSERT_NE(failedMachine, nullptr);
    EXPECT_EQ(failedUnit->stateValueRecords.size(), 2u);
    EXPECT_EQ(moduleWord(*failed->compiler, failedMachine->tablePosition), 0u);
}

// Device conditions give the entries of an anchor group the devices the
// group's checks leave them; merged with a declaration for every device the
// entry applies on every device.
TEST(AnchorConstraints, DeviceConditionsGiveEntriesTheirMasks)
{
    const uint32_t iPad = uint32_t(DeviceInfo::deviceMask(KString("iPad")));
    const uint32_t iPod = uint32_t(DeviceInfo::deviceMask(KString("iPod")));
    ASSERT_NE(iPad, iPod);
    struct Case {
        const char* anchors;
        std::vector<uint32_t> masks; // of x's entries
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"anchor left@device(iPad)", {iPad, 0}, {}},
        {"anchor left@(A, device(iPad)) = parent.right - 5\n anchor left", {iPad, 0}, {}},
        {"anchor left@device(iPad)\n anchor width@device(iPad, iPod) = 100", {iPad | iPod, 0}, {}},
        {"anchor left@device(iPad)\n width: 100", {0}, {}},
        {"anchor left@device(iPad)\n anchor width@device(iPad) = 100", {iPad, 0}, {}},
        // The second bounds adds no device: said once although both axes
        // meet it (the duplicate is one per axis).
        {"anchor bounds@device(iPad)\n anchor bounds@device(iPad, iPad) = parent.bounds", {},
            {"4: Device category has no effect", "4: Duplicate anchor", "4: Duplicate anchor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchors);
        const auto project =
            compileWithStates(std::string("AnchorItem {\n    AnchorItem {\n") + c.anchors + "\n    }\n}\n");
        Compiler& compiler = *project->compiler;
        EXPECT_EQ(reports(compiler), c.reports);
        const Helium::IR::Object* child = mainUnit(compiler)->roots.front()->firstChild;
        EXPECT_EQ(entryMasks(compiler, child, "x"), c.masks);
    }
}

// A state-dependent size on the root takes the behaviours that animate it
// from each place one can be written: on the root itself, at the top of the
// states file, or inside a state of the machine. Without one it has none.
TEST(AnchorConstraints, AStateDependentSizeTakesTheBehavioursThatApply)
{
    auto states = [](const char* top, const char* inStateB) {
        return std::string(top) +
            "System.Vador.Machine {\n    elementName: \"Main\"\n"
            "    State { id: 1; name: \"A\" }\n"
            "    State {\n        id: 2\n        name: \"B\"\n" +
            inStateB + "    }\n}\n";
    };
    struct Case {
        const char* name;
        const char* onRoot;
        std::string states;
        const char* entryState; // the state the one entry names, or "" for none, or null for no table
    };
    const Case cases[] = {
        {"on the root", "    behavior on width { }\n", states("", ""), ""},
        {"at the top of the states file", "", states("behavior on width { }\n", ""), ""},
        {"in a state", "", states("", "        behavior on width { }\n"), "B"},
        {"another property's", "    behavior on height { }\n",
            states("behavior on height { }\n", "        behavior on x { }\n"), nullptr},
        {"none", "", states("", ""), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registerAnchorItem();
        const auto project =
            compileProject({{"p/Main.kivo", std::string("AnchorItem {\n    anchor width@A = 300\n") + c.onRoot + "}\n"},
                               {"p/Main.states.kivo", c.states}},
                "p/Main.kivo", 0);
        Compiler& compiler = *project->compiler;
        ASSERT_TRUE(reports(compiler).empty()) << testing::PrintToString(reports(compiler));
        Helium::CompoundUnit* unit = mainUnit(compiler);
        const Helium::IR::Object* root = unit->roots.front();
        const BindingInstance* width = holderOf(compiler, root, "width");
        ASSERT_NE(width, nullptr);
        ASSERT_TRUE(width->flags & BindingInstance::Conditional);
        if (!c.entryState) {
            EXPECT_EQ(width->behaviors, 0u);
            continue;
        }
        ASSERT_GE(width->behaviors, 4u);
        // The table: a count, then 32-byte entries whose third word is the
        // state an entry applies in.
        const char* table = compiler.image().dataPointer() + width->behaviors;
        uint32_t count = 0;
        int32_t stateId = -1;
        std::memcpy(&count, table, 4);
        std::memcpy(&stateId, table + 8 + 8, 4);
        EXPECT_EQ(count, 1u);
        int32_t expected = 0;
        if (*c.entryState) {
            const Vador::MachineCompiler::StateMachine* machine =
                compiler.unitRecord(compiler.mainUnit()).machine->machineAt(unit->stateMachine);
            ASSERT_NE(machine, nullptr);
            expected = int32_t(machine->statesByName.find(KString(c.entryState))->ref());
        }
        EXPECT_EQ(stateId, expected);
    }
}
