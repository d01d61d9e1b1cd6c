#include "app/command_line.h"
#include "app/tools.h"
#include "ide/source/foreach.h"

namespace Kivo {

// kivo -foreach <folder> <command>: one command of the project command runner
// over the folder and every folder below it.
int toolForeach(const ToolCall& call)
{
    if (call.words.size() != 3)
        return -1;
    KivoMigrations::setVersionText(ideVersion());
    KivoForeach runner(call.words[1], true);
    for (const KString& note : runner.walkNotes())
        std::fprintf(call.err, "%s\n", note.toStdString().c_str());
    const KivoForeach::Result result = runner.runCommand(call.words[2]);
    std::fflush(stdout);
    for (const KivoForeach::Failure& failure : result.failures)
        std::fprintf(call.err, "%s\n", failure.line.toStdString().c_str());
    if (!result.failures.empty() && !result.backupFolder.isEmpty())
        std::fprintf(call.err, "The originals are in %s\n", result.backupFolder.toStdString().c_str());
    return result.ok() ? 0 : 1;
}

} // namespace Kivo
