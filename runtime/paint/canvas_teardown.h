#pragma once

// Routines run when a canvas is destroyed, for process-wide caches of GL
// objects that belong to it (a control's cached layers): a later canvas makes
// them again. A routine is kept once (a second registration of the same one
// is ignored); the list lives to process exit. Main thread.
namespace CanvasTeardown {

void atDestruction(void (*routine)());
// Run by the canvas's destructor.
void runRoutines();

} // namespace CanvasTeardown
