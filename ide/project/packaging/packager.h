#pragma once

#include "core/eventloop/delegate.h"
#include "core/eventloop/parent_child.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <utility>
#include <vector>

struct KivoPackagerPrivate;

// Packs a project folder into one pack file on a worker thread of its own.
// One job at a time: a new job supersedes the pending or running one, and
// only the newest job is ever delivered, on the thread that made the
// packager.
class KivoPackager : public ParentChild {
public:
    enum PackageType : int32_t {
        Full = 0,
        Basic = 1,
        Share = 2,
        Export = 3,
    };
    using ExtraFiles = std::vector<std::pair<KString, KString>>;

    explicit KivoPackager(ParentChild* parent = nullptr);
    ~KivoPackager() override;

    void package(PackageType type, unsigned flags, const FS::Path& project, const ExtraFiles& extraFiles,
        const std::vector<KString>& extraPaths);
    void cancel();

    // The pack, the 16 raw bytes of its MD5 digest, and the files that could
    // not be packed as asked, one line each.
    delegate<void(KString, KString, std::vector<KString>)> finished;

private:
    KivoPackagerPrivate* d;
};
