#include "ide/source/foreach_private.h"

#include <algorithm>

namespace KivoForeachCommands {

const Command* find(const KString& name)
{
    static const std::vector<Command> commands = [] {
        std::vector<Command> list;
        addNameRemaps(list);
        addFileRemovals(list);
        addObjectRewrites(list);
        addSvgColors(list);
        return list;
    }();
    for (const Command& command : commands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

} // namespace KivoForeachCommands
