// ICO and CUR files with every image stored as PNG data.
#include "core/image/kimage.h"

#include "core/image/platform/image_codec.h"
#include "core/log/kdebug.h"
#include "core/string/kstring.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<char>;

// The building block for the directory fields: only the low byte of v is stored, so callers may
// pass wider values.
void put8(Bytes& out, uint32_t v)
{
    out.push_back(char(v & 0xFF));
}

void put16(Bytes& out, uint32_t v)
{
    put8(out, v);
    put8(out, v >> 8);
}

// Low byte first, as these files require: 0x00010203 is written as 03 02 01 00.
void put32(Bytes& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Keeps a hotspot beside its image, so that filtering and sorting cannot separate them.
struct Item {
    KImage image;
    KImage::Hotspot hotspot;
};

// Builds the whole file in memory: a 6-byte header, one 16-byte entry per kept image, then the PNG
// data in the same order. An empty list still gives a valid 6-byte header with a count of 0.
KString writeFile(const char* who, std::vector<Item> items, bool cursor)
{
    // Leave out images that the directory cannot describe.
    std::vector<Item> kept;
    for (Item& item : items) {
        if (item.image.width() > 256 || item.image.height() > 256) {
            KDebug::errorFormat("KImage::%s(): Image too large (%dx%d)", who, item.image.width(), item.image.height());
            continue;
        }
        // The image count is a 16-bit field, so 65535 entries are the most it can state.
        if (kept.size() >= 65535)
            break;
        kept.push_back(std::move(item));
    }
    // Smallest first, by width and then height. The sort is stable, so images of equal size keep
    // the caller's order.
    std::stable_sort(kept.begin(), kept.end(), [](const Item& a, const Item& b) {
        if (a.image.width() != b.image.width())
            return a.image.width() < b.image.width();
        return a.image.height() < b.image.height();
    });
    // Every image is encoded first (images that share their pixels once), so
    // that a file longer than a string holds is refused before it is built.
    std::map<std::pair<const uint32_t*, int>, KString> encoded;
    std::vector<KString> pngs;
    pngs.reserve(kept.size());
    // Where the first PNG begins: 22 for one image, 38 for two.
    const uint32_t base = 6 + 16 * uint32_t(kept.size());
    int64_t total = base;
    for (const Item& item : kept) {
        // The pixel address can serve as an identity because kept holds a reference to each image,
        // so no buffer is freed and reused meanwhile. The format belongs to the key because it
        // decides how the same words are encoded.
        const auto key = std::make_pair(item.image.constBits(), int(item.image.format()));
        auto found = encoded.find(key);
        if (found == encoded.end())
            found = encoded.emplace(key, item.image.encode(KImage::FileFormat_PNG)).first;
        pngs.push_back(found->second);
        total += found->second.length();
    }
    if (!KString::fitsLength(total)) {
        KDebug::errorFormat("KImage::%s(): the file would take %lld bytes, more than a string holds; nothing written",
            who, static_cast<long long>(total));
        return KString();
    }
    Bytes header, data;
    header.reserve(base);
    data.reserve(size_t(total - base));
    put16(header, 0);
    put16(header, cursor ? 2 : 1);
    put16(header, uint32_t(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) {
        const Item& item = kept[i];
        const KString& png = pngs[i];
        // Counted from the start of the file. data holds just the earlier PNGs at this point, so
        // the append must stay at the end of the loop.
        const uint32_t offset = base + uint32_t(data.size());
        // A side has one byte, and 256 is stored as 0, which is what the remainder gives; 48 stays
        // 48.
        put8(header, uint32_t(item.image.width() % 256));
        put8(header, uint32_t(item.image.height() % 256));
        put8(header, 0); // colour count
        put8(header, 0); // reserved
        // Both kinds of file use these four bytes, a cursor for its hotspot and an icon for its
        // planes and depth.
        if (cursor) {
            put16(header, uint32_t(item.hotspot.x) & 0xFFFF);
            put16(header, uint32_t(item.hotspot.y) & 0xFFFF);
        } else {
            put16(header, 1); // planes
            put16(header, 32); // bits per pixel
        }
        put32(header, uint32_t(png.length()));
        put32(header, offset);
        data.insert(data.end(), png.constData(), png.constData() + png.length());
    }
    header.insert(header.end(), data.begin(), data.end());
    return KString(header.data(), int(header.size())); // fits: checked above
}

} // namespace

KString KImage::saveToIco(const std::vector<KImage>& images)
{
    std::vector<Item> items;
    items.reserve(images.size());
    for (const KImage& image : images)
        items.push_back({image, {}});
    return writeFile("saveToIco", std::move(items), false);
}

KString KImage::saveToCur(const std::vector<KImage>& images, const std::vector<Hotspot>& hotspots)
{
    std::vector<Item> items;
    // Images and hotspots are matched by index. If the counts differ no item is added, and the
    // result is a cursor file without images.
    if (images.size() == hotspots.size()) {
        items.reserve(images.size());
        for (size_t i = 0; i < images.size(); ++i)
            items.push_back({images[i], hotspots[i]});
    }
    return writeFile("saveToCur", std::move(items), true);
}

KString KImage::makeCursor(const KString& path, float hotspotX, float hotspotY)
{
    const KResult<std::string> read = ImageCodec::readFile(path.isEmpty() ? "" : path.toStdString().c_str());
    if (!read)
        return saveToCur({}, {});
    const std::string& bytes = read.value();
    // A trial decode at full size: data that cannot be decoded gives a cursor file without images
    // instead of four failed entries.
    if (fromData(bytes.data(), bytes.size()).isNull())
        return saveToCur({}, {});
    std::vector<KImage> images;
    std::vector<Hotspot> hotspots;
    for (int s : {128, 64, 48, 32}) {
        // Each size is decoded again from the file's bytes, so no size is scaled from an already
        // reduced one.
        images.push_back(fromData(bytes.data(), bytes.size(), s, s));
        // The fraction is scaled to pixels and cut towards zero: 0.3 at size 32 is 9.6 and becomes
        // 9.
        hotspots.push_back({int32_t(hotspotX * float(s)), int32_t(hotspotY * float(s))});
    }
    return saveToCur(images, hotspots);
}
