/*
 * Counts the popup nodes met in a graph walk, per owner and across all runs in the process, and
 * logs a warning at counts of 1, 10, 100 and so on.
 */
#include "runtime/graph/promote_popup_pass.h"

#include "core/log/kdebug.h"
#include "vm/object/object.h"

#include <unordered_map>

namespace {

std::unordered_map<const Object*, uint64_t>& sightingCounts()
{
    static std::unordered_map<const Object*, uint64_t> counts;
    return counts;
}

// Strips trailing zeros: 1000 ends at 1 and passes, 20 ends at 2 and fails, as does 0.
bool powerOfTen(uint64_t n)
{
    while (n >= 10 && n % 10 == 0)
        n /= 10;
    return n == 1;
}

} // namespace

void PromotePopupPass::run(CanvasGraph::Node* root)
{
    CanvasGraph::traverse(root, this);
}

bool PromotePopupPass::visit(CanvasGraph::PopupNode* node)
{
    const uint64_t n = ++sightingCounts()[node->owner];
    if (n == 1)
        KDebug() << "Warning: Unhandled PopupNode (" << node->owner << ")\n";
    else if (powerOfTen(n))
        KDebug() << "Warning: Unhandled PopupNode (" << node->owner << "), " << n << " times\n";
    return false;
}

uint64_t PromotePopupPass::sightings(const Object* owner)
{
    // Uses find so that a query adds no entry.
    const auto it = sightingCounts().find(owner);
    return it == sightingCounts().end() ? 0 : it->second;
}
