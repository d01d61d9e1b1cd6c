#pragma once

// Segments kept for later compiles, keyed by their inputs (Segment::inputKey):
// in memory for the life of the store (the environment, the preview, the
// designer keep one), and stored beside the module cache in the per-user
// cache folder as "kivo-segment-<32 hexadecimal digits>.kseg", written
// through a temporary file and a rename and checked whole on read.

#include "compiler/link/segment.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace Helium {

class SegmentStore {
public:
    // The kept segment of these inputs, or null.
    std::shared_ptr<const Segment> find(const SegmentDigest& key) const;
    // Keeps a segment under its own inputs' key, replacing an earlier one.
    void keep(std::shared_ptr<const Segment> segment);
    // The same, with that key as the caller has it already (a segment's
    // inputKey() is a digest of its inputs: the load or the record made it).
    void keep(std::shared_ptr<const Segment> segment, const SegmentDigest& key);
    size_t keptCount() const;

    // The stored file of a key.
    static KString storedPath(const SegmentDigest& key);
    // The same name in folder (StandardPaths::cachePath(), asked once by a
    // caller storing many).
    static KString storedPathIn(const KString& folder, const SegmentDigest& key);
    // Writes the segment under its inputs' key; false when nothing was
    // written (the old file, if any, then stays).
    static bool store(const Segment& segment);
    // Writes a stored file whole at path, as writeCacheFile does: a reader
    // sees no file or the whole one. A new file is written unnamed in its
    // folder and linked into place (one change of the folder instead of a
    // temporary name's creation and rename); over a file already there the
    // written bytes are linked under a temporary name and renamed; a folder
    // that cannot hold unnamed files takes writeCacheFile's way.
    static bool writeFile(const KString& path, std::string_view bytes);
    // The stored segment of key. A file that is damaged, of another build,
    // or whose recorded inputs are not key's is removed with one log line
    // and gives nothing, as does a missing one (silently). stored, when
    // given, gets the last 16 bytes of the file read (the digest of the
    // rest, which the read checked).
    static std::optional<Segment> load(const SegmentDigest& key, SegmentDigest* stored = nullptr);

private:
    struct KeyHash {
        size_t operator()(const SegmentDigest& key) const
        {
            size_t h = 0;
            for (size_t i = 0; i < sizeof(size_t); ++i)
                h = (h << 8) | key[i];
            return h;
        }
    };
    mutable std::mutex m_mutex;
    std::unordered_map<SegmentDigest, std::shared_ptr<const Segment>, KeyHash> m_kept;
};

} // namespace Helium
