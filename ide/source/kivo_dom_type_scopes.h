#pragma once

// The type names a component file declares for itself: named component
// definitions and enums, collected once into nested scopes, so that an
// object's type name is looked up among them from its place outward.

#include "compiler/ast/visitor.h"
#include "compiler/components/name_scope.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace KivoDom {
class Document;
}

class KivoDomTypeScopes : public Silver::AST::Visitor {
public:
    class Scope
        : public Helium::IR::TypeNameScope<Scope, Silver::AST::UiObjectDefinition, Silver::AST::UiEnumDeclaration> {
    public:
        Scope* firstChild = nullptr;
        Scope* nextSibling = nullptr;
        Silver::AST::UiObjectDefinition* object = nullptr;
    };
    struct Hit {
        Silver::AST::UiObjectDefinition* component = nullptr;
        Silver::AST::UiEnumDeclaration* enumeration = nullptr;
    };

    explicit KivoDomTypeScopes(KivoDom::Document& document);
    ~KivoDomTypeScopes() override;

    Scope* rootScope() const { return m_root; }
    // The scope that encloses an object definition, and the one a component
    // definition opens; null when unknown.
    Scope* enclosingScope(Silver::AST::UiObjectDefinition* definition) const;
    Scope* openedScope(Silver::AST::UiObjectDefinition* definition) const;
    // The first part of a type name from a scope outward.
    static Hit lookup(const Scope* scope, const KString& name);

    bool visit(Silver::AST::UiEnumDeclaration* node) override;
    bool visit(Silver::AST::UiObjectDefinition* node) override;

private:
    Scope* newScope(Scope* parent, Silver::AST::UiObjectDefinition* object);
    static Silver::AST::UiObjectDefinition* deepComponent(const Scope* scope, const KString& name);

    Scope* m_current = nullptr;
    Scope* m_root = nullptr;
    std::unordered_map<Silver::AST::UiObjectDefinition*, Scope*> m_enclosing;
    std::unordered_map<Silver::AST::UiObjectDefinition*, Scope*> m_opened;
    std::vector<std::unique_ptr<Scope>> m_scopes;
};
