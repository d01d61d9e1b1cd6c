#pragma once

#include <string>

struct CompiledProject;

// The text form of a compiled project, for comparison with expected files:
// the compound order in the dump format of the script types pass; every
// compiled meta-object, read back through the VM's MetaObject API (class
// name and place, then each member of its compiled class chain: name,
// index, flags, type word and storage offset); then the compile's errors in their sorted order (without
// the severity-3 follow-ups).
std::string printProject(const CompiledProject& project);
