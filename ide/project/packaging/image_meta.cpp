/*
 * Reads and writes an image's side file as big-endian bytes and takes two flags from the image's
 * name. load fetches the bytes and hands them to parse, which walks them with a DataReader in an
 * order that depends on the version. serialized writes the newest form with a DataWriter, so parse
 * and serialized must change together: one field too many or too few shifts everything behind it.
 * merged brings ranges into the sorted, separate form that the range setters store.
 */
#include "ide/project/packaging/image_meta.h"

#include <algorithm>
#include <climits>
#include <cstring>

void DataWriter::writeBool(bool value)
{
    m_data.append(char(value ? 1 : 0));
}

void DataWriter::writeInt16(int16_t value)
{
    const uint16_t v = uint16_t(value);
    const char bytes[2] = {char(v >> 8), char(v & 0xFF)};
    m_data.append(bytes, 2);
}

void DataWriter::writeInt32(int32_t value)
{
    const uint32_t v = uint32_t(value);
    const char bytes[4] = {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    m_data.append(bytes, 4);
}

void DataWriter::writePair(std::pair<int32_t, int32_t> value)
{
    writeInt32(value.first);
    writeInt32(value.second);
}

// Widening a float to a double is exact, so readFloat gets the same number back.
void DataWriter::writeFloat(float value)
{
    const double d = value;
    uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((bits >> (56 - 8 * i)) & 0xFF);
    m_data.append(bytes, 8);
}

void DataWriter::writeFloatPair(std::pair<float, float> value)
{
    writeFloat(value.first);
    writeFloat(value.second);
}

// The header's low bit tells the two forms apart: "abc" as 8-bit text writes 7 and then 3 bytes,
// three UTF-16 units write 6 and then 6 bytes.
void DataWriter::writeString(const KString& text)
{
    if (!text.isUtf16()) {
        writeInt32(text.length() * 2 + 1);
        m_data.append(text.constData(), text.length());
        return;
    }
    writeInt32(text.length() * 2);
    for (int i = 0; i < text.length(); ++i)
        writeInt16(int16_t(text.at(i).ucs));
}

bool DataReader::readBool()
{
    if (!has(1))
        return false;
    return byteAt(m_position++) != 0;
}

int16_t DataReader::readInt16()
{
    if (!has(2))
        return 0;
    const uint16_t v = uint16_t(byteAt(m_position) << 8 | byteAt(m_position + 1));
    m_position += 2;
    return int16_t(v);
}

int32_t DataReader::readInt32()
{
    if (!has(4))
        return 0;
    // The bytes are widened to unsigned before the shift; as an int, a first byte of 0x80 or more
    // would run into the sign bit.
    const uint32_t v = uint32_t(byteAt(m_position)) << 24 | uint32_t(byteAt(m_position + 1)) << 16 |
        uint32_t(byteAt(m_position + 2)) << 8 | uint32_t(byteAt(m_position + 3));
    m_position += 4;
    return int32_t(v);
}

// The halves fail separately: with 4 to 7 bytes left the first is read, the position moves by 4
// and the second is 0.
std::pair<int32_t, int32_t> DataReader::readPair()
{
    const int32_t a = readInt32();
    const int32_t b = readInt32();
    return {a, b};
}

float DataReader::readFloat()
{
    if (!has(8))
        return 0;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | byteAt(m_position + i);
    m_position += 8;
    double d = 0;
    std::memcpy(&d, &bits, 8);
    return float(d);
}

std::pair<float, float> DataReader::readFloatPair()
{
    const float a = readFloat();
    const float b = readFloat();
    return {a, b};
}

// Compares the announced length with the bytes left before allocating for it. When they fall
// short, or the header is negative, the position goes back to before the header, so a refused
// string consumes nothing.
KString DataReader::readString()
{
    if (!has(4))
        return KString();
    const int start = m_position;
    const int32_t header = readInt32();
    if (header < 0) {
        m_position = start;
        return KString();
    }
    if (header & 1) {
        // The division drops the marker bit: a header of 7 means 3 bytes.
        const int64_t length = header / 2;
        if (!has(length)) {
            m_position = start;
            return KString();
        }
        KString text(m_data.constData() + m_position, int(length));
        m_position += int(length);
        return text;
    }
    const int64_t units = header / 2;
    if (!has(units * 2)) {
        m_position = start;
        return KString();
    }
    std::u16string text(size_t(units), u'\0');
    for (int64_t i = 0; i < units; ++i)
        text[size_t(i)] = char16_t(uint16_t(readInt16()));
    return KString::fromUtf16(text.data(), int(units));
}

void ImageMeta::flagsFromName(const KString& imagePath)
{
    is2x = false;
    allowStretching = false;
    const int dot = imagePath.lastIndexOf(KChar('.'));
    const int slash = imagePath.lastIndexOf(KChar('/'));
    if (dot < 0 || dot < slash)
        return;
    KString stem = imagePath.left(dot);
    is2x = stem.endsWith(KString("@2x"));
    if (is2x)
        stem = stem.left(stem.length() - 3);
    allowStretching = stem.endsWith(KString(".9"));
}

// An empty side file counts as none. True says only that there were bytes; parse may still have
// refused their version.
bool ImageMeta::load(const FS::Path& sideFile, const KString& imagePath)
{
    *this = ImageMeta();
    const KString bytes = sideFile.isNull() ? KString() : sideFile.rawFile();
    if (bytes.isEmpty()) {
        flagsFromName(imagePath);
        return false;
    }
    parse(bytes, imagePath);
    return true;
}

void ImageMeta::parse(const KString& bytes, const KString& imagePath)
{
    *this = ImageMeta();
    // Comes first so that version 1 bytes, which hold no is2x, keep the name's answer.
    // allowStretching is not stored in any version and stays as set here.
    flagsFromName(imagePath);
    DataReader in(bytes);
    const int32_t version = in.readInt32();
    width = in.readInt32();
    height = in.readInt32();
    // Reading ends here for other versions, whose field order is not known. Width and height keep
    // the values just read.
    if (version < 1 || version > 10) {
        flagsFromName(imagePath);
        return;
    }
    // Newer fields sit in front of older ones, so the version tests go down. Version 3 has only
    // mipmap and is2x before the lists.
    if (version >= 10)
        forceTinyTiles = in.readBool();
    if (version >= 5)
        opaque = in.readBool();
    if (version >= 4)
        mode = in.readInt32();
    if (version >= 3)
        mipmap = in.readBool();
    if (version >= 2)
        is2x = in.readBool();
    // These two versions carry one more flag, read and dropped so that the list count starts at
    // the right byte.
    if (version == 7 || version == 8)
        in.readBool();
    // Counts come from outside: a list is read only while its entries are
    // there, so a count of 2^31 ends at the end of the bytes.
    auto readRanges = [&in](std::vector<Range>& out, int32_t count) {
        for (int32_t i = 0; i < count && !in.atEnd(); ++i)
            out.push_back(in.readPair());
    };
    const int32_t lists = in.readInt32();
    for (int32_t i = 0; i < lists && !in.atEnd(); ++i) {
        KeyedRanges keyed;
        keyed.key = in.readInt32();
        readRanges(keyed.ranges, in.readInt32());
        keyedRanges.push_back(std::move(keyed));
    }
    if (version >= 6) {
        readRanges(horizontalRanges, in.readInt32());
        readRanges(verticalRanges, in.readInt32());
    }
}

// Writes version 10's order whatever version was read, so an older file is brought up to date when
// written back. Without any ranges the result is 32 bytes.
KString ImageMeta::serialized() const
{
    DataWriter out;
    out.writeInt32(Version);
    out.writeInt32(width);
    out.writeInt32(height);
    out.writeBool(forceTinyTiles);
    out.writeBool(opaque);
    out.writeInt32(mode);
    out.writeBool(mipmap);
    out.writeBool(is2x);
    out.writeInt32(int32_t(keyedRanges.size()));
    for (const KeyedRanges& keyed : keyedRanges) {
        out.writeInt32(keyed.key);
        out.writeInt32(int32_t(keyed.ranges.size()));
        for (const Range& range : keyed.ranges)
            out.writePair(range);
    }
    out.writeInt32(int32_t(horizontalRanges.size()));
    for (const Range& range : horizontalRanges)
        out.writePair(range);
    out.writeInt32(int32_t(verticalRanges.size()));
    for (const Range& range : verticalRanges)
        out.writePair(range);
    return out.data();
}

KResult<void> ImageMeta::write(const FS::Path& sideFile) const
{
    return sideFile.tryWriteRawFile(serialized());
}

// After sorting by start, a range can only meet the last one kept: {4, 2}, {0, 4}, {10, 1} become
// {0, 6}, {10, 1}. Ends are computed in 64 bits because start plus length can pass the int32
// range.
std::vector<ImageMeta::Range> ImageMeta::merged(std::vector<Range> ranges)
{
    if (ranges.empty())
        return ranges;
    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> result{ranges.front()};
    for (size_t i = 1; i < ranges.size(); ++i) {
        Range& last = result.back();
        const Range& next = ranges[i];
        if (int64_t(last.first) + last.second < next.first) {
            result.push_back(next);
        } else {
            // The larger end wins, so {2, 3} inside {0, 10} does not shorten it.
            const int64_t end = std::max<int64_t>(int64_t(last.first) + last.second, int64_t(next.first) + next.second);
            last.second = int32_t(std::min<int64_t>(end - last.first, INT32_MAX));
        }
    }
    return result;
}
