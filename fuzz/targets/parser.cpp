// The component language: lexer and parser. The first byte picks the start
// symbol (low four bits; 15 runs the lexer alone over the text) and the
// lexer's switches; the rest is the source, as UTF-8. A tree that is built
// is walked, dumped and shifted, as the editor does. A whole file also goes
// through the component compiler's front end (IR objects, name scopes, type
// references) and the naming of its enums.

#include "compiler/parser/parser.h"
#include "compiler/ast/ast.h"
#include "compiler/ast/ast_dump.h"
#include "compiler/ast/visitor.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/parser/lexer.h"
#include "support/fuzz_support.h"
#include "vm/object/memory_pool.h"

#include <sstream>

using namespace Silver;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const KString code = KivoFuzz::utf8(data + 1, size - 1);

    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setDollarIdentifiers(control & 0x10);
    lexer.setMultilineStrings(control & 0x20);
    if (control & 0x40) {
        // A completion region inside (or past) the text.
        const int offset = code.length() / 2;
        lexer.setCode(code, 1, offset, (control & 0x80) ? 3 : code.length());
    } else {
        lexer.setCode(code, 1);
    }

    const int start = control & 0x0F;
    if (start == 15) {
        // Every token to the end; the lexer must always make progress.
        for (int tokens = 0; tokens <= 2 * code.length() + 16; ++tokens) {
            const int kind = lexer.lex();
            (void)lexer.tokenText();
            if (kind == 0)
                return 0;
        }
        KivoFuzz::fail("the lexer did not reach the end of the text");
    }

    Parser parser(&context);
    (void)parser.parse(Parser::StartProgram + start);
    for (const DiagnosticMessage& d : parser.diagnosticMessages())
        (void)d.message.toUtf8();
    if (AST::Node* root = parser.ast()) {
        AST::Visitor walk;
        root->accept(&walk);
        std::ostringstream sink;
        ASTDump dump(sink);
        root->accept(&dump);
        (void)root->firstLocation();
        (void)root->lastLocation();
        root->shiftLocations(SourceEdit{0, 1, 2});
    }

    if (start == 0) {
        Helium::CompilerCache cache(Helium::CompilerCache::Internal{}, nullptr);
        Helium::SourceUnit* unit = cache.lookup(code, KString("/fuzz/Main.kivo"), 0, 0);
        if (!unit->program || unit->source.length() != code.length())
            KivoFuzz::fail("the front end gave no program for the whole text");
        Helium::Compiler compiler;
        compiler.nameEnums(KString("Main"), unit->program->rootScope, nullptr);
    }
    return 0;
}
