#pragma once

#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <utility>
#include <vector>

// Appends big-endian values to a byte string.
class DataWriter {
public:
    void writeBool(bool value);
    void writeInt16(int16_t value);
    void writeInt32(int32_t value);
    void writePair(std::pair<int32_t, int32_t> value);
    // Stored as an IEEE double.
    void writeFloat(float value);
    void writeFloatPair(std::pair<float, float> value);
    // Header (length * 2 + 1) and the bytes for 8-bit text, (length * 2) and
    // the code units for UTF-16 text.
    void writeString(const KString& text);

    const KString& data() const { return m_data; }

private:
    KString m_data = KString::fromLiteral("");
};

// Reads what DataWriter writes. A read past the end answers 0, false or an
// empty string and leaves the position where it was.
class DataReader {
public:
    explicit DataReader(const KString& data) : m_data(data) { }

    bool readBool();
    int16_t readInt16();
    int32_t readInt32();
    std::pair<int32_t, int32_t> readPair();
    float readFloat();
    std::pair<float, float> readFloatPair();
    KString readString();

    int position() const { return m_position; }
    bool atEnd() const { return m_position >= m_data.length(); }

private:
    bool has(int64_t count) const { return int64_t(m_position) + count <= int64_t(m_data.length()); }
    uint8_t byteAt(int at) const { return uint8_t(m_data.constData()[at]); }

    KString m_data;
    int m_position = 0;
};

// An image's ".kivometa" side file: resolution, stretch ranges, pixel mode
// and texture hints.
class ImageMeta {
public:
    using Range = std::pair<int32_t, int32_t>; // start, length
    struct KeyedRanges {
        int32_t key = 0;
        std::vector<Range> ranges;
        friend bool operator==(const KeyedRanges&, const KeyedRanges&) = default;
    };
    static constexpr int32_t Version = 10;

    // Resets, then reads the side file; without one the flags come from the
    // image's name. True when the side file had bytes.
    bool load(const FS::Path& sideFile, const KString& imagePath);
    // Parses side-file bytes; flags not in the bytes come from the name.
    void parse(const KString& bytes, const KString& imagePath);
    KString serialized() const;
    KResult<void> write(const FS::Path& sideFile) const;
    // is2x and allowStretching from the name alone.
    void flagsFromName(const KString& imagePath);

    // Sorted and merged: touching and overlapping ranges become one.
    static std::vector<Range> merged(std::vector<Range> ranges);
    void setHorizontalRanges(const std::vector<Range>& ranges) { horizontalRanges = merged(ranges); }
    void setVerticalRanges(const std::vector<Range>& ranges) { verticalRanges = merged(ranges); }
    bool hasStretchRanges() const { return !horizontalRanges.empty() || !verticalRanges.empty(); }

    std::vector<KeyedRanges> keyedRanges;
    bool is2x = false;
    bool allowStretching = false;
    bool mipmap = false;
    bool opaque = false;
    bool forceTinyTiles = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mode = 0; // 1: 16-bit pixels
    std::vector<Range> verticalRanges;
    std::vector<Range> horizontalRanges;
};
