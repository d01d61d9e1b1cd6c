/*
 * Turns one image file into up to three parts for the run time: the normal picture, the doubled
 * one and a layout record. deployImage drives the work: the side file and the name fill an
 * ImageMeta, then the bytes are either passed on unchanged or decoded, cut, halved or packed to 16
 * bits and encoded again. Crushing follows on the encoded bytes, and imageLayout comes last
 * because it needs the measured size and stretch ranges. The functions share no state, and a
 * crusher that fails costs a problem line, not the image.
 */
#include "ide/project/packaging/image_deployment.h"

#include "core/eventloop/child_process.h"
#include "core/file/kfile.h"
#include "core/fs/kurl.h"
#include "core/log/kdebug.h"
#include "ide/project/packaging/deployment.h"
#include "ide/shell/process_environment.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Packaging {

void reportProblem(Problems* problems, const KString& line)
{
    std::fprintf(stderr, "%s\n", line.toStdString().c_str());
    if (problems)
        problems->push_back(line);
}

} // namespace Packaging

namespace {

// Lowest byte first whatever the host's order: 0x0102 goes out as 02 01 00 00.
void appendU32(std::string& out, uint32_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
    out.push_back(char((v >> 16) & 0xFF));
    out.push_back(char((v >> 24) & 0xFF));
}

// Copies the bits with memcpy, since reading a float through an integer pointer is undefined.
void appendFloat(std::string& out, float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    appendU32(out, bits);
}

// Clearing the lowest set bit leaves 0 only for a power of two: 16 & 15 is 0, 12 & 11 is 8. Zero
// would pass that test, so it is refused first.
bool isPowerOfTwo(unsigned v)
{
    return v && !(v & (v - 1));
}

bool isJpegKind(const KString& kind)
{
    return kind.equalsLiteral("jpg") || kind.equalsLiteral("jpeg");
}

// An image without its marker border and the ranges read from that border; they stay empty when
// the image was not cut or not measured.
struct Prepared {
    KImage image;
    std::vector<ImageMeta::Range> horizontal;
    std::vector<ImageMeta::Range> vertical;
};

// The runs of pixels that are not opaque black along a border line, as
// (start in the inner image, length).
std::vector<ImageMeta::Range> borderRanges(const KImage& image, bool horizontal)
{
    std::vector<ImageMeta::Range> ranges;
    const int size = horizontal ? image.width() : image.height();
    const uint32_t* bits = image.constBits();
    const int stride = image.width();
    auto at = [&](int i) { return horizontal ? bits[i] : bits[int64_t(i) * stride]; };
    int start = -1;
    // Border coordinates are one more than inner ones. With size 10 and pixels 3 to 5 marked,
    // start is 3, the run closes at 6 and {2, 3} is stored.
    for (int i = 1; i <= size - 3; ++i) {
        const bool marked = at(i) != 0xff000000u;
        if (marked && start < 0) {
            start = i;
        } else if (!marked && start >= 0) {
            ranges.push_back({start - 1, i - start});
            start = -1;
        }
    }
    // A run still open is taken to the inner image's far edge: size 10 and start 3 give {2, 6},
    // which ends at 8, the inner width.
    if (start >= 0)
        ranges.push_back({start - 1, size - 1 - start});
    return ranges;
}

// Cuts the one-pixel border off a stretchable image. Below 3 pixels either way nothing would be
// left inside, so the image comes back whole and without ranges. The border has to be read from
// the uncut input; measure is false for a 1x sibling because the ranges come from the doubled
// picture.
Prepared prepare(const KImage& image, const ImageMeta& meta, bool measure)
{
    Prepared out;
    if (image.isNull())
        return out;
    if (!meta.allowStretching || image.width() < 3 || image.height() < 3) {
        out.image = image;
        return out;
    }
    out.image = image.copy(1, 1, image.width() - 2, image.height() - 2);
    if (measure) {
        const KImage straight = image.convertToFormat(KImage::Format_ARGB32);
        out.horizontal = borderRanges(straight, true);
        out.vertical = borderRanges(straight, false);
    }
    return out;
}

// Picks the bytes to ship for one variant. Once the border is cut or the pixels are packed, the
// source no longer shows the same picture and the encoded form must be used; a halved picture has
// no source at all. Otherwise, unless KeepImageBytes asks for the source, the shorter one wins,
// and an empty encoding falls back to the source.
KString encodeVariant(const KImage& image, const KString& source, bool jpeg, bool plain, unsigned options)
{
    if (image.isNull())
        return KString();
    if ((options & Packaging::KeepImageBytes) && plain && !source.isEmpty())
        return source;
    const KString encoded = image.encode(jpeg ? KImage::FileFormat_JPEG : KImage::FileFormat_PNG);
    if (source.isEmpty() || !plain || (!encoded.isEmpty() && encoded.length() < source.length()))
        return encoded;
    return source;
}

// A private folder for one crush: made 0700 by mkdtemp, so nobody else can
// place links or files where the crusher reads and writes.
struct CrushFolder {
    std::string folder;
    // The files go first because rmdir removes only an empty folder. An empty name means no folder
    // was made.
    ~CrushFolder()
    {
        if (folder.empty())
            return;
        for (const char* name : {"/input.png", "/output.png"})
            ::unlink((folder + name).c_str());
        ::rmdir(folder.c_str());
    }
};

} // namespace

// The smallest power of two not below value: 5 gives 8, 64 stays 64. The shift stops at
// 0x80000000, where one more would wrap to 0 and keep the loop running; larger values answer 0.
unsigned nextPowerOfTwo(unsigned value)
{
    if (value == 0)
        return 0;
    unsigned p = 1;
    while (p < value && p < 0x80000000u)
        p <<= 1;
    return p < value ? 0 : p;
}

// The flags are settled first because they decide what follows them: 0x02 brings stretch segments,
// 0x01 a quad, and the two are never set together.
KString imageLayout(const ImageMeta& meta)
{
    float su = 1, sv = 1;
    // The share of a power-of-two texture that the picture fills: 100 x 64 gives su 100 / 128 =
    // 0.78125 and sv 1. Sizes of 0 or less keep 1, which also avoids a division by zero.
    if (meta.mipmap && meta.width > 0 && meta.height > 0 &&
        (!isPowerOfTwo(unsigned(meta.width)) || !isPowerOfTwo(unsigned(meta.height)))) {
        su = float(meta.width) / float(nextPowerOfTwo(unsigned(meta.width)));
        sv = float(meta.height) / float(nextPowerOfTwo(unsigned(meta.height)));
    }
    const bool quad = su != 1 || sv != 1;
    uint32_t flags = 0;
    if (meta.hasStretchRanges()) {
        flags |= 0x02;
    } else {
        if (quad)
            flags |= 0x01;
        if (meta.mipmap)
            flags |= 0x04;
    }
    if (meta.mode == 1)
        flags |= 0x10;
    if (meta.opaque)
        flags |= 0x20;
    // Independent of the stretch ranges, so an image with ranges can carry 0x40 while no vertices
    // follow.
    if (quad)
        flags |= 0x40;
    if (meta.forceTinyTiles)
        flags |= 0x80;
    if (!flags)
        return KString();
    std::string out;
    appendU32(out, flags);
    if (flags & 0x02) {
        // Covers the whole axis with fixed and stretching pieces. Each is stored as twice its
        // length in 1/32 pixels, with the low bit set for stretching: total 100 with the range
        // {10, 20} gives 640, 1281 and 4480. The ranges must be sorted and apart, as ImageMeta's
        // setters leave them, or the cursor would move backwards.
        auto segments = [&meta](const std::vector<ImageMeta::Range>& ranges, int32_t total) {
            double scale = 1;
            // A doubled image is described in normal pixels: total 100 gives a scale of 0.5, so 10
            // pixels become 160 units instead of 320. An odd total rounds down, 101 giving 50 /
            // 101.
            if (meta.is2x && total > 0)
                scale = double(total / 2) / double(total);
            std::vector<uint32_t> values;
            auto add = [&](int64_t length, bool stretch) {
                const int64_t units = int64_t(double(length) * scale * 32);
                values.push_back(uint32_t(2 * units + (stretch ? 1 : 0)));
            };
            int64_t cursor = 0;
            for (const ImageMeta::Range& range : ranges) {
                if (range.first > cursor)
                    add(range.first - cursor, false);
                add(range.second, true);
                cursor = int64_t(range.first) + range.second;
            }
            if (cursor < total)
                add(total - cursor, false);
            return values;
        };
        const std::vector<uint32_t> h = segments(meta.horizontalRanges, meta.width);
        const std::vector<uint32_t> v = segments(meta.verticalRanges, meta.height);
        appendU32(out, uint32_t(h.size()));
        appendU32(out, uint32_t(v.size()));
        for (uint32_t value : h)
            appendU32(out, value);
        for (uint32_t value : v)
            appendU32(out, value);
    } else if (flags & 0x01) {
        static const uint16_t indices[] = {0, 1, 2, 1, 2, 3};
        const uint32_t indexBlock = 16; // six int16 values, padded to 16 bytes
        // A vertex is four floats, 16 bytes, so the index block takes the room of one vertex and
        // the stored indices run from 1 to 4 instead of 0 to 3.
        const uint32_t base = indexBlock / 16;
        appendU32(out, 0);
        appendU32(out, 6);
        appendU32(out, base);
        for (uint16_t index : indices) {
            const uint16_t stored = uint16_t(base + index);
            out.push_back(char(stored & 0xFF));
            out.push_back(char(stored >> 8));
        }
        // The 12 index bytes are filled up with zeros so that the first vertex starts at byte 32.
        out.resize(16 + indexBlock, '\0');
        const float vertices[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (const auto& vertex : vertices) {
            appendFloat(out, vertex[0]);
            appendFloat(out, vertex[1]);
            // The corners run from 0 to 1, but the texture coordinates stop at su and sv, where
            // the picture ends inside the larger texture.
            appendFloat(out, vertex[0] * su);
            appendFloat(out, vertex[1] * sv);
        }
        out.resize((out.size() + 15) & ~size_t(15), '\0');
    }
    return KString(out.data(), int(out.size()));
}

KImage to16Bit(const KImage& input)
{
    if (input.isNull())
        return KImage();
    const KImage straight = input.convertToFormat(KImage::Format_ARGB32);
    const int w = straight.width();
    const int h = straight.height();
    // Channels as fractions, errors diffused into them as the rows go.
    std::vector<float> buffer(size_t(w) * size_t(h) * 4);
    const uint32_t* bits = straight.constBits();
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        const uint32_t p = bits[i];
        buffer[i * 4 + 0] = float(p & 0xFF) / 255.0f; // red
        buffer[i * 4 + 1] = float((p >> 8) & 0xFF) / 255.0f; // green
        buffer[i * 4 + 2] = float((p >> 16) & 0xFF) / 255.0f; // blue
        buffer[i * 4 + 3] = float(p >> 24) / 255.0f; // alpha
    }
    // Two results share one output pixel, rounded up: width 5 gives 3 pixels, which is 6 slots a
    // row.
    const int outWidth = (w + w % 2) / 2;
    KImage out(outWidth, h, KImage::Format_ARGB32);
    if (out.isNull())
        return out;
    // Needed because an odd width leaves a slot in each row that the loop does not write.
    out.fill(0u);
    auto* outBits = reinterpret_cast<uint16_t*>(out.bits());
    // Shares that fall off the left, right or bottom edge are dropped. y needs no lower test, as
    // errors never move up.
    auto spread = [&](int x, int y, int channel, float error) {
        if (x < 0 || x >= w || y >= h)
            return;
        buffer[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(channel)] += error;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float* c = &buffer[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const float alpha = c[3];
            const float values[4] = {c[0] * alpha, c[1] * alpha, c[2] * alpha, alpha};
            int q[4];
            for (int k = 0; k < 4; ++k) {
                // Errors from earlier pixels can push a value outside 0 to 1, hence the clamp. A
                // value of 0.5 becomes 8, an error of about -0.033, and the right neighbour gets
                // 7/16 of it, about -0.015.
                q[k] = std::clamp(int(std::lround(values[k] * 15.0f)), 0, 15);
                const float error = values[k] - float(q[k]) / 15.0f;
                spread(x + 1, y, k, error * 7.0f / 16.0f);
                spread(x - 1, y + 1, k, error * 3.0f / 16.0f);
                spread(x, y + 1, k, error * 5.0f / 16.0f);
                spread(x + 1, y + 1, k, error * 1.0f / 16.0f);
            }
            outBits[size_t(y) * size_t(outWidth) * 2 + size_t(x)] = uint16_t(q[0] << 12 | q[1] << 8 | q[2] << 4 | q[3]);
        }
    }
    // Slot w ends the first row, slot 5 at width 5; the spare slots of later rows stay 0.
    if (w % 2)
        outBits[size_t(w)] = 0x0FFF;
    return out;
}

KImage preview16Bit(const KImage& input)
{
    const KImage packed = to16Bit(input);
    if (packed.isNull())
        return KImage();
    const int w = input.width();
    const int h = input.height();
    KImage out(w, h, KImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    const auto* words = reinterpret_cast<const uint16_t*>(packed.constBits());
    uint32_t* bits = out.bits();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The row step comes from the packed width, not from w: at width 5, row 1 starts at
            // word 6, past the spare slot.
            const uint16_t v = words[size_t(y) * size_t(packed.width()) * 2 + size_t(x)];
            auto channel = [v](int shift) { return uint32_t(float((v >> shift) & 0xF) / 15.0f * 255.0f); };
            // The colours were multiplied by alpha before packing, so they fit the premultiplied
            // format as they are.
            bits[size_t(y) * size_t(w) + size_t(x)] =
                channel(12) | channel(8) << 8 | channel(4) << 16 | channel(0) << 24;
        }
    }
    return out;
}

KString crushPng(const KString& png, bool deviceForm, Packaging::Problems* problems)
{
    CrushFolder temp;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char folder[] = "/tmp/kivocrush-XXXXXX";
    if (!::mkdtemp(folder)) {
        Packaging::reportProblem(
            problems, KString("Couldn't make a folder for pngcrush in /tmp: ") + KString(std::strerror(errno)));
        return png;
    }
    // From here on the destructor clears the folder on every way out, early returns included.
    temp.folder = folder;
    const KString input = KString(folder) + KString("/input.png");
    const KString output = KString(folder) + KString("/output.png");
    if (!KFile::writeFile(input, png)) {
        Packaging::reportProblem(problems, KString("Couldn't open ") + input + KString(" for writing"));
        return png;
    }
    const KString tool = pngcrushToolPath();
    if (!KFile::exists(tool)) {
        Packaging::reportProblem(problems, KString("pngcrush is not installed at ") + tool + KString("; not crushed"));
        return png;
    }
    KString ignored;
    const int status =
        runProcess(tool, {KString("-s"), KUrl::fileSystemRepresentation(input), KUrl::fileSystemRepresentation(output)},
            KString(), &ignored);
    if (status != 0) {
        Packaging::reportProblem(problems, KString("pngcrush failed ") + KString::number(status));
        return png;
    }
    KResult<KString> crushed = KFile::tryReadFile(output);
    if (!crushed.ok()) {
        Packaging::reportProblem(problems, KString("Couldn't open ") + output + KString(" for reading"));
        return png;
    }
    if (deviceForm || crushed.value().length() < png.length())
        return std::move(crushed).value();
    return png;
}

namespace Packaging {

DeployedImage deployImage(const FS::Path& path, unsigned options, Problems* problems)
{
    DeployedImage result;
    ImageMeta meta;
    meta.load(sideFilePath(path), path.path());

    const KString bytes = path.rawFile();
    if (bytes.isEmpty())
        return result;
    const KString kind = path.suffix();
    const bool jpeg = isJpegKind(kind);
    // Plain means the file's own bytes already hold the pixels to ship: no border to cut, no
    // 16-bit packing.
    const bool plain = !meta.allowStretching && meta.mode != 1;

    KString sibling;
    if (meta.is2x && !kind.isEmpty()) {
        KString stem = path.path().left(path.path().length() - kind.length() - 1);
        if (stem.endsWith(KString("@2x")))
            stem = stem.left(stem.length() - 3);
        sibling = FS::Path(path.drive(), stem + KString("@1x.") + kind).rawFile();
    }

    int width = 0, height = 0;
    KString normalBytes, doubleBytes;
    bool halvesExactly = false;
    std::vector<ImageMeta::Range> horizontal, vertical;
    bool done = false;
    // Reads only the size, without decoding. A doubled image without a sibling must have even
    // sides here, and its normal part stays empty. An odd one, such as 101 x 50, goes on to the
    // decoding path, which makes the normal picture.
    if ((options & KeepImageBytes) && plain) {
        const KSizei size = KImage::imageSize(KStringRef(bytes));
        if (!meta.is2x) {
            width = size.width;
            height = size.height;
            normalBytes = bytes;
            done = true;
        } else if (!sibling.isEmpty()) {
            width = size.width;
            height = size.height;
            doubleBytes = bytes;
            normalBytes = sibling;
            done = true;
        } else if (size.width > 0 && size.height > 0 && size.width % 2 == 0 && size.height % 2 == 0) {
            width = size.width;
            height = size.height;
            doubleBytes = bytes;
            done = true;
        }
    }
    if (!done) {
        const KImage decoded = KImage::fromBytes(bytes);
        KImage normal, doubled;
        KString normalSource, doubleSource;
        if (meta.is2x) {
            Prepared d = prepare(decoded, meta, true);
            doubled = d.image;
            doubleSource = bytes;
            horizontal = std::move(d.horizontal);
            vertical = std::move(d.vertical);
            // Taken before the 16-bit packing, which halves the stored width.
            width = doubled.width();
            height = doubled.height();
            if (!sibling.isEmpty()) {
                normal = prepare(KImage::fromBytes(sibling), meta, false).image;
                normalSource = sibling;
            } else if (!doubled.isNull()) {
                // Marks a half that DropHalfImages may leave out; a 16-bit image never counts. In
                // the scaling, max keeps a one-pixel side from becoming 0.
                halvesExactly = doubled.width() % 2 == 0 && doubled.height() % 2 == 0 && meta.mode != 1;
                normal = doubled.scaled(std::max(1, doubled.width() / 2), std::max(1, doubled.height() / 2));
            }
        } else {
            Prepared n = prepare(decoded, meta, true);
            normal = n.image;
            normalSource = bytes;
            horizontal = std::move(n.horizontal);
            vertical = std::move(n.vertical);
            width = normal.width();
            height = normal.height();
        }
        // Packing has to follow the halving: a packed pixel holds two neighbours and cannot be
        // scaled as one colour.
        if (meta.mode == 1) {
            if (!doubled.isNull())
                doubled = to16Bit(doubled);
            if (!normal.isNull())
                normal = to16Bit(normal);
        }
        doubleBytes = encodeVariant(doubled, doubleSource, jpeg, plain, options);
        normalBytes = encodeVariant(normal, normalSource, jpeg, plain, options);
        // A 100 x 50 doubled image without a sibling ships alone. 101 x 50 keeps its 50 x 25 half
        // and is reported.
        if (options & DropHalfImages) {
            if (halvesExactly)
                normalBytes = KString();
            else if (meta.is2x && sibling.isEmpty() && !doubleBytes.isEmpty())
                reportProblem(problems, KString("Non-ideal file '") + path.path() + KString("'"));
        }
    }
    // JPEG files and 16-bit pictures are passed by. With both crush options set the device form
    // wins, and an empty part stays empty.
    if (!jpeg && meta.mode != 1 && (options & (CrushIPhone | Crush))) {
        const bool device = options & CrushIPhone;
        if (!doubleBytes.isEmpty())
            doubleBytes = crushPng(doubleBytes, device, problems);
        if (!normalBytes.isEmpty())
            normalBytes = crushPng(normalBytes, device, problems);
    }

    meta.width = width;
    meta.height = height;
    // The measured ranges replace those of the side file, even when none were found. For other
    // images the side file's ranges stay and go into the layout.
    if (meta.allowStretching) {
        meta.setHorizontalRanges(horizontal);
        meta.setVerticalRanges(vertical);
    }
    result.normal = normalBytes;
    result.doubled = doubleBytes;
    result.layout = imageLayout(meta);
    return result;
}

} // namespace Packaging
