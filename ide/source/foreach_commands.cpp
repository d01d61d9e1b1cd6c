/*
 * Looks up a command by name and supplies helpers that the commands share. find searches one table
 * of run and check pairs, which six registration functions fill on first use. The file helpers put
 * each readable path through a Rewrite: rewriteFiles stages the texts that differ, while anyChange
 * only reports whether one would. The object helpers collect definitions from a parsed tree, and
 * needlesOf gives the search texts for a command name.
 */
#include "ide/source/foreach_private.h"

#include "ide/source/name_remaps.h"

#include "compiler/ast/visitor.h"
#include "compiler/dom/dom.h"

#include <algorithm>

using namespace Silver;

namespace KivoForeachCommands {

namespace {

class AllObjects : public AST::Visitor {
public:
    bool visit(AST::UiObjectDefinition* node) override
    {
        objects.push_back(node);
        // Returning true sends the visitor on into the children, so nested definitions are
        // collected too.
        return true;
    }
    std::vector<AST::UiObjectDefinition*> objects;
};

} // namespace

std::vector<AST::UiObjectDefinition*> allObjects(Dom& document)
{
    AllObjects all;
    if (document.root())
        document.root()->accept(&all);
    return all.objects;
}

std::vector<AST::UiObjectDefinition*> objectsOfType(Dom& document, const KString& type)
{
    std::vector<AST::UiObjectDefinition*> found;
    for (AST::UiObjectDefinition* object : allObjects(document)) {
        if (object->typeName && Dom::qualifiedIdEquals(object->typeName, type))
            found.push_back(object);
    }
    return found;
}

void rewriteFiles(KivoForeach& runner, const std::vector<KString>& files, Rewrite rewrite)
{
    for (const KString& path : files) {
        KString text;
        // An unreadable file is skipped and the remaining files are still rewritten.
        if (!runner.readSource(path, text))
            continue;
        const KString changed = rewrite(path, text);
        if (!(changed == text))
            runner.stage(path, changed);
    }
}

bool anyChange(KivoForeach& runner, const std::vector<KString>& files, Rewrite rewrite)
{
    for (const KString& path : files) {
        KString text;
        if (!runner.readSource(path, text))
            continue;
        // The first file that would change settles the answer, so later files are not read.
        if (!(rewrite(path, text) == text))
            return true;
    }
    return false;
}

const Command* find(const KString& name)
{
    // The list is built once and never changed afterwards, so the pointers handed out stay valid.
    // If two commands share a name, the one registered first is found.
    static const std::vector<Command> commands = [] {
        std::vector<Command> list;
        addNameRemaps(list);
        addFileRemovals(list);
        addObjectRewrites(list);
        addSvgColors(list);
        addStateMigrations(list);
        addDeveloperCommands(list);
        return list;
    }();
    for (const Command& command : commands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

std::vector<KString> needlesOf(const KString& name)
{
    std::vector<KString> needles;
    // A renamed name is found by its last part (an identifier token of the
    // text, or the text of a condition string).
    if (const KivoForeach::RenamePairs* pairs = KivoNameRemaps::pairsOf(name)) {
        for (const auto& pair : *pairs) {
            const KString old = pair.first;
            // For an old name A.B the last dot is at 1, so mid(2) gives B.
            needles.push_back(old.mid(old.lastIndexOf(KChar(u'.')) + 1));
        }
        return needles;
    }
    static const std::vector<std::pair<const char*, std::vector<const char*>>> table = {
        {"remapgesturebuttontap", {"ButtonTap"}},
        {"remapgridcompat", {"Grid"}},
        {"remapgreycolors", {"Grey", "grey"}},
        {"remapanchorconditionals", {"anchor"}},
        {"remapgradientrectangle", {"GradientRectangle"}},
        {"remapitemchild", {"child"}},
        {"remapreservedstatenames", {"_stateId_"}},
        {"remapstatedesignfiles", {"_Main"}},
        {"remaplegacystatemachines", {"rootState"}},
        {"remapstateeasings", {"enabled", "behaviors"}},
        {"remapstatemachinepositions", {"State"}},
    };
    for (const auto& entry : table) {
        if (name == entry.first) {
            for (const char* needle : entry.second)
                needles.push_back(KString::fromLiteral(needle));
        }
    }
    // A name in neither table gives an empty list, which makes every file count as worth checking.
    return needles;
}

} // namespace KivoForeachCommands
