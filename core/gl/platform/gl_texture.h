#pragma once

#include <cstdint>

class KImage;

// Images become OpenGL textures: a GL_TEXTURE_2D in the current context,
// linear filtering, clamped at the edges, rows in the image's order (the first
// row is the top of the image, at texture coordinate t = 0).
namespace Platform {

struct GLTextureInfo {
    uint32_t name = 0; // 0 on failure
    int32_t width = 0;
    int32_t height = 0;
    bool opaque = false; // the image has no alpha channel
};

// How the 32-bit pixels (bytes red, green, blue, alpha in memory) carry alpha.
enum class GLPixelAlpha {
    None, // the alpha byte is ignored; the texture is opaque
    Straight, // premultiplied during the upload
    Premultiplied, // uploaded as it is
};

// Uploads width x height pixels, rows top to bottom and packed. Fails (name 0,
// one line on standard error) without a current context, for sizes of 0 or
// below or above the driver's limit, and when GL reports an error.
GLTextureInfo textureFromPixels(const uint32_t* pixels, int width, int height, GLPixelAlpha alpha);
// An image as a texture: RGB32 opaque, ARGB32 premultiplied on upload,
// premultiplied images as they are. A null image fails.
GLTextureInfo textureFromImage(const KImage& image);

} // namespace Platform
