#pragma once

#include "compiler/codegen/ir.h"

namespace Ruda::IR {

// Local clean-ups of a finished function, before liveness and selection:
// - a scalar formal read again after the entry block has read it into a temp
//   reuses that temp (the formal is never assigned in the function);
// - a second load of a frame slot's address in one block reuses the first;
//   in a function that never awaits, a slot loaded in several blocks is
//   loaded once at the entry;
// - v = v + t on a String slot becomes the in-place append v += t;
// - a scalar operation into a fresh temp that is then moved into another temp
//   writes the other temp directly;
// - a pool rollback is dropped where, on every path since the function began
//   or the last rollback, nothing could have taken pool memory.
// Every rewrite keeps what the function computes; the temps it frees stay
// allocated (the frame keeps its size).
void simplifyFunction(Function* function);

} // namespace Ruda::IR
