/*
 * Answers each query straight from the disk and keeps nothing between calls, so a compile sees
 * files as they stand at that moment.
 */
#include "support/runner_folder_drive.h"

#include "core/file/kdir.h"
#include "core/file/kfile.h"

namespace KivoTest {

bool RunnerFolderDrive::rawFileExists(const KString& path)
{
    return KFile::exists(path) && !KFile::isDir(path);
}

KString RunnerFolderDrive::rawFile(const KString& path)
{
    return KFile::readFile(path);
}

PackFile::Content RunnerFolderDrive::file(const KString& path)
{
    // The check also turns away folders, so readFile is reached here only for an existing
    // non-folder path.
    if (!rawFileExists(path))
        return PackFile::Content();
    return PackFile::Content(rawFile(path));
}

std::vector<KString> RunnerFolderDrive::entryList(const KString& path, unsigned flags)
{
    unsigned filter = KDir::NoDotAndDotDot;
    if (flags & Dirs)
        filter |= KDir::Dirs;
    if (flags & Files)
        filter |= KDir::Files;
    if (flags & Hidden)
        filter |= KDir::Hidden;
    return KDir(path).entryList(filter);
}

bool RunnerFolderDrive::isDir(const KString& path)
{
    return KFile::isDir(path);
}

} // namespace KivoTest
