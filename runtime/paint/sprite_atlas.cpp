#include "runtime/paint/sprite_atlas.h"

#include "core/fs/builtin_drive_tables.h"
#include "core/log/kdebug.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/textures/texture.h"

#include <atomic>

// The atlas PNG, embedded by the build (builtin_sprites.S).
extern "C" const uint8_t kivo_builtin_sprites_png[];
extern "C" const uint8_t kivo_builtin_sprites_png_end[];

namespace {

std::atomic<uint32_t> g_texture{0};

struct PixelRect {
    int32_t width, height; // points
    int32_t x0, y0, x1, y1; // atlas pixels
};

// Ids 1 to 26, in order.
constexpr PixelRect Sprites[26] = {
    {119, 119, 2, 2, 240, 240}, // cursor loupe mask: a black disc
    {119, 119, 244, 2, 482, 240}, // cursor loupe image: a faint ring
    {138, 55, 486, 2, 763, 112}, // selection loupe mask
    {138, 55, 486, 116, 763, 226}, // selection loupe image: a callout
    {11, 11, 767, 2, 789, 24}, // small blue dot
    {22, 22, 793, 2, 837, 46}, // blue disc
    {20, 24, 793, 50, 833, 98}, // blue map pin
    {61, 19, 841, 2, 963, 40}, // map attribution wordmark
    {13, 13, 967, 2, 993, 28}, // magnifier glyph
    {43, 43, 837, 50, 923, 136}, // white knob with shadow
    {128, 0, 486, 230, 742, 231}, // one-pixel-high ramp (a lookup row)
    {18, 18, 793, 102, 829, 138}, // blue rounded square
    {18, 18, 793, 142, 829, 178}, // lighter blue rounded square
    {18, 18, 793, 182, 829, 218}, // dark grey rounded square
    {18, 18, 927, 50, 963, 86}, // grey rounded square
    {14, 14, 927, 90, 955, 118}, // check mark, light
    {14, 14, 967, 50, 995, 78}, // check mark, dark
    {14, 14, 967, 82, 995, 110}, // minus, light
    {14, 14, 837, 140, 865, 168}, // minus, dark
    {14, 14, 837, 172, 865, 200}, // empty box, light
    {14, 14, 837, 204, 865, 232}, // empty box, dark
    {14, 14, 869, 140, 897, 168}, // checked box, light
    {14, 14, 869, 172, 897, 200}, // checked box, dark
    {14, 14, 869, 204, 897, 232}, // mixed box, light
    {14, 14, 901, 140, 929, 168}, // mixed box, dark
    {200, 200, 2, 244, 402, 644}, // soft shadow corner
};

struct Table {
    BuiltinImages::Descriptor entries[26];
    Table()
    {
        const int32_t bytes = int32_t(kivo_builtin_sprites_png_end - kivo_builtin_sprites_png);
        for (int i = 0; i < 26; ++i) {
            const PixelRect& r = Sprites[i];
            entries[i] = {r.width, r.height, float(r.x0) / 1024, float(r.x1) / 1024, float(r.y0) / 1024,
                float(r.y1) / 1024, kivo_builtin_sprites_png, bytes};
        }
    }
};

const Table& table()
{
    static const Table t;
    return t;
}

} // namespace

const BuiltinImages::Descriptor* BuiltinImages::descriptor(int id)
{
    if (id < 1 || id > 26)
        return nullptr;
    return &table().entries[id - 1];
}

int BuiltinImages::width(const Descriptor* sprite)
{
    return sprite ? sprite->width : 0;
}

int BuiltinImages::height(const Descriptor* sprite)
{
    return sprite ? sprite->height : 0;
}

BuiltinImages::Range BuiltinImages::textureRange(const Descriptor* sprite)
{
    if (!sprite)
        return {};
    return {sprite->left, sprite->top, sprite->right, sprite->bottom};
}

uint32_t BuiltinImages::atlasTexture()
{
    return g_texture.load();
}

const uint8_t* BuiltinImages::atlasImage()
{
    return kivo_builtin_sprites_png;
}

size_t BuiltinImages::atlasImageBytes()
{
    return size_t(kivo_builtin_sprites_png_end - kivo_builtin_sprites_png);
}

bool BuiltinImages::resolveAtlasImage(const void* record, Texture::AtlasEntry* out)
{
    const uint32_t texture = g_texture.load();
    if (!record || !texture)
        return false;
    for (int id = 1; id <= 26; ++id) {
        if (builtinSpriteImage(id) != record)
            continue;
        const Descriptor* sprite = descriptor(id);
        out->texture = texture;
        out->width = sprite->width;
        out->height = sprite->height;
        out->uMin = sprite->left;
        out->vMin = sprite->top;
        out->uMax = sprite->right;
        out->vMax = sprite->bottom;
        return true;
    }
    return false;
}

bool BuiltinImages::create(FrameRecorder* canvas)
{
    if (g_texture.load()) {
        // Made once, kept for the process.
        Texture::setAtlasResolver(resolveAtlasImage);
        return true;
    }
    int width = 0, height = 0;
    const uint32_t name = canvas->uploadImageTexture(atlasImage(), atlasImageBytes(), &width, &height);
    if (!name || width != 1024 || height != 1024) {
        KDebug() << "Canvas: the built-in sprite atlas did not upload (" << width << " x " << height
                 << "); sprites are not drawn\n";
        return false;
    }
    g_texture.store(name);
    // ":/" images whose built-in record is a sprite come from the atlas.
    Texture::setAtlasResolver(resolveAtlasImage);
    return true;
}
