#pragma once

#include <string>

struct CompiledProject;

// The text form of a compiled project, for comparison with expected files:
// the compound order in the dump format of the script types pass, then the
// compile's errors in their sorted order (without the severity-3 follow-ups).
std::string printProject(const CompiledProject& project);
