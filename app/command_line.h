#pragma once

#include "app/option_table.h"
#include "core/string/kstring.h"

#include <cstdio>
#include <vector>

namespace Kivo {

// The environment's version text: the bundle's "version" entry, "internal"
// without one (a development build).
KString ideVersion();

// Writes the usage text of the working tools to `err`; the short form lists
// only the first lines. Returns -1.
int printUsage(const KString& programName, bool full, std::FILE* err);

// The compile check: "Compile OK", or "Compile FAIL" and the errors of
// severity other than 3, one per line after four spaces. Status 0 after
// "Compile OK", 1 after "Compile FAIL".
// With endsProcess (the executable's tool, whose process ends when it
// returns), the process exits here once the result is printed, leaving the
// module and the compile's state to the system instead of freeing them
// (not in a sanitizer build, whose leak check wants them freed).
int compileCheck(const KString& mainFile, std::FILE* out, bool endsProcess = false);

// Play mode: the program of a project's main file in the desktop preview's
// window, until the window closes (0); 1 when it does not start (compile
// errors on out, other failures on err, no display).
int runPlayMode(const KString& path, std::FILE* out, std::FILE* err);

// Environment mode: the main window "Kivo Darove" with the project of the
// open target (or the last one) until the window closes or the process is
// told to quit (0); 1 without a display, -1 without the interface module.
int runEnvironmentMode(StartupState& state, std::FILE* out, std::FILE* err);

// The option loop of `main`: looks at the first remaining word; a setting
// option stores its words in `state` and the loop goes on, a tool runs and
// its status is the answer (0 success, 1 a reported failure, -1 a usage
// error, which `main` turns into 255). Without a tool the start-up that the
// settings prepare is not built: one line and 1.
int runCommandLine(const KString& programName, std::vector<KString> args, std::FILE* out, std::FILE* err);
int runCommandLine(
    const KString& programName, std::vector<KString> args, std::FILE* out, std::FILE* err, StartupState& state);

} // namespace Kivo
