#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/environment_map_pass.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "compiler/tests/support/project_compile.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Helium::Compiler;
using Helium::CompoundUnit;
using Helium::EnvironmentEntry;
using Helium::EnvironmentMapPass;
using Helium::SymbolPropagationPass;
namespace IR = Helium::IR;

namespace {

std::string text(const KString& s)
{
    return s.toUtf8().toStdString();
}

// A project loaded from a map drive, with a file unit for the main file and
// a definition unit for every component definition in it (each owned by the
// unit it is written in), listed outer units first.
class Project {
public:
    // The main file's text and its states companion's, when not empty.
    explicit Project(const std::string& source, const std::string& states = std::string())
    {
        PackFile pack;
        pack.appendData(KString("p/Main.kivo"), KString::fromUtf8(source).toUtf8(), 0);
        if (!states.empty())
            pack.appendData(KString("p/Main.states.kivo"), KString::fromUtf8(states).toUtf8(), 0);
        drive = new MemoryDrive(pack.image());
        main = compiler.loadOnly(KString::fromUtf8(source), FS::Path(drive, KString("p/Main.kivo")));
        if (!main)
            return;
        CompoundUnit* file = compiler.elementUnitFor(main);
        order.push_back(file);
        struct Item {
            IR::Object* object;
            CompoundUnit* owner;
        };
        std::vector<Item> stack;
        for (auto it = file->roots.rbegin(); it != file->roots.rend(); ++it)
            stack.push_back({*it, file});
        while (!stack.empty()) {
            Item item = stack.back();
            stack.pop_back();
            CompoundUnit* owner = item.owner;
            if (item.object->isComponentDefinition()) {
                owner = compiler.componentUnitFor(item.object, item.owner);
                order.push_back(owner);
            }
            std::vector<IR::Object*> children;
            for (IR::Object* child = item.object->firstChild; child; child = child->nextSibling)
                children.push_back(child);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({*it, owner});
        }
    }

    // The environment map over every unit, as the pipeline runs it.
    void mapAll()
    {
        compiler.setPropagating(true);
        for (CompoundUnit* unit : order)
            EnvironmentMapPass(compiler, unit);
    }

    CompoundUnit* unit(const char* name) const
    {
        for (CompoundUnit* unit : order) {
            if (unit->name == KString(name))
                return unit;
        }
        return nullptr;
    }

    // "Symbol(...)" per entry, " local" for local ones.
    static std::vector<std::string> entries(const CompoundUnit* unit)
    {
        std::vector<std::string> lines;
        for (const EnvironmentEntry& entry : unit->environment)
            lines.push_back(text(Compiler::environmentEntryText(entry)) + (entry.local ? " local" : ""));
        return lines;
    }

    std::vector<std::string> errors()
    {
        std::vector<std::string> lines;
        for (const Helium::Error& error : compiler.unitRecord(main).errors)
            lines.push_back(text(error.toString()));
        return lines;
    }

    ~Project() { drive->release(); }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    MemoryDrive* drive = nullptr;
    Compiler compiler;
    Helium::SourceUnit* main = nullptr;
    std::vector<CompoundUnit*> order;
};

size_t countOf(const std::vector<std::string>& lines, const std::string& needle)
{
    return size_t(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(needle) != std::string::npos; }));
}

TEST(EnvironmentMap, DefinitionNamingAnOuterObjectGetsOneSymbol)
{
    Project project("Item as root {\n"
                    "    Item as other { }\n"
                    "    Item as third { }\n"
                    "    element Card {\n"
                    "        Item as inner {\n"
                    "            width: other.width + other.height\n"
                    "            height: other.x + inner.y\n"
                    "            function f() { return other.x }\n"
                    "            static function g() { return third.x }\n"
                    "        }\n"
                    "    }\n"
                    "}\n");
    ASSERT_NE(project.main, nullptr);
    project.mapAll();
    const std::vector<std::string> card = Project::entries(project.unit("Card"));
    EXPECT_EQ(countOf(card, "object:Item as other"), 1u) << ::testing::PrintToString(card);
    // Its own objects are no symbols; the object it is defined in is.
    EXPECT_EQ(countOf(card, "as inner"), 0u);
    // Static code reaches no instance.
    EXPECT_EQ(countOf(card, "as third"), 0u);
    EXPECT_EQ(countOf(card, "object:Item as root"), 1u);
    EXPECT_EQ(countOf(card, " local"), 0u);
    EXPECT_TRUE(Project::entries(project.unit("Main")).empty());

    // One sweep brings both into the file, where they are local; the next
    // adds nothing.
    EXPECT_EQ(SymbolPropagationPass::propagateAll(project.compiler, project.order), 2);
    EXPECT_EQ(project.compiler.propagationSweeps(), 2);
    EXPECT_FALSE(project.compiler.isPropagating());
    const std::vector<std::string> file = Project::entries(project.unit("Main"));
    EXPECT_EQ(countOf(file, "as other (p/Main.kivo:2:5)) local"), 1u) << ::testing::PrintToString(file);
    EXPECT_EQ(countOf(file, "as root (p/Main.kivo:1:1)) local"), 1u);
    EXPECT_TRUE(project.errors().empty()) << ::testing::PrintToString(project.errors());
}

// A formal or local of one body hides an outer object of its name there and
// nowhere else, and only from where it is declared on: each body's
// declarations are compared with the tree's own names, a variable is
// declared before its initialiser is read, and no declaration is left over
// for the bodies scanned after it, whichever comes first.
TEST(EnvironmentMap, AFormalOrLocalHidesAnOuterObjectOnlyInItsOwnBodyFromItsDeclarationOn)
{
    const std::string functions = "            function f(Int other) -> Int { return other + 1 }\n"
                                  "            function g() -> Int { var third = 2\n return third }\n"
                                  "            function h() -> Int { var k = fifth + 1\n var fifth = 2\n return k }\n"
                                  "            function m() -> Int { var sixth = sixth\n return sixth }\n";
    const std::string bindings = "            width: third.width\n"
                                 "            height: fourth.height\n";
    for (const bool functionsFirst : {true, false}) {
        Project project("Item as root {\n"
                        "    Item as other { }\n"
                        "    Item as third { }\n"
                        "    Item as fourth { }\n"
                        "    Item as fifth { }\n"
                        "    Item as sixth { }\n"
                        "    element Card {\n"
                        "        Item {\n" +
            (functionsFirst ? functions + bindings : bindings + functions) +
            "        }\n"
            "    }\n"
            "}\n");
        ASSERT_NE(project.main, nullptr);
        project.mapAll();
        const std::vector<std::string> card = Project::entries(project.unit("Card"));
        const std::string shown = ::testing::PrintToString(card) + (functionsFirst ? " functions first" : "");
        EXPECT_EQ(countOf(card, "as other"), 0u) << shown;
        EXPECT_EQ(countOf(card, "object:Item as third"), 1u) << shown;
        EXPECT_EQ(countOf(card, "object:Item as fourth"), 1u) << shown;
        EXPECT_EQ(countOf(card, "object:Item as fifth"), 1u) << shown;
        EXPECT_EQ(countOf(card, "as sixth"), 0u) << shown;
        EXPECT_TRUE(project.errors().empty()) << ::testing::PrintToString(project.errors());
    }
}

TEST(EnvironmentMap, IsolatedDefinitionReportsOuterSymbols)
{
    Project project("Item as root {\n"
                    "    Item as other { }\n"
                    "    __attached {\n"
                    "        Item { width: other.width }\n"
                    "    }\n"
                    "}\n");
    ASSERT_NE(project.main, nullptr);
    project.mapAll();
    CompoundUnit* attached = project.order.at(1);
    ASSERT_TRUE(SymbolPropagationPass::isIsolated(attached));
    EXPECT_FALSE(SymbolPropagationPass::isIsolated(project.unit("Main")));
    // Reported at the definition's first root, and added all the same.
    EXPECT_EQ(project.errors(),
        std::vector<std::string>{"p/Main.kivo:4:9:Internal error: Symbol(object:Item as other (p/Main.kivo:2:5)) "
                                 "added to an isolated compound"});
    EXPECT_EQ(Project::entries(attached).size(), 1u);
    // Nothing comes out of an isolated unit.
    SymbolPropagationPass::propagateAll(project.compiler, project.order);
    EXPECT_TRUE(Project::entries(project.unit("Main")).empty());
}

TEST(EnvironmentMap, NestedDefinitionsGainTheSymbolSweepBySweep)
{
    Project project("Item as root {\n"
                    "    Item as target { }\n"
                    "    element A { Item {\n"
                    "        element B { Item {\n"
                    "            element C { Item { x: target.x } }\n"
                    "        } }\n"
                    "    } }\n"
                    "}\n");
    ASSERT_NE(project.main, nullptr);
    project.mapAll();
    CompoundUnit* a = project.unit("A");
    CompoundUnit* b = project.unit("B");
    CompoundUnit* c = project.unit("C");
    CompoundUnit* file = project.unit("Main");
    ASSERT_TRUE(a && b && c && file);
    auto has = [](CompoundUnit* unit) { return countOf(Project::entries(unit), "as target") == 1; };
    EXPECT_TRUE(has(c));
    EXPECT_FALSE(has(b));

    std::vector<std::vector<bool>> seen;
    std::vector<bool> changes;
    for (int sweep = 0; sweep < 6; ++sweep) {
        bool changed = false;
        for (CompoundUnit* unit : project.order) {
            bool added = false;
            SymbolPropagationPass(project.compiler, unit, &added);
            changed = changed || added;
        }
        changes.push_back(changed);
        seen.push_back({has(file), has(a), has(b)});
        if (!changed)
            break;
    }
    // Outer units first in the order: one level further per sweep.
    EXPECT_EQ(seen,
        (std::vector<std::vector<bool>>{
            {false, false, true}, {false, true, true}, {true, true, true}, {true, true, true}}));
    EXPECT_EQ(changes, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(countOf(Project::entries(file), "as target (p/Main.kivo:2:5)) local"), 1u);
    EXPECT_EQ(countOf(Project::entries(a), " local"), 1u); // its own body, reached by B
}

TEST(EnvironmentMap, DeviceConditionalMapsTheStatesObjects)
{
    const std::string states = "System.Vador.Machine {\n"
                               "    elementName: \"Main\"\n"
                               "    State {\n"
                               "        id: 1\n"
                               "        Rectangle as panel { }\n"
                               "    }\n"
                               "}\n";
    const std::string withDevice = "Item {\n"
                                   "    element Card { Item { width@device(iPhone): 3 } }\n"
                                   "    element Plain { Item { width: 3 } }\n"
                                   "}\n";
    Project project(withDevice, states);
    ASSERT_NE(project.main, nullptr);
    ASSERT_NE(project.compiler.unitRecord(project.main).statesUnit, nullptr);
    project.mapAll();
    EXPECT_EQ(countOf(Project::entries(project.unit("Card")), "object:Rectangle as panel"), 1u)
        << ::testing::PrintToString(Project::entries(project.unit("Card")));
    EXPECT_EQ(countOf(Project::entries(project.unit("Plain")), "panel"), 0u);
    // The file itself is no definition unit; it shares its scope with its
    // states, so the symbol is local there.
    EXPECT_EQ(countOf(Project::entries(project.unit("Main")), "panel"), 0u);
    SymbolPropagationPass::propagateAll(project.compiler, project.order);
    EXPECT_EQ(countOf(Project::entries(project.unit("Main")), "object:Rectangle as panel"), 1u);
    EXPECT_EQ(countOf(Project::entries(project.unit("Main")), "panel (p/Main.states.kivo:5:9)) local"), 1u)
        << ::testing::PrintToString(Project::entries(project.unit("Main")));
}

TEST(EnvironmentMap, AdditionsAfterMappingAreReportedAndMade)
{
    Project project("Item as root {\n    Item as other { }\n    element Card { Item { } }\n}\n");
    ASSERT_NE(project.main, nullptr);
    project.mapAll();
    SymbolPropagationPass::propagateAll(project.compiler, project.order);
    ASSERT_FALSE(project.compiler.isPropagating());
    CompoundUnit* card = project.unit("Card");
    IR::Object* other = project.main->program->roots.front()->firstChild;
    ASSERT_EQ(other->objectId, KString("other"));
    const size_t before = card->environment.size();
    const uint64_t slot = EnvironmentMapPass::environmentSlot(project.compiler, card, other);
    EXPECT_NE(slot, 0u);
    // Asked again: the same entry, no second report.
    EXPECT_EQ(EnvironmentMapPass::environmentSlot(project.compiler, card, other), slot);
    EXPECT_EQ(card->environment.size(), before + 1);
    // Copied on into the file, with its own report.
    bool added = false;
    const uint64_t copied = SymbolPropagationPass::propagateSymbol(
        project.compiler, project.unit("Main"), card->environment.back(), &added);
    EXPECT_TRUE(added);
    EXPECT_NE(copied, 0u);
    EXPECT_EQ(project.errors(),
        (std::vector<std::string>{"p/Main.kivo:3:20:Internal error: Symbol(object:Item as other (p/Main.kivo:2:5)) "
                                  "added after environment mapping",
            "p/Main.kivo:1:1:Internal error: Symbol(object:Item as other (p/Main.kivo:2:5)) duplicated after "
            "environment mapping"}));
}

TEST(EnvironmentMap, ObjectReferencesAndLocalBinding)
{
    Project project("Item as root {\n    Item as other { }\n    element Card { Item as own { } }\n}\n");
    ASSERT_NE(project.main, nullptr);
    project.compiler.setPropagating(true);
    CompoundUnit* card = project.unit("Card");
    IR::Object* other = project.main->program->roots.front()->firstChild;
    IR::Object* own = card->roots.front();
    project.compiler.setCurrentCompound(card);
    // Before the layout: a marker for its own object, a slot for an outside one.
    EXPECT_NE(EnvironmentMapPass::objectReference(project.compiler, own), 0u);
    EXPECT_TRUE(card->environment.empty());
    const uint64_t slot = EnvironmentMapPass::objectReference(project.compiler, other);
    ASSERT_EQ(card->environment.size(), 1u);
    EXPECT_EQ(slot, card->environment.front().slot);

    // After it: references from the referring record, direct to the
    // instance when the unit has one, else relative to the slot.
    card->objectSlots[uint64_t(reinterpret_cast<uintptr_t>(own))] = 200;
    EXPECT_EQ(EnvironmentMapPass::objectReference(project.compiler, own, 160), uint64_t(40 | 1));
    EXPECT_EQ(EnvironmentMapPass::objectReference(project.compiler, other, slot - 16), uint64_t(16));

    // Only local entries with a position are bound.
    EXPECT_FALSE(EnvironmentMapPass::bindLocalSymbol(project.compiler, card->environment.front(), card));
    EnvironmentEntry local;
    local.object = own;
    local.local = true;
    local.slot = project.compiler.allocateEnvironmentSlot(card);
    ASSERT_TRUE(EnvironmentMapPass::bindLocalSymbol(project.compiler, local, card));
    EXPECT_EQ(card->readInstanceWord(local.slot), 200 - local.slot);
    project.compiler.setCurrentCompound(nullptr);
}

TEST(EnvironmentMap, ConditionalProvidersAreFoundOutwards)
{
    Project project("Item as root {\n"
                    "    element Card { Item { } }\n"
                    "    __attached { Item { } }\n"
                    "}\n");
    ASSERT_NE(project.main, nullptr);
    project.compiler.setPropagating(true);
    CompoundUnit* file = project.unit("Main");
    CompoundUnit* card = project.unit("Card");
    CompoundUnit* attached = project.order.back();
    ASSERT_TRUE(file && card && SymbolPropagationPass::isIsolated(attached));
    // No unit has a machine: nothing provides, nothing is added.
    project.compiler.setCurrentCompound(card);
    EXPECT_FALSE(EnvironmentMapPass::findConditionalProvider(project.compiler, KString("device")));
    EXPECT_TRUE(card->environment.empty());

    file->stateMachine = 0;
    file->stateMachineSlot = 64;
    uint64_t reference = 0;
    ASSERT_TRUE(EnvironmentMapPass::findConditionalProvider(project.compiler, KString("device"), 8, &reference));
    ASSERT_EQ(Project::entries(card), std::vector<std::string>{"Symbol(machine:Main)"});
    EXPECT_EQ(reference, (card->environment.front().slot - 8) | 1);
    // The file's own machine is local to it and needs no symbol.
    project.compiler.setCurrentCompound(file);
    ASSERT_TRUE(EnvironmentMapPass::findConditionalProvider(project.compiler, KString("device"), 16, &reference));
    EXPECT_EQ(reference, uint64_t((64 - 16) | 1));
    EXPECT_TRUE(file->environment.empty());
    // The search stops at an isolated unit.
    project.compiler.setCurrentCompound(attached);
    EXPECT_FALSE(EnvironmentMapPass::findConditionalProvider(project.compiler, KString("device")));
    EXPECT_TRUE(attached->environment.empty());
    project.compiler.setCurrentCompound(nullptr);
    EXPECT_TRUE(project.errors().empty());
}

TEST(EnvironmentMap, BindingAfterTheLayout)
{
    Project project("Item as root {\n"
                    "    Item as other { }\n"
                    "    element Card { Item as own { x: other.x } }\n"
                    "}\n");
    ASSERT_NE(project.main, nullptr);
    project.mapAll();
    SymbolPropagationPass::propagateAll(project.compiler, project.order);
    CompoundUnit* file = project.unit("Main");
    CompoundUnit* card = project.unit("Card");
    IR::Object* root = project.main->program->roots.front();
    IR::Object* other = root->firstChild;
    ASSERT_EQ(Project::entries(file).size(), 2u); // root and other, both local
    ASSERT_EQ(Project::entries(card).size(), 2u);

    // The file laid out other but not root: only other's entry is bound and
    // goes; root's stays for a later binding.
    file->objectSlots[uint64_t(reinterpret_cast<uintptr_t>(other))] = 400;
    const uint64_t otherSlot =
        file->environment[1].object == other ? file->environment[1].slot : file->environment[0].slot;
    EXPECT_EQ(EnvironmentMapPass::bindLocalSymbols(project.compiler, file), 1u);
    ASSERT_EQ(file->environment.size(), 1u);
    EXPECT_EQ(file->environment.front().object, root);
    EXPECT_EQ(file->readInstanceWord(otherSlot), 400 - otherSlot);

    // The file instantiates Card at 80: Card's cells point at the file's
    // entries, relative to the instantiation.
    SymbolPropagationPass::bindInstantiation(project.compiler, file, card, 80);
    for (const EnvironmentEntry& entry : card->environment) {
        uint64_t parentSlot = 0;
        for (const EnvironmentEntry& own : file->environment) {
            if (own.object == entry.object)
                parentSlot = own.slot;
        }
        ASSERT_NE(parentSlot, 0u);
        EXPECT_EQ(card->readInstanceWord(entry.slot), ((parentSlot - 80) | 1));
    }
    // other's entry was bound and removed: binding needed it again, after
    // the mapping, which is reported.
    EXPECT_EQ(countOf(project.errors(), "duplicated after environment mapping"), 1u);
}

TEST(SymbolPropagation, RunsOverTheScriptTypesOrder)
{
    // The compound order and nested-unit lists the script types pass makes.
    std::unique_ptr<CompiledProject> project = compileProject({{"p/Main.kivo",
                                                                  "Item as root {\n"
                                                                  "    Item as target { }\n"
                                                                  "    element A { Item {\n"
                                                                  "        element B { Item {\n"
                                                                  "            element C { Item { x: target.x } }\n"
                                                                  "        } }\n"
                                                                  "    } }\n"
                                                                  "}\n"}},
        "p/Main.kivo", Compiler::NoSuggestionPasses);
    Compiler& compiler = *project->compiler;
    const std::vector<CompoundUnit*> order = compiler.compoundOrder();
    ASSERT_EQ(order.size(), 4u);
    compiler.setPropagating(true);
    for (CompoundUnit* unit : order)
        EnvironmentMapPass(compiler, unit);
    const int sweeps = SymbolPropagationPass::propagateAll(compiler, order);
    // Outer units come first: one level per sweep, then a quiet one.
    EXPECT_EQ(sweeps, 4);
    for (CompoundUnit* unit : order) {
        const std::vector<std::string> lines = Project::entries(unit);
        EXPECT_EQ(countOf(lines, "as target"), 1u) << text(unit->name) << ::testing::PrintToString(lines);
        EXPECT_EQ(countOf(lines, "as target (p/Main.kivo:2:5)) local"), unit->asElement() ? 1u : 0u);
    }
}

TEST(EnvironmentMap, ObjectReferencesGiveTheObjectsMetaObject)
{
    std::unique_ptr<CompiledProject> project = compileProject({{"p/Main.kivo",
                                                                  "FixtureItem as root {\n"
                                                                  "    FixtureItem as other { }\n"
                                                                  "    element Card { FixtureItem { } }\n"
                                                                  "}\n"}},
        "p/Main.kivo", Compiler::NoSuggestionPasses);
    Compiler& compiler = *project->compiler;
    IR::Object* other = compiler.mainUnit()->program->roots.front()->firstChild;
    CompoundUnit* card = nullptr;
    for (CompoundUnit* unit : compiler.compoundOrder())
        card = unit->asComponent() ? unit : card;
    ASSERT_NE(card, nullptr);
    compiler.setPropagating(true);
    compiler.setCurrentCompound(card);
    const MetaObject* meta = nullptr;
    EXPECT_NE(EnvironmentMapPass::objectReference(compiler, other, 0, &meta), 0u);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->name(), KString("FixtureItem"));
    compiler.setCurrentCompound(nullptr);
}

TEST(SymbolPropagation, ChainOfFilesFindsEntriesByLookup)
{
    // Each file holds an instance of the next: its symbol for that type is
    // not local (the file is rooted in Item) and travels into every file
    // before it, so the first files hold thousands of entries. Each addition
    // must find the entries it already has without a walk over them.
    const int files = 1000;
    std::map<std::string, std::string> project;
    for (int i = 0; i < files; ++i) {
        const std::string next = i + 1 < files ? "F" + std::to_string(i + 1) : "Item";
        project["p/F" + std::to_string(i) + ".kivo"] = "Item { " + next + " { } }\n";
    }
    project["p/Main.kivo"] = "Item { F0 { } }\n";
    // Processor time, not wall time: a loaded machine stretches the wall
    // clock many times over, and this bounds the work done.
    const std::clock_t start = std::clock();
    std::unique_ptr<CompiledProject> compiled = compileProject(project, "p/Main.kivo", 0);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    // A walk over the entries for each addition grows with the square of the
    // files; the sanitizers slow the linear work down several times.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_LT(seconds, 40.0);
#else
    EXPECT_LT(seconds, 10.0);
#endif
    // Used files come first in the order: all arrive in one sweep.
    EXPECT_EQ(compiled->compiler->propagationSweeps(), 2);
    const CompoundUnit* main = compiled->compiler->fileUnitOf(compiled->compiler->mainUnit());
    ASSERT_NE(main, nullptr);
    // F0 to the last file, none of them local.
    EXPECT_EQ(main->environment.size(), size_t(files));
}

TEST(SymbolPropagation, DeepNestingEndsAfterTheFirstQuietSweep)
{
    // 200 definitions, each inside the one before (built directly: the
    // parser's nesting limit is below that depth), the innermost naming an
    // object of the file.
    const int depth = 200;
    Project project("Item as root {\n    Item as target { }\n}\n");
    ASSERT_NE(project.main, nullptr);
    IR::Object* root = project.main->program->roots.front();
    IR::Object* target = root->firstChild;
    MemoryPool* pool = project.compiler.pool();
    IR::Object* enclosing = root;
    CompoundUnit* owner = project.order.front();
    for (int i = 0; i < depth; ++i) {
        auto* definition = pool->make<IR::Object>();
        definition->kind = IR::Object::Element;
        definition->declarationName = KString("D") + KString::number(i);
        definition->source = project.main;
        definition->enclosing = enclosing;
        auto* body = pool->make<IR::Object>();
        body->source = project.main;
        body->enclosing = definition;
        definition->appendChild(body);
        owner = project.compiler.componentUnitFor(definition, owner);
        project.order.push_back(owner);
        enclosing = body;
    }
    project.compiler.setPropagating(true);
    EnvironmentMapPass::environmentSlot(project.compiler, owner, target);

    const std::clock_t start = std::clock();
    const int sweeps = SymbolPropagationPass::propagateAll(project.compiler, project.order);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    // One level per sweep (outer units come first), then one that adds nothing.
    EXPECT_EQ(sweeps, depth + 1);
    EXPECT_LT(seconds, 2.0);
    for (CompoundUnit* unit : project.order) {
        ASSERT_EQ(unit->environment.size(), 1u) << text(unit->name);
        EXPECT_EQ(unit->environment.front().object, target);
        EXPECT_EQ(unit->environment.front().local, unit == project.order.front());
    }
    EXPECT_TRUE(project.errors().empty());
}

} // namespace
