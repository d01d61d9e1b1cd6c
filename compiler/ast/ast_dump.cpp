#include "compiler/ast/ast_dump.h"

#include <iostream>

namespace Silver {

using namespace AST;

ASTDump::ASTDump() : m_stream(std::cout) {}

ASTDump::ASTDump(std::ostream& stream) : m_stream(stream) {}

namespace {

// Writes the indentation, the class name and the node's span in parentheses.
void writeHeading(std::ostream& stream, int32_t depth, const char* className, const Node* node)
{
    for (int32_t i = 0; i < depth; ++i)
        stream << "     ";
    const SourceLocation first = node->firstLocation();
    const SourceLocation last = node->lastLocation();
    stream << className << '(' << first.startLine << ':' << first.startColumn << '-' << last.startLine << ':'
           << uint32_t(last.startColumn + last.length) << ')';
}

} // namespace

bool ASTDump::line(const char* className, const Node* node)
{
    writeHeading(m_stream, depth, className, node);
    m_stream << std::endl;
    ++depth;
    return true;
}

bool ASTDump::visit(UiProgram* node) { return line("UiProgram", node); }
bool ASTDump::visit(UiImportList* node) { return line("UiImportList", node); }
bool ASTDump::visit(UiImport* node) { return line("UiImport", node); }
bool ASTDump::visit(UiPropertyDeclaration* node) { return line("UiPropertyDeclaration", node); }
bool ASTDump::visit(UiEventDeclaration* node) { return line("UiEventDeclaration", node); }
bool ASTDump::visit(UiFunctionDeclaration* node) { return line("UiFunctionDeclaration", node); }
bool ASTDump::visit(UiEventHandler* node) { return line("UiEventHandler", node); }
bool ASTDump::visit(UiObjectDefinition* node) { return line("UiObjectDefinition", node); }
bool ASTDump::visit(UiObjectInitializer* node) { return line("UiObjectInitializer", node); }
bool ASTDump::visit(UiObjectBinding* node) { return line("UiObjectBinding", node); }
bool ASTDump::visit(UiScriptBinding* node) { return line("UiScriptBinding", node); }
bool ASTDump::visit(UiArrayBinding* node) { return line("UiArrayBinding", node); }
bool ASTDump::visit(UiObjectMemberList* node) { return line("UiObjectMemberList", node); }
bool ASTDump::visit(UiArrayMemberList* node) { return line("UiArrayMemberList", node); }

bool ASTDump::visit(UiQualifiedId* node)
{
    writeHeading(m_stream, depth, "UiQualifiedId", node);
    m_stream << ": ";
    for (const UiQualifiedId* part = node; part; part = part->next) {
        for (int i = 0; i < part->name.length(); ++i) {
            const uint16_t unit = part->name.at(i).unicode();
            m_stream << (unit < 256 ? char(unit) : '?');
        }
        m_stream << ' ';
    }
    m_stream << std::endl;
    ++depth;
    return true;
}

} // namespace Silver
