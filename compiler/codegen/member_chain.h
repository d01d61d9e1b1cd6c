#pragma once

#include "compiler/ast/source_location.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <vector>

namespace Silver::AST {
class Node;
}

namespace Ruda {

// One component of a dotted name a.b.c: its name in the source, its node
// (the identifier for the first, the member access for the others) and the
// location of the name.
struct MemberChainPart {
    KStringRef name;
    Silver::AST::Node* node = nullptr;
    Silver::SourceLocation position;
};

// The dotted text of a chain of member accesses ending in an identifier;
// empty for an absent node or a chain with any other node kind.
KString memberChainText(const Silver::AST::Node* node);
// The components in source order; empty under the same conditions.
std::vector<MemberChainPart> memberChainParts(Silver::AST::Node* node);
// Whether a name is a top-level standard-library namespace or the qualified
// name of a named built-in value type.
bool isBuiltinTypeName(const KString& name);
bool isBuiltinTypeName(const KStringRef& name);

} // namespace Ruda
