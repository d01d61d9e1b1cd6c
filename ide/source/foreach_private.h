#pragma once

// The commands of the project command runner, each a run and a check over a
// KivoForeach, and what the command files share.

#include "ide/source/foreach.h"

#include <string>

namespace KivoForeachCommands {

struct Command {
    const char* name;
    void (*run)(KivoForeach& runner);
    bool (*check)(KivoForeach& runner);
};

// The built command of a name, or null.
const Command* find(const KString& name);

// The commands of each file, appended to one list.
void addNameRemaps(std::vector<Command>& commands);
void addFileRemovals(std::vector<Command>& commands);
void addObjectRewrites(std::vector<Command>& commands);
void addSvgColors(std::vector<Command>& commands);

// Entries of a folder (hidden ones included) whose names end with ending,
// the folder being depth 0 and folders entered down to maxDepth.
std::vector<KString> findFileTypes(const KString& folder, const KString& ending, int maxDepth);

} // namespace KivoForeachCommands

// A path's bytes for the system calls; false for a path holding a NUL.
struct KFileBytes {
    static bool of(const KString& path, std::string& bytes);
};
