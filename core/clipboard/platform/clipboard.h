#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Pasteboard;

// The program's access to the pasteboards: text and typed data on the general
// pasteboard, file lists and images on a given one (the drag pasteboard, or the
// general one when given none). Static operations only. Data from another
// program is untrusted: an entry above maxDataBytes is not read, and an image
// whose header gives more pixels than the image codec allows is refused.
class Clipboard {
public:
    Clipboard() = delete;

    static constexpr size_t maxDataBytes = size_t(64) << 20;

    struct FileData {
        std::vector<KString> paths;
    };

    class ImageData {
    public:
        ImageData(KString type, KString data, KString name);
        ~ImageData();
        ImageData(const ImageData&) = delete;
        ImageData& operator=(const ImageData&) = delete;

        const KString& type() const { return m_type; }
        const KString& data() const { return m_data; }
        const KString& name() const { return m_name; }
        const KString& path() const { return m_path; }

        // The name, or "image" when it is empty.
        KString baseName() const;
        // PNG bytes: the data of a PNG, a TIFF re-encoded, empty otherwise.
        KString pngData() const;
        // A PNG file holding the image in the per-process temporary folder,
        // written once; empty when the image has no PNG form or the file
        // could not be written (one log line).
        KString temporaryFileName();
        void removeTemporaryFile();

    private:
        KString m_type;
        KString m_data;
        KString m_name;
        KString m_path;
    };

    // Text and data on the general pasteboard.
    static KString text(); // the null string when there is none
    static int32_t textLength();
    static void setText(const KString& text);
    static void clear();
    static void addData(const KString& type, const KString& data);
    static void addData(const KString& type, const char* bytes, size_t length);
    static void setData(const KString& type, const KString& data);
    static void setData(const KString& type, const char* bytes, size_t length);
    static void setTextAndData(const KString& text, const KString& type, const KString& data);
    static void setTextAndData(const KString& text, const KString& type, const char* bytes, size_t length);
    static bool hasType(const KString& type);
    static KString data(const KString& type);

    // Files and images on a pasteboard (null: the general one).
    static bool hasFiles(Pasteboard* pasteboard = nullptr);
    static std::shared_ptr<FileData> files(Pasteboard* pasteboard = nullptr);
    static bool hasImage(Pasteboard* pasteboard = nullptr);
    static std::shared_ptr<ImageData> image(Pasteboard* pasteboard = nullptr);
    // The local paths of a "text/uri-list"'s file URIs, in order (comments,
    // other schemes and other hosts left out).
    static std::vector<KString> pathsOfUriList(const std::string& list);
    static KString imageName(Pasteboard* pasteboard = nullptr);
    // The name from a URL's path components: the last one holding a dot,
    // else the last one; `name` unchanged when there are none.
    static void nameFromURL(const KString& url, KString& name);
    // The base name recorded for a temporary image file; null when none.
    static KString imageFileName(const KString& path);

    // "Clipboard::dump()" and a line per type of every general item.
    static void dump();
};
