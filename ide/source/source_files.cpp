/*
 * Reads and writes source text by asking the installed hooks first and going to disk when they
 * decline. Each operation exists for a plain path string and for an FS::Path, with the same order
 * of steps in both. All of them share one process-wide set of hooks, and a hook that is not set is
 * skipped.
 */
#include "ide/source/source_files.h"

#include "core/file/kfile.h"
#include "core/fs/path.h"
#include "core/log/klog.h"

namespace {

// Built on first use, so hooks can be installed even while other statics are still being set up.
SourceFiles::Hooks& hooks()
{
    static SourceFiles::Hooks instance;
    return instance;
}

} // namespace

SourceFiles::Hooks SourceFiles::setHooks(Hooks value)
{
    // The old hooks must be moved out before the assignment overwrites them.
    Hooks previous = std::move(hooks());
    hooks() = std::move(value);
    return previous;
}

std::optional<KString> SourceFiles::read(const KString& path)
{
    if (hooks().openText) {
        // Tests for the presence of a text, not its length: an editor holding an empty buffer
        // still wins over the file on disk.
        if (std::optional<KString> text = hooks().openText(path))
            return text;
    }
    KResult<KString> bytes = KFile::tryReadFile(path);
    if (!bytes)
        return std::nullopt;
    return KString::fromUtf8(bytes.value());
}

std::optional<KString> SourceFiles::read(const FS::Path& path)
{
    if (hooks().openText) {
        if (std::optional<KString> text = hooks().openText(path.path()))
            return text;
    }
    if (!path.drive())
        return std::nullopt;
    const KString bytes = path.rawFile();
    if (bytes.isEmpty())
        return std::nullopt;
    return KString::fromUtf8(bytes);
}

bool SourceFiles::write(const KString& path, const KString& text)
{
    // False from the hook means that no editor took the text, so the disk is next.
    if (hooks().writeText && hooks().writeText(path, text))
        return true;
    if (!KFile::writeFile(path, text.toUtf8())) {
        KLog() << "Cannot write the source file " << path.toStdString();
        return false;
    }
    return true;
}

bool SourceFiles::write(const FS::Path& path, const KString& text)
{
    if (hooks().writeText && hooks().writeText(path.path(), text))
        return true;
    if (!path.drive()) {
        KLog() << "Cannot write the source file " << path.path().toStdString() << ": it has no drive";
        return false;
    }
    KResult<void> written = path.tryWriteRawFile(text.toUtf8());
    if (!written) {
        KLog() << "Cannot write the source file " << path.path().toStdString() << ": "
               << written.error().message().toStdString();
        return false;
    }
    return true;
}
