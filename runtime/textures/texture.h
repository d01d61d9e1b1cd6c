#pragma once

#include "core/string/kstring.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Object;
class Context;
class KImage;
struct SymbolIcon;
class VectorTexture;
namespace FS {
class Drive;
}

// The handle through which items refer to a GPU image: one word. Bits 0 and 1
// belong to whoever embeds the handle and survive every operation; the rest
// points to the handle's private part (a word of 3 or less is empty). The
// private part shares one SharedData with every handle that shows the same
// image; the texture loader fetches, decodes and uploads that data.
class Texture {
public:
    class Private;
    struct SharedData;

    // Called when the texture has settled (ready or failed), and while a
    // fetch reports progress.
    using Notify = void (*)(Object* owner, Texture* handle);

    // One tile of an image split into several textures.
    struct Tile {
        float uMin = 0;
        float vMin = 0;
        float uMax = 1;
        float vMax = 1;
        uint32_t texture = 0;
    };

    // A nine-patch: entries carry bit 0 for a fixed segment and the length in
    // 1/32 of a point above it; the sums are of the fixed lengths, in points.
    struct NineGrid {
        float fixedWidth = 0;
        float fixedHeight = 0;
        std::vector<uint32_t> horizontal;
        std::vector<uint32_t> vertical;
    };

    // Where an external texture sits in the built-in sprite atlas.
    struct AtlasEntry {
        uint32_t texture = 0;
        int32_t width = 0;
        int32_t height = 0;
        float uMin = 0;
        float vMin = 0;
        float uMax = 1;
        float vMax = 1;
    };
    // The sprite atlas answers for its records (a BuiltinDrive file of kind
    // Object); false for a record it does not hold.
    using AtlasResolver = bool (*)(const void* record, AtlasEntry* out);
    static void setAtlasResolver(AtlasResolver resolver);
    // Makes the vector picture of a built-in drive's picture record and gives
    // its size in points; the paint layer, which draws the pictures, installs
    // it as the run time loads. Null when the record makes no picture.
    // Without a maker such an image fails with one line. Answers the maker
    // it replaces.
    using VectorPictureMaker = std::shared_ptr<const VectorTexture> (*)(
        const SymbolIcon& record, int32_t* width, int32_t* height);
    static VectorPictureMaker setVectorPictureMaker(VectorPictureMaker maker);

    // The decoded and uploaded image.
    struct Data {
        static constexpr uint8_t Opaque = 0x01;
        static constexpr uint8_t Mipmapped = 0x02;
        static constexpr uint8_t Rgba4444 = 0x04;
        static constexpr uint8_t External = 0x08;
        static constexpr uint8_t Vector = 0x10;
        static constexpr uint8_t SkipBitmapDraws = 0x20;

        uint8_t flags = 0;
        int32_t width = 0; // points; 0: the load failed
        int32_t height = 0;
        uint32_t texture = 0;
        uint32_t texture2x = 0;
        float uExtent = 1;
        float vExtent = 1;
        std::unique_ptr<std::vector<Tile>> tiles;
        std::unique_ptr<std::vector<Tile>> tiles2x;
        AtlasEntry atlas; // flag External
        std::unique_ptr<NineGrid> nineGrid;
        std::shared_ptr<const VectorTexture> vector; // flag Vector: a built-in vector picture
        int64_t byteSize = 0;
        // The fence of the loader's upload; waited for (and deleted) by the
        // GL side before the texture is first bound.
        void* uploadFence = nullptr;

        int64_t gpuByteSize() const { return (flags & External) ? 0 : byteSize; }
        bool hasGPUData() const;
        // Deletes the GL textures (a current context of the share group is
        // needed) and resets the record; external data is left alone.
        void releaseGPU();
        // Makes the current context wait for the upload before use.
        void waitForUpload();
    };

    // State bits of SharedData::state.
    static constexpr uint16_t StateMask = 0x7;
    static constexpr uint16_t Loading = 1;
    static constexpr uint16_t Failed = 2;
    static constexpr uint16_t Ready = 3;
    static constexpr uint16_t FromPath = 0x08;
    static constexpr uint16_t Rejected = 0x10;
    static constexpr uint16_t Disposed = 0x40;
    static constexpr uint16_t Evictable = 0x100;

    struct SharedData : Data {
        std::atomic<int32_t> refs{1};
        uint16_t state = Loading | Evictable;
        uint16_t progress = 0;
        uint64_t releaseTime = 0;
        int32_t driveId = 0;
        KString path;
        KString hints;
        std::vector<Private*> listeners;
        int32_t users = 1;

        SharedData() = default;
        // Leaves the loader's cache when it is still listed there.
        ~SharedData();
        SharedData(const SharedData&) = delete;
        SharedData& operator=(const SharedData&) = delete;

        void ref() { refs.fetch_add(1, std::memory_order_relaxed); }
        void deref();
        // Frame side: one more memory reference and one more user.
        void addUse();
        // One user less; the last hands the data to the loader's dispose.
        void releaseUse();
        bool isAlive() const { return (flags & External) || users != 0; }
        uint16_t settledState() const { return state & StateMask; }
    };

    Texture() = default;
    ~Texture();
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    void swap(Texture& other) noexcept;

    // Loads path from drive for owner (notify on settling; hints the load
    // hints text). True when a texture was attached: false for a null drive
    // or an empty path.
    bool load(FS::Drive* drive, const KString& path, Object* owner, Notify notify = nullptr,
        const KString& hints = KString());
    // Uploads an image made in memory into a new shared data of this handle
    // (not cached; source path empty). False for a null image.
    bool loadImage(const KImage& image, Object* owner, Notify notify = nullptr);
    // Attaches the handle to existing shared data (images made in memory).
    void bind(SharedData* shared, Object* owner, Notify notify = nullptr);
    // Drops the private part; clear also keeps only bits 0 and 1 (reset
    // already does: the pointer bits are the private part's).
    void reset();
    void clear();

    bool isEmpty() const { return m_word <= 3; }
    uintptr_t word() const { return m_word; }
    uintptr_t ownerBits() const { return m_word & 3; }
    void setOwnerBits(uintptr_t bits) { m_word = (m_word & ~uintptr_t(3)) | (bits & 3); }

    bool isReady() const;
    bool isFailed() const;
    bool isLoading() const;
    bool isSettled() const;
    int32_t width() const;
    int32_t height() const;
    float progress() const;
    uint32_t glTexture(float scale) const;
    struct Range {
        float uMin, vMin, uMax, vMax;
    };
    Range textureRange() const;
    const NineGrid* nineGrid() const;
    // The vector picture of a built-in vector image, or null.
    const VectorTexture* vectorTexture() const;
    KString source() const;
    SharedData* shared() const;

    // The loader's readiness notification of one handle.
    static void notifyListener(Private* listener);

    static bool isCached(FS::Drive* drive, const KString& path, const KString& hints = KString());

private:
    friend class Private;
    Private* priv() const { return isEmpty() ? nullptr : reinterpret_cast<Private*>(m_word & ~uintptr_t(3)); }

    uintptr_t m_word = 0;
};

// Trace steps of a texture's life ("texture.created", "texture.ready",
// "texture.image.decoded", ...), with the "success" member where the step has
// one (-1 otherwise). No sink: nothing is traced.
using TextureTraceSink = void (*)(const Texture::SharedData* texture, const char* step, int success);
void setTextureTraceSink(TextureTraceSink sink);
void traceTexture(const Texture::SharedData* texture, const char* step, int success = -1);
