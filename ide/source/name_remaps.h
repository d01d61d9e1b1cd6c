#pragma once

// Renames of names written in the source: the visitors that find a dotted or
// a contextual name, and the pair lists of the commands built on them.

#include "compiler/ast/visitor.h"
#include "ide/source/foreach.h"

#include <vector>

// Every node that spells a whole dotted name: the suffix of a qualified id
// (a type or binding name), a plain identifier for a one-part name, a chain
// of plain identifiers joined by "." (prefixes of longer chains included).
class FindQualifiedIdentifierExpressions : public Silver::AST::Visitor {
public:
    struct Found {
        Silver::AST::Node* node = nullptr;
        uint32_t start = 0;
        uint32_t end = 0;
    };

    FindQualifiedIdentifierExpressions(const std::vector<KString>& parts, Silver::AST::Node* root);
    const std::vector<Found>& found() const { return m_found; }

    bool visit(Silver::AST::UiQualifiedId* node) override;
    bool visit(Silver::AST::IdentifierExpression* node) override;
    bool visit(Silver::AST::FieldMemberExpression* node) override;

private:
    std::vector<KString> m_parts;
    std::vector<Found> m_found;
};

// Every contextual value (".Name") of a name, given without its ".".
class FindContextualIdentifierExpressions : public Silver::AST::Visitor {
public:
    FindContextualIdentifierExpressions(const KString& name, Silver::AST::Node* root);
    const std::vector<Silver::AST::ContextualIdentifierExpression*>& found() const { return m_found; }

    bool visit(Silver::AST::ContextualIdentifierExpression* node) override;

private:
    KString m_name;
    std::vector<Silver::AST::ContextualIdentifierExpression*> m_found;
};

namespace KivoNameRemaps {

// The 125 pairs of "remapunscopedenumnames".
const KivoForeach::RenamePairs& unscopedEnumPairs();
// The pair list of a command that is nothing but one, or null.
const KivoForeach::RenamePairs* pairsOf(const KString& command);

} // namespace KivoNameRemaps
