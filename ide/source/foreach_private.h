#pragma once

// The commands of the project command runner, each a run and a check over a
// KivoForeach, and what the command files share.

#include "ide/source/foreach.h"

#include <string>

namespace Silver {
class Dom;
namespace AST {
class UiObjectDefinition;
}
} // namespace Silver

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
void addStateMigrations(std::vector<Command>& commands);
void addDeveloperCommands(std::vector<Command>& commands);

// Texts of which a file must hold one for the command's check to find
// anything in it; empty: every file is checked.
std::vector<KString> needlesOf(const KString& name);

// A text rewrite of one file; the run stages what changed, the check asks
// whether anything would.
using Rewrite = KString (*)(const KString& path, const KString& text);
void rewriteFiles(KivoForeach& runner, const std::vector<KString>& files, Rewrite rewrite);
bool anyChange(KivoForeach& runner, const std::vector<KString>& files, Rewrite rewrite);

// Writes a file outside the project's staged writes (through a temporary
// file and a rename, with the umask's mode): 0 or the errno of the step that
// failed; and the system's text of an errno.
int writeFileAtomically(const KString& path, const KString& text);
KString systemErrorText(int error);

// Every object definition of a tree, in document order; those whose written
// type is exactly the name.
std::vector<Silver::AST::UiObjectDefinition*> allObjects(Silver::Dom& document);
std::vector<Silver::AST::UiObjectDefinition*> objectsOfType(Silver::Dom& document, const KString& type);

// Entries of a folder (hidden ones included) whose names end with ending,
// the folder being depth 0 and folders entered down to maxDepth.
std::vector<KString> findFileTypes(const KString& folder, const KString& ending, int maxDepth);

} // namespace KivoForeachCommands

// A path's bytes for the system calls; false for a path holding a NUL.
struct KFileBytes {
    static bool of(const KString& path, std::string& bytes);
};
