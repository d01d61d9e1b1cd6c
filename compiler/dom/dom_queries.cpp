/*
 * Answers questions about the syntax tree: which object or statement list encloses a node, and
 * which member of an object has a given name. The function scan walks the tree twice with the same
 * visitor: the constructor's walk builds the tree of environments and their declarations, and
 * scan() then enters those environments again and calls the found hooks with the current one.
 * m_phase tells the two walks apart and m_current carries the scope between visits. The state
 * machine visitor at the end collects transitions, hands their trigger and condition strings to
 * code() and writes changed ones back through the document.
 */
#include "compiler/ast/visitor.h"
#include "compiler/dom/dom.h"
#include "compiler/dom/dom_private.h"
#include "compiler/dom/dom_scan.h"
#include "vm/object/memory_pool.h"

namespace Silver {

namespace {

// One leading dollar sign is skipped, so both Item and $Item count as type names; a lone $ is
// tested itself and fails. Only the capitals A to Z count.
bool isTypeName(const KStringRef& name)
{
    if (name.isEmpty())
        return false;
    char16_t c = name.at(0).unicode();
    if (c == u'$' && name.length() > 1)
        c = name.at(1).unicode();
    return c >= u'A' && c <= u'Z';
}

// The innermost object definition that holds a target object or member.
class FindOuterObject : public AST::Visitor {
public:
    explicit FindOuterObject(AST::Node* target) : target(target) { }

    bool visit(AST::UiObjectDefinition* node) override
    {
        if (!target)
            return false;
        // Tested before outer changes, so the result for an object is the object around it and not
        // the object itself.
        if (node == target) {
            found();
            return false;
        }
        // The children are walked by hand so that outer can be put back before the next sibling is
        // visited. Returning false keeps the caller from walking them a second time.
        AST::UiObjectDefinition* saved = outer;
        outer = node;
        node->visitChildren(this);
        outer = saved;
        return false;
    }
    bool visit(AST::UiPropertyDeclaration* node) override { return member(node); }
    bool visit(AST::UiEnumDeclaration* node) override { return member(node); }
    bool visit(AST::UiEventDeclaration* node) override { return member(node); }
    bool visit(AST::UiFunctionDeclaration* node) override { return member(node); }
    bool visit(AST::UiEventHandler* node) override { return member(node); }
    bool visit(AST::UiForEachStatement* node) override { return member(node); }
    bool visit(AST::UiBehaviorDefinition* node) override { return member(node); }
    bool visit(AST::UiObjectBinding* node) override { return member(node); }
    bool visit(AST::UiScriptBinding* node) override { return member(node); }
    bool visit(AST::UiArrayBinding* node) override { return member(node); }
    bool visit(AST::UiStaticConfigDeclaration* node) override { return member(node); }
    bool visit(AST::UiConstraintDeclaration* node) override { return member(node); }

    AST::Node* target = nullptr;
    AST::UiObjectDefinition* outer = nullptr;
    AST::UiObjectDefinition* result = nullptr;

private:
    // Clearing target both stops the remaining visits and marks success. The result can still be
    // null, when nothing encloses the target.
    void found()
    {
        result = outer;
        target = nullptr;
    }
    bool member(AST::Node* node)
    {
        if (!target)
            return false;
        if (node == target) {
            found();
            return false;
        }
        return true;
    }
};

// The statement-list slot that holds a statement directly.
class FindOuterStatementList : public AST::Visitor {
public:
    explicit FindOuterStatementList(AST::Node* target) : target(target) { }

    bool visit(AST::Block* node) override { return list(&node->statements); }
    bool visit(AST::CaseClause* node) override { return list(&node->statements); }
    bool visit(AST::DefaultClause* node) override { return list(&node->statements); }
    bool visit(AST::Program* node) override { return list(&node->statements); }
    bool visit(AST::FunctionExpression* node) override { return list(&node->body); }
    bool visit(AST::FunctionDeclaration* node) override { return list(&node->body); }
    // Once the target is cleared no further node is entered, which ends the walk early.
    bool enterNode(AST::Node*) override { return target != nullptr; }

    AST::Node* target = nullptr;
    AST::StatementList** result = nullptr;

private:
    // Compares only the direct statements of this list. Without a match it returns true, so a
    // block nested deeper gets its own turn. The result is the address of the list pointer, which
    // lets a caller replace even the first cell.
    bool list(AST::StatementList** slot)
    {
        if (!target)
            return false;
        for (AST::StatementList* cell = *slot; cell; cell = cell->next) {
            if (cell->statement == target) {
                result = slot;
                target = nullptr;
                return false;
            }
        }
        return true;
    }
};

} // namespace

// Null means either that the target was not found or that it stands at file level.
// setObjectBinding relies on the second reading and then searches the program's own members.
AST::UiObjectDefinition* Dom::findOuterObject(AST::Node* root, AST::Node* target)
{
    if (!root || !target)
        return nullptr;
    FindOuterObject finder(target);
    root->accept(&finder);
    return finder.target ? nullptr : finder.result;
}

AST::StatementList** Dom::findOuterStatementList(AST::Node* root, AST::Node* statement)
{
    if (!root || !statement)
        return nullptr;
    FindOuterStatementList finder(statement);
    root->accept(&finder);
    return finder.result;
}

// A missing id equals the empty name and no other.
bool Dom::qualifiedIdEquals(AST::UiQualifiedId* id, const KString& name)
{
    if (!id)
        return name.isEmpty();
    return AST::UiQualifiedId::equals(id, name);
}

// Looks only at the object's direct members, not at those of nested objects, and returns the first
// match.
AST::UiEventHandler* Dom::findEventHandler(AST::UiObjectDefinition* object, const KString& name)
{
    if (!object || !object->initializer)
        return nullptr;
    for (AST::UiObjectMemberList* cell = object->initializer->members; cell; cell = cell->next) {
        if (cell->member && cell->member->kind == AST::Node::Kind_UiEventHandler) {
            auto* handler = static_cast<AST::UiEventHandler*>(cell->member);
            if (qualifiedIdEquals(handler->target, name))
                return handler;
        }
    }
    return nullptr;
}

AST::UiStaticConfigDeclaration* Dom::findStaticConfig(AST::UiObjectDefinition* object, const KString& name)
{
    if (!object || !object->initializer)
        return nullptr;
    for (AST::UiObjectMemberList* cell = object->initializer->members; cell; cell = cell->next) {
        if (cell->member && cell->member->kind == AST::Node::Kind_UiStaticConfigDeclaration) {
            auto* config = static_cast<AST::UiStaticConfigDeclaration*>(cell->member);
            if (config->name == KStringRef(name))
                return config;
        }
    }
    return nullptr;
}

namespace DomPrivate {

// Searches this one environment and does not climb to its parent. When a name was declared twice,
// the declaration added first is returned.
AST::Node* ScanFunctions::Environment::lookup(const Environment* environment, const KStringRef& name)
{
    if (!environment)
        return nullptr;
    for (const auto& declaration : environment->declarations) {
        if (declaration.first == name)
            return declaration.second;
    }
    return nullptr;
}

ScanFunctions::ScanFunctions(AST::Node* root) : m_root(root), m_pool(std::make_unique<MemoryPool>())
{
    // This walk must finish before the root's environment is looked up, as it is what fills
    // m_environments.
    walk();
    m_rootEnvironment = environmentOf(m_root);
}

ScanFunctions::~ScanFunctions() = default;

// Needs the environments made by the constructor. The phase stays set, so calling it again repeats
// the hooks without declaring anything twice.
void ScanFunctions::scan()
{
    m_phase = true;
    walk();
}

void ScanFunctions::walk()
{
    m_current = nullptr;
    if (m_root)
        m_root->accept(this);
}

ScanFunctions::Environment* ScanFunctions::environmentOf(AST::Node* node) const
{
    auto it = m_environments.find(node);
    return it == m_environments.end() ? nullptr : it->second;
}

// In the first walk this makes an environment and appends it to the parent's child list, in
// visiting order; in the second it finds the same one by its node. Either way the children are
// visited with it as the current scope.
bool ScanFunctions::scope(AST::Node* node)
{
    Environment* environment = nullptr;
    if (!m_phase) {
        environment = m_pool->make<Environment>();
        environment->node = node;
        environment->parent = m_current;
        if (m_current) {
            if (m_current->lastChild)
                m_current->lastChild->nextSibling = environment;
            else
                m_current->firstChild = environment;
            m_current->lastChild = environment;
            ++m_current->childCount;
        }
        m_environments[node] = environment;
    } else {
        // A node the first walk did not see gets a null environment, so the hooks below it receive
        // null, which lookup() accepts.
        auto it = m_environments.find(node);
        if (it == m_environments.end())
            m_environments[node] = nullptr;
        else
            environment = it->second;
    }
    Environment* saved = m_current;
    m_current = environment;
    node->visitChildren(this);
    m_current = saved;
    return false;
}

bool ScanFunctions::visit(AST::UiObjectDefinition* node)
{
    // An object of form 1 opens a scope and is neither declared nor reported here. For other forms
    // the name goes to the enclosing scope, and their children stay in that scope too.
    if (node->form == 1)
        return scope(node);
    if (!m_phase) {
        if (!node->name().isEmpty() && m_current)
            m_current->declarations.emplace_back(node->name(), node);
    } else {
        objectFound(m_current, node);
    }
    return true;
}

bool ScanFunctions::visit(AST::EventHandlerExpression* node)
{
    // The target belongs to the enclosing scope; the rest opens one.
    AST::Node::acceptIfPresent(node->target, this);
    AST::Node* target = node->target;
    // Detached while scope() visits the children, or the target would be visited a second time
    // inside the new scope. It has to be put back before returning.
    node->target = nullptr;
    scope(node);
    node->target = target;
    return false;
}

bool ScanFunctions::visit(AST::FormalParameterList* node)
{
    // Declares the whole chain starting at this cell, with the cell itself as the declaring node
    // of its parameter.
    if (!m_phase && m_current) {
        for (AST::FormalParameterList* cell = node; cell; cell = cell->next)
            m_current->declarations.emplace_back(cell->name, cell);
    }
    return true;
}

bool ScanFunctions::visit(AST::VariableDeclaration* node)
{
    if (!m_phase && m_current)
        m_current->declarations.emplace_back(node->name, node);
    return true;
}

bool ScanFunctions::visit(AST::IdentifierExpression* node)
{
    // Names that start like a type are not reported as identifiers.
    if (m_phase && !node->name.isEmpty() && !isTypeName(node->name))
        identifierFound(m_current, node);
    return true;
}

bool ScanFunctions::visit(AST::UiPropertyDeclaration* node)
{
    if (m_phase)
        propertyFound(m_current, node);
    return true;
}

bool ScanFunctions::visit(AST::ConstraintRightHandSide* node)
{
    if (m_phase)
        constraintFound(m_current, node);
    return true;
}

namespace {

class TransitionFinder : public AST::Visitor {
public:
    bool visit(AST::UiObjectDefinition* node) override
    {
        if (node->typeNameText() == KStringRef(KString::fromLiteral("System.Vador.Transition")) ||
            Dom::qualifiedIdEquals(node->typeName, KString::fromLiteral("System.Vador.Transition")))
            transitions.push_back(node);
        return true;
    }
    std::vector<AST::UiObjectDefinition*> transitions;
};

} // namespace

void StateMachineCodeVisitor::accept(Dom& document)
{
    if (!document.root())
        return;
    // The transitions are gathered first, so no literal is rewritten while the tree is being
    // walked.
    TransitionFinder finder;
    document.root()->accept(&finder);
    static const char* const names[] = {"trigger", "condition"};
    for (AST::UiObjectDefinition* transition : finder.transitions) {
        // The index is also the kind passed to code(): 0 for trigger, 1 for condition.
        for (int32_t kind = 0; kind < 2; ++kind) {
            AST::UiMemberBinding* binding =
                Dom::findBinding(transition, KString::fromLiteral(names[kind]), KString(), false);
            if (!binding || binding->kind != AST::Node::Kind_UiScriptBinding)
                continue;
            AST::Node* expression = static_cast<AST::UiScriptBinding*>(binding)->statement;
            // The value may be wrapped in an expression statement; it is unwrapped first, and
            // anything but a string literal is left alone.
            if (expression && expression->kind == AST::Node::Kind_ExpressionStatement)
                expression = static_cast<AST::ExpressionStatement*>(expression)->expression;
            if (!expression || expression->kind != AST::Node::Kind_StringLiteral)
                continue;
            auto* literal = static_cast<AST::StringLiteral*>(expression);
            const KString before = literal->value.toString();
            KString text = before;
            code(kind, text);
            // Raw, so the text from code() is written between block delimiters without escapes.
            if (!(text == before))
                (void)document.setStringLiteral(literal, text, true);
        }
    }
}

} // namespace DomPrivate

} // namespace Silver
