#pragma once

#include "core/string/kstring.h"

// Unpacks zip archives into folders. Entries that would land outside the
// destination are skipped; nothing is written through a link.
class KZip {
public:
    // Every entry of the archive into the destination; false when the archive
    // cannot be read or an entry cannot be written in full.
    static bool extract(const KString& zipPath, const KString& destination);
    // An archive given as bytes into folder/name, replacing what was there
    // only once the new content is complete.
    static bool extractData(const KString& zipBytes, const KString& folder, const KString& name);
};
