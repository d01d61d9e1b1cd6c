#pragma once

#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "ide/project/packaging/image_deployment.h"

#include <functional>
#include <vector>

// Which files of a project are deployable, the deployment record of one file
// (a content with numbered parts, the form the run time receives) and packs
// built from lists of entries. Free functions without state; any thread.
namespace Packaging {

enum Option : unsigned {
    CrushIPhone = 0x01,
    Crush = 0x02,
    DropHalfImages = 0x10,
    KeepRawFiles = 0x20,
    HelpData = 0x40,
    AltSourceMode = 0x80,
    KeepImageBytes = 0x100,
};

// Gets the record name, a path (null here) and the record's bytes; false
// leaves the file out. An empty filter takes everything.
using FileFilter = std::function<bool(const KString& name, const FS::Path& path, const KString& content)>;

struct Options {
    unsigned options = 0;
    FileFilter filter;
};

struct Entry {
    KString prefix; // put before every record name the entry gives
    FS::Path path;
};

// A pack of the entries' deployment records. Files that cannot be packed are
// reported, one line each, on standard error and onto problems.
KString deploymentFileFromPath(
    const std::vector<Entry>& entries, unsigned options, const FileFilter& filter, Problems* problems = nullptr);
KString deploymentFileFromPath(
    const FS::Path& path, unsigned options, const FileFilter& filter, Problems* problems = nullptr);
// The empty record when the file does not exist, or is larger than a pack
// holds (with a problem line).
PackFile::Content deploymentFile(const FS::Path& path, unsigned options, Problems* problems = nullptr);
std::vector<KString> filesOfPath(const FS::Path& path);
int packModeForName(const KString& name, unsigned options);
int packModeForPath(const FS::Path& path, unsigned options);
// Native folders: their deployable files appended unchanged.
void packFolder(const KString& folder, PackFile& pack, const KString& prefix, unsigned options);
void copyDeployableFiles(const KString& source, const KString& target);

bool isDeployableKind(const KString& kind);
bool isDeployableOrMetaKind(const KString& kind);
std::vector<KString> deployableKinds();
std::vector<KString> allDeployableKinds();

// The busy token of image work ("Crushing: " + file name): begin true when
// the work starts, false when it ends. None until the shell sets one.
using ActivityHook = std::function<void(const KString& name, bool begin)>;
void setActivityHook(ActivityHook hook);

// The largest file a record can hold.
constexpr uint32_t MaxFileBytes = uint32_t(KString::MaxLength);

} // namespace Packaging
