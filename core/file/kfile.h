#pragma once

#include "core/result/kresult.h"
#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct stat;
class KDateTime;
class KFilePrivate;

// A file of the local file system read and written through a POSIX
// descriptor, and static questions and operations on paths. Paths that hold a
// NUL unit are refused everywhere: the system calls would cut them short.
class KFile {
public:
    enum class OpenMode {
        ReadOnly,
        WriteOnly,
        Append
    };
    using enum OpenMode;

    explicit KFile(const KString& path);
    ~KFile();
    KFile(const KFile&) = delete;
    KFile& operator=(const KFile&) = delete;

    bool open(OpenMode mode);
    void close();
    bool isOpen() const;
    // The bytes from the current position to the end. Fails when the file is
    // not open, a read fails (a folder, a device error) or the content does
    // not fit a string; the message is the line readAll prints for it.
    KResult<KString> tryReadAll();
    // The bytes read up to a failure (empty when not open); a failed read is
    // reported on the error channel.
    KString readAll();
    // True when every byte was written.
    bool write(const KString& data);
    bool write(const char* data, size_t length);

    // The whole file; fails when it cannot be opened or read.
    static KResult<KString> tryReadFile(const KString& path);
    // The same for a regular file only: the open never waits (a FIFO
    // without a writer) and the descriptor is checked before anything is
    // read, so a FIFO, a device or a folder fails at once.
    static KResult<KString> tryReadRegularFile(const KString& path);
    // Empty when the file cannot be opened; read failures as in readAll.
    static KString readFile(const KString& path);
    // Writes the whole file atomically: a temporary file beside it, synced,
    // then renamed over the path. False when any step fails; the old file
    // then stays as it was.
    static bool writeFile(const KString& path, const KString& data);
    // The same, saying why it failed: "<file name>: cannot save: <reason>".
    // A file that the process may not write is refused before anything is
    // written, since the rename would replace it in spite of its mode.
    static KResult<void> tryWriteFile(const KString& path, const KString& data);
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
    // Appends what is left of the open file to bytes; stops at a failure.
    KResult<void> readRest(std::string& bytes);

    KFilePrivate* d;
};
