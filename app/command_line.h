#pragma once

#include "core/string/kstring.h"

#include <cstdio>
#include <vector>

namespace Kivo {

// The environment's version text: "internal" unless the program was built as a
// release with a "version" resource.
KString ideVersion();

// Writes the usage text to `err`; the full form lists every tool. Returns -1.
int printUsage(const KString& programName, bool full, std::FILE* err);

// The compile check: "Compile OK", or "Compile FAIL" and the errors of
// severity other than 3, one per line after four spaces. Status 0.
int compileCheck(const KString& mainFile, std::FILE* out);

// The option loop of `main`: looks at the first remaining word, runs the tool
// it names and answers its exit status (0 on success, -1 on failure).
int runCommandLine(const KString& programName, std::vector<KString> args, std::FILE* out, std::FILE* err);

} // namespace Kivo
