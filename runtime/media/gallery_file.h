#pragma once

#include "core/string/kstring.h"

#include <string>

class KDateTime;
class KImage;

// Screenshots saved to a folder: "<name> <date> at <time>.png", the name made
// safe to be one file name, never replacing a file that exists.
class GalleryFile {
public:
    // One file name from script-given text: its last path segment, without
    // NUL or control characters, no leading "." ("." and ".." refused), at
    // most MaxNameBytes bytes of UTF-8; "Kivo" when nothing is left.
    static std::string safeName(const KString& name);
    static constexpr size_t MaxNameBytes = 120;
    // The file name of a screenshot taken at when (its local date and time).
    static std::string fileName(const KString& name, const KDateTime& when);
    // Writes the image as PNG into folder under fileName, adding " 2", " 3"...
    // before ".png" while a file of that name exists; the bytes go to a
    // temporary file that is renamed onto the reserved name. Answers the
    // path written, or empty with one log line (a missing or read-only
    // folder, a failed encoding or write).
    static std::string save(const KImage& image, const std::string& folder, const KString& name, const KDateTime& when);
    // Writes encoded bytes into folder as base + extension (".jpg"), with
    // the same " 2", " 3"... and the same temporary file; what names the
    // file in the log line ("picture").
    static std::string saveBytes(const std::string& bytes, const std::string& folder, const std::string& base,
        const char* extension, const char* what);
};
