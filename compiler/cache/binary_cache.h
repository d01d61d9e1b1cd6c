#pragma once

#include "core/string/kstring.h"
#include "core/string/kstring_bytes.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Helium {

// The compiled module data of a project, kept in the per-user cache folder
// as "kivo-compilecache-<name key>.x86": this build's identifier (40
// characters), the 32-character content key, the hex digest of the
// payload (binaryCacheHeaderDigest), then the payload. A file that is short, from another build, for
// another content key or with a wrong digest is never used: build runs and
// its result replaces the file, when it was compiled without debug data.
// Without a name key or with a content key that is not 32 characters long,
// no file is read or written. Answers the module data, empty when the
// compile failed (or, after one error line, when build is empty).
KString loadBinaryCache(const KString& nameKey, const KString& contentKey, const std::function<KString()>& build);

// Name keys that begin with this are the command line's module store
// (moduleCacheNameKey): a format of our own beside the desktop preview's
// file, laid out the same, whose header digest is the payload's stretch
// digest (the fast hash of its length and of its 16 KiB stretches' hashes)
// instead of its MD5. A store after an edit then rehashes only the
// stretches the link wrote, where MD5 had to go on over every byte after
// the first change (half the module after a body edit, most of what a new
// process waited for after its link). Every other name key's files carry
// the payload's MD5.
// After a store of a module linked over the payload a read checked, the
// module store's file holds, past its header, a patch instead of the
// payload: the 4 KiB blocks that differ from a base file beside it (a
// whole file of the same name key, named by its header digest, never
// written once named; the first patch's base is the whole file read, hard
// linked), so that the store after an edit writes kilobytes, not the
// payload again. A patch grown past a share of the payload is compacted (a
// whole file is written), which removes the bases. Every reader places the
// patch over its base and checks the payload as a whole file's.
inline constexpr std::string_view ModuleStoreKeyPrefix = "compile-";

// The 32 hexadecimal digits the header of nameKey's cache file gives
// payload: its MD5, or its stretch digest for the module store's keys.
std::string binaryCacheHeaderDigest(const KString& nameKey, std::string_view payload);

// Writes data as the cache file of nameKey under contentKey, as a load does
// after its compile: only release module data (bit 0 of the fifth byte) with
// a 32-character ASCII key and a name key. False when nothing was written.
bool storeBinaryCache(const KString& nameKey, const KString& contentKey, const KString& data);

// The payload of nameKey's cache file, whatever content key it is stored
// under, when the file is this build's and the digest its header gives is
// digestHex (32 hex digits): the last module stored. Its bytes are checked
// against the digest note beside it (the note of that digest, each
// stretch's fast hash), not by digesting them again. Nothing when the file or the note is
// missing, damaged, another build's or of another module; why says which
// damage it was, and is empty when the file holds another module or none
// (a stale layout, or a store beside this read). A copy of the file into a
// temporary one beside it begins with the read: the next
// binaryCacheModuleOf of nameKey rewrites only what differs in it. For the
// module store's keys nothing is copied: the file read (or the base its
// patch names) is kept open as the base of the next store's patch.
std::optional<KStringBytes> binaryCachePayloadOf(
    const KString& nameKey, std::string_view digestHex, std::string* why = nullptr);

// The hex digits a store of data under nameKey gives its header,
// digested as the store does (going on from the digest note): the next
// storeBinaryCache of this very data (the same shared buffer) takes that
// digest instead of digesting again. With written, data is the payload
// binaryCachePayloadOf last answered for nameKey with only those stretches
// (position, length) written: the others are not hashed again.
// With writesPayload, a thread writes data into the temporary file that
// store renames, beside the digest, as binaryCacheModuleOf's does: the
// megabytes of that write no longer follow the rest of the compile.
std::string binaryCacheDigestOf(const KString& nameKey, const KString& data,
    const std::vector<std::pair<uint64_t, uint64_t>>* written = nullptr, bool writesPayload = false);

// What a module's digest is handed to once binaryCacheModuleOf has made it:
// work given with then runs once with the digest's hex digits, on the
// digest's thread when that is still digesting (the store of the module
// waits for it), else at once on the caller's. Nothing waits for work that
// is never given.
class DigestFollowUp {
public:
    DigestFollowUp();
    ~DigestFollowUp();
    DigestFollowUp(const DigestFollowUp&) = delete;
    DigestFollowUp& operator=(const DigestFollowUp&) = delete;
    // The work must own what it uses: the caller may be gone when it runs.
    void then(std::function<void(const std::string& digestHex)> work);

    struct State;
    std::shared_ptr<State> state;
};

// The module of a linked image: the string that takes image's buffer over
// (nothing is copied). Its digest, binaryCacheDigestOf's (kept for its
// store), is made on a second thread while a third writes the payload into
// the temporary file the store renames, and the caller goes on beside
// them: the store of this module waits for both, as does anything that
// digests or stores another. An image that is still the mapping
// binaryCachePayloadOf read, with written, has its stretch digest made here
// and the pages it changed written over the read's copy by the store (for
// the module store's keys, as a patch over the base read).
// With followUp, the digest is handed to it.
// Empty (followUp never handed a digest) when the image is too large for a
// string.
KString binaryCacheModuleOf(const KString& nameKey, KStringBytes image,
    const std::vector<std::pair<uint64_t, uint64_t>>* written, DigestFollowUp* followUp = nullptr);

// Waits for the digest and payload write of a module that
// binaryCacheModuleOf left running, if any (the store of that module waits
// by itself): for a caller that ends without storing it.
void binaryCacheSettle();

// Writes header, body then tail as the file at path of the cache folder:
// into a temporary file beside it, renamed into place, not synced (whatever
// the cache reads back is checked first). False when any step fails; the
// old file then stays.
bool writeCacheFile(const KString& path, std::string_view header, std::string_view body, std::string_view tail = {});
// The same for a text in any number of parts, written in their order.
bool writeCacheFile(const KString& path, std::span<const std::string_view> parts);

// A file of the cache folder whose bytes are written long before a few of
// them are known: written into a temporary file beside path at once, those
// few written over later, then put in place as writeCacheFile does. One
// never put in place is removed when it is dropped.
class PreparedCacheFile {
public:
    PreparedCacheFile() = default;
    ~PreparedCacheFile();
    PreparedCacheFile(const PreparedCacheFile&) = delete;
    PreparedCacheFile& operator=(const PreparedCacheFile&) = delete;
    // parts, one after the other, as the file; nothing is held when a step
    // fails.
    static std::unique_ptr<PreparedCacheFile> create(
        const KString& path, std::initializer_list<std::string_view> parts);
    // Writes bytes over the file's, at of them into it; false when they do
    // not lie within it or the write fails.
    bool writeAt(size_t at, std::string_view bytes);
    // Writes bytes after the file's; false (and finish fails) when the
    // write fails.
    bool append(std::string_view bytes);
    // Put in place; false (the file removed) when a step fails.
    bool finish();

private:
    int m_fd = -1;
    size_t m_size = 0;
    bool m_failed = false;
    std::string m_temporary;
    std::string m_target;
};

// The bytes of a regular file of the cache's folder (a side file such as a
// compile's manifest) put into out, which is sized once by the file's
// length: false, and out empty, when the file is missing, no regular file
// or unreadable.
bool readCacheSideFile(const KString& path, std::string& out);

// The header and payload of nameKey's cache file as a load reads them (a
// store key's patch placed over the base it names), not checked against
// the digest: for callers that compare stored modules. Nothing when the
// file, or a patch's base, is missing or unreadable.
std::optional<std::string> binaryCacheFileBytes(const KString& nameKey);

// The cache file of a name key: the key cut to one safe file name.
KString binaryCachePath(const KString& nameKey);
// A file beside it: "kivo-compilecache-<name key>" followed by suffix.
KString binaryCacheSideFile(const KString& nameKey, const KString& suffix);
// The 40-character identifier of this build's module data.
const KString& binaryCacheBuildId();
// The identifier a build of these sources whose interpreter has handlerWords
// (one per opcode) has.
KString binaryCacheBuildIdFor(const int64_t* handlerWords);

} // namespace Helium
