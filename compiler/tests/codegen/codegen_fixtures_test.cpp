// Every parser fixture and front-end sample compiled in each function kind
// that takes it: bytecode or diagnostics, never a crash or an internal error
// (recovered trees included).

#include "compiler/ast/ast.h"
#include "compiler/ast/visitor.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "support/codegen_run.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Silver;
namespace fs = std::filesystem;
using Ruda::IR::Typed;

namespace {

// Feeds parsed bodies to the compile driver and gathers each bad outcome into one string, so a
// failing fixture does not hide the ones after it. Fragments go through parseBody and are compiled
// as a whole in kinds 2 to 9. Components go through Lexer and Parser, then Bodies picks out the
// functions and script statements to compile one by one. Ordinary diagnostics count as a good
// outcome.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The function declarations and script-binding statements of a component.
class Bodies : public AST::Visitor {
public:
    bool visit(AST::FunctionDeclaration* node) override
    {
        functions.push_back(node);
        return true;
    }
    bool visit(AST::UiScriptBinding* node) override
    {
        if (node->statement)
            statements.push_back(node->statement);
        return true;
    }
    using AST::Visitor::visit;
    // Borrowed pointers into the parsed tree: use them only while the MemoryPool behind that tree
    // is alive.
    std::vector<AST::FunctionDeclaration*> functions;
    std::vector<AST::Node*> statements;
};

// Compiles body in kind; the failure text when it ends badly.
std::string compileOnce(AST::Node* body, int32_t kind, const std::string& name)
{
    // A new compiler and context for each call, so no image data or cell carries over from one
    // body to the next.
    Helium::Compiler compiler;
    compiler.image().setModuleName(KString::fromLiteral("/fixtures/Main.kivo"));
    Ruda::CompileContext context(&compiler);
    context.sourcePath = KString::fromLiteral("/fixtures/Main.kivo");
    Helium::ErrorList errors;
    const Typed expected = kind == 3 || kind == 6 || kind == 9 ? Typed::value(Ruda::ValueType::Int) : Typed();
    const uint64_t cell = Ruda::allocateFunctionCell(context);
    const bool ok = Ruda::compileFunction(context, kind, cell, 0, 0, 0, {}, 0, body, expected, nullptr, {}, errors);
    // Returning false is fine as long as an error explains it; false with an empty list is a
    // failure in itself.
    if (!ok && errors.empty())
        return name + " kind " + std::to_string(kind) + ": failed without a diagnostic\n";
    std::string out;
    // Runs after a successful compile too, so an internal error is reported even when ok is true.
    // Other messages add nothing, and an empty result means the body passed.
    for (const Helium::Error& e : errors) {
        if (e.message().startsWith(KString::fromLiteral("Internal error")))
            out += name + " kind " + std::to_string(kind) + ": " + e.message().toStdString() + "\n";
    }
    return out;
}

TEST(CodegenFixtures, CompileInEveryKindWithoutInternalErrors)
{
    const fs::path root = fs::path(KIVO_FIXTURES_DIR);
    std::string failures;
    size_t compiled = 0;
    for (const char* folder : {"parser/statement", "parser/statement-list", "parser/expression"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(root / folder)) {
            if (entry.path().extension() != ".txt")
                continue;
            const std::string text = readFile(entry.path());
            for (int32_t kind = 2; kind <= 9; ++kind) {
                // Parsed again for each kind, so a compile never sees a tree that an earlier kind
                // has worked on.
                MemoryPool pool;
                ParseContext parse(&pool);
                const KString code = KString::fromUtf8(text);
                AST::Node* body = CodegenTest::parseBody(parse, code, false, nullptr, nullptr);
                failures += compileOnce(body, kind, entry.path().filename().string());
                ++compiled;
            }
        }
    }
    std::vector<fs::path> components;
    for (const char* folder : {"parser/program", "front_end", "front_end_samples"}) {
        // The iterator throws on a missing folder, so an absent one is skipped here; the three
        // fragment folders above must exist.
        if (!fs::exists(root / folder))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".txt" || extension == ".kivo")
                components.push_back(entry.path());
        }
    }
    for (const fs::path& path : components) {
        MemoryPool pool;
        ParseContext parse(&pool);
        const KString code = KString::fromUtf8(readFile(path));
        Lexer lexer(&parse);
        // Lexer and parser are joined only through the ParseContext, so the code has to be set
        // before parse runs.
        lexer.setCode(code, 1);
        Parser parser(&parse);
        (void)parser.parse(Parser::StartProgram);
        Bodies bodies;
        // The result of parse is ignored, so trees from text with syntax errors are walked as
        // well.
        AST::Node::acceptIfPresent(parser.ast(), &bodies);
        for (AST::FunctionDeclaration* function : bodies.functions) {
            for (int32_t kind : {6, 9, 10}) {
                failures += compileOnce(function, kind, path.filename().string());
                ++compiled;
            }
        }
        for (AST::Node* statement : bodies.statements) {
            for (int32_t kind = 2; kind <= 9; ++kind) {
                // The bare statement is wrapped in a new program for each kind, while the
                // statement itself is shared between them.
                failures += compileOnce(parser.makeProgram(statement), kind, path.filename().string());
                ++compiled;
            }
        }
    }
    // Without this, empty folders would pass with no failures. A fragment counts 8 times, so 12 of
    // them alone give 96 and fall short, while 13 give 104.
    EXPECT_GT(compiled, 100u);
    EXPECT_EQ(failures, "");
}

} // namespace
