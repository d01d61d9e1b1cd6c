#pragma once

#include "compiler/codegen/ir.h"

#include <ostream>
#include <unordered_set>
#include <vector>

namespace Ruda::Codegen {

// Depth-first walk from the entry block: each block reached gets its order
// number and joins the list; a Jump's target and a CJump's false target (when
// not placed yet, else its true target) come straight after the block, then
// its successors in order. An explicit stack keeps deep graphs off the call
// stack.
void orderBlocks(
    IR::BasicBlock* entry, std::unordered_set<IR::BasicBlock*>& visited, std::vector<IR::BasicBlock*>& list);

// Orders the function's blocks from its first and keeps only those reached.
void orderFunctionBlocks(IR::Function* function);

// The listing of a finished function: header, variables, temps, and the
// statements with their analysis records.
void printFunction(std::ostream& out, const IR::CompilerContext* context, const IR::Function* function);

// Whether KIVO_SHOW_CODE is set; when it is, prints "path:line:column" and
// the listing.
bool showCodeEnabled();
void showCode(
    std::ostream& out, const IR::CompilerContext* context, const IR::Function* function, const KString& sourcePath);

} // namespace Ruda::Codegen
