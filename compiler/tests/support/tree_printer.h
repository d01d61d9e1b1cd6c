#pragma once

#include "compiler/ast/ast.h"

#include <iosfwd>
#include <set>
#include <string>
#include <vector>

// One line per node: class, kind, first and last location as
// offset+length@line:column, then the texts, flags and numbers that differ from
// their defaults; children nested two spaces deeper, list elements one after
// another. Names the classes met in kinds when given.
void printTree(std::ostream& out, Silver::AST::Node* root, std::set<std::string>* kinds = nullptr);

// Every node class the parser can create.
std::vector<std::string> creatableKinds();

std::string location(const Silver::SourceLocation& location);
std::string printable(const KStringRef& text);
std::string numberText(double value);
