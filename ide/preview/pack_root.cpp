/*
 * Serves a pack's files through a path rooted at "/" and finds the project's main file there. open
 * stacks two drives: a MemoryDrive with the content and the built-in module mounts, and a
 * PackRootDrive over it that turns each requested path into a pack name before forwarding. A path
 * that yields no name gets an empty result or false without reaching the inner drive.
 */
#include "ide/preview/pack_root.h"

#include "compiler/components/project_record.h"
#include "core/fs/drive.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "ide/project/drives/ide_drive.h"

#include <vector>

namespace {

// A pack's files under its own names, with or without a leading "/" (the
// root is "/"); names never climb out of the pack. Read-only.
class PackRootDrive : public FS::Drive {
public:
    explicit PackRootDrive(MemoryDrive* pack) : m_pack(pack) { m_pack->retain(); }

    bool rawFileExists(const KString& path) override
    {
        KString name;
        return inPack(path, name) && m_pack->rawFileExists(name);
    }
    KString rawFile(const KString& path) override
    {
        KString name;
        return inPack(path, name) ? m_pack->rawFile(name) : KString();
    }
    KString contentMd5(const KString& path) override
    {
        KString name;
        return inPack(path, name) ? m_pack->contentMd5(name) : KString();
    }
    PackFile::Content file(const KString& path) override
    {
        KString name;
        return inPack(path, name) ? m_pack->file(name) : PackFile::Content();
    }
    std::vector<KString> entryList(const KString& path, unsigned flags) override
    {
        KString name;
        return inPack(path, name) ? m_pack->entryList(name, flags) : std::vector<KString>();
    }
    bool isDir(const KString& path) override
    {
        KString name;
        // The root has the empty name and is a folder without asking the pack, so "/" is one even
        // in an empty pack.
        return inPack(path, name) && (name.isEmpty() || m_pack->isDir(name));
    }

protected:
    ~PackRootDrive() override { m_pack->release(); }

private:
    // Drops one leading "/", so "/a/b" and "a/b" are looked up alike; "/" and "" succeed with an
    // empty name.
    static bool inPack(const KString& path, KString& name)
    {
        name = KString();
        const KString inner = path.startsWith(KChar('/')) ? path.mid(1) : path;
        return inner.isEmpty() || FS::confinedRemainder(inner, name);
    }

    MemoryDrive* m_pack;
};

} // namespace

namespace PackRoot {

FS::Path open(const KString& content)
{
    auto* pack = new MemoryDrive(content, builtinModuleMounts());
    auto* drive = new PackRootDrive(pack);
    // The wrapper retained the pack when constructed, so giving up the creating reference here
    // leaves the pack to live and die with the wrapper.
    pack->release();
    FS::Path root(drive, KString::fromLiteral("/"));
    drive->release();
    return root;
}

FS::Path mainFile(const FS::Path& root)
{
    Helium::ProjectRecord record;
    const FS::Path recordPath = root.child(KString::fromLiteral("project.kivometa"));
    record.load(recordPath);
    return record.mainFilePath(recordPath);
}

} // namespace PackRoot
