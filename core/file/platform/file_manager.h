#pragma once

#include <cstddef>
#include <string>

namespace Platform {

// Whole-file and whole-folder operations on file-system paths (bytes).
class FileManager {
public:
    // Writes a temporary file beside the path, syncs it, renames it over the
    // path and syncs the folder. An existing file keeps its permissions; a
    // new one gets 0644 under the file-creation mask.
    static bool writeAtomically(const std::string& path, const char* data, size_t length);
    // Removes a file, a link or a whole folder.
    static bool removeItem(const std::string& path);
    // Copies a file, a link or a whole folder; fails when the target exists.
    static bool copyItem(const std::string& from, const std::string& to);
    // Renames, or copies and removes across file systems; fails when the
    // target exists.
    static bool moveItem(const std::string& from, const std::string& to);
    // Creates a folder (0755 under the mask), with its missing parents when
    // asked; true when the folder exists afterwards.
    static bool createDirectory(const std::string& path, bool withParents);
};

} // namespace Platform
