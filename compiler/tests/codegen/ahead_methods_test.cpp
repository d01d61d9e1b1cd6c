// Methods selected apart from the compile (on another thread, without module
// data) and placed later give the records the direct path selects in the
// compile itself, the InitFrame naming the unit's path; methods the direct
// path refuses are known as refused. The window hands each compound's
// selection over once, whoever gets there first.

#include "compiler/ast/ast.h"
#include "compiler/ast/visitor.h"
#include "compiler/codegen/ahead_methods.h"
#include "compiler/codegen/direct_binding_shape.h"
#include "compiler/codegen/direct_method.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "vm/interpreter/bytecode.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace AST = Silver::AST;
using Ruda::AheadMethods;
using Ruda::InstructionSelection;

// Every function declaration of the tree, in the tree's order.
class AllFunctions : public AST::Visitor {
public:
    bool visit(AST::FunctionDeclaration* node) override
    {
        found.push_back(node);
        return true;
    }
    using AST::Visitor::visit;
    std::vector<AST::Node*> found;
};

TEST(AheadMethods, APlacedMethodIsTheDirectSelectionAndRefusalsAreKnown)
{
    const KString text =
        KString::fromUtf8(std::string("Item {\n"
                                      "    function count(Int n) -> Int {\n"
                                      "        var t = 0\n"
                                      "        for (var i = 0; i < n; i++) {\n"
                                      "            t += i * 3\n"
                                      "        }\n"
                                      "        return t\n"
                                      "    }\n"
                                      "    function pick(Int x, Int y) -> Int {\n"
                                      "        if (x > y) {\n"
                                      "            return x - y\n"
                                      "        }\n"
                                      "        return y\n"
                                      "    }\n"
                                      "    function seven() -> Int { return 7 }\n"
                                      "    function negate(Int x) -> Int { return -x }\n"
                                      "    function half(Float x) -> Int { return 1 }\n"
                                      "    Item {\n"
                                      "        function nested(Int a, Int b) -> Int { return a * b + 1 }\n"
                                      "    }\n"
                                      "}\n"));
    MemoryPool pool;
    Silver::ParseContext parse(&pool);
    Silver::Lexer lexer(&parse);
    lexer.setCode(text, 1);
    Silver::Parser parser(&parse);
    ASSERT_TRUE(parser.parse(Silver::Parser::StartProgram));
    AST::Node* root = parser.ast();
    ASSERT_NE(root, nullptr);

    // Selected on another thread, as the layout's worker does.
    AheadMethods::prepare();
    std::unique_ptr<const AheadMethods> ahead;
    std::thread worker([&] { ahead = AheadMethods::select(&root, 1); });
    worker.join();
    ASSERT_NE(ahead, nullptr);

    AllFunctions functions;
    root->accept(&functions);
    ASSERT_EQ(functions.found.size(), 6u);

    FrozenImageWriter image;
    Ruda::SelectionContext context;
    context.image = &image;
    context.sourcePath = KString::fromLiteral("/projects/ahead/Card.kivo");
    // The taken ones: count, pick, seven and the nested object's.
    const bool expectTaken[] = {true, true, true, false, false, true};
    size_t taken = 0;
    for (size_t i = 0; i < functions.found.size(); ++i) {
        AST::Node* function = functions.found[i];
        const AheadMethods::Entry* entry = ahead->find(function);
        ASSERT_NE(entry, nullptr) << i;
        InstructionSelection direct(context);
        EXPECT_EQ(selectDirectMethod(function, direct), expectTaken[i]) << i;
        EXPECT_EQ(entry->taken, expectTaken[i]) << i;
        if (!entry->taken)
            continue;
        ++taken;
        InstructionSelection placed(context);
        ahead->place(*entry, placed);
        EXPECT_TRUE(placed.selectsTheSameAs(direct)) << i;
        Ruda::VM::InitFrameInstruction frame;
        std::memcpy(&frame, placed.code().data(), sizeof frame);
        EXPECT_EQ(frame.source, image.internString(context.sourcePath)) << i;

        // Placed in the module data, both give the same bytes.
        const uint64_t directCell = uint64_t(image.allocate(8) - image.dataPointer());
        const InstructionSelection::Result a = direct.finish(directCell | 2, nullptr);
        const uint64_t placedCell = uint64_t(image.allocate(8) - image.dataPointer());
        const InstructionSelection::Result b = placed.finish(placedCell | 2, nullptr);
        ASSERT_EQ(a.codeLength, b.codeLength) << i;
        EXPECT_EQ(std::memcmp(image.dataPointer() + a.codeOffset, image.dataPointer() + b.codeOffset, a.codeLength), 0)
            << i;
    }
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(ahead->size(), 6u);
}

// Wraps each binding's statement in its program, as the load does.
class BindingPrograms : public AST::Visitor {
public:
    explicit BindingPrograms(MemoryPool* pool) : m_pool(pool) { }
    bool visit(AST::UiPropertyDeclaration* node) override
    {
        if (node->statement)
            found.push_back(node->valueProgram = wrap(node->statement));
        return true;
    }
    bool visit(AST::UiScriptBinding* node) override
    {
        if (node->statement)
            found.push_back(node->program = wrap(node->statement));
        return true;
    }
    using AST::Visitor::visit;
    std::vector<AST::Program*> found;

private:
    AST::Program* wrap(AST::Node* statement)
    {
        return m_pool->make<AST::Program>(m_pool->make<AST::StatementList>(statement)->finish());
    }
    MemoryPool* m_pool;
};

TEST(AheadMethods, ABindingsShapeListsItsNamesInTheOrderTheDirectPathAsksThem)
{
    struct Row {
        const char* binding;
        bool shaped;
        // The shapes made: for an Int property, a Float one.
        bool asInt, asFloat;
        const char* names; // a call's method marked with ()
        size_t open; // member loads and calls
    };
    const Row rows[] = {
        {"property Int b: a * 3 + c", true, true, false, "a c", 2},
        // The call's method is asked before its argument's names.
        {"property Int b: f(a * 2 + c)", true, true, false, "f() a c", 3},
        {"property Int b: a > c ? c - 1 : a", true, true, false, "a c c a", 4},
        {"property Int b: 2 + 3", true, true, false, "", 0},
        // A property declared Float takes the Float shape; an inherited one
        // both, as only the compile knows its type.
        {"property Float b: (a)", true, false, true, "a", 1},
        {"property Float b: a > c ? 1 : c", true, false, true, "a c c", 3},
        {"width: a % 7", true, true, true, "a", 1},
        {"height: f(c) ", true, true, true, "f() c", 2},
        {"property Int b: inner.k + 1", false, false, false, "", 0},
        {"property Int b: g(a, c)", false, false, false, "", 0},
        {"property Int b: f(a) + 1", false, false, false, "", 0},
        {"property Int b: a * 1.5", false, false, false, "", 0},
        {"property Int b: Math.max", false, false, false, "", 0},
        {"property Int b: a == c ? a : c", false, false, false, "", 0},
    };
    std::string source = "Item {\n";
    for (const Row& row : rows)
        source += "    " + std::string(row.binding) + "\n";
    source += "}\n";
    MemoryPool pool;
    Silver::ParseContext parse(&pool);
    Silver::Lexer lexer(&parse);
    lexer.setCode(KString::fromUtf8(source), 1);
    Silver::Parser parser(&parse);
    ASSERT_TRUE(parser.parse(Silver::Parser::StartProgram));
    AST::Node* root = parser.ast();
    ASSERT_NE(root, nullptr);
    BindingPrograms programs(&pool);
    root->accept(&programs);
    ASSERT_EQ(programs.found.size(), std::size(rows));

    AheadMethods::prepare();
    std::unique_ptr<const AheadMethods> ahead;
    std::thread worker([&] { ahead = AheadMethods::select(&root, 1); });
    worker.join();
    ASSERT_NE(ahead, nullptr);
    // The names' numbers over the whole compound: one for each text.
    std::vector<std::string> numbered;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const AheadMethods::Binding* binding = ahead->findBinding(programs.found[i]);
        ASSERT_EQ(binding != nullptr, rows[i].shaped) << rows[i].binding;
        if (!binding)
            continue;
        EXPECT_EQ(binding->asInt.made, rows[i].asInt) << rows[i].binding;
        EXPECT_EQ(binding->asFloat.made, rows[i].asFloat) << rows[i].binding;
        for (const bool converted : {false, true}) {
            if (!binding->shape(converted).made)
                continue;
            const Ruda::KeptDirectBinding kept = ahead->keptBinding(*binding, converted);
            EXPECT_EQ(kept.converted, converted);
            std::string names;
            for (size_t n = 0; n < kept.nameCount; ++n) {
                const std::string text = kept.names[n].identifier->name.toStdString();
                names += (n ? " " : "") + text;
                if (kept.names[n].call)
                    names += "()";
                const uint16_t number = kept.names[n].number;
                ASSERT_NE(number, Ruda::DirectBindingName::NoNumber) << rows[i].binding;
                if (number >= numbered.size())
                    numbered.resize(number + 1u);
                if (numbered[number].empty())
                    numbered[number] = text;
                EXPECT_EQ(numbered[number], text) << rows[i].binding;
            }
            EXPECT_EQ(names, rows[i].names) << rows[i].binding;
            ASSERT_EQ(kept.openCount, rows[i].open) << rows[i].binding;
            // Each open member names one of the shape's names and has its
            // words left 0 in records laid out one after the other.
            for (size_t n = 0; n < kept.openCount; ++n) {
                EXPECT_LT(kept.open[n].name, kept.nameCount) << rows[i].binding;
                EXPECT_TRUE(n == 0 || kept.open[n].pc > kept.open[n - 1].pc) << rows[i].binding;
                constexpr size_t ObjectAt = offsetof(Ruda::VM::Op::LoadKivoObjMember, object);
                ASSERT_LE(kept.open[n].pc + sizeof(Ruda::VM::Op::LoadKivoObjMember), kept.kept.codeLength);
                uint64_t words[3];
                std::memcpy(words, kept.records + kept.open[n].pc + ObjectAt, sizeof words);
                EXPECT_EQ(words[0] | words[1] | words[2], 0u) << rows[i].binding;
            }
        }
    }
    // a, c, f: one number each.
    EXPECT_EQ(numbered.size(), 3u);
    EXPECT_EQ(std::count(numbered.begin(), numbered.end(), std::string()), 0);
    EXPECT_EQ(ahead->bindingCount(),
        size_t(std::count_if(rows, rows + std::size(rows), [](const Row& r) { return r.shaped; })));
}

// A kept function finished straight into the module data leaves the bytes,
// notes and declared functions that placing it in a selection and finishing
// that selection leave: bindings' shapes with their names answered (a call
// of a compiled function, which needs a note only once its words are
// filled, and property reads) and a method. An open member that is not a
// member load or call is refused by both.
TEST(AheadMethods, AKeptFunctionFinishedInTheModuleDataIsTheSelectionsFinish)
{
    const char* const bindings[] = {
        "property Int b: f(a * 2 + c)",
        "property Int b: a > c ? c - 1 : a",
        "property Int b: 2 + 3",
    };
    std::string source = "Item {\n    function twice(Int n) -> Int { return n * 2 }\n";
    for (const char* binding : bindings)
        source += "    " + std::string(binding) + "\n";
    source += "}\n";
    MemoryPool pool;
    Silver::ParseContext parse(&pool);
    Silver::Lexer lexer(&parse);
    lexer.setCode(KString::fromUtf8(source), 1);
    Silver::Parser parser(&parse);
    ASSERT_TRUE(parser.parse(Silver::Parser::StartProgram));
    AST::Node* root = parser.ast();
    ASSERT_NE(root, nullptr);
    BindingPrograms programs(&pool);
    root->accept(&programs);
    ASSERT_EQ(programs.found.size(), std::size(bindings));
    AllFunctions functions;
    root->accept(&functions);
    ASSERT_EQ(functions.found.size(), 1u);
    AheadMethods::prepare();
    std::unique_ptr<const AheadMethods> ahead;
    std::thread worker([&] { ahead = AheadMethods::select(&root, 1); });
    worker.join();
    ASSERT_NE(ahead, nullptr);

    // Two modules written alike, one through selections, one straight.
    FrozenImageWriter viaSelection, straight;
    std::vector<uint64_t> staticsViaSelection, staticsStraight;
    const KString path = KString::fromLiteral("/projects/ahead/Kept.kivo");
    Ruda::SelectionContext context;
    context.image = &viaSelection;
    context.sourcePath = path;
    context.staticWords = &staticsViaSelection;
    const InstructionSelection::KeptTarget target{
        .image = &straight, .sourcePath = &path, .staticWords = &staticsStraight};
    // The answers by name: a call names the compiled method's cell (the
    // function dispatcher), a read a property of its object.
    uint64_t objects[Ruda::DirectBindingAnswers::MostNames];
    uint64_t words[Ruda::DirectBindingAnswers::MostNames];
    uint32_t dispatchers[Ruda::DirectBindingAnswers::MostNames];
    size_t placed = 0;
    for (AST::Program* program : programs.found) {
        const AheadMethods::Binding* binding = ahead->findBinding(program);
        ASSERT_NE(binding, nullptr);
        const Ruda::KeptDirectBinding kept = ahead->keptBinding(*binding);
        for (size_t n = 0; n < kept.nameCount; ++n) {
            objects[n] = 0x1000 + 8 * n;
            words[n] = kept.names[n].call ? 0x2008 : 0x40 + 8 * n;
            dispatchers[n] = kept.names[n].call ? 5 : 1;
        }
        for (FrozenImageWriter* image : {&viaSelection, &straight})
            image->allocate(24); // the owner's record before the cell
        const uint64_t cellA = uint64_t(viaSelection.allocate(8) - viaSelection.dataPointer());
        const uint64_t cellB = uint64_t(straight.allocate(8) - straight.dataPointer());
        ASSERT_EQ(cellA, cellB);
        InstructionSelection selection(context);
        selection.placeKeptFunction(kept.records, kept.notes, kept.kept);
        ASSERT_TRUE(selection.fillOpenMembers(kept.open, kept.openCount, objects, words, dispatchers));
        const InstructionSelection::Result a = selection.finish(cellA | 2, nullptr);
        InstructionSelection::Result b;
        ASSERT_TRUE(InstructionSelection::finishKeptFunction(target, kept.records, kept.notes, kept.kept, kept.open,
            kept.openCount, objects, words, dispatchers, cellB | 2, b));
        EXPECT_EQ(a.entryWord, b.entryWord);
        EXPECT_EQ(a.codeOffset, b.codeOffset);
        EXPECT_EQ(a.codeLength, b.codeLength);
        ++placed;
    }
    // The method, placed alike.
    const AheadMethods::Entry* method = ahead->find(functions.found[0]);
    ASSERT_TRUE(method && method->taken);
    {
        const uint64_t cellA = uint64_t(viaSelection.allocate(8) - viaSelection.dataPointer());
        const uint64_t cellB = uint64_t(straight.allocate(8) - straight.dataPointer());
        InstructionSelection selection(context);
        ahead->place(*method, selection);
        const InstructionSelection::Result a = selection.finish(cellA | 2, nullptr);
        InstructionSelection::Result b;
        ASSERT_TRUE(ahead->finish(*method, target, cellB | 2, b));
        EXPECT_EQ(a.codeOffset, b.codeOffset);
    }
    // A member of the wrong opcode: refused by both, the path interned.
    {
        const Ruda::KeptDirectBinding kept = ahead->keptBinding(*ahead->findBinding(programs.found[0]));
        ASSERT_GT(kept.openCount, 0u);
        std::vector<InstructionSelection::OpenMember> open(kept.open, kept.open + kept.openCount);
        open.back().opcode = uint16_t(Ruda::VM::Opcode::Move);
        InstructionSelection selection(context);
        selection.placeKeptFunction(kept.records, kept.notes, kept.kept);
        EXPECT_FALSE(selection.fillOpenMembers(open.data(), open.size(), objects, words, dispatchers));
        InstructionSelection::Result b;
        EXPECT_FALSE(InstructionSelection::finishKeptFunction(
            target, kept.records, kept.notes, kept.kept, open.data(), open.size(), objects, words, dispatchers, 0, b));
    }
    EXPECT_EQ(placed, std::size(bindings));
    EXPECT_EQ(straight.offsetWords(), viaSelection.offsetWords());
    EXPECT_EQ(staticsStraight, staticsViaSelection);
    viaSelection.writeTypeHooks();
    straight.writeTypeHooks();
    ASSERT_EQ(straight.size(), viaSelection.size());
    EXPECT_EQ(std::memcmp(straight.dataPointer(), viaSelection.dataPointer(), straight.size()), 0);
}

// Compounds handed over in order: whatever the worker selected (those it got
// to first) answers the direct selection of each method taken; a compound
// the compile's thread reached first, one with no trees and places past the
// list answer nothing.
TEST(AheadMethods, TheWindowHandsEachCompoundOverOnce)
{
    constexpr int Compounds = 24;
    MemoryPool pool;
    std::vector<std::unique_ptr<Silver::ParseContext>> parses;
    std::vector<AST::Node*> roots;
    std::vector<uint32_t> starts;
    for (int i = 0; i < Compounds; ++i) {
        starts.push_back(uint32_t(roots.size()));
        if (i % 5 == 4)
            continue; // a compound with no trees
        const std::string n = std::to_string(i);
        const KString text = KString::fromUtf8("Item {\n    function f(Int a) -> Int { return a * " + n +
            " + 1 }\n    function g(Float a) -> Int { return 2 }\n}\n");
        auto& parse = parses.emplace_back(std::make_unique<Silver::ParseContext>(&pool));
        Silver::Lexer lexer(parse.get());
        lexer.setCode(text, 1);
        Silver::Parser parser(parse.get());
        ASSERT_TRUE(parser.parse(Silver::Parser::StartProgram)) << i;
        roots.push_back(parser.ast());
    }
    starts.push_back(uint32_t(roots.size()));
    const std::vector<AST::Node*> trees = roots;
    const std::vector<uint32_t> at = starts;

    FrozenImageWriter image;
    Ruda::SelectionContext context;
    context.image = &image;
    context.sourcePath = KString::fromLiteral("/projects/ahead/Row.kivo");
    for (const bool late : {false, true}) {
        Ruda::AheadMethodWindow window(roots, starts, 3);
        size_t answered = 0;
        for (int place = 0; place < Compounds; ++place) {
            // Late: the worker has had time to fill the window.
            if (late)
                std::this_thread::sleep_for(std::chrono::milliseconds(place == 0 ? 500 : 5));
            const AheadMethods* ahead = window.take(size_t(place));
            if (at[place] == at[place + 1] || !ahead) {
                EXPECT_TRUE(at[place] != at[place + 1] || !ahead) << place;
                window.release(size_t(place));
                continue;
            }
            ++answered;
            AllFunctions functions;
            trees[at[place]]->accept(&functions);
            ASSERT_EQ(functions.found.size(), 2u);
            ASSERT_EQ(ahead->size(), 2u) << place;
            const AheadMethods::Entry* f = ahead->find(functions.found[0]);
            const AheadMethods::Entry* g = ahead->find(functions.found[1]);
            ASSERT_TRUE(f && g) << place;
            EXPECT_TRUE(f->taken);
            EXPECT_FALSE(g->taken);
            InstructionSelection direct(context);
            ASSERT_TRUE(selectDirectMethod(functions.found[0], direct));
            InstructionSelection placed(context);
            ahead->place(*f, placed);
            EXPECT_TRUE(placed.selectsTheSameAs(direct)) << place;
            window.release(size_t(place));
        }
        EXPECT_EQ(window.take(Compounds), nullptr);
        EXPECT_EQ(window.take(Compounds + 7), nullptr);
        if (late) {
            EXPECT_GT(answered, 0u);
        }
    }
    // A window left before anything is taken stops its worker.
    {
        Ruda::AheadMethodWindow left(roots, starts, 4);
    }
    // Starts that do not fit the trees give no compounds.
    Ruda::AheadMethodWindow bad(roots, {0, uint32_t(roots.size() + 1)}, 4);
    EXPECT_EQ(bad.take(0), nullptr);
}

} // namespace
