/*
 * Registers two commands that move leftover files, picked by name ending, from the project folder
 * to the Trash. Each command pairs a run step with a check step, and both search through
 * findFileTypes with the same ending and depth, so the check answers for just the files the run
 * would move. The search reads the disk itself, because the runner's own lists leave out hidden
 * entries and anything not ending in ".kivo". Nothing is staged here, so these removals make no
 * backup copy.
 */
#include "core/file/kfile.h"
#include "ide/source/foreach_private.h"

#include <algorithm>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace {

// The entries below folder (hidden ones included) whose names end with
// ending, down to maxDepth folder levels; a folder met again is not entered.
void collect(const KString& folder, const KString& ending, int depth, int maxDepth,
    std::set<std::pair<uint64_t, uint64_t>>& visited, std::vector<KString>& found)
{
    std::string bytes;
    if (!KFileBytes::of(folder, bytes))
        return;
    DIR* directory = ::opendir(bytes.c_str());
    if (!directory)
        return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const KString full = folder + KString::fromLiteral("/") + KString::fromUtf8(name);
        const std::string fullBytes = bytes + "/" + name;
        struct stat info { };
        // Links are not followed: a link into another folder removes nothing
        // there.
        if (::lstat(fullBytes.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // At maxDepth 0 only the folder itself is searched. At 4, a file in a/b/c/d is still
            // found, but a/b/c/d/e is not entered because depth is then 4.
            if (depth < maxDepth && visited.insert({uint64_t(info.st_dev), uint64_t(info.st_ino)}).second)
                collect(full, ending, depth + 1, maxDepth, visited, found);
            continue;
        }
        if (full.endsWith(ending))
            found.push_back(full);
    }
}

} // namespace

namespace KivoForeachCommands {

std::vector<KString> findFileTypes(const KString& folder, const KString& ending, int maxDepth)
{
    std::vector<KString> found;
    std::set<std::pair<uint64_t, uint64_t>> visited;
    collect(folder, ending, 0, maxDepth, visited, found);
    return found;
}

namespace {

void removeAll(KivoForeach& runner, const char* ending, int maxDepth)
{
    // The list is complete before the first move, so moving files cannot disturb the directory
    // reading. A file that fails is recorded and the rest still go.
    for (const KString& path : findFileTypes(runner.path(), KString::fromLiteral(ending), maxDepth)) {
        if (KFile::moveToTrash(path))
            runner.noteRemoved(path);
        else
            runner.fail(path, KString::fromLiteral("cannot move to the Trash; left where it is"));
    }
}

} // namespace

void addFileRemovals(std::vector<Command>& commands)
{
    commands.push_back({"removeundofiles", [](KivoForeach& runner) { removeAll(runner, ".kundo", 0); },
        [](KivoForeach& runner) { return !findFileTypes(runner.path(), KString::fromLiteral(".kundo"), 0).empty(); }});
    commands.push_back({"removecachefiles", [](KivoForeach& runner) { removeAll(runner, ".kcache", 4); },
        [](KivoForeach& runner) { return !findFileTypes(runner.path(), KString::fromLiteral(".kcache"), 4).empty(); }});
}

} // namespace KivoForeachCommands
