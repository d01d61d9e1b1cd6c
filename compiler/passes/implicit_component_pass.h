#pragma once

#include "compiler/ast/visitor.h"

#include <vector>

namespace Helium {

class Compiler;
class ElementCompoundUnit;
struct TypeReference;

// Finds the type names a file's script code uses as values (a type name, or
// a chain of type names, that resolves to another file's type or a built-in
// component type), in source order. Each use is listed; the same type may
// appear many times. A type name on the right of a cast is not a value.
//
// Object bodies are walked on a work list, so deeply nested objects do not
// nest calls; script expressions are walked as the parser built them.
class ImplicitComponentPass : public Silver::AST::Visitor {
public:
    struct Use {
        TypeReference* reference = nullptr;
        Silver::AST::Node* node = nullptr;
    };

    ImplicitComponentPass(Compiler* compiler, ElementCompoundUnit* unit);

    const std::vector<Use>& uses() const { return m_uses; }

    bool visit(Silver::AST::IdentifierExpression* node) override;
    bool visit(Silver::AST::FieldMemberExpression* node) override;
    bool visit(Silver::AST::BinaryExpression* node) override;
    bool visit(Silver::AST::UiObjectInitializer* node) override;
    using Silver::AST::Visitor::visit;

private:
    void collect(Silver::AST::Node* node);

    Compiler* m_compiler;
    ElementCompoundUnit* m_unit;
    std::vector<Use> m_uses;
    std::vector<Silver::AST::Node*> m_bodies; // members met during one accept
};

} // namespace Helium
