// Script compilation: the text is parsed and compiled through the compile
// driver without a component context. The first byte picks the function
// kind (its value modulo 9, plus 2: the kinds that need no owner object);
// kind 10 (a method) parses the text as a component and compiles its first
// function declaration. Nothing compiled is run. Whatever the text, the
// compilation ends with bytecode or with diagnostics, never with an
// internal error.

#include "compiler/ast/ast.h"
#include "compiler/ast/visitor.h"
#include "compiler/codegen/compile_driver.h"
#include "compiler/components/compiler.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "support/fuzz_support.h"
#include "vm/object/memory_pool.h"

using namespace Silver;

namespace {

class FirstFunction : public AST::Visitor {
public:
    bool visit(AST::FunctionDeclaration* node) override
    {
        if (!found)
            found = node;
        return false;
    }
    using AST::Visitor::visit;
    AST::FunctionDeclaration* found = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t kind = 2 + data[0] % 9;
    const KString code = KivoFuzz::utf8(data + 1, size - 1);

    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setCode(code, 1);
    Parser parser(&context);
    AST::Node* body = nullptr;
    if (kind == 10) {
        (void)parser.parse(Parser::StartProgram);
        FirstFunction finder;
        AST::Node::acceptIfPresent(parser.ast(), &finder);
        body = finder.found;
    } else {
        (void)parser.parse(Parser::StartStatementList);
        body = parser.ast();
        if (!body || body->kind != AST::Node::Kind_Program)
            body = pool.make<AST::Program>();
    }
    if (!body)
        return 0;

    Helium::Compiler compiler;
    Ruda::CompileContext compile(&compiler);
    compile.sourcePath = KString("/fuzz/Main.kivo");
    Helium::ErrorList errors;
    const Ruda::IR::Typed expected =
        kind == 3 || kind == 6 ? Ruda::IR::Typed::value(Ruda::ValueType::Int) : Ruda::IR::Typed();
    const uint64_t cell = Ruda::allocateFunctionCell(compile);
    const bool ok = Ruda::compileFunction(compile, kind, cell, 0, 0, 0, {}, 0, body, expected, nullptr, {}, errors);
    if (!ok && errors.empty())
        KivoFuzz::fail("a compilation failed without a diagnostic");
    for (const Helium::Error& e : errors) {
        if (e.message().startsWith(KString("Internal error")))
            KivoFuzz::fail(("internal error: " + e.message().toStdString()).c_str());
    }
    return 0;
}
