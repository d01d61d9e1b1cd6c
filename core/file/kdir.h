#pragma once

#include "core/string/kstring.h"

#include <vector>

// A directory of the local file system, named by its path text.
class KDir {
public:
    enum Filter : unsigned {
        Dirs = 1,
        Files = 2,
        Hidden = 0x100,
        NoDotAndDotDot = 0x200,
    };

    KDir() = default;
    explicit KDir(const KString& path) : m_path(path) { }

    const KString& path() const { return m_path; }
    bool exists() const;
    bool isReadable() const;
    void cd(const KString& name);
    void cdUp();
    KString absolutePath() const;
    // Create the folder (with its missing parents for mkpath); true when it
    // exists afterwards.
    bool mkpath() const;
    bool mkpath(const KString& name) const;
    bool mkdir(const KString& name) const;
    std::vector<KString> entryList(unsigned filter) const;
    // The same; noLinks is cleared when an entry the filter looked at is a
    // link or of a kind the folder does not record (its kind was asked of
    // what it names, or could not be told without asking).
    std::vector<KString> entryList(unsigned filter, bool& noLinks) const;
    std::vector<KString> entryPaths(unsigned filter) const;

    static bool makePath(const KString& path);
    static KString filePath(const KString& dir, const KString& name);
    static bool isAbsolutePath(const KString& path);
    static KString rootPath();
    static KString tempPath();
    static KString homePath();
    static KString desktopPath();
    static KString documentsPath();

private:
    KString m_path;
};
