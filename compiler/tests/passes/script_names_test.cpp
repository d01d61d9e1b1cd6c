/*
 * Compiles small one-file projects in memory and checks how the compiler answers a name used in a
 * script body: what kind of thing it is, and which offset reaches it from the body's base. Offsets
 * come in two forms. A target inside the asking compound is its distance from the base with bit 0
 * set, while one outside is the plain distance to an entry in that compound's environment. The
 * answers depend on state the tests set by hand: the current compound, the propagating flag, and
 * the slots recorded for laid-out objects. Names holds one compiled project and wraps the set, ask
 * and clear sequence, and layOutRoot supplies the layout that cell allocation waits for.
 */
#include "compiler/ast/ast.h"
#include "compiler/codegen/ir.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/script_name_services.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/environment_map_pass.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using Helium::Compiler;
using Helium::CompoundUnit;
namespace IR = Helium::IR;

namespace {

// Names asked of a compiled project's compounds, as the code generator asks
// them for a body written in a compound's first root.
class Names {
public:
    // The single source becomes p/Main.kivo, which is also the main unit, so unit() and errors()
    // both look there. A source that does not compile is not rejected here, which is why the tests
    // check errors() before they use the result.
    explicit Names(const std::string& source)
        : project(compileProject({{"p/Main.kivo", source}}, "p/Main.kivo", Compiler::NoSuggestionPasses)),
          compiler(*project->compiler)
    {
    }

    // "Main" gives the compound of the file itself, "Card" a definition in it, and a definition
    // nested in another takes a dotted name such as "Card.Inner". Tests compare the result with
    // null before using it.
    CompoundUnit* unit(const char* name)
    {
        return compiler.compoundOfUnitByName(KString("p/Main.kivo"), KString(name));
    }

    // The compound must be non-null and have at least one root, since its first root serves as
    // base object and supplies the name scope. A base of 0 stands for no base, and position is
    // where in the source the name is used, which decides whether a script variable is in scope.
    Compiler::ScriptName resolve(CompoundUnit* in, const char* name, uint64_t base = 0, uint32_t position = 0)
    {
        // The query does not carry the compound, so it has to be made current first. It is reset
        // to null before returning, so a test that calls the compiler directly afterwards must set
        // its own compound again.
        compiler.setCurrentCompound(in);
        Compiler::ScriptNameQuery query;
        query.name = KString(name);
        query.position = position;
        query.baseObject = in->roots.front();
        query.scope = query.baseObject->nameScope();
        query.base = base;
        Compiler::ScriptName result = compiler.resolveScriptName(query);
        compiler.setCurrentCompound(nullptr);
        return result;
    }

    // Joins the compiler-wide errors with those recorded for the main unit, in that order. The
    // list is built anew on each call, so a test can ask before and after a step and see what the
    // step added.
    std::vector<std::string> errors()
    {
        // Internal errors of the passes go to the file's list.
        std::vector<std::string> lines;
        for (const Helium::Error& error : compiler.errors())
            lines.push_back(error.toString().toStdString());
        for (const Helium::Error& error : compiler.unitRecord(compiler.mainUnit()).errors)
            lines.push_back(error.toString().toStdString());
        return lines;
    }

    // Must stay declared before the reference below: members are initialised in declaration order,
    // and the reference is bound by dereferencing this pointer.
    std::unique_ptr<CompiledProject> project;
    Compiler& compiler;
};

TEST(ScriptNames, EnclosingObjectIdWinsOverABaseProperty)
{
    // Card's body names "width": an object id of the file and a property of
    // Card's root object alike.
    Names names("FixtureItem as root {\n"
                "    FixtureItem as width { }\n"
                "    element Card { FixtureItem { height: width.height } }\n"
                "}\n");
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    CompoundUnit* card = names.unit("Card");
    ASSERT_NE(card, nullptr);
    // As while the environment map runs: the slot is made without a report.
    names.compiler.setPropagating(true);

    const Compiler::ScriptName width = names.resolve(card, "width");
    EXPECT_EQ(width.kind, Compiler::ScriptName::ObjectId);
    ASSERT_NE(width.object, nullptr);
    EXPECT_EQ(width.object->objectId, KString("width"));
    // The answer names the compound that owns the object, here the file, and not the compound that
    // asked.
    EXPECT_EQ(width.compound, names.unit("Main"));
    ASSERT_NE(width.metaObject, nullptr);
    EXPECT_NE(width.metaObject->findProperty(KString("height")), nullptr);
    EXPECT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());

    // With a base, the offset is the slot's, untagged.
    const uint64_t slot = Compiler::environmentSlotOf(card, width.object);
    // Guards the subtraction below, which is unsigned and would wrap for a slot under 8.
    ASSERT_GE(slot, 8u);
    EXPECT_EQ(names.resolve(card, "width", slot - 8).offset, 8u);

    // No object has the id "height", so the search falls through to the properties of the base
    // object. That object lies at distance 0 from the base, whatever the base is, and 0 with the
    // tag bit set gives 1.
    const Compiler::ScriptName height = names.resolve(card, "height", 16);
    EXPECT_EQ(height.kind, Compiler::ScriptName::BaseProperty);
    ASSERT_NE(height.property, nullptr);
    EXPECT_EQ(height.offset, 1u);
    EXPECT_EQ(height.object, card->roots.front());

    EXPECT_EQ(names.resolve(card, "nothing").kind, Compiler::ScriptName::None);
    // One slot for every use.
    EXPECT_EQ(card->environment.size(), 1u);
    names.compiler.setPropagating(false);
}

TEST(ScriptNames, OwnObjectsAreReachedThroughTheirInstances)
{
    Names names("FixtureItem as root {\n"
                "    element Card { FixtureItem { FixtureItem as inner { } } }\n"
                "}\n");
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    CompoundUnit* card = names.unit("Card");
    ASSERT_NE(card, nullptr);
    const Compiler::ScriptName inner = names.resolve(card, "inner");
    EXPECT_EQ(inner.kind, Compiler::ScriptName::ObjectId);
    EXPECT_EQ(inner.compound, card);
    EXPECT_EQ(inner.offset, 0u); // no base
    // An object of the asking compound needs no environment entry. Only targets outside it take
    // one.
    EXPECT_TRUE(card->environment.empty());

    // Once laid out: self-relative from the base, tagged.
    card->objectSlots[uint64_t(reinterpret_cast<uintptr_t>(inner.object))] = 240;
    EXPECT_EQ(names.resolve(card, "inner", 200).offset, uint64_t(40 | 1));
    EXPECT_TRUE(names.errors().empty());
}

TEST(ScriptNames, SearchStopsAtAnIsolatedCompound)
{
    // The attached declaration is isolated: the file's "width" object is out
    // of its reach, and its own root's property answers.
    Names names("FixtureItem as root {\n"
                "    FixtureItem as width { }\n"
                "    __attached { FixtureItem { } }\n"
                "}\n");
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    CompoundUnit* attached = names.unit("Main")->attachment;
    ASSERT_NE(attached, nullptr);
    // The rest of the test relies on this: without isolation the search would go on to the file
    // and find the object id, as it does for Card in the first test.
    ASSERT_TRUE(Helium::SymbolPropagationPass::isIsolated(attached));
    const Compiler::ScriptName width = names.resolve(attached, "width");
    EXPECT_EQ(width.kind, Compiler::ScriptName::BaseProperty);
    EXPECT_TRUE(attached->environment.empty());
    EXPECT_TRUE(names.errors().empty());
}

TEST(ScriptNames, SlotAskedAfterMappingIsReportedAndUsable)
{
    // Nothing in Card names "other", so mapping left Card no slot for it.
    Names names("FixtureItem as root {\n"
                "    FixtureItem as other { }\n"
                "    element Card { FixtureItem { } }\n"
                "}\n");
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    CompoundUnit* card = names.unit("Card");
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->environment.empty());
    // With the flag off, creating a slot counts as a late request and is reported. The other tests
    // that need a new object slot switch it on first, to keep their error lists empty.
    ASSERT_FALSE(names.compiler.isPropagating());

    const Compiler::ScriptName other = names.resolve(card, "other", 0);
    EXPECT_EQ(other.kind, Compiler::ScriptName::ObjectId);
    ASSERT_EQ(card->environment.size(), 1u);
    const uint64_t slot = card->environment.front().slot;
    EXPECT_NE(slot, 0u);
    // Asked again: the same slot, no second report.
    EXPECT_EQ(names.resolve(card, "other", slot - 24).offset, 24u);
    EXPECT_EQ(card->environment.size(), 1u);
    const std::vector<std::string> errors = names.errors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors.front().find("Internal error: Symbol(object:FixtureItem as other (p/Main.kivo:2:5)) added after "
                                  "environment mapping"),
        std::string::npos)
        << errors.front();
}

TEST(ScriptNames, MachinesAreFoundOutwardsByIndex)
{
    Names names("FixtureItem as root {\n"
                "    element Card { FixtureItem { } }\n"
                "    __attached { FixtureItem { } }\n"
                "}\n");
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    CompoundUnit* file = names.unit("Main");
    CompoundUnit* card = names.unit("Card");
    ASSERT_TRUE(file && card && file->attachment);
    // The machine is planted by hand, as the source declares none. The number 3 is what the
    // lookups below search for, and 96 is its position in the file's instance image.
    file->stateMachine = 3;
    file->stateMachineSlot = 96;
    Compiler& compiler = names.compiler;
    uint64_t offset = 7;

    // The file's own machine: tagged, relative to the base.
    compiler.setCurrentCompound(file);
    // The first argument comes back when a machine is found, and 0 when none is. The offset is 96
    // - 64 = 32, and 33 with the tag bit.
    EXPECT_EQ(compiler.environmentSlotForCompoundId(5, 3, 64, &offset), 5);
    EXPECT_EQ(offset, uint64_t(32 | 1));
    // No compound has machine 2. A failed search also overwrites the offset, so the 33 from the
    // call before does not linger.
    EXPECT_EQ(compiler.environmentSlotForCompoundId(5, 2, 64, &offset), 0);
    EXPECT_EQ(offset, 0u);

    // From the definition: through a machine slot of its own.
    compiler.setCurrentCompound(card);
    // Card has no machine 3, so the search moves outwards to the file. The first call is there to
    // create the entry, and its slot then supplies a base for the second, which checks the offset.
    EXPECT_EQ(compiler.environmentSlotForCompoundId(5, 3, 0, &offset), 5);
    ASSERT_EQ(card->environment.size(), 1u);
    // The entry is identified by the compound that owns the machine, not by an object.
    EXPECT_EQ(card->environment.front().machine, file);
    const uint64_t slot = card->environment.front().slot;
    EXPECT_EQ(compiler.environmentSlotForCompoundId(5, 3, slot - 8, &offset), 5);
    EXPECT_EQ(offset, 8u);

    // Not from past an isolated compound.
    compiler.setCurrentCompound(file->attachment);
    EXPECT_EQ(compiler.environmentSlotForCompoundId(5, 3, 64, &offset), 0);
    EXPECT_TRUE(file->attachment->environment.empty());
    compiler.setCurrentCompound(nullptr);
}

// Lays a compound's first root out at the start of its instance image, as
// the object layout would, so that cells allocated later follow it.
uint64_t layOutRoot(CompoundUnit* unit)
{
    // The current end of the image becomes the root's offset, and 64 bytes are reserved there.
    // Call it once per compound, before anything asks for a cell. The offset has to be nonzero,
    // because 0 is how an object without a layout reads.
    const uint64_t root = unit->instanceImage->size();
    unit->instanceImage->allocate(64);
    unit->objectSlots[uint64_t(reinterpret_cast<uintptr_t>(unit->roots.front()))] = root;
    return root;
}

TEST(ScriptNames, ComponentLevelVariableGetsOneCellAtFirstUse)
{
    // Card is written inside a function: its code sees that function's
    // variables. Inner, nested in Card, reaches them through Card's root.
    Names names("FixtureItem as root {\n"
                "    element Card { FixtureItem { element Inner { FixtureItem { } } } }\n"
                "}\n");
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    auto* card = names.unit("Card")->asComponent();
    CompoundUnit* inner = names.unit("Card.Inner");
    ASSERT_TRUE(card && inner);
    // Name lookup climbs from Inner to Card by this link, so the nested case further down depends
    // on it.
    ASSERT_EQ(inner->asComponent()->outer, card);

    MemoryPool pool;
    // The names are handed to the environments by address, and static storage keeps those
    // addresses valid for the whole test.
    static const KString count("count");
    static const KString step("step");
    Ruda::IR::Environment* top = Ruda::IR::Environment::create(&pool, nullptr);
    Ruda::IR::Environment* nested = Ruda::IR::Environment::create(&pool, top);
    const auto intType = Ruda::IR::Typed::value(Ruda::VM::Stdlib::IntType);
    // declareLocal returns an index into locals, not the variable. The scope set below covers
    // positions 0 to 999, so the position 10 used in the queries falls inside it.
    Ruda::IR::Variable* variable = top->locals[size_t(top->declareLocal(nullptr, &count, {}, intType))];
    variable->scopeStart = 0;
    variable->scopeLength = 1000;
    nested->locals[size_t(nested->declareLocal(nullptr, &step, {}, intType))]->scopeLength = 1000;
    // Card sees the inner environment first and reaches "count" through its parent, as code
    // written in a function nested in another would.
    card->scriptEnvironment = nested;

    // Without a base nothing is allocated yet.
    Compiler::ScriptName early = names.resolve(card, "count", 0, 10);
    // The kind is already settled while the variable stays null. A null variable in a Declaration
    // answer therefore means that no cell is available, not that the name is unknown.
    EXPECT_EQ(early.kind, Compiler::ScriptName::Declaration);
    EXPECT_EQ(early.variable, nullptr);
    EXPECT_EQ(card->declarationSlots.count(), 0);
    // Nor before the compound is laid out: its root comes first in its image.
    ASSERT_EQ(Compiler::frozenObjectOf(card, card->roots.front()), 0u);
    const size_t unlaid = card->instanceImage->size();
    // The base is nonzero this time, which shows that a base alone is not enough. Allocating now
    // would put the cell where the root belongs, so the image size must stay the same.
    EXPECT_EQ(names.resolve(card, "count", 136, 10).variable, nullptr);
    EXPECT_EQ(card->instanceImage->size(), unlaid);

    const uint64_t root = layOutRoot(card);
    // Measured after the root is laid out, so that the growth checked below comes from the cell
    // alone.
    const size_t before = card->instanceImage->size();
    const Compiler::ScriptName first = names.resolve(card, "count", root, 10);
    EXPECT_EQ(first.kind, Compiler::ScriptName::Declaration);
    EXPECT_EQ(first.variable, variable);
    // Depth grows inwards: "count" in the outermost environment has 0 and "step" in the one nested
    // in it has 1. It is not the number of steps climbed from the point of use.
    EXPECT_EQ(first.depth, 0);
    EXPECT_EQ(first.offset, 1u); // the root itself, tagged
    // The slot is counted from the root, whose own 64 bytes come first, so no cell can start below
    // 64.
    EXPECT_GE(first.slot, 64u);
    EXPECT_NE(first.dispatcher, 0u);
    EXPECT_EQ(first.compound, card);
    EXPECT_GT(card->instanceImage->size(), before);
    EXPECT_EQ(card->referencedDeclarations.count(variable), 1u);

    // Every later use, also from the nested compound, reads the same cell.
    const size_t after = card->instanceImage->size();
    names.compiler.setPropagating(true);
    // Inner uses its own base of 8, yet the slot must equal the earlier one. The offset leads to
    // Card's root, and the slot leads on from there, so only the offset depends on who asks.
    const Compiler::ScriptName again = names.resolve(inner, "count", 8, 10);
    names.compiler.setPropagating(false);
    EXPECT_EQ(again.kind, Compiler::ScriptName::Declaration);
    EXPECT_EQ(again.slot, first.slot);
    EXPECT_EQ(card->instanceImage->size(), after);
    ASSERT_EQ(inner->environment.size(), 1u);
    EXPECT_EQ(inner->environment.front().object, card->roots.front());
    EXPECT_EQ(again.offset, inner->environment.front().slot - 8); // through the slot, untagged
    EXPECT_EQ(card->declarationSlots.count(), 1);

    // A variable of a nested function has no cell: nothing to capture.
    const Compiler::ScriptName local = names.resolve(card, "step", root, 10);
    EXPECT_EQ(local.kind, Compiler::ScriptName::Declaration);
    EXPECT_EQ(local.depth, 1);
    EXPECT_EQ(local.variable, nullptr);
    EXPECT_EQ(card->instanceImage->size(), after);
    EXPECT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
}

TEST(ScriptNames, DeclaredMembersGetTheirCellOnFirstUse)
{
    Names names("FixtureItem as root {\n"
                "    element Card { FixtureItem { } }\n"
                "}\n");
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    auto* card = names.unit("Card")->asComponent();
    ASSERT_NE(card, nullptr);
    Helium::ComponentCompoundUnit::Member member;
    member.name = KString("entry");
    member.type = Ruda::IR::Typed::value(Ruda::VM::Stdlib::FloatType);
    // Card declares no members in the source, so this one is the front of the list in the checks
    // below.
    card->members.push_back(member);

    EXPECT_EQ(names.resolve(card, "entry").kind, Compiler::ScriptName::Member);
    // A slot of 0 marks a member without a cell. Asking without a base gives its kind but leaves
    // it that way.
    EXPECT_EQ(card->members.front().slot, 0u);

    const uint64_t root = layOutRoot(card);
    const Compiler::ScriptName first = names.resolve(card, "entry", root);
    EXPECT_EQ(first.kind, Compiler::ScriptName::Member);
    EXPECT_EQ(first.offset, 1u);
    EXPECT_EQ(first.type.kind, Ruda::IR::TypeKind::Value);
    ASSERT_NE(card->members.front().slot, 0u);
    // The member keeps its cell's position in the whole image, while the answer holds the distance
    // from the root. The root's offset has to be subtracted to compare the two.
    EXPECT_EQ(first.slot, card->members.front().slot - root);
    EXPECT_EQ(first.dispatcher, card->members.front().dispatcher);
    ASSERT_NE(first.metaObject, nullptr);
    const size_t size = card->instanceImage->size();
    EXPECT_EQ(names.resolve(card, "entry", root).slot, first.slot);
    EXPECT_EQ(card->instanceImage->size(), size);
    EXPECT_EQ(names.resolve(card, "nothing", root).kind, Compiler::ScriptName::None);
}

TEST(ScriptNames, ParentIsTheEnclosingObjectOrWhereTheDefinitionIsWritten)
{
    Names names("FixtureItem as root {\n"
                "    FixtureItem as box { FixtureItem as leaf { } }\n"
                "    element Card { FixtureItem { } }\n"
                "    __attached { FixtureItem { } }\n"
                "}\n");
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    Compiler& compiler = names.compiler;
    CompoundUnit* file = names.unit("Main");
    CompoundUnit* card = names.unit("Card");
    ASSERT_TRUE(file && card && file->attachment);
    IR::Object* root = file->roots.front();
    // Box is reached by position, so it has to stay the first child written in the file's root,
    // and leaf the first in box.
    IR::Object* box = root->firstChild;
    ASSERT_TRUE(box && box->firstChild);
    IR::Object* leaf = box->firstChild;

    compiler.setCurrentCompound(file);
    // The base passed in is taken as the object's own position, so an object asked for itself is
    // at distance 0, which is 1 with the tag. Leaf needs no recorded slot for this.
    const Compiler::ObjectSlot self = compiler.compoundObjectSlot(leaf, 300);
    EXPECT_TRUE(self.found);
    EXPECT_EQ(self.offset, 1u);
    EXPECT_EQ(self.object, leaf);
    // Inside the compound: the enclosing object, self-relative once laid out.
    Compiler::ObjectSlot parent = compiler.compoundParentSlot(leaf, 300);
    EXPECT_TRUE(parent.found);
    EXPECT_EQ(parent.object, box);
    EXPECT_EQ(parent.offset, 0u); // box not laid out
    file->objectSlots[uint64_t(reinterpret_cast<uintptr_t>(box))] = 200;
    // Box lies before leaf: 200 - 300 is -100, kept as a wrapped unsigned value. It is even, so
    // setting the tag bit gives -99, and clearing the bit restores the distance.
    EXPECT_EQ(compiler.compoundParentSlot(leaf, 300).offset, uint64_t(-100) | 1);
    // A file's root has none.
    EXPECT_FALSE(compiler.compoundParentSlot(root, 300).found);

    // A named definition's root: the object it is written in, through an
    // environment slot of the definition's compound.
    compiler.setCurrentCompound(card);
    compiler.setPropagating(true);
    // The flag is on because the parent lies outside Card and needs a new environment entry, which
    // would otherwise be reported as late.
    parent = compiler.compoundParentSlot(card->roots.front(), 8);
    compiler.setPropagating(false);
    EXPECT_TRUE(parent.found);
    EXPECT_EQ(parent.object, root);
    ASSERT_EQ(card->environment.size(), 1u);
    EXPECT_EQ(parent.offset, card->environment.front().slot - 8);
    ASSERT_NE(parent.metaObject, nullptr);

    // The services of a body answer the same, and a static body has neither.
    compiler.setCurrentCompound(file);
    using Self = Ruda::ComponentServices::SelfAnswer;
    Ruda::ComponentServices::ScriptNameAnswer answer;
    Helium::ScriptNameServices leafBody(compiler, leaf->nameScope(), leaf, 300);
    // The first argument selects the parent instead of the object itself. The same answer object
    // is reused, so each success must overwrite what the last one left.
    EXPECT_EQ(leafBody.resolveSelf(false, answer), Self::Found);
    EXPECT_EQ(answer.object, 1u);
    EXPECT_EQ(leafBody.resolveSelf(true, answer), Self::Found);
    EXPECT_EQ(answer.object, uint64_t(-100) | 1);
    // A static body is its own outcome, separate from NoParent, although leaf does have a position
    // and a parent.
    leafBody.setStaticContext(true);
    EXPECT_EQ(leafBody.resolveSelf(false, answer), Self::StaticContext);
    Helium::ScriptNameServices rootBody(compiler, root->nameScope(), root, 136);
    EXPECT_EQ(rootBody.resolveSelf(true, answer), Self::NoParent);

    // An attached declaration's root reaches nothing.
    compiler.setCurrentCompound(file->attachment);
    EXPECT_FALSE(compiler.compoundParentSlot(file->attachment->roots.front(), 8).found);
    EXPECT_TRUE(file->attachment->environment.empty());
    compiler.setCurrentCompound(nullptr);
    EXPECT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
}

TEST(ScriptNames, QualifiedIdsWalkObjectPropertiesToTheirLastPart)
{
    Names names("FixtureItem as root {\n"
                "    property FixtureItem other\n"
                "}\n");
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    Compiler& compiler = names.compiler;
    CompoundUnit* file = names.unit("Main");
    compiler.setCurrentCompound(file);
    IR::Object* root = file->roots.front();
    ASSERT_NE(root->typeReference, nullptr);
    const MetaObject* item = compiler.metaObjectOfTypeReference(root->typeReference);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name(), KString("FixtureItem"));
    EXPECT_EQ(compiler.typedOfTypeReference(root->typeReference).metaObject(), item);
    const MetaObject* own = Helium::MetaObjectTypePass::objectMetaObject(compiler, root);
    ASSERT_NE(own, nullptr);

    // Parts kept alive for the walk: "other.width", "width.height",
    // "nothing", "Unknown.width".
    struct Id {
        // Fills all texts before building any node, because the nodes refer to the stored strings.
        // The list of parts must not be empty.
        explicit Id(std::vector<const char*> parts)
        {
            for (const char* part : parts)
                texts.emplace_back(part);
            nodes.emplace_back(KStringRef(texts.front()));
            for (size_t i = 1; i < texts.size(); ++i)
                nodes.emplace_back(&nodes.back(), KStringRef(texts[i]));
            // The chain is built from its last node, and finish() hands back the first, whose next
            // is the second part.
            head = nodes.back().finish();
        }
        // Deques keep their elements in place while growing at the end, so the references and
        // links between nodes stay valid. They point into this very object, so an Id must outlive
        // its use and must not be copied.
        std::deque<KString> texts;
        std::deque<Silver::AST::UiQualifiedId> nodes;
        Silver::AST::UiQualifiedId* head = nullptr;
    };
    Id otherWidth({"other", "width"});
    // With no stop node the walk covers the whole id. It steps through "other" to that property's
    // type, and the result is the type that holds the last part, not the type of "width" itself.
    const Compiler::QualifiedProperty found = compiler.resolveTypeFromSourceNode(own, otherWidth.head, nullptr);
    ASSERT_NE(found.metaObject, nullptr);
    EXPECT_EQ(found.metaObject->name(), KString("FixtureItem"));
    EXPECT_EQ(compiler.propertyForQualifiedId(own, otherWidth.head), item->findProperty(KString("width")));
    // Stopping at the second part gives the first.
    const Compiler::QualifiedProperty first =
        compiler.resolveTypeFromSourceNode(own, otherWidth.head, otherWidth.head->next);
    EXPECT_EQ(first.metaObject, own);
    EXPECT_EQ(Compiler::propertyAt(own, first.index), Compiler::findPropertyByName(own, KString("other")));

    Id valueMember({"width", "height"});
    // "width" exists but holds no object to step into, so there is no property to return. This and
    // the unknown name below give null without an error, unlike the last id.
    EXPECT_EQ(compiler.propertyForQualifiedId(own, valueMember.head), nullptr);
    Id nothing({"nothing"});
    EXPECT_EQ(compiler.propertyForQualifiedId(own, nothing.head), nullptr);
    EXPECT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());

    Id unknownType({"Unknown", "width"});
    EXPECT_EQ(compiler.propertyForQualifiedId(own, unknownType.head), nullptr);
    const std::vector<std::string> errors = names.errors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors.front().find("Internal error: Could not resolve type from source node"), std::string::npos)
        << errors.front();

    // Marking an object used sets bit 0 of its flag word.
    const uint64_t at = layOutRoot(file);
    // Only an offset is passed, so the object is looked up in the current compound, which is still
    // the file. The flag word is 24 bytes into the object, well inside the 64 bytes reserved for
    // the root.
    compiler.markObjectUsed(at);
    EXPECT_EQ(file->readInstanceWord(at + 24) & 1, 1u);
    compiler.setCurrentCompound(nullptr);
}

} // namespace

TEST(ScriptNames, TypesOfTheScopeAreElementTypesWithoutASlot)
{
    Names names("FixtureItem as root {\n"
                "    enum Mode { case Off; case On }\n"
                "    element Card { FixtureItem { } }\n"
                "    property Card c\n"
                "}\n");
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    CompoundUnit* file = names.unit("Main");
    ASSERT_NE(file, nullptr);

    const Compiler::ScriptName card = names.resolve(file, "Card", 16);
    EXPECT_EQ(card.kind, Compiler::ScriptName::ElementType);
    ASSERT_NE(card.metaObject, nullptr);
    EXPECT_EQ(card.type.kind, Ruda::IR::TypeKind::Object);
    EXPECT_EQ(card.type.metaObject(), card.metaObject);

    const Compiler::ScriptName mode = names.resolve(file, "Mode", 16);
    EXPECT_EQ(mode.kind, Compiler::ScriptName::ElementType);
    ASSERT_EQ(mode.type.kind, Ruda::IR::TypeKind::Enum);
    ASSERT_NE(mode.type.enumRecord(), nullptr);
    bool found = false;
    // Cases count from 0 in the order written, so Off is 0 and On is 1. The flag confirms that the
    // name was really matched.
    EXPECT_EQ(mode.type.enumRecord()->valueForName(KString("On"), &found), 1);
    EXPECT_TRUE(found);

    // Unknown and lowercase names are no types; a type needs no slot.
    EXPECT_EQ(names.resolve(file, "Nothing", 16).kind, Compiler::ScriptName::None);
    EXPECT_NE(names.resolve(file, "card", 16).kind, Compiler::ScriptName::ElementType);
    EXPECT_TRUE(file->environment.empty());
    EXPECT_EQ(card.offset, 0u);

    // Once the environment map gave the type an entry, the offset reaches it.
    const Helium::IR::Program* program = file->source->program;
    const Helium::TypeReference* reference = nullptr;
    // The table is searched by hash, and different names can share one, so the name itself is
    // compared as well.
    program->typeReferencesByName.forEachOf(KString("Card").hash(), [&](const Helium::TypeReference* candidate) {
        if (candidate->name == KString("Card"))
            reference = candidate;
        return false;
    });
    ASSERT_NE(reference, nullptr);
    names.compiler.setPropagating(true);
    // This call goes straight to the environment map and not through resolve(), so the compound
    // has to be set and cleared here.
    names.compiler.setCurrentCompound(file);
    const uint64_t slot = Helium::EnvironmentMapPass::environmentSlotForType(names.compiler, file, reference);
    names.compiler.setCurrentCompound(nullptr);
    names.compiler.setPropagating(false);
    // Keeps the base used next, slot - 8, at 8 or more. A base of 0 would read as no base and give
    // no offset.
    ASSERT_GE(slot, 16u);
    EXPECT_EQ(names.resolve(file, "Card", slot - 8).offset, 8u);
    // Resolving the name again found the entry made above and did not add a second one.
    EXPECT_EQ(file->environment.size(), 1u);
    EXPECT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
}
