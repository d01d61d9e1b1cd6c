#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>

struct stat;
class KDateTime;
class KFilePrivate;

// A file of the local file system read and written through a POSIX
// descriptor, and static questions and operations on paths. Paths that hold a
// NUL unit are refused everywhere: the system calls would cut them short.
class KFile {
public:
    enum class OpenMode { ReadOnly, WriteOnly, Append };
    using enum OpenMode;

    explicit KFile(const KString& path);
    ~KFile();
    KFile(const KFile&) = delete;
    KFile& operator=(const KFile&) = delete;

    bool open(OpenMode mode);
    void close();
    bool isOpen() const;
    KString readAll();
    // True when every byte was written.
    bool write(const KString& data);
    bool write(const char* data, size_t length);

    static KString readFile(const KString& path);
    // Writes the whole file atomically: a temporary file beside it, synced,
    // then renamed over the path. False when any step fails; the old file
    // then stays as it was.
    static bool writeFile(const KString& path, const KString& data);
    static bool stat(const KString& path, struct stat* info);
    static bool exists(const KString& path);
    static bool isDir(const KString& path);
    static int64_t size(const KString& path);
    static KDateTime modificationTime(const KString& path);
    static KString md5(const KString& path);
    static bool remove(const KString& path);
    static bool moveToTrash(const KString& path);
    static bool copy(const KString& from, const KString& to);
    static bool move(const KString& from, const KString& to);

    // The path's bytes for the system calls; false for a path with a NUL.
    static bool systemPath(const KString& path, std::string& bytes);

private:
    KFilePrivate* d;
};
