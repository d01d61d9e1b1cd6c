#pragma once

// A cold compile's stored segments in one file of the cache folder instead of
// one file per compound: the stored forms one after another, each where the
// index at the end names it. The layout, every number little-endian:
//   header   magic "KSPK", format version (u32), this build's identifier
//            (40 bytes): 48 bytes
//   forms    each segment's stored form (encodeSegment), 8-byte aligned
//   index    per segment, by ascending input key: input key (16), output
//            digest (16, the form's trailing digest), offset, length (u64)
//   footer   the index's offset, its count (u64), storedSegmentDigestOf the
//            header, index and those two words: 32 bytes
// A reader checks the header, footer and index whole on opening and each
// form whole (decodeSegment) when it is asked for, so a damaged form costs
// one read, not the whole file. Written unnamed in its folder and linked
// into place at the end (or through a temporary name), as SegmentStore
// writes: a reader sees the old file or the whole new one.

#include "compiler/link/segment.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Helium {

// One form's place in a pack.
struct SegmentPackEntry {
    SegmentDigest key{};
    SegmentDigest output{};
    uint64_t offset = 0;
    uint64_t length = 0;
};

class SegmentPack {
public:
    SegmentPack(SegmentPack&& other) noexcept;
    SegmentPack& operator=(SegmentPack&& other) noexcept;
    SegmentPack(const SegmentPack&) = delete;
    SegmentPack& operator=(const SegmentPack&) = delete;
    ~SegmentPack();

    // The pack at path. A missing one gives nothing silently; one damaged or
    // of another build is removed with one log line and gives nothing.
    static std::optional<SegmentPack> open(const KString& path);
    // The same over bytes held in memory (nothing to remove): the fuzz
    // target's and the tests' reader of a pack's whole bytes.
    static std::optional<SegmentPack> fromBytes(std::string bytes, std::string_view origin = "pack");

    size_t count() const { return m_index.size(); }
    SegmentDigest keyAt(size_t i) const { return m_index[i].key; }
    // Whether the pack names key with that output digest (no read).
    bool holds(const SegmentDigest& key, const SegmentDigest& output) const;
    // The segment of key, read and checked whole, or nothing (silently when
    // the pack does not name key). A form that is damaged or whose recorded
    // inputs are not key's gives nothing with one log line and the pack file
    // is removed (its other forms are still read: each is checked alone);
    // the pack then no longer names key.
    // stored, when given, gets the form's trailing digest.
    std::optional<Segment> load(const SegmentDigest& key, SegmentDigest* stored = nullptr);

private:
    using Entry = SegmentPackEntry;
    SegmentPack() = default;
    static std::optional<SegmentPack> checked(SegmentPack pack, uint64_t size);
    bool readAt(uint64_t offset, size_t length, char* into) const;
    const Entry* entryOf(const SegmentDigest& key) const;
    void drop();

    int m_fd = -1;
    std::string m_path;
    std::string m_bytes;
    std::string m_origin;
    bool m_dropped = false;
    std::vector<Entry> m_index;
};

// Writes a pack: forms are appended as they come (one system call for many),
// the index and footer at finish, then the file is put in place. One never
// finished leaves nothing behind.
class SegmentPackWriter {
public:
    explicit SegmentPackWriter(const KString& path);
    SegmentPackWriter(const SegmentPackWriter&) = delete;
    SegmentPackWriter& operator=(const SegmentPackWriter&) = delete;
    ~SegmentPackWriter();

    // Appends the stored forms of keys (a key given twice keeps its first
    // form); false once a write has failed (nothing will be put in place).
    bool add(const std::vector<std::pair<SegmentDigest, std::string>>& forms);
    // Writes the index and puts the file in place; false when nothing was.
    bool finish();

    // The bytes a writer puts in place, made in memory (the tests' and the
    // fuzz seeds' packs).
    static std::string encode(const std::vector<std::pair<SegmentDigest, std::string>>& forms);

private:
    bool start();
    bool writeAll(const std::vector<std::string_view>& parts);
    // Blocks of the file allocated past its end up to end, in steps that
    // grow with it: appending into allocated blocks costs the system about
    // a quarter less than allocating them page by page as each write
    // lands. Nothing when the file system cannot (the writes allocate).
    void allocateTo(uint64_t end);

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_unnamed = false;
    bool m_failed = false;
    uint64_t m_size = 0;
    uint64_t m_allocated = 0;
    bool m_allocates = true;
    std::vector<SegmentPackEntry> m_index;
    std::set<SegmentDigest> m_keys;
};

} // namespace Helium
