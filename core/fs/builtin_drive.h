#pragma once

#include "core/fs/builtin_drive_tables.h"
#include "core/fs/drive.h"

// The drive of built-in resources, the paths that begin with ":/": a fixed
// tree of folders whose files are descriptors of symbol glyphs and of images
// that the renderer draws itself, and the built-in modules' component
// sources. Stateless; shared by every module.
class BuiltinDrive : public FS::Drive {
public:
    BuiltinDrive() : FS::Drive(0) { }

    bool isDir(const KString& path) override;
    // The built-in modules' component sources (":/Apple/Switch.kivo"),
    // embedded at build time; no other file has raw bytes.
    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    uint32_t fileSize(const KString& path) override;
    PackFile::Content file(const KString& path) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    std::vector<Entry> entryListWithKinds(const KString& path, unsigned flags) override;

    // The URL with a size request added when it names a symbol; otherwise
    // the URL unchanged.
    static KString withSize(const KString& url, float size);
    // The descriptor of a path in one of the symbol folders, with its query
    // applied; name receives the symbol's name. No symbol: {0, 1, 1, 17, 0, null}.
    static BuiltinImage symbolDescriptor(const KString& path, KString* name = nullptr);
};
