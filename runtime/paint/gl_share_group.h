#pragma once

class GLContext;

// The context of the last canvas GL set-up, which views' own contexts on
// other threads (a map's) share objects with; null before any. Any thread.
namespace GLShareGroup {

GLContext* context();
// Set by the canvas's GL set-up.
void set(GLContext* context);

} // namespace GLShareGroup
