/*
 * Turns a shape number and a scale into an X cursor id and keeps the result in one slot per shape,
 * where 0 means not made. cursorFor is the way in: low shapes are looked up by name in the cursor
 * theme, the others are read from a PNG file, scaled and uploaded through the RENDER extension.
 * The connection must stay open until the object is gone, because the destructor frees the cursors
 * on it.
 */
#include "ide/toolkit/platform/x11_cursors.h"

#include "core/image/kimage.h"
#include "core/log/kdebug.h"
#include "ide/shell/process_environment.h"

#include <xcb/render.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xcb_renderutil.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Platform {

namespace {

// Our cursor files hold two pixels per point.
constexpr int filePixelsPerPoint = 2;

bool isFolder(const KString& path)
{
    struct stat info;
    return ::stat(path.toUtf8().toStdString().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

X11Cursors::X11Cursors(xcb_connection_t* connection, xcb_screen_t* screen) : m_connection(connection), m_screen(screen)
{
    if (xcb_cursor_context_new(connection, screen, &m_context) < 0) {
        KDebug::error("VazWindow: the cursor theme cannot be read; the server's cursors are used");
        m_context = nullptr;
    }
}

X11Cursors::~X11Cursors()
{
    for (uint32_t& cursor : m_cursors) {
        if (cursor)
            xcb_free_cursor(m_connection, cursor);
        cursor = 0;
    }
    if (m_context)
        xcb_cursor_context_free(m_context);
}

const char* const* X11Cursors::themeNames(int shape)
{
    static const char* const arrow[] = {"left_ptr", "default", "arrow", nullptr};
    // The row is the shape number, and a row holds at most three names so that a null is left to
    // end it.
    static const char* const names[10][4] = {
        {"left_ptr", "default", "arrow", nullptr},
        {"crosshair", "cross", nullptr, nullptr},
        {"xterm", "text", nullptr, nullptr},
        {"sb_v_double_arrow", "ns-resize", nullptr, nullptr},
        {"sb_v_double_arrow", "ns-resize", nullptr, nullptr},
        {"sb_h_double_arrow", "ew-resize", nullptr, nullptr},
        {"sb_h_double_arrow", "ew-resize", nullptr, nullptr},
        {"hand2", "pointer", nullptr, nullptr},
        {"grabbing", "closedhand", "fleur", nullptr},
        {"openhand", "grab", "hand1", nullptr},
    };
    return shape >= 0 && shape < 10 ? names[shape] : arrow;
}

const char* X11Cursors::imageName(int shape)
{
    static const char* const names[] = {"transparent", "resizeHorCursor", "resizeVerCursor",
        "resizeTopLeftToBottomRightCursor", "resizeBottomLeftToTopRightCursor", "rectangleCursor", "ellipseCursor",
        "help"};
    return shape >= 10 && shape <= 17 ? names[shape - 10] : nullptr;
}

KString X11Cursors::imageFolder()
{
    const KString installed = resourcesFolder() + KString("cursors/");
    if (isFolder(installed))
        return installed;
    return sourceRootFolder() + KString("ide/toolkit/cursors/");
}

// m_imageScale is the one scale the image cursors in the slots were made for, so a different one
// empties those slots before the lookup; theme cursors do not depend on it. The arrow is returned
// without being stored in the failed shape's slot: the destructor would otherwise free it twice,
// and this way the next call tries the shape again. The test for shape 0 ends the recursion.
uint32_t X11Cursors::cursorFor(int shape, double scale)
{
    if (shape < 0 || shape >= shapeCount)
        shape = 0;
    if (shape >= 10) {
        if (scale != m_imageScale)
            releaseImageCursors();
        m_imageScale = scale;
    }
    if (!m_cursors[shape])
        m_cursors[shape] = shape >= 10 ? imageCursor(shape, scale) : themeCursor(shape);
    // An image that could not be made shows the arrow.
    if (!m_cursors[shape] && shape != 0)
        return cursorFor(0, scale);
    return m_cursors[shape];
}

void X11Cursors::releaseImageCursors()
{
    for (int shape = 10; shape < shapeCount; ++shape) {
        if (m_cursors[shape])
            xcb_free_cursor(m_connection, m_cursors[shape]);
        // Zero makes cursorFor build the cursor anew and keeps the destructor from freeing the id
        // again.
        m_cursors[shape] = 0;
    }
}

uint32_t X11Cursors::themeCursor(int shape)
{
    if (!m_context)
        return 0;
    for (const char* const* name = themeNames(shape); *name; ++name) {
        const xcb_cursor_t cursor = xcb_cursor_load_cursor(m_context, *name);
        if (cursor != XCB_CURSOR_NONE)
            return cursor;
    }
    return 0;
}

uint32_t X11Cursors::imageCursor(int shape, double scale)
{
    const KString path = imageFolder() + KString(imageName(shape)) + KString(".png");
    KResult<KImage> loaded = KImage::tryLoad(path);
    if (!loaded.ok() || loaded.value().isNull()) {
        static bool reported[shapeCount] = {};
        if (!reported[shape]) {
            reported[shape] = true;
            KDebug::errorFormat("VazWindow: the cursor file %s cannot be read", path.toUtf8().toStdString().c_str());
        }
        return 0;
    }
    KImage image = loaded.value();
    // The cursor's size in points, brought to the screen's pixels.
    const int pointWidth = std::max(1, image.width() / filePixelsPerPoint);
    const int pointHeight = std::max(1, image.height() / filePixelsPerPoint);
    // A 48-pixel file is 24 points wide: 24 pixels at scale 1, 36 at 1.5, and 48 at 2, where no
    // scaling is needed. max keeps a tiny file or scale from giving a size of 0.
    const int width = std::max(1, int(std::lround(pointWidth * scale)));
    const int height = std::max(1, int(std::lround(pointHeight * scale)));
    if (width != image.width() || height != image.height())
        image = image.scaled(width, height);
    image = image.convertToFormat(KImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return 0;

    // The flag is set before the answer is known, so a server without the format is asked once and
    // not for each cursor.
    if (!m_formatQueried) {
        m_formatQueried = true;
        if (const xcb_render_query_pict_formats_reply_t* formats = xcb_render_util_query_formats(m_connection)) {
            if (const xcb_render_pictforminfo_t* info =
                    xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_ARGB_32))
                m_argbFormat = info->id;
        }
    }
    if (!m_argbFormat) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            KDebug::error("VazWindow: the server has no ARGB cursors; the arrow stands in");
        }
        return 0;
    }
    // The pixels in the server's order: 32-bit words 0xAARRGGBB.
    std::vector<uint32_t> words(size_t(width) * size_t(height));
    const uint32_t* bits = image.constBits();
    // The bytes of a pixel are read as red, green, blue, alpha: 10 20 30 FF in memory becomes
    // 0xFF102030. The loop takes the rows as one unbroken run of width times height pixels.
    for (size_t i = 0; i < words.size(); ++i) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bits + i);
        words[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
    // Depth 32 has to match both the ARGB picture format and the uploaded image.
    xcb_create_pixmap(m_connection, 32, pixmap, m_screen->root, uint16_t(width), uint16_t(height));
    const xcb_gcontext_t gc = xcb_generate_id(m_connection);
    xcb_create_gc(m_connection, gc, pixmap, 0, nullptr);
    xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(width), uint16_t(height), 0, 0, 0, 32,
        uint32_t(words.size() * 4), reinterpret_cast<const uint8_t*>(words.data()));
    xcb_free_gc(m_connection, gc);
    const xcb_render_picture_t picture = xcb_generate_id(m_connection);
    xcb_render_create_picture(m_connection, picture, pixmap, m_argbFormat, 0, nullptr);
    const xcb_cursor_t cursor = xcb_generate_id(m_connection);
    // The hot spot is the middle of the image, (16, 16) for 32 by 32. The server keeps what the
    // cursor needs, so picture and pixmap can be freed right after.
    xcb_render_create_cursor(m_connection, cursor, picture, uint16_t(width / 2), uint16_t(height / 2));
    xcb_render_free_picture(m_connection, picture);
    xcb_free_pixmap(m_connection, pixmap);
    return cursor;
}

} // namespace Platform
