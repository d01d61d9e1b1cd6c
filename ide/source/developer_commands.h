#pragma once

// The visitors of the developer commands and the expectations of a compile
// test.

#include "compiler/ast/visitor.h"
#include "ide/source/foreach.h"

#include <vector>

// "System.print" becomes "System.log": the member names found while
// visiting, applied to a copy of the text.
class PrintLogRename : public Silver::AST::Visitor {
public:
    explicit PrintLogRename(const KString& text);
    // The text with every edit made.
    KString text() const;

    bool visit(Silver::AST::FieldMemberExpression* node) override;

private:
    KString m_text;
    std::vector<uint32_t> m_positions;
};

// The shader type names of identifiers and declared types:
// "ShaderEffectSource" becomes "Shader.Source", "ShaderEffect" "Shader".
class ShaderNameEdits : public Silver::AST::Visitor {
public:
    const std::vector<KivoForeach::SourceEdit>& edits() const { return m_edits; }

    bool visit(Silver::AST::IdentifierExpression* node) override;
    bool visit(Silver::AST::DeclarationKind* node) override;

private:
    std::vector<KivoForeach::SourceEdit> m_edits;
};

// "vador.id", "vador.enabled" and "vador.name" bindings get their
// "System.Vador" names.
class MapVadorProperties : public Silver::AST::Visitor {
public:
    const std::vector<KivoForeach::SourceEdit>& edits() const { return m_edits; }

    bool visit(Silver::AST::UiScriptBinding* node) override;

private:
    std::vector<KivoForeach::SourceEdit> m_edits;
};

namespace KivoDeveloperCommands {

// The errors a compile test file expects, from its leading "//!" lines, each
// as "<full path>:<line>:<column>:<message>".
std::vector<KString> expectedErrors(const KString& path, const KString& text);

} // namespace KivoDeveloperCommands
