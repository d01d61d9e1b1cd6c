#pragma once

#include "core/result/kresult.h"
#include "core/string/kstring.h"

// Unpacks zip archives into folders. Entries that would land outside the
// destination are skipped; nothing is written through a link.
class KZip {
public:
    // Every entry of the archive into the destination; false when the archive
    // cannot be read or an entry cannot be written in full.
    // An archive that cannot be opened prints "failed to open zip file" (or
    // "failed to open first file in zip file") on the error channel.
    static bool extract(const KString& zipPath, const KString& destination);
    // The same, quiet, saying what failed first: NotFound or Corrupt for the
    // archive (the message is the line extract prints), Corrupt for a damaged
    // entry, Io for an entry that cannot be written. The other entries are
    // still unpacked.
    static KResult<void> tryExtract(const KString& zipPath, const KString& destination);
    // An archive given as bytes into folder/name, replacing what was there
    // only once the new content is complete.
    static bool extractData(const KString& zipBytes, const KString& folder, const KString& name);
    static KResult<void> tryExtractData(const KString& zipBytes, const KString& folder, const KString& name);
};
