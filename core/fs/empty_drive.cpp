/*
 * Gives fixed answers without looking at the path: no file, no folder, empty content, empty list.
 */
#include "core/fs/empty_drive.h"

bool EmptyDrive::rawFileExists(const KString&)
{
    return false;
}

PackFile::Content EmptyDrive::file(const KString&)
{
    return PackFile::Content();
}

std::vector<KString> EmptyDrive::entryList(const KString&, unsigned)
{
    return {};
}

bool EmptyDrive::isDir(const KString&)
{
    return false;
}
