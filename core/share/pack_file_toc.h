#pragma once

#include "core/fs/pack_file.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <functional>
#include <utility>

// The table of contents of a share's blob: one record per file, naming it
// with its digest and where its pack record lies in the blob. A table with
// a malformed record reads as empty (PackFile::TocIterator checks it whole).
class PackFileTOC {
public:
    PackFileTOC() = default;
    explicit PackFileTOC(const KString& image) : m_image(image) { }

    const KString& image() const { return m_image; }
    // Each record in order: its name and {offset, size}; false from visit
    // stops the walk.
    void forEach(const std::function<bool(const KString& name, std::pair<int32_t, int32_t> location)>& visit) const;
    // The first record of that name: {offset, size}, {0, 0} when none.
    std::pair<int32_t, int32_t> location(const KString& name) const;
    // Its 16-byte digest field, empty when none.
    KString digest(const KString& name) const;

private:
    KString m_image;
};
