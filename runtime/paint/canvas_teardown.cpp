#include "runtime/paint/canvas_teardown.h"

#include <algorithm>
#include <vector>

namespace {

// Kept to process exit: a canvas that is itself a static object may go
// after the statics made later than it.
std::vector<void (*)()>& routines()
{
    static auto* list = new std::vector<void (*)()>;
    return *list;
}

} // namespace

void CanvasTeardown::atDestruction(void (*routine)())
{
    std::vector<void (*)()>& list = routines();
    if (routine && std::find(list.begin(), list.end(), routine) == list.end())
        list.push_back(routine);
}

void CanvasTeardown::runRoutines()
{
    for (void (*routine)() : routines())
        routine();
}
