/*
 * Checks how type names in parsed source become a tree of TypeReference records, and that loading
 * follows those records to the files of the named types. Target parses a source and hands the
 * program to its unit; a ResolveCompilerTypeNames run over that program's node then collects the
 * names. The tests read the result downwards from firstParts() through children, or start at a
 * syntax node with referenceOf(). Records point back to the unit, so the target has to outlive the
 * reading of them. In the loader test the resolver comes from the compiler, which fills it during
 * loadOnly().
 */
#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/resolve_type_names.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Helium::Compiler;
using Helium::IrProgramBuilder;
using Helium::ResolveCompilerTypeNames;
using Helium::SourceUnit;
using Helium::TypeReference;

namespace {

std::string text(const KString& s)
{
    return s.toUtf8().toStdString();
}

// Walks the record's linked list of use sites; a record without one has a null head and counts as
// zero.
int useSites(const TypeReference* record)
{
    int count = 0;
    for (const TypeReference::UseSite* site = record->firstUseSite(); site; site = site->next)
        ++count;
    return count;
}

// A parsed completion target and the main unit that owns its records.
struct Target {
    // Members are built in the order of their declaration, so code exists before unit takes a
    // reference through its address. Swapping the two declarations would break that.
    explicit Target(const std::string& source)
        : code(KString::fromUtf8(source)), unit(KString("p/T.kivo"), KStringRef(&code, 0, code.length()))
    {
        parsed = parser.parse(code, unit.path, &unit);
        unit.program = parser.program();
    }

    std::vector<std::string> firstParts(const ResolveCompilerTypeNames& resolver) const
    {
        std::vector<std::string> names;
        for (const TypeReference* record : resolver.firstParts())
            names.push_back(text(record->name));
        return names;
    }

    KString code;
    SourceUnit unit;
    IrProgramBuilder parser;
    bool parsed = false;
};

TEST(CompletionTypeNames, ChainsBecomeOneRecordTreeWithUseSites)
{
    Target target("Item {\n    v: Foo.Bar.baz + Foo.Bar + Qux\n    property Int n\n    property Foo.Other o\n}\n");
    ASSERT_TRUE(target.parsed);
    Compiler compiler;
    ResolveCompilerTypeNames resolver(&compiler);
    resolver.run(target.unit.program->node, &target.unit);

    // Int is a built-in value type: no record.
    ASSERT_EQ(target.firstParts(resolver), (std::vector<std::string>{"Foo", "Qux"}));
    const TypeReference* foo = resolver.firstParts().front();
    ASSERT_EQ(foo->children.size(), 2u);
    const TypeReference* bar = foo->children.front();
    EXPECT_EQ(bar->name, KString("Foo.Bar"));
    EXPECT_EQ(bar->parent, foo);
    // Foo.Bar is used twice, once as the start of Foo.Bar.baz and once alone. Foo is never written
    // by itself, so it has children but no use site.
    EXPECT_EQ(useSites(bar), 2);
    EXPECT_EQ(useSites(foo), 0);
    EXPECT_EQ(foo->children.back()->name, KString("Foo.Other"));
    EXPECT_EQ(foo->source, &target.unit);
    EXPECT_EQ(foo->owner, target.unit.program->roots.front());

    // Foo.Bar.baz: the two nodes of Foo.Bar map to Foo.Bar and Foo; baz is
    // no type name and maps to nothing.
    auto* sum = static_cast<Silver::AST::BinaryExpression*>(
        static_cast<Helium::IR::ScriptValue*>(target.unit.program->roots.front()->propertyValues.front()->value)
            ->expression);
    // Addition groups to the left, so the value is (Foo.Bar.baz + Foo.Bar) + Qux: Qux is the right
    // side of the outer sum, and Foo.Bar.baz the left side of the inner one.
    auto* left = static_cast<Silver::AST::BinaryExpression*>(sum->left);
    auto* baz = static_cast<Silver::AST::FieldMemberExpression*>(left->left);
    auto* barNode = static_cast<Silver::AST::FieldMemberExpression*>(baz->base);
    EXPECT_EQ(resolver.referenceOf(baz), nullptr);
    EXPECT_EQ(resolver.referenceOf(barNode), bar);
    EXPECT_EQ(resolver.referenceOf(barNode->base), foo);
    EXPECT_EQ(resolver.referenceOf(sum->right), resolver.firstParts().back());
    // The target's records are the resolver's own: the program keeps its own.
    EXPECT_NE(target.unit.program->typeForNode(barNode), bar);
}

TEST(CompletionTypeNames, AutotestTypesOnlyUnderTheOption)
{
    Target target("Item { property Autotest.Thing t }\n");
    ASSERT_TRUE(target.parsed);
    // One parsed target serves both passes, but compiler and resolver are new for each option
    // value, so no record carries over.
    for (const bool option : {false, true}) {
        Compiler compiler;
        compiler.setOption(Compiler::Autotest, option);
        ResolveCompilerTypeNames resolver(&compiler);
        resolver.run(target.unit.program->node, &target.unit);
        EXPECT_EQ(
            target.firstParts(resolver), option ? std::vector<std::string>{} : std::vector<std::string>{"Autotest"})
            << option;
    }
}

TEST(CompletionTypeNames, TwoRunsShareTheFirstParts)
{
    Target first("Item { v: Foo.Bar }\n");
    Target second("Item { w: Foo.Bar.Baz }\n");
    ASSERT_TRUE(first.parsed && second.parsed);
    Compiler compiler;
    ResolveCompilerTypeNames resolver(&compiler);
    resolver.run(first.unit.program->node, &first.unit);
    resolver.run(second.unit.program->node, &second.unit);
    ASSERT_EQ(first.firstParts(resolver), (std::vector<std::string>{"Foo"}));
    // The second run extends the tree of the first: Baz hangs below the Foo.Bar that the first
    // source made. A use counts at the longest type name only, so each of the two records has one.
    const TypeReference* bar = resolver.firstParts().front()->children.at(0);
    ASSERT_EQ(bar->children.size(), 1u);
    EXPECT_EQ(bar->children.front()->name, KString("Foo.Bar.Baz"));
    EXPECT_EQ(useSites(bar), 1);
    EXPECT_EQ(useSites(bar->children.front()), 1);
}

} // namespace

namespace {

TEST(CompletionTypeNames, TheLoaderLoadsTheTypesATargetNames)
{
    Target target("Item { v: Other.make() }\n");
    ASSERT_TRUE(target.parsed);
    PackFile pack;
    pack.appendData(KString("p/Main.kivo"), KString("Item { }\n").toUtf8(), 0);
    pack.appendData(KString("p/Other.kivo"), KString("Item { }\n").toUtf8(), 0);
    auto* drive = new MemoryDrive(pack.image());
    {
        Compiler compiler;
        // The request has to be set before loadOnly(), because the resolver is expected to exist
        // already when loading starts.
        compiler.setTypeNameRequest(1, KString("Main"), target.unit.program->node);
        ASSERT_NE(compiler.typeNameResolver(), nullptr);
        ASSERT_NE(compiler.loadOnly(KString("Item { }\n"), FS::Path(drive, KString("p/Main.kivo"))), nullptr);
        ASSERT_EQ(target.firstParts(*compiler.typeNameResolver()), (std::vector<std::string>{"Other"}));
        // The kind is asserted first because the static_cast of record.target below checks nothing
        // at run time.
        const Helium::TypeRecord& record = compiler.typeRecord(compiler.typeNameResolver()->firstParts().front());
        ASSERT_EQ(record.kind, 4);
        EXPECT_EQ(static_cast<const SourceUnit*>(record.target)->path, KString("p/Other.kivo"));
    }
    // Released after the inner scope has ended, so the compiler that loaded from the drive is
    // destroyed first.
    drive->release();
}

} // namespace
