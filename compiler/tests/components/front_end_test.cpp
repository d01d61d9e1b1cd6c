/*
 * Runs source text through IrProgramBuilder and checks the IR program, the errors and the records
 * that come out. Most tests take one path: a KString holds the code, a SourceUnit refers to it,
 * the builder parses both, and the test then reads program() and errors() while the builder is
 * still alive. The fixture test turns that result into text with DumpVisitor and DetailPrinter and
 * compares it with a stored file, so a change in either printer's format changes what the stored
 * files must hold. Other tests build from a syntax tree or a document instead, or check errors,
 * ranges and name lookup directly. Setting KIVO_PRINT_FRONT_END makes the folder-driven tests
 * print what they got.
 */
#include "compiler/ast/ast.h"
#include "compiler/common/error.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/ir_visitor.h"
#include "compiler/components/resolve_type_names.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/dom/dom.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_context.h"
#include "compiler/parser/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Helium;

std::string text(const KString& value)
{
    // The copy as std::string is what lets a KString go into a standard stream or a gtest message.
    return value.toStdString();
}

// Writes start, end, offset and length in one word: a range from 3:7 to 3:9 at offset 10 with
// length 2 gives "3:7-3:9@10+2". The expected files hold this form, so it cannot change without
// them.
std::string rangeText(const IR::SourceRange& range)
{
    std::ostringstream out;
    out << range.startLine << ':' << range.startColumn << '-' << range.endLine << ':' << range.endColumn << '@'
        << range.offset << '+' << range.length;
    return out.str();
}

// What the dump leaves out: values with their ranges and conditions, groups,
// behaviours, import aliases and the type-reference tree.
class DetailPrinter {
public:
    // Keeps a reference to the stream, which must therefore outlive the printer.
    explicit DetailPrinter(std::ostream& out) : m_out(out) { }

    // Prints the lists in a fixed order, and within a list in the order the program holds them.
    // The result is compared as plain text, so moving one of these loops changes the output of
    // fixtures that have entries on both sides of the move.
    void program(IR::Program* program)
    {
        for (IR::ImportAlias* alias : program->importAliases)
            m_out << "import " << text(alias->reference->name) << " alias '" << alias->alias.toStdString() << "'\n";
        for (IR::Object* root : program->roots)
            object(root, 0);
        // The loop variable hides the method of the same name, hence the call through this; the
        // other loops and methods here do likewise.
        for (IR::Object* object : program->inlineObjects)
            this->object(object, 0);
        for (IR::EventHandler* handler : program->eventHandlers)
            m_out << "program handler " << text(handler->name.toString()) << " kind " << handler->handlerKind << '\n';
        for (IR::Behavior* behavior : program->behaviors)
            this->behavior(behavior, 0);
        for (const IR::ProgramTypeReference& entry : program->typeReferences)
            reference(entry.reference, 0);
    }

private:
    // Two spaces for each level, so depth 2 gives four.
    std::string pad(int depth) const { return std::string(size_t(depth) * 2, ' '); }

    // Prints an object before what it holds and calls itself for groups, extensions, children and
    // inline components, so the indentation shows the nesting. Roots and the program's inline
    // objects start at depth 0.
    void object(IR::Object* object, int depth)
    {
        m_out << pad(depth) << "object kind " << object->kind << ' ' << text(object->description()) << '\n';
        for (IR::PropertyValue* value : object->propertyValues) {
            m_out << pad(depth + 1) << "value " << text(value->name.toString()) << '\n';
            // Null when a name has conditional values alone, as for "v@(up, down): 3" with no
            // plain "v: ..." beside it. The name line is printed all the same.
            if (value->value)
                this->value(value->value, depth + 2);
            for (IR::Value* conditional : value->conditionalValues)
                this->value(conditional, depth + 2);
        }
        for (IR::GroupProperty* group : object->groupProperties) {
            m_out << pad(depth + 1) << "group " << text(group->toString()) << '\n';
            // A group's objects are a linked list through nextSibling, like an object's own
            // children below, whereas the other members are containers.
            for (IR::Object* child = group->firstChild; child; child = child->nextSibling)
                this->object(child, depth + 2);
        }
        for (IR::Behavior* behavior : object->behaviors)
            this->behavior(behavior, depth + 1);
        for (IR::EventHandler* handler : object->eventHandlers)
            m_out << pad(depth + 1) << "handler " << text(handler->name.toString()) << " kind " << handler->handlerKind
                  << '\n';
        for (IR::Object* extension : object->extensions)
            this->object(extension, depth + 1);
        for (IR::Object* child = object->firstChild; child; child = child->nextSibling)
            this->object(child, depth + 1);
        for (IR::Object* component : object->inlineComponents)
            this->object(component, depth + 1);
    }

    // Prints the kind, the condition and three ranges on one line. The condition follows the kind
    // with no space, so a script value under (up,down) begins "script(up,down) value".
    void value(IR::Value* value, int depth)
    {
        // A value that is neither script nor object is taken to be an array; a new kind of value
        // would need its own test here, or it would print as "array".
        const char* kind = value->asScriptValue() ? "script" : value->asObjectValue() ? "object" : "array";
        m_out << pad(depth) << kind << text(value->condition().toString()) << " value "
              << rangeText(value->valueRange()) << " binding " << rangeText(value->bindingRange()) << " name "
              << rangeText(value->nameRange()) << '\n';
    }

    // Gives the joined trigger names first and then a line for each trigger, because the joined
    // text alone would not show how names and conditions are stored apart.
    void behavior(IR::Behavior* behavior, int depth)
    {
        m_out << pad(depth) << "behavior " << text(behavior->triggerNamesText()) << '\n';
        for (IR::BehaviorTrigger* trigger : behavior->triggers)
            m_out << pad(depth + 1) << "trigger " << text(trigger->name.toString())
                  << text(trigger->condition.toString()) << '\n';
        for (IR::PropertyValue* setting : behavior->settings)
            m_out << pad(depth + 1) << "setting " << text(setting->name.toString()) << '\n';
        // A behaviour may have no object of its own, so the pointer is tested first.
        if (behavior->object)
            object(behavior->object, depth + 1);
    }

    // Prints a reference and then its children one level deeper. The user count is part of the
    // text, so a fixture also notices when a name gains or loses a user while the tree keeps its
    // shape.
    void reference(TypeReference* reference, int depth)
    {
        m_out << pad(depth) << "type " << text(reference->name) << " users " << reference->objects.count();
        if (reference->invalid)
            m_out << " invalid";
        m_out << '\n';
        for (TypeReference* child : reference->children)
            this->reference(child, depth + 1);
    }

    std::ostream& m_out;
};

// Parses a source and returns three sections: the dump, the details and the errors. The headings
// are written even when a section is empty, which keeps the sections apart in a comparison.
std::string frontEndText(const std::string& source, const std::string& path, int32_t flags = 0, int32_t options = 0)
{
    IrProgramBuilder parser;
    parser.setFlags(flags);
    parser.setOptions(options);
    // The unit refers to this string by pointer, so it is declared before the unit and stays
    // unchanged until the function returns.
    const KString code = KString::fromUtf8(source.data(), int(source.size()));
    SourceUnit unit(KString(path.c_str()), KStringRef(&code, 0, code.length()));
    // The result is dropped on purpose: sources with errors are compared too, and the errors
    // section shows what was reported.
    parser.parse(code, unit.path, &unit);
    std::ostringstream out;
    out << "== dump\n";
    DumpVisitor dump(out);
    // A program is expected here even after errors; PartialTreesBuild checks that for broken
    // input.
    parser.program()->accept(&dump);
    out << "== details\n";
    DetailPrinter(out).program(parser.program());
    out << "== errors\n";
    // Severity comes first as a number, then the error's own text: severity 0 with file f, no
    // position and message m prints "0 f:-1:-1:m".
    for (const Error& error : parser.errors())
        out << error.severity() << ' ' << text(error.toString()) << '\n';
    return out.str();
}

// Returns the bytes of a file. One that cannot be opened gives an empty string instead of a
// failure here; as an expected text that still fails the comparison, since the actual text has at
// least its headings.
std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps line endings as stored, so offsets and the compared text do not depend on
    // the platform.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes each .kivo file of the folder and compares its text with the .expected file of the same
// stem. A new fixture needs just that pair of files and no change here.
TEST(FrontEnd, FixturesGiveTheirExpectedIrAndErrors)
{
    const std::filesystem::path folder = std::filesystem::path(KIVO_FIXTURES_DIR) / "front_end";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".kivo")
            continue;
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".expected");
        // The bare file name, not the full path, goes to the parser, so error texts do not depend
        // on where the sources are checked out.
        const std::string name = entry.path().filename().string();
        // A first line "// flags N" gives the parser's flags.
        const std::string source = readFile(entry.path());
        // rfind from position 0 matches at the very start or not at all. The prefix has nine
        // characters, so atoi begins at the number and stops at the line's end: "// flags 4" gives
        // 4. The line stays in the source, and the ranges count it.
        const int32_t flags = source.rfind("// flags ", 0) == 0 ? std::atoi(source.c_str() + 9) : 0;
        const std::string actual = frontEndText(source, name, flags);
        // Prints the actual text before the comparison, in the form an expected file has apart
        // from the "###" line, which helps when a fixture is added or its output changes.
        if (std::getenv("KIVO_PRINT_FRONT_END"))
            std::cout << "### " << name << '\n' << actual;
        // EXPECT and not ASSERT, so one run shows all differing fixtures.
        EXPECT_EQ(actual, readFile(expected)) << name;
        ++checked;
    }
    // Without this the test would pass on a folder holding no .kivo file.
    EXPECT_GT(checked, 0);
}

TEST(FrontEnd, LenientEmptyFileHasNoErrors)
{
    // Lenient is a flag and goes in the third argument; the options of the next test are the
    // fourth.
    EXPECT_EQ(frontEndText("", "E.kivo", IrProgramBuilder::Lenient), "== dump\n== details\n== errors\n");
}

TEST(FrontEnd, AutotestTypesAreSkippedUnderTheOption)
{
    const std::string source = "Item { property Autotest.Thing t }\n";
    // Shows first that the name is printed without the option; otherwise the second check could
    // pass just because such names are not printed at all.
    EXPECT_NE(frontEndText(source, "A.kivo").find("type Autotest"), std::string::npos);
    EXPECT_EQ(
        frontEndText(source, "A.kivo", 0, IrProgramBuilder::AutotestOption).find("type Autotest"), std::string::npos);
}

// All 10,000 objects share one id, and each of them gets an error, the first one included. The
// errors come in source order.
TEST(FrontEnd, ManySharedIdsAreEachReportedOnce)
{
    std::string source = "Item {\n";
    for (int i = 0; i < 10000; ++i)
        source += "    Item as same { }\n";
    source += "}\n";
    IrProgramBuilder parser;
    const KString code = KString::fromUtf8(source.data(), int(source.size()));
    SourceUnit unit(KString("M.kivo"), KStringRef(&code, 0, code.length()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(parser.parse(code, unit.path, &unit));
    // Taken before the checks, so that it covers the parse alone and not the loop of assertions.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(parser.errors().size(), 10000u);
    for (size_t i = 0; i < parser.errors().size(); ++i)
        ASSERT_EQ(parser.errors()[i].line(), int(i) + 2);
    // This is wall-clock time, so the load of the machine counts as well.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// Error objects share one record until one of them is changed. The test covers that sharing, the
// answers of an Error without a record's data, the placeholder prefix and releases from two
// threads.
TEST(ErrorRecord, CopyOnWriteAndSharedReleases)
{
    Error original(KString("a.kivo"), 4, 1, 3, 7, KString("placeholder:"));
    EXPECT_EQ(original.severity(), 1);
    // The text is nothing but the prefix, and the prefix is taken off, so an empty message
    // remains.
    EXPECT_TRUE(original.message().isEmpty());
    Error copy = original;
    EXPECT_TRUE(copy.sharesRecordWith(original));
    // The first change gives the copy a record of its own. The other fields must come along, which
    // the severity and line checks below confirm, and the original must keep its file.
    copy.setFile(KString("b.kivo"));
    EXPECT_FALSE(copy.sharesRecordWith(original));
    EXPECT_EQ(original.file(), KString("a.kivo"));
    EXPECT_EQ(copy.file(), KString("b.kivo"));
    EXPECT_EQ(copy.severity(), 1);
    EXPECT_EQ(copy.line(), 3);

    // A default Error can be asked for its position and extras without a prior test: positions
    // answer -1, and it has neither fix nor notes.
    const Error null;
    EXPECT_EQ(null.line(), -1);
    EXPECT_EQ(null.offset(), -1);
    EXPECT_FALSE(null.hasFix());
    EXPECT_FALSE(null.hasNotes());
    // The prefix counts with its colon only: "placeholders" begins with the same letters, yet the
    // severity passed in, 0, stays.
    EXPECT_EQ(Error(KString("f"), 0, 0, -1, -1, KString("placeholders")).severity(), 0);
    EXPECT_EQ(Error(KString("f"), 0, 0, -1, -1, KString("m")).toString(), KString("f:-1:-1:m"));

    // Both lists hold 1,000 copies of one error, so 2,000 releases act on the same shared record.
    // Each thread clears its own vector, which leaves the record as the one thing they have in
    // common.
    std::vector<Error> left(1000, original);
    std::vector<Error> right(1000, original);
    std::thread a([&] { left.clear(); });
    std::thread b([&] { right.clear(); });
    // Both threads must end before the record is read again. The original still holds it, so the
    // releases must not have freed it.
    a.join();
    b.join();
    EXPECT_EQ(original.file(), KString("a.kivo"));
}

TEST(SourceRanges, OneTokenRange)
{
    // A single token at 3:7 ends at its own position, 3:7, not at the column behind it, 3:8.
    const IR::SourceRange range = IR::SourceRange::at(Silver::SourceLocation(10, 1, 3, 7));
    EXPECT_EQ(range.endLine, 3);
    EXPECT_EQ(range.endColumn, 7);
    EXPECT_EQ(range.length, 1);
}

} // namespace

namespace {

// Whole component files of the environment (start-up and new-file texts) go
// through the front end without an internal error.
TEST(FrontEnd, SampleFilesBuildWithoutInternalErrors)
{
    const std::filesystem::path folder = std::filesystem::path(KIVO_FIXTURES_DIR) / "front_end_samples";
    int checked = 0;
    // Every entry of this folder is read, whatever its extension, and there is no expected text
    // beside it; what is put here must be a component file.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string source = readFile(entry.path());
        const KString code = KString::fromUtf8(source.data(), int(source.size()));
        SourceUnit unit(KString(entry.path().filename().string().c_str()), KStringRef(&code, 0, code.length()));
        IrProgramBuilder parser;
        // Used for the printout alone. A sample may report ordinary errors and still pass; a null
        // program or a message starting with "Internal error" fails.
        const bool clean = parser.parse(code, unit.path, &unit);
        ASSERT_NE(parser.program(), nullptr);
        for (const Error& error : parser.errors())
            EXPECT_FALSE(error.message().startsWith(KString("Internal error"))) << text(error.toString());
        if (std::getenv("KIVO_PRINT_FRONT_END")) {
            std::cout << entry.path().filename().string() << (clean ? " clean" : " reported") << '\n';
            for (const Error& error : parser.errors())
                std::cout << "  " << text(error.toString()) << '\n';
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

} // namespace

namespace {

// What the parser's recovery leaves (error literals, completion members,
// missing bodies and values), placeholders in name positions and trees at
// the nesting limit all build a program; placeholder messages are warnings
// without their prefix.
TEST(FrontEnd, PartialTreesBuild)
{
    // Objects nested just within the parser's limit, and beyond it.
    std::string deep;
    // The count reckons two levels of the limit for each object and leaves two objects to spare: a
    // limit of 100 would give 48 objects.
    for (int i = 0; i < Silver::Parser::MaxNestingDepth / 2 - 2; ++i)
        deep += "Item { ";
    // Closes as many as were opened, so this source is complete and tests depth alone.
    for (int i = 0; i < Silver::Parser::MaxNestingDepth / 2 - 2; ++i)
        deep += "} ";
    std::string deeper;
    // About four times as deep as the one above and left unclosed, so it passes the limit and then
    // ends in the middle.
    for (int i = 0; i < 2 * Silver::Parser::MaxNestingDepth; ++i)
        deeper += "Item { ";
    // \xC2\xAB and \xC2\xBB are the UTF-8 bytes of the marks « and » around a placeholder. The
    // literals are split after an opening mark because a hex escape takes all hex digits that
    // follow: "\xAB" directly before "a" or "e" would be read as one longer escape.
    const std::string sources[] = {
        "Item { x: }",
        "Item { x: 1 +",
        "Item { on clicked",
        "Item { foo. }",
        "Item { Rect",
        "Item { property int }",
        "Item { for var x in { } }",
        "Item { behavior on { } }",
        "Item { a.b.",
        "import",
        "Item { x: \xC2\xAB"
        "p\xC2\xBB }",
        "\xC2\xAB"
        "T\xC2\xBB as \xC2\xAB"
        "q\xC2\xBB { \xC2\xAB"
        "r\xC2\xBB: 1; x@\xC2\xAB"
        "s\xC2\xBB: 2 }",
        "Item { behavior on \xC2\xAB"
        "t\xC2\xBB @\xC2\xAB"
        "s\xC2\xBB { } }",
        "Item { on \xC2\xAB"
        "e\xC2\xBB { } anchor \xC2\xAB"
        "a\xC2\xBB = 1 }",
        "Item { x: new \xC2\xAB"
        "N\xC2\xBB { } }",
        deep,
        deeper,
    };
    for (const std::string& source : sources) {
        const KString code = KString::fromUtf8(source.data(), int(source.size()));
        SourceUnit unit(KString("P.kivo"), KStringRef(&code, 0, code.length()));
        IrProgramBuilder parser;
        // Most of these sources are broken, so the result says nothing here; what counts is the
        // program and the kind of messages.
        parser.parse(code, unit.path, &unit);
        // The first 60 characters name the case in a failure message without printing the deeply
        // nested sources whole.
        ASSERT_NE(parser.program(), nullptr) << source.substr(0, 60);
        for (const Error& error : parser.errors()) {
            EXPECT_FALSE(error.message().startsWith(KString("placeholder:"))) << source.substr(0, 60);
            EXPECT_FALSE(error.message().startsWith(KString("Internal error"))) << source.substr(0, 60);
        }
        // The text is thrown away. The walk is there to follow the links of a partly built
        // program, which must hold even where the source breaks off.
        std::ostringstream sink;
        DumpVisitor quiet(sink);
        parser.program()->accept(&quiet);
    }
}

} // namespace

namespace {

TEST(FrontEnd, CompilerResolverMapsScriptTypeChains)
{
    // The left chain starts with a lower-case name and the right one has upper-case names
    // throughout, so the two sides show where a type name begins and how far it reaches.
    const std::string source = "Item { v: x.Foo + Bar.Baz.Qux }\n";
    const KString code = KString::fromUtf8(source.data(), int(source.size()));
    SourceUnit unit(KString("S.kivo"), KStringRef(&code, 0, code.length()));
    IrProgramBuilder parser;
    ASSERT_TRUE(parser.parse(code, unit.path, &unit));
    // The resolver is given the unit, and the last check reads the unit's program, so the link is
    // set before either.
    unit.program = parser.program();
    // The casts rely on the source above: one root, whose first property value is a script
    // expression. A change of the source must keep that shape.
    Silver::AST::Node* value =
        static_cast<IR::ScriptValue*>(unit.program->roots.front()->propertyValues.front()->value)->expression;
    auto* sum = value ? value->asBinaryExpression() : nullptr;
    ASSERT_NE(sum, nullptr);

    ResolveCompilerTypeNames resolver;
    // Runs on the sum alone, not on the whole program.
    resolver.run(sum, &unit, parser.pool());
    // Member chains nest to the left: Bar.Baz.Qux is Qux on the base Bar.Baz, which is Baz on the
    // base Bar. Hence right, middle and middle->base are the three prefixes of one name.
    auto* left = static_cast<Silver::AST::FieldMemberExpression*>(sum->left);
    auto* right = static_cast<Silver::AST::FieldMemberExpression*>(sum->right);
    auto* middle = static_cast<Silver::AST::FieldMemberExpression*>(right->base);
    ASSERT_NE(resolver.referenceOf(left), nullptr);
    // The reference is named "Foo", not "x.Foo"; the lower-case base is left out and has no
    // reference of its own.
    EXPECT_EQ(resolver.referenceOf(left)->name, KString("Foo"));
    EXPECT_EQ(resolver.referenceOf(left->base), nullptr);
    EXPECT_EQ(resolver.referenceOf(right)->name, KString("Bar.Baz.Qux"));
    EXPECT_EQ(resolver.referenceOf(middle)->name, KString("Bar.Baz"));
    EXPECT_EQ(resolver.referenceOf(middle->base)->name, KString("Bar"));
    // The unit's own resolution made the same references.
    EXPECT_EQ(resolver.referenceOf(right), unit.program->typeForNode(right));
}

} // namespace

namespace {

TEST(FrontEnd, ImplicitProgramsWrapScriptBodies)
{
    // One source has the three places where a script body stands: event handlers, a declared
    // property with a value and a plain binding.
    const std::string source = "Item {\n    on start { }\n    on clicked { }\n    property int n: 2\n    w: 3\n}\n";
    const KString code = KString::fromUtf8(source.data(), int(source.size()));
    SourceUnit unit(KString("I.kivo"), KStringRef(&code, 0, code.length()));
    IrProgramBuilder parser;
    ASSERT_TRUE(parser.parse(code, unit.path, &unit));
    const IR::Object* root = parser.program()->roots.front();
    // Handlers are taken by index and therefore in source order: start, then clicked.
    const Silver::AST::UiEventHandler* start = root->eventHandlers[0]->node;
    const Silver::AST::UiEventHandler* clicked = root->eventHandlers[1]->node;
    EXPECT_NE(start->program, nullptr);
    EXPECT_EQ(start->targetProgram, nullptr);
    EXPECT_NE(clicked->program, nullptr);
    // Compares two truth values: a target program must be there exactly when there is a target
    // expression, so the check holds whether or not the handler has one.
    EXPECT_EQ(clicked->targetProgram != nullptr, clicked->targetExpression != nullptr);
    EXPECT_NE(root->propertyDeclarations.front()->node->valueProgram, nullptr);
    for (const IR::PropertyValue* value : root->propertyValues) {
        const auto* script = value->value->asScriptValue();
        ASSERT_NE(script, nullptr);
        EXPECT_NE(script->program(), nullptr) << text(value->name.toString());
    }
}

// Every script body of a tree, also those of objects written inside script
// code, has its program; the objects of new expressions are translated.
// A file without new expressions is not searched for them, so the table has
// files with and without them, at several depths.
TEST(FrontEnd, ScriptBodiesInsideScriptObjectsAreWrappedAndTheirObjectsTranslated)
{
    // One source and the number of objects that new expressions make in it. A nested one counts
    // too: in "new Item { w: new Item { h: 2 } }" there are two, while the plain child Item of the
    // last case adds none.
    struct Case {
        const char* source;
        size_t objects; // the objects of new expressions
    };
    const Case cases[] = {
        {"Item {\n    w: 1 + 2\n    function f() -> Int { return 3 }\n}\n", 0},
        {"Item {\n    x: new Item { y: 4 }\n}\n", 1},
        {"Item {\n    function f() -> Item { if (true) { return new Item { on clicked { z = 1 } } }\n"
         "        return null }\n}\n",
            1},
        {"Item {\n    on start { var i = new Item { on clicked { var j = new Item { h: 2 } } } }\n}\n", 2},
        {"Item {\n    on start { var i = new Item { w: new Item { h: 2 } } }\n}\n", 2},
        {"Item {\n    Item {\n        property Int p: 1\n        q: (new Item { property Int r: 5 }).r\n    }\n}\n", 1},
    };
    // Counts script bodies that have no program. The visits return true so that the walk goes on
    // into script code, where further objects may have bodies. The using declaration keeps the
    // base's other visit overloads, which the three written here would hide.
    struct Check : Silver::AST::Visitor {
        bool visit(Silver::AST::UiScriptBinding* node) override
        {
            // A binding without a statement has nothing to wrap and is not counted.
            missing += node->statement && !node->program;
            return true;
        }
        bool visit(Silver::AST::UiPropertyDeclaration* node) override
        {
            missing += node->statement && !node->valueProgram;
            return true;
        }
        bool visit(Silver::AST::UiEventHandler* node) override
        {
            missing += node->body && !node->program;
            return true;
        }
        using Silver::AST::Visitor::visit;
        int missing = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const KString code(c.source);
        SourceUnit unit(KString("S.kivo"), KStringRef(&code, 0, code.length()));
        IrProgramBuilder parser;
        ASSERT_TRUE(parser.parse(code, unit.path, &unit));
        // The builder's answer must agree with the table both ways: true with at least one new
        // expression, false with none.
        EXPECT_EQ(parser.scriptObjects(), c.objects > 0);
        Check check;
        // Walks the syntax tree and not the IR, so bodies inside functions are reached as well.
        parser.program()->node->accept(&check);
        EXPECT_EQ(check.missing, 0);
        // Objects inside an object of a new expression are its own.
        const IR::Program* program = parser.program();
        // A work list of objects whose inline components are still to be counted. Plain child
        // objects are not put on it, so the last case, whose new expression stands in a child
        // Item, passes only if that object is listed with the program, a root or another listed
        // owner.
        std::vector<const IR::Object*> owners(program->roots.begin(), program->roots.end());
        owners.insert(owners.end(), program->inlineObjects.begin(), program->inlineObjects.end());
        // The program's own inline objects are counted at once; the loop adds those held by other
        // objects. The roots are owners only and do not count.
        size_t objects = program->inlineObjects.size();
        while (!owners.empty()) {
            const IR::Object* owner = owners.back();
            owners.pop_back();
            objects += owner->inlineComponents.size();
            owners.insert(owners.end(), owner->inlineComponents.begin(), owner->inlineComponents.end());
        }
        EXPECT_EQ(objects, c.objects);
    }
}

} // namespace

namespace {

// Parses one source for all the tests below, which take their records from root. Members are
// destroyed in reverse order: the parser goes before the unit, and the unit before the code it
// refers to.
class IrRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests find records by position: value 0 is a.b, value 1 is a, and value 2 is v,
        // whose two conditional lines share one record. Inserting a line before these moves the
        // positions.
        static const char* const Source = "Item {\n"
                                          "    a.b: 1\n"
                                          "    a: 2\n"
                                          "    v@(up, down): 3\n"
                                          "    v@(down, up): 4\n"
                                          "    Item as first { }\n"
                                          "    Item as second { }\n"
                                          "    behavior on *, Keys.pressed { }\n"
                                          "}\n";
        // The code is set before the unit is made, because the unit takes the address of this
        // member.
        code = KString(Source);
        unit = std::make_unique<SourceUnit>(KString("R.kivo"), KStringRef(&code, 0, code.length()));
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // root without checking it.
        ASSERT_TRUE(parser.parse(code, unit->path, unit.get()));
        root = parser.program()->roots.front();
    }

    KString code;
    std::unique_ptr<SourceUnit> unit;
    IrProgramBuilder parser;
    IR::Object* root = nullptr;
};

TEST_F(IrRecords, NamesMatchPartByPart)
{
    IR::PropertyValue* ab = root->propertyValues[0];
    IR::PropertyValue* a = root->propertyValues[1];
    EXPECT_TRUE(ab->name.matches(ab->name.id));
    // A name that is the beginning of another does not match it, in either direction: "a" and
    // "a.b" are different names.
    EXPECT_FALSE(a->name.matches(ab->name.id));
    EXPECT_FALSE(ab->name.matches(a->name.id));
    EXPECT_EQ(ab->name.toString(), KString("a.b"));
    EXPECT_TRUE(ab->name.equals(KString("a"), KString("b")));
    // Finding by the very node gives the record back; a new name makes one.
    EXPECT_EQ(root->findOrCreatePropertyValue(parser.pool(), ab->name.id), ab);
}

// An object's index of its values by name (made from 16 values on) goes once
// its members are added; a value met again while adding found its record
// through it, and a lookup afterwards makes it again and finds the same
// records.
TEST(IrRecordsIndex, TheNameIndexGoesAfterTheMembersAndALaterLookupFindsTheSameRecords)
{
    std::string source = "Item {\n";
    // Twenty names are more than the 16 from which the index is made, so it exists before the
    // loop's last names are added.
    for (int i = 0; i < 20; ++i)
        source += "    p" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    // Names p17 again, now with a condition. The value must join the record made for the plain
    // p17, so the list stays at 20 and that record has one plain and one conditional value.
    source += "    p17@(up): 7\n}\n";
    const KString code(source.c_str());
    SourceUnit unit(KString("R.kivo"), KStringRef(&code, 0, code.length()));
    IrProgramBuilder parser;
    ASSERT_TRUE(parser.parse(code, unit.path, &unit));
    IR::Object* root = parser.program()->roots.front();
    ASSERT_EQ(root->propertyValues.size(), 20u);
    IR::PropertyValue* p17 = root->propertyValues[17];
    EXPECT_NE(p17->value, nullptr);
    EXPECT_EQ(p17->conditionalValues.size(), 1u);
    EXPECT_FALSE(root->propertyValueIndex);

    // Loops over a copy of the list: findOrCreatePropertyValue may append to the original, and
    // that could invalidate the loop's iterators.
    for (IR::PropertyValue* value : std::vector<IR::PropertyValue*>(root->propertyValues))
        EXPECT_EQ(root->findOrCreatePropertyValue(parser.pool(), value->name.id), value)
            << text(value->name.toString());
    EXPECT_EQ(root->propertyValues.size(), 20u);
    // A name not met yet gets a record of its own, found again after.
    const KString q("q");
    auto* other = parser.pool()->make<Silver::AST::UiQualifiedId>(KStringRef(&q, 0, 1))->finish();
    IR::PropertyValue* made = root->findOrCreatePropertyValue(parser.pool(), other);
    EXPECT_EQ(root->propertyValues.size(), 21u);
    EXPECT_EQ(root->findOrCreatePropertyValue(parser.pool(), other), made);

    // Other nodes of the same text find the same record, dotted ones too;
    // names that differ only in where the parts split do not.
    auto chain = [&](std::initializer_list<const char*> names) {
        // Links the parts from first to last and calls finish() once, on the last part; the node
        // it returns is what the lookups take as the name.
        Silver::AST::UiQualifiedId* last = nullptr;
        for (const char* name : names) {
            // A KStringRef points to its string, so the text is made in the pool. A local string
            // would be gone at the end of the loop pass while the name still referred to it.
            const KString* text = parser.pool()->make<KString>(name);
            const KStringRef part(text, 0, text->length());
            last = last ? parser.pool()->make<Silver::AST::UiQualifiedId>(last, part)
                        : parser.pool()->make<Silver::AST::UiQualifiedId>(part);
        }
        return last->finish();
    };
    EXPECT_EQ(root->findOrCreatePropertyValue(parser.pool(), chain({"p3"})), root->propertyValues[3]);
    IR::PropertyValue* xy = root->findOrCreatePropertyValue(parser.pool(), chain({"x", "y"}));
    EXPECT_EQ(root->findOrCreatePropertyValue(parser.pool(), chain({"x", "y"})), xy);
    EXPECT_NE(root->findOrCreatePropertyValue(parser.pool(), chain({"xy"})), xy);
    EXPECT_NE(root->findOrCreatePropertyValue(parser.pool(), chain({"x", "y", "z"})), xy);
    // Three records were added to the 21: x.y, xy and x.y.z. The lookups of p3 and of the second
    // x.y added none.
    EXPECT_EQ(root->propertyValues.size(), 24u);

    // A list changed directly is indexed again; of two values of one name the
    // earlier is found.
    IR::PropertyValue* twin = parser.pool()->make<IR::PropertyValue>();
    twin->name.setName(parser.pool(), chain({"p5"}));
    // Bypasses findOrCreatePropertyValue, so the index is not told of the new entry; the list now
    // has 25.
    root->propertyValues.push_back(twin);
    EXPECT_EQ(root->findOrCreatePropertyValue(parser.pool(), chain({"p5"})), root->propertyValues[5]);
    // Even the twin's own name node leads to the earlier record, so the order in the list decides
    // and not the identity of the node.
    EXPECT_EQ(root->findOrCreatePropertyValue(parser.pool(), twin->name.id), root->propertyValues[5]);

    // Through the index's growth every name keeps its one record.
    std::vector<IR::PropertyValue*> grown;
    for (int i = 0; i < 300; ++i)
        grown.push_back(root->findOrCreatePropertyValue(parser.pool(), chain({"g", std::to_string(i).c_str()})));
    // Looks the names up after all of them were added, and backwards, so a record lost or doubled
    // while the index grew would show.
    for (int i = 299; i >= 0; --i)
        EXPECT_EQ(root->findOrCreatePropertyValue(parser.pool(), chain({"g", std::to_string(i).c_str()})), grown[i]);
    // The 25 from before and 300 new names; the second loop has added nothing.
    EXPECT_EQ(root->propertyValues.size(), 325u);
    EXPECT_EQ(root->findOrCreatePropertyValue(parser.pool(), chain({"p19"})), root->propertyValues[19]);
}

TEST_F(IrRecords, ConditionsKeepTheirOrder)
{
    // Both v lines have conditions, so the record has no plain value.
    IR::PropertyValue* v = root->propertyValues[2];
    const std::vector<IR::Value*> conditional(v->conditionalValues.begin(), v->conditionalValues.end());
    ASSERT_EQ(conditional.size(), 2u);
    EXPECT_EQ(v->value, nullptr);
    const IR::StateCondition& first = conditional[0]->condition();
    const IR::StateCondition& second = conditional[1]->condition();
    // (up, down) and (down, up) name the same states but are different conditions, so the two
    // values stay apart and a lookup by the second must not return the first.
    EXPECT_FALSE(first == second);
    EXPECT_EQ(first.toString(), KString("(up,down)"));
    EXPECT_EQ(v->valueForCondition(second), conditional[1]);
    // An empty condition does not fall back on a conditional value; with no plain value there is
    // nothing to find.
    EXPECT_EQ(v->valueForCondition(IR::StateCondition()), nullptr);
}

TEST_F(IrRecords, SiblingsAndTriggers)
{
    IR::Object* first = root->firstChild;
    IR::Object* second = first->nextSibling;
    // At either end of the list the answer is null and not the parent or the other end.
    EXPECT_EQ(first->previousChildSibling(), nullptr);
    EXPECT_EQ(second->previousChildSibling(), first);
    EXPECT_EQ(second->nextChildSibling(), nullptr);
    EXPECT_TRUE(root->hasChild(second));
    // A sibling is not a child, although both objects hang in the same list.
    EXPECT_FALSE(first->hasChild(second));

    IR::Behavior* behavior = root->behaviors.front();
    // The joined text has the triggers in source order, with "*" first, while the checks below
    // expect the one that matches any name at the back of the list. The two orders must not be
    // taken for one.
    EXPECT_EQ(behavior->triggerNamesText(), KString("*, Keys.pressed"));
    // "*" is met for every name, in the plain and in the suffix form.
    EXPECT_EQ(behavior->findTrigger(KString("anything")), behavior->triggers.back());
    EXPECT_EQ(behavior->findTrigger(root->propertyValues[0]->name.id, true), behavior->triggers.back());
}

} // namespace

namespace {

// Trees that our grammar never makes (an unknown modifier or handler word, a
// static property that keeps its object initialiser) still get their
// messages when built from a tree made elsewhere.
TEST(FrontEnd, TreesMadeElsewhereGetTheInternalMessages)
{
    IrProgramBuilder parser;
    // Static, like the two names below, because tree nodes keep references to these strings and
    // must not outlive them.
    static const KString code(
        "Item {\n    readonly property int q\n    on clicked changed { }\n    static property Item p: Item { }\n}\n");
    // The context takes the builder's pool, so the nodes made here live as long as the builder
    // that uses them. The parser below is given the context alone and gets its lexer through it,
    // so the lexer must be made on the same context.
    Silver::ParseContext context(parser.pool());
    Silver::Lexer lexer(&context);
    lexer.setCode(code, 1);
    Silver::Parser syntax(&context);
    ASSERT_TRUE(syntax.parse(Silver::Parser::StartProgram));
    auto* tree = static_cast<Silver::AST::UiProgram*>(syntax.ast());
    // The casts are unchecked and follow the source above: one Item whose members are, in order, a
    // property, a handler and a static property.
    auto* root = static_cast<Silver::AST::UiObjectDefinition*>(tree->members->member);
    Silver::AST::UiObjectMemberList* members = root->initializer->members;
    auto* declaration = static_cast<Silver::AST::UiPropertyDeclaration*>(members->member);
    auto* handler = static_cast<Silver::AST::UiEventHandler*>(members->next->member);
    auto* staticDeclaration = static_cast<Silver::AST::UiPropertyDeclaration*>(members->next->next->member);
    static const KString weird("weird");
    static const KString bogus("bogus");
    // The tree is changed after a good parse, as the grammar would turn these words away. Each
    // change sits on a line of its own, so the expected messages can be told apart by line number.
    declaration->modifiers->name = KStringRef(&weird, 0, weird.length());
    handler->eventName = KStringRef(&bogus, 0, bogus.length());
    // Both parts of the binding are null: its presence alone must lead to the message, without a
    // look inside.
    staticDeclaration->binding = parser.pool()->make<Silver::AST::UiObjectBinding>(nullptr, nullptr);

    SourceUnit unit(KString("T.kivo"), KStringRef(&code, 0, code.length()));
    EXPECT_FALSE(parser.buildFromSyntax(tree, unit.path, &unit));
    std::vector<std::string> messages;
    for (const Error& error : parser.errors())
        messages.push_back(std::to_string(error.line()) + " " + text(error.message()));
    // The whole list is compared, so an extra message or another order fails as well. The numbers
    // are the source lines of the three changed members.
    EXPECT_EQ(messages,
        (std::vector<std::string>{"2 Internal error: Unknown access modifier", "3 Unknown event handler modifier",
            "4 Internal error: Unexpected static property object initializer"}));
}

} // namespace

namespace {

TEST(FrontEnd, DocumentTreesBuildLikeParsedText)
{
    // This variable hides the text() helper within the test.
    const KString text("Rectangle as box {\n    width: 2\n}\n");
    Silver::Dom document(text);
    IrProgramBuilder fromDocument;
    SourceUnit unit(KString("D.kivo"), KStringRef(&text, 0, text.length()));
    EXPECT_TRUE(fromDocument.buildFromDom(document, unit.path, &unit));
    // A builder fed from a document must still offer the source text; ASSERT guards the
    // dereference in the next line.
    ASSERT_NE(fromDocument.source(), nullptr);
    EXPECT_EQ(*fromDocument.source(), text);
    std::ostringstream dump;
    DumpVisitor visitor(dump);
    fromDocument.program()->accept(&visitor);
    // The dump names the property but leaves out its value, 2.
    EXPECT_EQ(dump.str(), "Rectangle as box\n    width:\n");
}

} // namespace

namespace {

// The type names a unit's program records: the reference tree with its
// users, and every naming node's location with the reference it maps to.
std::string typeNamesOf(const IrProgramBuilder& builder)
{
    std::ostringstream out;
    IR::Program* program = builder.program();
    for (const IR::ProgramTypeReference& entry : program->typeReferences) {
        // An explicit stack in place of recursion. Children come out last first, which does no
        // harm: two programs are compared, and both are walked in the same way.
        std::vector<TypeReference*> open{entry.reference};
        while (!open.empty()) {
            TypeReference* reference = open.back();
            open.pop_back();
            // Use sites and the first namer are reduced to set or not set. The two builders
            // compared have trees of their own, so the pointers themselves would differ.
            out << text(reference->name) << " users " << reference->objects.count() << " sites "
                << (reference->useSites != 0) << " namer " << (reference->firstNamer != nullptr) << '\n';
            for (TypeReference* child : reference->children)
                open.push_back(child);
        }
    }
    // Every node of the tree the map names, in the walk's order.
    struct Named : Silver::AST::Visitor {
        const IR::Program* program = nullptr;
        std::ostream* out = nullptr;
        bool enterNode(Silver::AST::Node* node) override
        {
            // find gives null for a node the map does not hold and otherwise a pointer to the
            // entry. The entry may itself be null, printed as "-", so a node mapped to nothing is
            // told apart from one not mapped.
            if (TypeReference* const* found = program->inlineComponentTypes.find(node))
                *out << node->firstLocation().offset << ' ' << int(node->kind) << ' '
                     << (*found ? text((*found)->name) : std::string("-")) << '\n';
            return true;
        }
    } named;
    named.program = program;
    named.out = &out;
    if (program->node)
        program->node->accept(&named);
    // The size also covers entries the walk does not come to, so an extra one shows up as a
    // different number.
    out << "mapped " << program->inlineComponentTypes.size() << " script type names " << program->scriptTypeNames
        << '\n';
    return out.str();
}

// A parse passes over script code whose text spells no type name; what it
// records must be what the walk over every node records (a tree built from
// a parse elsewhere is walked whole). Over every component file of the
// fixtures and a few places a name can hide in script code.
TEST(FrontEnd, TypeNamesPassingOverScriptWithoutThemAreThoseOfTheWholeWalk)
{
    std::vector<std::pair<std::string, std::string>> sources = {
        {"Body.kivo",
            "Item {\n    function f(Int x) -> Int {\n        var a = x\n        if (a > 1) {\n"
            "            return Foo.bar(a)\n        }\n        return 0\n    }\n"
            "    function g(v) {\n        for (var k in Baz.Inner.keys) {\n            v.add(k)\n"
            "        }\n    }\n}\n"},
        {"Handlers.kivo",
            "Item {\n    on widthChanged { var q = 1\n        q = Other.value }\n"
            "    on moved(e) { if (e) { System.log(Deep.Er.value) } }\n"
            "    property Int n: { var s = 1\n        return s + Outer.count }\n}\n"},
        // The parser names the type of an array "Array" at its bracket.
        {"Arrays.kivo", "Item {\n    function m(int[] xs) {\n        return xs\n    }\n}\n"},
        {"Lower.kivo",
            "Item {\n    property Int n: a + b * 2\n    function k(x, y) {\n        var t = x\n"
            "        return t - y\n    }\n    on moved(e) { e.done() }\n}\n"},
    };
    // Cases below this index are the ones written above; the files found on disk follow.
    const size_t written = sources.size();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KIVO_FIXTURES_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".kivo")
            sources.emplace_back(entry.path().string(), readFile(entry.path()));
    }
    int passedOver = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        const auto& [path, source] = sources[i];
        SCOPED_TRACE(path);
        const KString code = KString::fromUtf8(source.data(), int(source.size()));
        SourceUnit parsedUnit(KString(path.c_str()), KStringRef(&code, 0, code.length()));
        IrProgramBuilder parsed;
        (void)parsed.parse(code, parsedUnit.path, &parsedUnit);
        // Offsets are there when the parse could pass over script code. For a file from the
        // fixtures it is all right to have none, but a case written here must have them, or it
        // would not test the passing over.
        if (parsed.typeNameOffsets())
            ++passedOver;
        else
            EXPECT_GE(i, written) << "the cases written here parse cleanly: "
                                  << (parsed.errors().empty() ? "" : text(parsed.errors().front().toString()));

        // The same text again, parsed by a separate parser into this builder's pool and handed
        // over as a finished tree. Its result is ignored because the fixtures include sources with
        // errors.
        IrProgramBuilder walked;
        Silver::ParseContext context(walked.pool());
        Silver::Lexer lexer(&context);
        lexer.setCode(code, 1);
        Silver::Parser syntax(&context);
        (void)syntax.parse(Silver::Parser::StartProgram);
        SourceUnit walkedUnit(KString(path.c_str()), KStringRef(&code, 0, code.length()));
        (void)walked.buildFromSyntax(syntax.ast(), walkedUnit.path, &walkedUnit);
        // Confirms that this side had no offsets and so took the whole walk; otherwise the
        // comparison would set one method against itself.
        ASSERT_EQ(walked.typeNameOffsets(), nullptr);
        EXPECT_EQ(typeNamesOf(parsed), typeNamesOf(walked));
    }
    // Most files parse cleanly, so the comparison covers the passing over.
    EXPECT_GT(passedOver, int(sources.size()) / 2);
}

} // namespace
