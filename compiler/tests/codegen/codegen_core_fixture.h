/*
 * Takes script text to IR in fixed steps: constructing a Script parses the text, scan() records
 * the environments and errors in its unit, and a TestCodegen made on that unit starts a function
 * with begin() before any node is visited. The syntax tree, the unit and the IR module share the
 * Script's pool, so the Script has to outlive the generator. Scan errors are read from the Script,
 * those of code generation from the generator.
 */
#pragma once

// Script text parsed into a syntax tree, scanned, and handed to a code
// generator whose expression visits are small stand-ins, so that the core's
// own rules (effects, conditions, declarations, variables, type rules) are
// tested on their own.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/function_scan.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_context.h"
#include "compiler/parser/parser.h"

#include <string>
#include <vector>

namespace CodegenCoreTest {

namespace AST = Silver::AST;
using namespace Ruda::IR;

// The nth node of a kind, in walk order.
class NodeFinder : public AST::Visitor {
public:
    NodeFinder(int32_t kind, int nth) : m_kind(kind), m_nth(nth) { }
    bool enterNode(AST::Node* node) override
    {
        // The counter drops only on nodes of the right kind: with nth 1 the first match lowers it
        // to 0 and the second is taken. Testing found first keeps a later match from replacing it.
        if (!found && node->kind == m_kind && m_nth-- == 0)
            found = node;
        return !found;
    }
    AST::Node* found = nullptr;

private:
    int32_t m_kind;
    int m_nth;
};

// Null when the tree has too few such nodes. The cast is unchecked, so T must be the class that
// belongs to kind.
template <class T>
T* findNode(AST::Node* root, int32_t kind, int nth = 0)
{
    NodeFinder finder(kind, nth);
    AST::Node::acceptIfPresent(root, &finder);
    return static_cast<T*>(finder.found);
}

// Parsed statements, scanned as one body without a component context.
struct Script {
    // A failed parse does not throw or stop here; parsed tells the caller, and root may then be
    // null.
    explicit Script(const std::string& text, int start = Silver::Parser::StartStatementList)
        : context(&pool), lexer(&context), parser(&context)
    {
        source = KString::fromUtf8(text);
        lexer.setCode(source, 1);
        parsed = parser.parse(start);
        root = parser.ast();
        unit.pool = &pool;
        unit.sourcePath = KString::fromLiteral("test.kivo");
    }
    // The parsed statements (the root is a Program holding them).
    AST::StatementList* statements() const
    {
        // Null as well when another start symbol gave a root that is not a Program.
        return root && root->kind == AST::Node::Kind_Program ? static_cast<AST::Program*>(root)->statements : nullptr;
    }
    void scan() { Ruda::ScanFunctions::scanFunction(Ruda::ScanFunctions::NoComponentContext, root, {}, unit); }
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const Helium::Error& e : unit.errors)
            out.push_back(e.message().toStdString());
        return out;
    }

    // Stays first: context is built on its address, lexer and parser on that of context, and
    // members are destroyed in reverse order.
    MemoryPool pool;
    Silver::ParseContext context;
    Silver::Lexer lexer;
    Silver::Parser parser;
    KString source;
    bool parsed = false;
    AST::Node* root = nullptr;
    Ruda::CodegenUnit unit;
};

class TestCodegen : public Ruda::Codegen {
public:
    // Reads unit->pool at once, so the unit must already have its pool.
    explicit TestCodegen(Ruda::CodegenUnit* unit) : Codegen(0, 0, unit), irModule(unit->pool) { }

    // Starts a function for the body whose environment the scan made.
    void begin(const AST::Node* body)
    {
        m_module = &irModule;
        m_function = irModule.newFunction(KString::fromLiteral("%entry"), {}, {});
        m_block = m_function->newBlock();
        // Sets m_environment from what the scan recorded for body, so it has to come before the
        // function takes it over.
        environmentFor(body);
        m_function->environment = m_environment;
    }
    // Changes only where names are looked up from now on; the function keeps the environment that
    // begin() gave it.
    void setEnvironment(Environment* environment) { m_environment = environment; }
    Function* function() const { return m_function; }
    BasicBlock* block() const { return m_block; }
    Environment* environment() const { return m_environment; }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const Helium::Error& e : m_diagnostics)
            out.push_back(e.message().toStdString());
        return out;
    }

    // Stand-ins for the expression visits.
    bool visit(AST::NumericLiteral* node) override
    {
        // Typed Int whatever the value, so even 1.5 counts as an Int operand here.
        Const* c = m_function->number(node->value, node->literalLocation);
        c->setType(Typed::value(Ruda::ValueType::Int));
        return produce(c);
    }
    bool visit(AST::StringLiteral* node) override
    {
        return produce(m_function->string(node->value.toString(), node->literalLocation));
    }
    bool visit(AST::IdentifierExpression* node) override
    {
        // A name that is not found, or a missing environment, gives the error value without a
        // message of its own.
        Variable* v = m_environment ? m_environment->lookup(node) : nullptr;
        return produce(v ? loadVariable(v) : errorValue());
    }
    bool visit(AST::BinaryExpression* node) override
    {
        // Left before right, so the operands' code is emitted in source order.
        Expr* left = evaluate(node->left);
        Expr* right = evaluate(node->right);
        return produce(binaryOp(binopCodeOfSyntaxOperator(uint32_t(node->op)), left, right, node->operatorLocation));
    }
    bool visit(AST::NestedExpression* node) override { return produce(evaluate(node->expression)); }
    bool visit(AST::CallExpression* node) override
    {
        // Arguments are neither evaluated nor passed on, and the result is an Int whatever the
        // callee is.
        Call* call = m_function->call(evaluate(node->base), nullptr, nullptr, node->lparenLocation);
        call->setType(Typed::value(Ruda::ValueType::Int));
        return produce(call);
    }
    bool visit(AST::ExpressionStatement* node) override
    {
        // The expression has been handled here, so false keeps the walk from visiting it a second
        // time.
        visitEffect(node->expression);
        return false;
    }
    bool visit(AST::VariableStatement* node) override
    {
        declareVariables(node->declarations);
        return false;
    }

    Module irModule;
};

} // namespace CodegenCoreTest
