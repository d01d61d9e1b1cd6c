/*
 * Keeps one process-wide callback, shared by a setter and a getter.
 */
#include "vm/interpreter/anchor_hook.h"

namespace Ruda::VM {

namespace {
// Null until first set; a later set replaces it.
AnchorEvaluator g_evaluator = nullptr;
} // namespace

void setAnchorEvaluator(AnchorEvaluator evaluator)
{
    g_evaluator = evaluator;
}

AnchorEvaluator anchorEvaluator()
{
    return g_evaluator;
}

} // namespace Ruda::VM
