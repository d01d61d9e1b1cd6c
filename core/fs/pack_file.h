#pragma once

#include "core/result/kresult.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Many named files in one byte image: a sequence of 8-aligned records, each
// with its size, name, digest and stored section list. Images come from disk
// and from peers: every read checks offsets and lengths against the image.
class PackFile {
public:
    enum Storage {
        Plain = 0,
        Masked = 1,
        Shifted = 2,
        Compressed = 3
    };

    // What a drive answers for one file.
    class Content {
    public:
        enum Kind : int32_t {
            Sections = 0,
            Data = 1,
            Object = 2,
            Bytes = 4
        };

        Content() = default;
        explicit Content(const KString& data);
        Content(const KString& data, int offset, int length);
        static Content sections(const KString& list);
        static Content fromObject(void* object);
        static Content fromBytes(const void* bytes, int length);

        const KString& data() const { return m_data; }
        int32_t kind() const { return m_kind; }
        int32_t offset() const { return m_kind == Object ? 0 : m_u.range.offset; }
        int32_t length() const { return m_kind == Object ? 0 : m_u.range.length; }
        bool isEmpty() const { return m_kind == Sections && m_u.range.length == 0 && m_data.isEmpty(); }

        KStringRef entry(int type) const;
        bool has(int type) const;
        std::vector<uint32_t> types() const;
        void* pointer(int type) const;
        KStringRef bytes() const;
        void appendSection(int type, const KString& data);
        void appendAlias(int type, int target);

    private:
        // The data of the section of that type (an alias followed once).
        bool findSection(int type, int& dataOffset, int& dataLength) const;

        struct Range {
            int32_t offset;
            int32_t length;
        };
        KString m_data;
        int32_t m_kind = Sections;
        // Kind 2 keeps its object pointer in the eight bytes of the range.
        union {
            Range range;
            void* object;
        } m_u = {{0, 0}};
        friend class PackFile;
    };

    // Walks the entries of a table of contents.
    class TocIterator {
    public:
        TocIterator() = default;
        explicit TocIterator(const KString& toc);
        KString name() const;
        KString digest() const;
        std::pair<int32_t, int32_t> location() const;
        void next();
        bool nameEquals(const KString& name) const;
        friend bool operator==(const TocIterator& a, const TocIterator& b)
        {
            return a.m_entry == b.m_entry && (a.m_entry < 0 || a.m_toc.constData() == b.m_toc.constData());
        }
        friend bool operator!=(const TocIterator& a, const TocIterator& b) { return !(a == b); }

    private:
        void readEntry();
        KString m_toc;
        int m_entry = -1; // offset of the current entry; -1 at the end
        int m_nameLength = 0;
        bool m_utf16 = false;
        int m_nameBytes = 0; // padded to 4
    };

    PackFile();
    // The image is checked on the first lookup; a malformed one then reads
    // as an empty pack, with one line on the error channel.
    explicit PackFile(const KString& image);
    // An image read from a ".bfs" file: one Brotli stream holding the image.
    // Each record header is checked as it comes out of the stream, so the
    // image can only grow by records it declares, and never past
    // maxImageBytes (at most the largest string): a stream that expands to
    // anything else stops there. An empty pack, with the line, when the
    // stream does not decode or is refused.
    static PackFile fromBrotli(const KString& stream, int maxImageBytes = KString::MaxLength);
    // The same, with every record checked now: a malformed image, or a stream
    // that yields no bytes, fails with Corrupt and the line the lookup would
    // print (nothing is printed); an image past maxImageBytes with TooLarge.
    static KResult<PackFile> tryOpen(const KString& image);
    static KResult<PackFile> tryFromBrotli(const KString& stream, int maxImageBytes = KString::MaxLength);
    PackFile(const PackFile& other);
    PackFile& operator=(const PackFile& other);
    ~PackFile();

    const KString& image() const { return m_image; }
    std::vector<KString> files() const;
    void forEachFile(const std::function<bool(const KString& name)>& visit) const;
    Content content(const KString& name) const;
    KString file(const KString& name) const;
    KString digest(const KString& name) const;
    int storageMode(const KString& name) const;
    int storedSize(const KString& name) const;
    PackFile filtered(const std::function<bool(const KString& name)>& keep) const;
    KString tableOfContents() const;

    void append(const KString& name, const Content& content, int storage);
    void appendData(const KString& name, const KString& data, int storage);
    void appendExportHash();
    PackFile appended(const KString& name, const Content& content, int storage) const;
    PackFile appendedData(const KString& name, const KString& data, int storage) const;

    static std::vector<KString> tocNames(const KString& toc);
    static KString tocDigest(const KString& toc, const KString& name);
    static std::pair<int32_t, int32_t> tocLocation(const KString& toc, const KString& name);

    // The amount that shifted records add to every byte.
    static constexpr int ShiftAmount = 0x5B;

private:
    struct Index;
    static std::shared_ptr<const Index> buildIndex(const KString& image);
    // Offset of the first record of that name, -1 when there is none.
    int find(const KString& name) const;
    std::shared_ptr<const Index> index() const;

    KString m_image;
    mutable std::atomic<std::shared_ptr<const Index>> m_index; // built on the first lookup
};
