#pragma once

#include "compiler/codegen/ir.h"

namespace Ruda::IR {

// Which statements keep their own live sets after the block fixed point.
enum class StatementLiveSets {
    // Only statements that suspend (an await): their live-in set is what the
    // selector saves across the suspension.
    Suspensions,
    // Every statement gets its live-in and live-out set, for the listing.
    All,
};

// Fills every statement's uses and defs, then every block's live-in and
// live-out sets: a fixed point over the blocks in post-order, each block
// summarised once by the temps it reads before writing and the temps it
// writes. Sets are sparse, so memory follows the function's size and what is
// live, never temps times statements.
void computeLiveness(IR::Function* function, StatementLiveSets statements = StatementLiveSets::Suspensions);

} // namespace Ruda::IR
