/*
 * Builds a tree of scopes from one walk over a component file's syntax tree, then answers which
 * component or enum a type name means from a given scope. The constructor does the whole walk,
 * with m_current as the scope being filled, so the maps and scopes are complete once it returns.
 * m_scopes owns the scopes, while their links and AST pointers are plain, so the syntax tree has
 * to outlive lookups that use its nodes.
 */
#include "ide/source/kivo_dom_type_scopes.h"

#include "ide/source/kivo_dom.h"
#include "ide/source/kivo_dom_private.h"

using namespace Silver;

KivoDomTypeScopes::KivoDomTypeScopes(KivoDom::Document& document)
{
    m_root = newScope(nullptr, nullptr);
    m_current = m_root;
    if (AST::Node* root = document.rootNode())
        root->accept(this);
    m_current = nullptr;
}

KivoDomTypeScopes::~KivoDomTypeScopes() = default;

KivoDomTypeScopes::Scope* KivoDomTypeScopes::newScope(Scope* parent, AST::UiObjectDefinition* object)
{
    m_scopes.push_back(std::make_unique<Scope>());
    Scope* scope = m_scopes.back().get();
    scope->parent = parent;
    scope->owner = object;
    scope->object = object;
    // New children go to the front, so siblings are later searched in reverse order of creation.
    if (parent) {
        scope->nextSibling = parent->firstChild;
        parent->firstChild = scope;
    }
    return scope;
}

bool KivoDomTypeScopes::visit(AST::UiEnumDeclaration* node)
{
    const KString name = node->name.toString();
    // The first declaration of a name in a scope wins; later duplicates are ignored.
    if (!m_current->enums.contains(name))
        m_current->enums.insert(name, node);
    return true;
}

bool KivoDomTypeScopes::visit(AST::UiObjectDefinition* node)
{
    // Recorded before the form test, so plain objects get an enclosing scope too.
    m_enclosing[node] = m_current;
    if (node->form != 1)
        return true;
    const KString name = node->name().toString();
    if (!name.isEmpty() && !m_current->elements.contains(name))
        m_current->elements.insert(name, node);
    Scope* saved = m_current;
    m_current = newScope(saved, node);
    m_opened[node] = m_current;
    // Visiting the children here lets m_current be restored afterwards; returning false stops a
    // second descent.
    node->visitChildren(this);
    m_current = saved;
    return false;
}

KivoDomTypeScopes::Scope* KivoDomTypeScopes::enclosingScope(AST::UiObjectDefinition* definition) const
{
    auto found = m_enclosing.find(definition);
    return found == m_enclosing.end() ? nullptr : found->second;
}

KivoDomTypeScopes::Scope* KivoDomTypeScopes::openedScope(AST::UiObjectDefinition* definition) const
{
    auto found = m_opened.find(definition);
    return found == m_opened.end() ? nullptr : found->second;
}

AST::UiObjectDefinition* KivoDomTypeScopes::deepComponent(const Scope* scope, const KString& name)
{
    if (AST::UiObjectDefinition* hit = scope->elements.find(name))
        return hit;
    // Unnamed component definitions (for-each bodies) do not hide what they
    // declare from the scope around them.
    for (const Scope* child = scope->firstChild; child; child = child->nextSibling) {
        if (child->object && child->object->name().isEmpty()) {
            if (AST::UiObjectDefinition* hit = deepComponent(child, name))
                return hit;
        }
    }
    return nullptr;
}

KivoDomTypeScopes::Hit KivoDomTypeScopes::lookup(const Scope* scope, const KString& name)
{
    for (; scope; scope = scope->parent) {
        // An unnamed body's components are skipped here and found through deepComponent from a
        // scope further out, whose own names therefore win. Its enums are still checked.
        if (!scope->object || !scope->object->name().isEmpty()) {
            if (AST::UiObjectDefinition* component = deepComponent(scope, name))
                return {component, nullptr};
        }
        if (AST::UiEnumDeclaration* enumeration = scope->enums.find(name))
            return {nullptr, enumeration};
    }
    return {};
}
