#pragma once

#include "core/string/kstring.h"

// A location written as text: a web URL, a built-in path (":/"), a content
// URL ("content://") or a file-system path. Nothing is parsed on creation.
class KUrl {
public:
    KUrl() = default;
    KUrl(const KString& text) : m_text(text) { }
    const KString& text() const { return m_text; }
    friend bool operator==(const KUrl& a, const KUrl& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const KUrl& a, const KUrl& b) { return !(a == b); }

    static bool isHttpUrl(const KString& text);
    static bool isBuiltinPath(const KString& text);
    static bool isContentUrl(const KString& text);
    static bool isAbsoluteUrl(const KString& text);

    static KString fileName(const KString& text);
    static KString baseName(const KString& text);
    static KString suffix(const KString& text);
    static KString directory(const KString& text);
    static KString directoryOrSelf(const KString& text);
    static KString dirPath(const KString& text);
    static KString resolvePath(const KString& base, const KString& relative);

    // Components of a web URL; empty when the text is not a valid URL.
    static KString scheme(const KString& text);
    static KString host(const KString& text);
    static KString path(const KString& text);
    static KString query(const KString& text);
    static KString fragment(const KString& text);

    // The bytes the file-system calls take (UTF-8), and back. Bytes that are
    // not well-formed UTF-8 are carried as the units U+DC80..U+DCFF (one per
    // byte), so a name read from the system goes back to it unchanged.
    static KString fileSystemRepresentation(const KString& text);
    static KString fromFileSystemRepresentation(const KString& bytes);
    static KString absoluteUncleaned(const KString& text);
    static KString absolute(const KString& text);
    static KString absoluteDirectory(const KString& text);
    static KString canonical(const KString& text);

    // Hand a location to another application; nothing is reported back.
    static void openExternally(const KString& text);
    static void openFile(const KString& text);
    static void openInTextEditor(const KString& text);
    static void revealInFinder(const KString& text);

private:
    KString m_text;
};
