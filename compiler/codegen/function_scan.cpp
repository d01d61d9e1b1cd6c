/*
 * Walks functions and bindings to build an environment of formals and locals for each, report bad
 * or repeated names, and tell the unit's services which names are used but not declared. Both
 * entry points feed one visitor: enterFunction opens an environment, the visit methods declare
 * variables and mark uses in it, and m_scope lists the locals of the block now open. Reports-only
 * scans of simple bodies skip the environment and produce the same notes from a flat list.
 * RecordedScans runs such scans with services that store the notes; record comes first, then
 * finish, then replay.
 */
#include "compiler/codegen/function_scan.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/member_chain.h"
#include "compiler/parser/lexer.h"
#include "vm/object/memory_pool.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>

namespace Ruda {

using namespace IR;
using Silver::SourceLocation;
namespace AST = Silver::AST;

namespace {

// ASCII only, and a leading '$' does not count: "$Foo" gets no lowercase complaint from the checks
// that use this, although isTypeName takes it for a type.
bool startsUpperCase(KStringRef name)
{
    if (name.isEmpty())
        return false;
    const uint16_t c = name.at(0).unicode();
    return c >= 'A' && c <= 'Z';
}

// An upper-case ASCII letter first, or "$" and one.
bool isTypeName(KStringRef name)
{
    if (name.isEmpty())
        return false;
    uint16_t c = name.at(0).unicode();
    if (c == '$') {
        if (name.size() < 2)
            return false;
        c = name.at(1).unicode();
    }
    return c >= 'A' && c <= 'Z';
}

bool isPlaceholder(KStringRef name)
{
    return !name.isEmpty() && Silver::Lexer::isPlaceholder(name);
}

// The names of a body made only of names, literals, operators and the
// expression statements holding them, the form of most bindings: walking such
// a body declares nothing and opens no scope, so the scan only marks each
// name's use, in the order the tree walk meets them. Collected before any is
// marked, so that a body holding anything else is walked as usual.
struct SimpleBody {
    // The names sit in a fixed array, so collecting allocates nothing; a seventeenth name makes
    // collect fail and the body takes the full walk.
    static constexpr size_t MostNames = 16;
    static constexpr int MostDepth = 32;
    AST::IdentifierExpression* names[MostNames] = {};
    size_t count = 0;

    // On false the names gathered so far stay in the array, so the caller may use them only after
    // a true result. A null node is an absent child and passes; a kind not listed fails the whole
    // body.
    bool collect(AST::Node* node, int depth)
    {
        if (!node)
            return true;
        if (depth > MostDepth)
            return false;
        switch (node->kind) {
        case AST::Node::Kind_IdentifierExpression:
            if (count == MostNames)
                return false;
            names[count++] = static_cast<AST::IdentifierExpression*>(node);
            return true;
        case AST::Node::Kind_NumericLiteral:
        case AST::Node::Kind_StringLiteral:
        case AST::Node::Kind_TrueLiteral:
        case AST::Node::Kind_FalseLiteral:
            return true;
        case AST::Node::Kind_NestedExpression:
            return collect(static_cast<AST::NestedExpression*>(node)->expression, depth + 1);
        case AST::Node::Kind_BinaryExpression: {
            auto* binary = static_cast<AST::BinaryExpression*>(node);
            return collect(binary->left, depth + 1) && collect(binary->right, depth + 1);
        }
        case AST::Node::Kind_ConditionalExpression: {
            auto* conditional = static_cast<AST::ConditionalExpression*>(node);
            return collect(conditional->condition, depth + 1) && collect(conditional->trueExpression, depth + 1) &&
                collect(conditional->falseExpression, depth + 1);
        }
        case AST::Node::Kind_ExpressionStatement:
            return collect(static_cast<AST::ExpressionStatement*>(node)->expression, depth + 1);
        case AST::Node::Kind_Program: {
            AST::StatementList* list = static_cast<AST::Program*>(node)->statements;
            // The list may be null-ended or circular: the walk stops at a null next or when next
            // leads back to the head.
            for (AST::StatementList* at = list; at; at = at->next == list ? nullptr : at->next) {
                if (!collect(at->statement, depth + 1))
                    return false;
            }
            return true;
        }
        default:
            return false;
        }
    }
};

// What the scan of a plain function reports, in the order its walk meets
// them: each name the function declares (its formals first) and each
// identifier it uses. In a plain function every type written names a type
// alone (or is `var`), no formal has a default value, and the body holds
// only variable statements, counting loops over such variables, if ladders,
// blocks, returns and expression statements of names, literals and
// operators. Collected before anything is reported, so that any other
// function is scanned as usual. Its types are not resolved: only a scan
// whose services learn nothing from type resolution may take this path.
struct PlainFunction {
    static constexpr size_t MostEvents = 64;
    static constexpr int MostDepth = 32;
    // A use when use is set, else a declaration of name.
    struct Event {
        AST::IdentifierExpression* use = nullptr;
        KStringRef name;
    };
    Event events[MostEvents];
    size_t count = 0;

    bool add(AST::IdentifierExpression* use, KStringRef name)
    {
        if (count == MostEvents)
            return false;
        events[count++] = {use, name};
        return true;
    }
    // A declared name that no use can name is left out, as the scan makes
    // its variable without a name.
    bool declare(KStringRef name) { return name.isEmpty() || isPlaceholder(name) || add(nullptr, name); }

    static bool plainType(const AST::DeclarationKind* type)
    {
        return !type || (!type->arguments() && !type->signature());
    }

    // The formals come before the body, so every use in the body follows them in the event list. A
    // false result may leave some events behind, which the caller must then ignore.
    bool collect(AST::FunctionExpression* function)
    {
        if (!plainType(function->returnType))
            return false;
        for (AST::FormalParameterList* formal = function->formals; formal; formal = formal->next) {
            if (formal->defaultValue || !plainType(formal->type) || !declare(formal->name))
                return false;
            if (formal->next == function->formals)
                break;
        }
        return statements(function->body, 0);
    }

    bool statements(AST::StatementList* list, int depth)
    {
        for (AST::StatementList* at = list; at; at = at->next == list ? nullptr : at->next) {
            if (!statement(at->statement, depth + 1))
                return false;
        }
        return true;
    }

    // The variables are declared first, then their initialisers walked.
    bool declarations(AST::VariableDeclarationList* list, int depth)
    {
        // Two passes keep the order of the full walk, where visit declares the whole statement
        // before its children: in "var a = b, b = 1" the events are a, b, then the use of b, which
        // is found and not noted as undeclared.
        for (AST::VariableDeclarationList* it = list; it; it = it->next) {
            if (!it->declaration || !declare(it->declaration->name))
                return false;
            if (it->next == list)
                break;
        }
        for (AST::VariableDeclarationList* it = list; it; it = it->next) {
            if (!expression(it->declaration->expression, depth + 1))
                return false;
            if (it->next == list)
                break;
        }
        return true;
    }

    bool statement(AST::Node* node, int depth)
    {
        if (!node)
            return true;
        if (depth > MostDepth)
            return false;
        switch (node->kind) {
        case AST::Node::Kind_VariableStatement: {
            auto* variables = static_cast<AST::VariableStatement*>(node);
            return plainType(variables->declarationKind) && declarations(variables->declarations, depth);
        }
        case AST::Node::Kind_LocalForStatement: {
            auto* loop = static_cast<AST::LocalForStatement*>(node);
            return plainType(loop->declarationKind) && declarations(loop->declarations, depth) &&
                expression(loop->condition, depth + 1) && expression(loop->expression, depth + 1) &&
                statement(loop->statement, depth + 1);
        }
        case AST::Node::Kind_IfStatement: {
            AST::Node* arm = node;
            // Else-if arms are followed in a loop at one depth, so a ladder of 40 arms stays
            // within MostDepth; recursion through ko would use up a level for each.
            while (arm && arm->kind == AST::Node::Kind_IfStatement) {
                auto* branch = static_cast<AST::IfStatement*>(arm);
                if (!expression(branch->expression, depth + 1) || !statement(branch->ok, depth + 1))
                    return false;
                arm = branch->ko;
            }
            return statement(arm, depth + 1);
        }
        case AST::Node::Kind_Block:
            return statements(static_cast<AST::Block*>(node)->statements, depth);
        case AST::Node::Kind_ReturnStatement:
            return expression(static_cast<AST::ReturnStatement*>(node)->expression, depth + 1);
        case AST::Node::Kind_ExpressionStatement:
            return expression(static_cast<AST::ExpressionStatement*>(node)->expression, depth + 1);
        default:
            return false;
        }
    }

    // Uses are added left to right, and an increment or decrement counts as one plain use of its
    // operand. A kind outside the list, such as a member access, fails the whole function.
    bool expression(AST::Node* node, int depth)
    {
        if (!node)
            return true;
        if (depth > MostDepth)
            return false;
        switch (node->kind) {
        case AST::Node::Kind_IdentifierExpression:
            return add(static_cast<AST::IdentifierExpression*>(node), KStringRef());
        case AST::Node::Kind_NumericLiteral:
        case AST::Node::Kind_StringLiteral:
        case AST::Node::Kind_TrueLiteral:
        case AST::Node::Kind_FalseLiteral:
            return true;
        case AST::Node::Kind_NestedExpression:
            return expression(static_cast<AST::NestedExpression*>(node)->expression, depth + 1);
        case AST::Node::Kind_BinaryExpression: {
            auto* binary = static_cast<AST::BinaryExpression*>(node);
            return expression(binary->left, depth + 1) && expression(binary->right, depth + 1);
        }
        case AST::Node::Kind_ConditionalExpression: {
            auto* conditional = static_cast<AST::ConditionalExpression*>(node);
            return expression(conditional->condition, depth + 1) &&
                expression(conditional->trueExpression, depth + 1) &&
                expression(conditional->falseExpression, depth + 1);
        }
        case AST::Node::Kind_PostIncrementExpression:
            return expression(static_cast<AST::PostIncrementExpression*>(node)->base, depth + 1);
        case AST::Node::Kind_PostDecrementExpression:
            return expression(static_cast<AST::PostDecrementExpression*>(node)->base, depth + 1);
        case AST::Node::Kind_PreIncrementExpression:
            return expression(static_cast<AST::PreIncrementExpression*>(node)->expression, depth + 1);
        case AST::Node::Kind_PreDecrementExpression:
            return expression(static_cast<AST::PreDecrementExpression*>(node)->expression, depth + 1);
        case AST::Node::Kind_UnaryMinusExpression:
            return expression(static_cast<AST::UnaryMinusExpression*>(node)->expression, depth + 1);
        default:
            return false;
        }
    }
};

SourceLocation endOf(SourceLocation location)
{
    return SourceLocation(location.offset + location.length, 0);
}

KString quoted(KStringRef name)
{
    return KString::fromLiteral("'") + name.toString() + '\'';
}

} // namespace

// ---- Entry points ----

void ScanFunctions::scanTree(int32_t mode, AST::Node* root, CodegenUnit& unit)
{
    if (!root)
        return;
    ScanFunctions scan(mode, unit);
    root->accept(&scan);
}

void ScanFunctions::scanFunction(
    int32_t mode, AST::Node* function, const std::vector<OutsideFormal>& formals, CodegenUnit& unit)
{
    if (!function)
        return;
    ScanFunctions scan(mode, unit);
    // These three kinds are used as a FunctionExpression, with formals and a body of their own.
    // Any other node, such as a binding's expression, goes in as a null function and can get
    // formals from outside alone.
    const bool isFunction = function->kind == AST::Node::Kind_FunctionExpression ||
        function->kind == AST::Node::Kind_FunctionDeclaration ||
        function->kind == AST::Node::Kind_EventHandlerExpression;
    scan.enterFunction(function, isFunction ? static_cast<AST::FunctionExpression*>(function) : nullptr, &formals);
}

// ---- Functions ----

void ScanFunctions::scanNestedFunction(AST::FunctionExpression* function)
{
    // The name is declared in the enclosing environment before the function itself is entered, so
    // a use inside its own body finds it there and marks it captured. Without an enclosing
    // environment nothing is declared or checked.
    Environment* outer = m_environment;
    if (outer) {
        outer->flags |= Environment::HasNestedFunctions;
        const KStringRef name = function->name;
        const bool placeholder = isPlaceholder(name);
        if (placeholder)
            report(function->identifierLocation, KString::fromLiteral("placeholder:Function name required"));
        if (!name.isEmpty()) {
            if (!placeholder && startsUpperCase(name))
                report(function->identifierLocation,
                    KString::fromLiteral("Function name must start with a lowercase letter"));
            outer->nestedFunctions.push_back({function, nullptr});
            // Asked before declareLocal, or the new name would look like a repeat of itself.
            if (!placeholder && outer->hasOpenLocal(KString::fromRawData(name)))
                report(function->identifierLocation, KString::fromLiteral("Redefinition of ") + quoted(name));
            const int index = outer->declareLocal(
                function, placeholder ? nullptr : intern(name), endOf(function->lastLocation()), Typed());
            m_scope.push_back(index);
        }
    }
    enterFunction(function, function, nullptr);
}

// function is null for a body that is not a function. Two short ways out come first, both for an
// outermost reports-only scan without outside formals; otherwise a new environment becomes the
// current one, is filled with formals, walked and closed, and the outer one is put back.
void ScanFunctions::enterFunction(
    AST::Node* node, AST::FunctionExpression* function, const std::vector<OutsideFormal>* outsideFormals)
{
    Environment* outer = m_environment;
    SimpleBody simple;
    const bool simpleBody = !function && simple.collect(node, 0);
    if (simpleBody && m_unit.reportsOnly && !outer && (!outsideFormals || outsideFormals->empty())) {
        // Its names' uses, in a context the mode decides, as an empty
        // environment of its own would report them.
        for (size_t i = 0; i < simple.count; ++i)
            markUse(simple.names[i]);
        return;
    }
    if (function && m_unit.reportsOnly && !outer && (!outsideFormals || outsideFormals->empty())) {
        // A plain function: what its walk would report, with its declared
        // names in a list instead of an environment (a use finds any name
        // declared before it in the walk, as the environment's lookup does).
        PlainFunction plain;
        // Nothing has been reported by the time collect fails, so falling through to the full scan
        // repeats no note.
        if (plain.collect(function)) {
            const bool context = m_mode != NoComponentContext && m_unit.services;
            KStringRef declared[PlainFunction::MostEvents];
            size_t declaredCount = 0;
            // For "function f(a) { var b = a + c; return Foo }" the events are declare a, declare
            // b, then uses of a, c and Foo: a is found, c is noted as a name and Foo as a type.
            for (size_t i = 0; i < plain.count; ++i) {
                const PlainFunction::Event& event = plain.events[i];
                if (!event.use) {
                    declared[declaredCount++] = event.name;
                    continue;
                }
                const KStringRef name = event.use->name;
                // Type names are taken before the declared ones are searched, as markUse does, so
                // a variable with such a name does not hide the type.
                if (isTypeName(name)) {
                    if (context)
                        m_unit.services->noteTypeUse(event.use, name);
                    continue;
                }
                const bool found =
                    std::any_of(declared, declared + declaredCount, [&name](const KStringRef& d) { return d == name; });
                if (!found && context)
                    m_unit.services->noteNameUse(event.use, name);
            }
            return;
        }
    }
    Environment* environment = Environment::create(m_unit.pool, outer);
    m_unit.environments[node] = environment;
    if (!outer && m_mode != NoComponentContext)
        environment->component = m_unit.component;
    // The mode decides for an outermost function or one with outside formals; a nested function
    // takes the flag over from the environment around it.
    const bool noContext =
        outsideFormals || !outer ? m_mode == NoComponentContext : (outer->flags & Environment::NoComponentContext) != 0;
    if (noContext)
        environment->flags |= Environment::NoComponentContext;
    m_environment = environment;

    if (outsideFormals) {
        // Outside formals cover the whole node: with the first token at offset 10 and the last at
        // 40 with length 5, the range starts at 10 and is 35 long. The comparison below keeps the
        // unsigned subtraction from wrapping when the end lies before the start.
        const SourceLocation first = node->firstLocation();
        const SourceLocation last = node->lastLocation();
        const uint32_t end = last.offset + last.length;
        for (const OutsideFormal& formal : *outsideFormals) {
            environment->declareFormal(formal.syntax, formal.name.isEmpty() ? nullptr : intern(formal.name),
                first.offset, end >= first.offset ? end - first.offset : 0, false, Typed());
        }
    }
    if (function) {
        declareFormals(environment, function);
        // This local's index is not added to m_scope, so no block's end closes it.
        if (function->isAsync)
            environment->declareLocal(function, &Names::Task, SourceLocation(), Typed());
    }

    // Sets aside the outer function's open locals: the indexes in m_scope belong to one
    // environment, and closing them against this one would hit the wrong variables.
    std::vector<int> saved = openBlock();
    if (function) {
        // Visits the children and not the function node itself, since accepting that would lead
        // back through visit to scanNestedFunction without end.
        function->visitChildren(this);
    } else if (simpleBody) {
        for (size_t i = 0; i < simple.count; ++i)
            markUse(simple.names[i]);
    } else {
        node->accept(this);
    }
    // Must run while m_environment is still this function's, because closeBlock closes the indexes
    // in the current environment.
    closeBlock(saved, node->lastLocation());
    m_environment = outer;
}

void ScanFunctions::declareFormals(Environment* environment, AST::FunctionExpression* function)
{
    const SourceLocation first = function->firstLocation();
    const SourceLocation last = function->lastLocation();
    const uint32_t end = last.offset + last.length;
    // An optional formal covers the body with its braces, an ordinal one the whole function. For a
    // function from 10 to 60 with its braces at 30 and 59, an ordinal has start 10 and length 50,
    // an optional start 30 and length 30.
    const uint32_t bodyStart = function->lbraceLocation.offset;
    const uint32_t bodyEnd = function->rbraceLocation.offset + function->rbraceLocation.length;
    bool optionalSeen = false;
    for (AST::FormalParameterList* formal = function->formals; formal; formal = formal->next) {
        if (startsUpperCase(formal->name) && !isPlaceholder(formal->name))
            report(
                formal->identifierLocation, KString::fromLiteral("Argument name must start with a lowercase letter"));
        const bool optional = formal->optionalLocation.length != 0;
        // For (a, b?, c, d) both c and d are reported, as the flag stays set after b.
        if (!optional && optionalSeen)
            report(formal->firstLocation(), KString::fromLiteral("Ordinal arguments must appear before optionals"));
        optionalSeen = optionalSeen || optional;
        // A formal without a usable name is still declared, so it keeps its place in the list, but
        // with a null name the lookup passes it over.
        const KString* name = formal->name.isEmpty() || isPlaceholder(formal->name) ? nullptr : intern(formal->name);
        if (optional)
            environment->declareFormal(
                formal, name, bodyStart, bodyEnd >= bodyStart ? bodyEnd - bodyStart : 0, true, Typed());
        else
            environment->declareFormal(
                formal, name, first.offset, end >= first.offset ? end - first.offset : 0, false, Typed());
        if (formal->next == function->formals)
            break;
    }
}

bool ScanFunctions::visit(AST::FunctionDeclaration* node)
{
    scanNestedFunction(node);
    return false;
}

bool ScanFunctions::visit(AST::FunctionExpression* node)
{
    scanNestedFunction(node);
    return false;
}

bool ScanFunctions::visit(AST::EventHandlerExpression* node)
{
    scanNestedFunction(node);
    return false;
}

// ---- Blocks ----

std::vector<int> ScanFunctions::openBlock()
{
    // The returned vector holds the enclosing block's indexes and m_scope starts empty. It must go
    // back through closeBlock, or the enclosing block's locals would be lost.
    std::vector<int> saved;
    saved.swap(m_scope);
    return saved;
}

// Closes the locals gathered since the matching openBlock, then makes the enclosing block's list
// current again. Without an environment no locals are declared and the swap alone is done.
void ScanFunctions::closeBlock(std::vector<int>& saved, SourceLocation end)
{
    if (m_environment)
        m_environment->closeScope(m_scope, end);
    m_scope.swap(saved);
}

bool ScanFunctions::scopedChildren(AST::Node* node)
{
    std::vector<int> saved = openBlock();
    node->visitChildren(this);
    closeBlock(saved, node->lastLocation());
    return false;
}

bool ScanFunctions::visit(AST::Block* node)
{
    return scopedChildren(node);
}

bool ScanFunctions::visit(AST::DoWhileStatement* node)
{
    return scopedChildren(node);
}

bool ScanFunctions::visit(AST::WhileStatement* node)
{
    return scopedChildren(node);
}

bool ScanFunctions::visit(AST::ForStatement* node)
{
    return scopedChildren(node);
}

bool ScanFunctions::visit(AST::ForEachStatement* node)
{
    return scopedChildren(node);
}

bool ScanFunctions::visit(AST::CaseClause* node)
{
    return scopedChildren(node);
}

bool ScanFunctions::visit(AST::IfStatement* node)
{
    scanIfLadder(node);
    return false;
}

bool ScanFunctions::visit(AST::LocalIfStatement* node)
{
    scanIfLadder(node);
    return false;
}

// The variable is declared before its initialiser and the body are walked, so both can use it. The
// else arm is left to scanIfLadder, which goes on with it after this block is closed.
void ScanFunctions::scanLocalIf(AST::LocalIfStatement* node)
{
    const Typed type = declaredType(node->declarationKind);
    std::vector<int> saved = openBlock();
    if (node->declaration)
        declareVariable(node->declaration, type, nullptr);
    AST::Node::acceptIfPresent(node->declarationKind, this);
    AST::Node::acceptIfPresent(node->declaration, this);
    AST::Node::acceptIfPresent(node->ok, this);
    closeBlock(saved, node->lastLocation());
}

// Follows else arms in a loop instead of through visit, so a long ladder does not deepen the call
// stack arm by arm.
void ScanFunctions::scanIfLadder(AST::Node* node)
{
    // An if keeps its block open over its else arm; a local if closes its
    // block before the else arm. The open blocks of the ladder are closed
    // innermost first once the last arm is done.
    struct Open {
        std::vector<int> saved;
        AST::Node* node;
    };
    std::vector<Open> open;
    AST::Node* arm = node;
    // For "if (a) x else if (b) y else z" two blocks are opened, z is walked inside both, and the
    // loop ends there; then the inner block is closed and the outer one after it.
    while (arm) {
        if (arm->kind == AST::Node::Kind_IfStatement) {
            auto* statement = static_cast<AST::IfStatement*>(arm);
            open.push_back({openBlock(), arm});
            AST::Node::acceptIfPresent(statement->expression, this);
            AST::Node::acceptIfPresent(statement->ok, this);
            arm = statement->ko;
        } else if (arm->kind == AST::Node::Kind_LocalIfStatement) {
            auto* statement = static_cast<AST::LocalIfStatement*>(arm);
            scanLocalIf(statement);
            arm = statement->ko;
        } else {
            arm->accept(this);
            break;
        }
    }
    // Every if arm of a ladder ends where its last arm does.
    const SourceLocation end = open.empty() ? SourceLocation() : node->lastLocation();
    // Each saved list is the scope of the block around it, so closing the last one first puts back
    // the list that the next close needs.
    while (!open.empty()) {
        closeBlock(open.back().saved, end);
        open.pop_back();
    }
}

// ---- Declarations ----

Typed ScanFunctions::declaredType(AST::DeclarationKind* type)
{
    // A reports-only scan reports no use of a variable's type: the name is
    // not resolved, so that the scan reads nothing but the syntax.
    if (!type || m_unit.reportsOnly)
        return Typed(TypeKind::Var);
    KString message;
    const Typed resolved = Codegen::resolveTypeName(type, &message, m_unit, true);
    if (resolved.kind != TypeKind::Undefined)
        return resolved;
    report(type->firstLocation(), message);
    // Error stands for the reported failure: uses of the variable add no
    // further type messages.
    return Typed(TypeKind::Error);
}

// A null scopeStart starts the variable right after its own declaration. A faulty name is reported
// but the variable is still declared, so later uses of a repeated name find the newest one.
void ScanFunctions::declareVariable(
    AST::VariableDeclaration* declaration, const Typed& type, const SourceLocation* scopeStart)
{
    if (!m_environment)
        return;
    const KStringRef name = declaration->name;
    const bool placeholder = isPlaceholder(name);
    if (placeholder)
        report(declaration->identifierLocation, KString::fromLiteral("placeholder:Variable name required"));
    else if (startsUpperCase(name))
        report(
            declaration->identifierLocation, KString::fromLiteral("Variable name must start with a lowercase letter"));
    if (!placeholder && !name.isEmpty() && m_environment->hasOpenLocal(KString::fromRawData(name)))
        report(declaration->identifierLocation, KString::fromLiteral("Redefinition of ") + quoted(name));
    const SourceLocation start = scopeStart ? *scopeStart : endOf(declaration->lastLocation());
    const int index =
        m_environment->declareLocal(declaration, placeholder || name.isEmpty() ? nullptr : intern(name), start, type);
    m_scope.push_back(index);
}

void ScanFunctions::declareVariables(AST::VariableDeclarationList* list, const Typed& type)
{
    for (AST::VariableDeclarationList* it = list; it; it = it->next) {
        if (it->declaration)
            declareVariable(it->declaration, type, nullptr);
        if (it->next == list)
            break;
    }
}

bool ScanFunctions::visit(AST::VariableStatement* node)
{
    declareVariables(node->declarations, declaredType(node->declarationKind));
    // True lets the visitor go on to the initialisers, by now with the names of the whole
    // statement declared.
    return true;
}

bool ScanFunctions::visit(AST::LocalForStatement* node)
{
    const Typed type = declaredType(node->declarationKind);
    std::vector<int> saved = openBlock();
    declareVariables(node->declarations, type);
    node->visitChildren(this);
    closeBlock(saved, node->lastLocation());
    return false;
}

bool ScanFunctions::visit(AST::LocalForEachStatement* node)
{
    const Typed type = declaredType(node->declarationKind);
    std::vector<int> saved = openBlock();
    if (node->declaration) {
        if (node->expression) {
            // The recorded start is the end of the looped-over expression, so the variable's range
            // leaves that expression out.
            const SourceLocation start = endOf(node->expression->lastLocation());
            declareVariable(node->declaration, type, &start);
        } else {
            declareVariable(node->declaration, type, nullptr);
        }
    }
    node->visitChildren(this);
    closeBlock(saved, node->lastLocation());
    return false;
}

// ---- Uses ----

bool ScanFunctions::hasComponentContext() const
{
    const bool noContext =
        m_environment ? (m_environment->flags & Environment::NoComponentContext) != 0 : m_mode == NoComponentContext;
    return !noContext && m_unit.services;
}

void ScanFunctions::noteTypeUse(AST::Node* node, KStringRef name)
{
    if (hasComponentContext())
        m_unit.services->noteTypeUse(node, name);
}

// Searches from the current environment outwards, in each the locals from the newest back and then
// the formals. A name found further out is marked captured, one found here needs no mark, and one
// found nowhere goes to the services.
void ScanFunctions::markUse(AST::IdentifierExpression* identifier)
{
    const KStringRef name = identifier->name;
    if (isTypeName(name)) {
        noteTypeUse(identifier, name);
        return;
    }
    // In a function's own environment a declared name marks nothing, so when
    // no note of an undeclared one is kept either the lookup has nothing to
    // do: a method's body, whose services noted its names before.
    const bool notes = hasComponentContext() && m_unit.services->keepsScanNotes();
    // With a parent environment the search still has to run, because it sets the captured flag on
    // outer variables.
    if (!notes && (!m_environment || !m_environment->parent))
        return;
    // With g inside "function f(x)" returning x + y, x is missing in g, found among f's formals
    // and marked captured, while y runs past the outermost environment and is noted.
    for (Environment* e = m_environment; e; e = e->parent) {
        Variable* found = nullptr;
        // The search does not ask whether a local's block is still open, so a name declared
        // earlier in the walk counts as found.
        for (auto it = e->locals.rbegin(); it != e->locals.rend() && !found; ++it) {
            if ((*it)->name && *(*it)->name == name)
                found = *it;
        }
        for (auto it = e->formals.begin(); it != e->formals.end() && !found; ++it) {
            if ((*it)->name && *(*it)->name == name)
                found = *it;
        }
        if (found) {
            if (e != m_environment)
                found->flags |= Variable::Captured;
            return;
        }
    }
    if (hasComponentContext())
        m_unit.services->noteNameUse(identifier, name);
}

bool ScanFunctions::visit(AST::IdentifierExpression* node)
{
    markUse(node);
    return false;
}

bool ScanFunctions::visit(AST::FieldMemberExpression* node)
{
    if (!(node->flags & 1))
        return true;
    // A dotted name: a type use when every part is a type name, else a use
    // of its first identifier.
    bool typeLike = true;
    AST::Node* part = node;
    // The walk goes from the last part to the first: in A.B.C all three parts are type names, so
    // the whole chain is one type use; in a.B the identifier a is marked instead.
    while (part) {
        if (part->kind == AST::Node::Kind_FieldMemberExpression) {
            auto* field = static_cast<AST::FieldMemberExpression*>(part);
            typeLike = typeLike && isTypeName(field->name);
            part = field->base;
        } else if (part->kind == AST::Node::Kind_CompletionExpression) {
            typeLike = false;
            part = static_cast<AST::CompletionExpression*>(part)->base;
        } else if (part->kind == AST::Node::Kind_IdentifierExpression) {
            auto* identifier = static_cast<AST::IdentifierExpression*>(part);
            if (typeLike && isTypeName(identifier->name)) {
                // The name passed on refers to this local text, so it is valid during the call and
                // a service that keeps it must copy it.
                const KString text = memberChainText(node);
                noteTypeUse(node, KStringRef(&text, 0, text.length()));
            } else {
                markUse(identifier);
            }
            break;
        } else {
            break;
        }
    }
    return false;
}

bool ScanFunctions::visit(AST::NewObjectExpression* node)
{
    if (hasComponentContext())
        m_unit.services->noteNewObject(node);
    return true;
}

bool ScanFunctions::visit(AST::StateExpression* node)
{
    if (node->state && !node->state->next && node->state->name == "device" && hasComponentContext())
        m_unit.services->noteDeviceStateUse(node);
    return true;
}

bool ScanFunctions::visit(AST::AwaitExpression*)
{
    // The flag lands on the nearest function's environment, so an await in a nested function does
    // not mark the outer one.
    if (m_environment)
        m_environment->flags |= Environment::Awaits;
    return true;
}

bool ScanFunctions::visit(AST::ReturnStatement* node)
{
    if (node->expression && m_environment)
        m_environment->flags |= Environment::ReturnsValue;
    return true;
}

bool ScanFunctions::visit(AST::UiObjectDefinition* node)
{
    // The nested walk is offered this environment's formals alone; locals and the formals of outer
    // functions are not marked by it.
    if (m_environment && !m_environment->formals.empty()) {
        ScanFunctionsNestedFormals formals(m_environment);
        node->accept(&formals);
    }
    if (m_unit.services)
        m_unit.services->setObjectEnvironment(node, m_environment);
    return false;
}

bool ScanFunctions::visit(AST::ForEachObjectExpression* node)
{
    if (m_unit.services && node->declaration) {
        // The reserved range runs from the start of the expression to the end of the variable's
        // name: from offset 20, with a name at 28 of length 4, it is 12 long. A placeholder leaves
        // the reserved name empty.
        ComponentServices::FormalReservation reservation;
        const KStringRef name = node->declaration->name;
        if (!isPlaceholder(name))
            reservation.name = name.toString();
        const SourceLocation first = node->firstLocation();
        const SourceLocation variable = node->declaration->identifierLocation;
        const uint32_t end = variable.offset + variable.length;
        reservation.sourceStart = first.offset;
        reservation.sourceLength = end >= first.offset ? end - first.offset : 0;
        reservation.line = first.startLine;
        reservation.column = first.startColumn;
        m_unit.services->reserveForEachFormal(node, reservation);
    }
    return true;
}

// ---- Diagnostics and names ----

const KString* ScanFunctions::intern(KStringRef name)
{
    // The string object lives in the pool, as the environments do. A reports-only scan can use
    // fromRawData because its names are needed no longer than the scan: record clears the
    // environments and rewinds the pool.
    if (m_unit.reportsOnly)
        return m_unit.pool->make<KString>(KString::fromRawData(name));
    return m_unit.pool->make<KString>(name.toString());
}

void ScanFunctions::report(SourceLocation at, const KString& message)
{
    m_unit.errors.push_back(Codegen::errorAt(m_unit.sourcePath, at, message));
    // The flag goes up to the outermost environment, so an enclosing function also counts as
    // having a diagnostic when the error lies in a nested one.
    for (Environment* e = m_environment; e; e = e->parent)
        e->flags |= Environment::HadDiagnostic;
}

// ---- Recorded scans ----

namespace {

// The name a use report gives with node: an identifier's own; a dotted
// type name's text, made in text.
KStringRef useNameOf(const AST::Node* node, KString& text)
{
    // An identifier's name comes from the node and leaves text alone; otherwise the result refers
    // to text, which must then outlive it. A null node gives an empty name.
    if (node && node->kind == AST::Node::Kind_IdentifierExpression)
        return static_cast<const AST::IdentifierExpression*>(node)->name;
    text = node ? memberChainText(node) : KString();
    return KStringRef(&text, 0, text.length());
}

} // namespace

// The services of a recording scan: each report is kept, in order, under
// the body being scanned.
class RecordingServices final : public ComponentServices {
public:
    RecordingServices(RecordedScans& scans, std::vector<const AST::UiObjectDefinition*>& nested)
        : m_scans(scans), m_nested(nested)
    {
    }

    bool resolveTypeReference(const AST::UiQualifiedId*, bool, Typed&) override { return false; }
    void noteTypeUse(const AST::Node* node, KStringRef name) override { add(RecordedScans::Kind::TypeUse, node, name); }
    void noteNameUse(const AST::Node* node, KStringRef name) override { add(RecordedScans::Kind::NameUse, node, name); }
    void noteDeviceStateUse(const AST::Node* node) override { add(RecordedScans::Kind::DeviceStateUse, node, {}); }
    void setObjectEnvironment(const AST::UiObjectDefinition* object, Environment*) override
    {
        // The object goes to the caller's list and not into the reports. The environment is not
        // kept, since it lies in the scratch pool that record rewinds.
        m_nested.push_back(object);
    }
    void noteNewObject(const AST::NewObjectExpression* expression) override
    {
        add(RecordedScans::Kind::NewObject, expression, {});
    }
    void reserveForEachFormal(
        const AST::ForEachObjectExpression* expression, const FormalReservation& reservation) override
    {
        // The report is added first so that back() is the one to complete, and the index is read
        // before the push: with two reservations stored, the new one gets index 2.
        add(RecordedScans::Kind::ForEachFormal, expression, {});
        m_scans.m_reports.back().reservation = uint32_t(m_scans.m_reservations.size());
        m_scans.m_reservations.push_back(reservation);
    }
    const MetaObject* commonBase(const MetaObject*, const MetaObject*) override { return nullptr; }

private:
    KStringRef useName(const AST::Node* node) { return useNameOf(node, m_text); }
    // A report stores no name, since replay makes it again from the node. Where the name given
    // differs from the one so made, a replay would report something else, so the body is marked as
    // not replayable.
    void add(RecordedScans::Kind kind, const AST::Node* node, KStringRef name)
    {
        if ((kind == RecordedScans::Kind::TypeUse || kind == RecordedScans::Kind::NameUse) && !(useName(node) == name))
            m_scans.m_unreplayable = true;
        RecordedScans::Report report;
        report.node = node;
        report.kind = kind;
        m_scans.m_reports.push_back(report);
    }

    RecordedScans& m_scans;
    std::vector<const AST::UiObjectDefinition*>& m_nested;
    KString m_text;
};

// Scans one body with services that record, and keeps the reports, the reservations and the nested
// objects. Diagnostics go into the local unit and end with it.
void RecordedScans::record(AST::Node* body, const std::vector<ScanFunctions::OutsideFormal>& formals,
    MemoryPool& scratch, const KString& sourcePath, std::vector<const AST::UiObjectDefinition*>& nested)
{
    if (!body)
        return;
    RecordingServices services(*this, nested);
    CodegenUnit unit;
    unit.pool = &scratch;
    unit.reportsOnly = true;
    unit.sourcePath = sourcePath;
    unit.services = &services;
    // A mark inside a block: the rewind keeps that block current.
    scratch.ensureBlock();
    const MemoryPool::Mark start = scratch.mark();
    Body recorded;
    recorded.node = body;
    recorded.first = uint32_t(m_reports.size());
    m_unreplayable = false;
    ScanFunctions::scanFunction(0, body, formals, unit);
    recorded.count = uint32_t(m_reports.size()) - recorded.first;
    // Cuts the reports back to where this body began and adds no entry, so replay answers false
    // for it. Reservations it added stay behind, which leaves the indexes held by other reports
    // correct.
    if (m_unreplayable)
        m_reports.resize(recorded.first);
    else
        m_bodies.push_back(recorded);
    // A new entry may break the order, so replay refuses until finish has sorted again.
    m_sorted = false;
    // The environments lie in the pool, so the map must let go of them before the memory is taken
    // back.
    unit.environments.clear();
    scratch.rewindTo(start);
}

// Sorts the bodies by node address for replay's search and settles where the arrays live: in the
// held pool, which must then last as long as replay is used, or in the vectors. The reports keep
// their order, as the bodies refer to them by index.
void RecordedScans::finish(MemoryPool* held)
{
    // std::less orders unrelated pointers consistently, which plain < does not promise; replay
    // searches with the same order.
    std::sort(m_bodies.begin(), m_bodies.end(),
        [](const Body& a, const Body& b) { return std::less<const AST::Node*>()(a.node, b.node); });
    m_bodyCount = m_bodies.size();
    if (held) {
        // memcpy is valid for trivially copyable types alone; a member with its own copy
        // constructor in either struct would stop the build here.
        static_assert(std::is_trivially_copyable_v<Body> && std::is_trivially_copyable_v<Report>);
        Body* bodies = m_bodies.empty() ? nullptr : static_cast<Body*>(held->allocate(m_bodies.size() * sizeof(Body)));
        if (bodies)
            std::memcpy(static_cast<void*>(bodies), m_bodies.data(), m_bodies.size() * sizeof(Body));
        Report* reports =
            m_reports.empty() ? nullptr : static_cast<Report*>(held->allocate(m_reports.size() * sizeof(Report)));
        if (reports)
            std::memcpy(static_cast<void*>(reports), m_reports.data(), m_reports.size() * sizeof(Report));
        std::vector<Body>().swap(m_bodies);
        std::vector<Report>().swap(m_reports);
        m_sortedBodies = bodies;
        m_finishedReports = reports;
    } else {
        // Held until the tree goes: no room left over from the growth.
        m_bodies.shrink_to_fit();
        m_reports.shrink_to_fit();
        // Read after shrink_to_fit, which may move the elements.
        m_sortedBodies = m_bodies.data();
        m_finishedReports = m_reports.data();
    }
    m_sorted = true;
}

// False means nothing was sent: the body is null, has no recording, or finish has not run since
// the last record. True can also mean a body with no reports.
bool RecordedScans::replay(const AST::Node* body, ComponentServices& services) const
{
    if (!m_sorted || !body)
        return false;
    const Body* end = m_sortedBodies + m_bodyCount;
    // lower_bound gives the first body not before the wanted one, so an unrecorded body lands on a
    // neighbour or on end, and both are tested.
    const Body* found = std::lower_bound(m_sortedBodies, end, body,
        [](const Body& a, const AST::Node* node) { return std::less<const AST::Node*>()(a.node, node); });
    if (found == end || found->node != body)
        return false;
    // With first 5 and count 3, reports 5, 6 and 7 are sent in the order the scan made them.
    for (uint32_t i = found->first; i < found->first + found->count; ++i) {
        const Report& report = m_finishedReports[i];
        switch (report.kind) {
        case Kind::TypeUse: {
            KString text;
            services.noteTypeUse(report.node, useNameOf(report.node, text));
            break;
        }
        case Kind::NameUse: {
            KString text;
            services.noteNameUse(report.node, useNameOf(report.node, text));
            break;
        }
        case Kind::DeviceStateUse:
            services.noteDeviceStateUse(report.node);
            break;
        case Kind::NewObject:
            services.noteNewObject(static_cast<const AST::NewObjectExpression*>(report.node));
            break;
        case Kind::ForEachFormal:
            // The reservation is read from its own vector, which finish leaves in place.
            services.reserveForEachFormal(
                static_cast<const AST::ForEachObjectExpression*>(report.node), m_reservations[report.reservation]);
            break;
        }
    }
    return true;
}

// ---- Formals used in nested object definitions ----

bool ScanFunctionsNestedFormals::visit(AST::IdentifierExpression* node)
{
    for (Variable* formal : m_environment->formals) {
        // A formal that is already marked does not match, so with two formals of one name a first
        // use marks the first and a second use the other. Nameless formals are passed over.
        if (formal->name && *formal->name == node->name && !(formal->flags & Variable::Captured)) {
            formal->flags |= Variable::Captured;
            break;
        }
    }
    return true;
}

} // namespace Ruda
