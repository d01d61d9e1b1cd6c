/*
 * Prepares a GL context for the canvas and manages the textures made outside normal drawing.
 * setupGL must succeed first: it loads the entry points, builds the programs, records the
 * capability word, makes the transparent texture and creates the loader's shared context. The
 * results live in one CanvasGLPrivate, created on first use and shared by the other methods. Video
 * frames become rectangle textures, cached by serial or kept for a single frame, and
 * flushVideoTextures later deletes the ones no longer asked for. Code here that binds a texture
 * directly also clears the state cache's texture entries, so that later cached binds are not
 * skipped wrongly.
 */
#include "core/image/platform/image_codec.h"
#include "core/log/kdebug.h"
#include "runtime/paint/canvas_draw_callbacks.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/gl_share_group.h"
#include "runtime/paint/sprite_atlas.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

void installCanvasGLDrawCallbacks(); // canvas_gl_draw.cpp

namespace {

// Matches whole space-separated words. A plain substring search would also accept a longer
// extension name that merely begins with the wanted one. A null list has no entries.
bool hasEntry(const char* list, const char* name)
{
    if (!list)
        return false;
    size_t n = strlen(name);
    for (const char* p = list; *p;) {
        while (*p == ' ')
            ++p;
        const char* end = p;
        while (*end && *end != ' ')
            ++end;
        if (size_t(end - p) == n && memcmp(p, name, n) == 0)
            return true;
        p = end;
    }
    return false;
}

// Uses the monotonic clock, so changes to the wall clock do not disturb it; 2 s and 5 ns give
// 2000000005.
uint64_t hostTime()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

} // namespace

CanvasGL::CanvasGL(Canvas& canvas, FrameRecorder& recorder) : m_canvas(canvas), m_recorder(recorder)
{
}

CanvasGL::~CanvasGL() = default;

CanvasGLPrivate& CanvasGL::state() const
{
    // Creation happens here on first use, even from a const method. glCapabilities,
    // transparentTexture and flushVideoTextures test m_state themselves instead, so that asking
    // them creates nothing.
    if (!m_state) {
        m_state = std::make_unique<CanvasGLPrivate>();
        m_state->state.canvas = &m_recorder;
    }
    return *m_state;
}

// Builds the word from the two strings alone, without touching GL. Bit 0x200 is set
// unconditionally; a list with GL_OES_packed_depth_stencil and GL_OES_depth24 gives 0x2 | 0x4 |
// 0x200 = 0x206.
uint32_t CanvasGL::glCapabilitiesFor(const char* extensions, const char* renderer)
{
    uint32_t bits = 0;
    if (hasEntry(extensions, "GL_EXT_packed_depth_stencil") || hasEntry(extensions, "GL_OES_packed_depth_stencil"))
        bits |= 0x2;
    if (hasEntry(extensions, "GL_OES_depth24"))
        bits |= 0x4;
    if (hasEntry(extensions, "GL_EXT_discard_framebuffer"))
        bits |= 0x8;
    static const char intel[] = "Intel HD Graphics 3000";
    // The length leaves out the terminating zero, which makes this a prefix test: a renderer
    // string with more text after the model still matches.
    if (renderer && strncmp(renderer, intel, sizeof intel - 1) == 0)
        bits |= 0x1;
    return bits | 0x200;
}

uint32_t CanvasGL::glCapabilities() const
{
    return m_state ? m_state->capabilities : 0;
}

CanvasPrograms& CanvasGL::programs()
{
    return state().programs;
}

// Returns false at the first condition the canvas cannot do without. A program that fails to build
// is only logged, and set-up goes on.
bool CanvasGL::setupGL(GLContext* context)
{
    CanvasGLPrivate& g = state();
    if (!context || !context->isValid()) {
        KDebug::error("Canvas: GL set-up needs a valid context");
        return false;
    }
    // The context has to be current before the entry points are loaded and the driver strings are
    // queried, since both belong to the current context.
    context->makeCurrent();
    if (!GLApi::load()) {
        KDebug::error("Canvas: the GL driver lacks entry points the canvas needs");
        return false;
    }
    g.context = context;
    const GLApi& gl = kgl();
    // A core-profile context has no single extension string.
    const GLubyte* extensions = gl.glGetString(GL_EXTENSIONS);
    if (!extensions) {
        KDebug::error("Canvas: compatibility profile required (GL_EXTENSIONS is not available)");
        return false;
    }
    g.tickTime = hostTime();

    int linked = 0;
    for (int i = 0; i < CanvasPrograms::Count; ++i) {
        std::string log;
        if (g.programs.build(i, &log)) {
            ++linked;
        } else {
            // Draws through this slot are skipped; say once which and why.
            KDebug::errorFormat("Canvas: program %d \"%s\" failed to build: %s", i + 1, CanvasPrograms::name(i),
                log.empty() ? "(no driver log)" : log.c_str());
        }
    }
    KDebug() << "Canvas: " << linked << "/" << CanvasPrograms::Count << " programs linked\n";

    const GLubyte* renderer = gl.glGetString(GL_RENDERER);
    g.capabilities = glCapabilitiesFor(
        reinterpret_cast<const char*>(extensions), renderer ? reinterpret_cast<const char*>(renderer) : nullptr);
    installCanvasGLDrawCallbacks();
    BuiltinImages::create(&m_recorder);
    {
        // Made in each context set up (a name of an earlier context is not
        // this one's); bound directly, so the frame's cache forgets its units.
        const uint32_t clear = 0;
        GLuint name = 0;
        gl.glGenTextures(1, &name);
        gl.glBindTexture(GL_TEXTURE_2D, name);
        // The default minifying filter expects mipmaps. With only level 0 supplied the texture
        // would be incomplete and would sample as opaque black instead of transparent.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &clear);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        g.state.activeTextureUnit = -1;
        for (int32_t& t : g.state.boundTexture2D)
            t = -1;
        g.transparentTexture = name;
    }
    CanvasPaintLayer::setMaxTextureSize(context->maxTextureSize());

    // The texture loader's context, sharing objects with this one; made here
    // so that a failure is a result, then left for the loader's thread.
    bool shared = GLContext::create(g.loaderContext, true, context, 0);
    // Done before the result is tested, so the canvas's own context is the current one whether or
    // not the shared one could be made.
    context->makeCurrent();
    if (!shared) {
        KDebug::error("Canvas: could not make the texture loader's shared GL context");
        return false;
    }
    // Set only once everything above has succeeded, so an early return never marks the state as
    // set up.
    g.setUp = true;
    GLShareGroup::set(context);
    return true;
}

// Returns a rectangle texture holding the pixels, or 0 for missing pixels, an empty size, no
// context or a size above the texture limit. Serial 0 means the frame has no identity to cache by,
// so each such call uploads again.
uint32_t CanvasGL::videoFrameTexture(const uint32_t* pixels, int width, int height, uint64_t serial, bool texelPerPixel)
{
    CanvasGLPrivate& g = state();
    if (!pixels || width <= 0 || height <= 0 || !g.context)
        return 0;
    if (serial != 0) {
        // The serial alone is the key: on a hit the pixels, size and filter of the first upload
        // stand. Marking the entry used carries it through the next flush.
        for (CanvasGLPrivate::SerialTexture& kept : g.serialTextures) {
            if (kept.serial == serial) {
                kept.used = true;
                return kept.name;
            }
        }
    }
    int maxSize = g.context->maxTextureSize();
    if (maxSize > 0 && (width > maxSize || height > maxSize))
        return 0;
    const GLApi& gl = kgl();
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    // Bound outside the frame's state cache: its unit entries forget it.
    gl.glBindTexture(GL_TEXTURE_RECTANGLE, name);
    const GLint filter = texelPerPixel ? GL_NEAREST : GL_LINEAR;
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl.glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    g.state.activeTextureUnit = -1;
    for (int32_t& t : g.state.boundTexture2D)
        t = -1;
    // Either list takes over the texture name, and flushVideoTextures deletes it; the caller must
    // not.
    if (serial != 0)
        g.serialTextures.push_back({serial, name, true});
    else
        g.frameTextures.push_back(name);
    return name;
}

// Decodes an encoded image into a new texture that no list here tracks. On failure it returns 0
// and leaves the out sizes unwritten; either out pointer may be null.
uint32_t CanvasGL::uploadImageTexture(const void* bytes, size_t byteCount, int* outWidth, int* outHeight)
{
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    bool hasAlpha = false;
    KResult<void> decoded = ImageCodec::decode(bytes, byteCount, pixels, width, height, hasAlpha);
    if (!decoded) {
        KDebug() << "Canvas: an image for a texture does not decode\n";
        return 0;
    }
    CanvasGLPrivate& g = state();
    int maxSize = g.context ? g.context->maxTextureSize() : 0;
    if (maxSize > 0 && (width > uint32_t(maxSize) || height > uint32_t(maxSize))) {
        KDebug() << "Canvas: an image of " << width << " x " << height << " exceeds the texture limit " << maxSize
                 << "\n";
        // The decoded buffer belongs to this method, so both the refusal here and the normal path
        // below release it.
        free(pixels);
        return 0;
    }
    // Set-up time, before any frame: bound directly, and the frame's cache
    // forgets its texture entries.
    const GLApi& gl = kgl();
    const GLuint name = kglNewLinearClampedTexture(gl);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // glTexImage2D has already copied the pixels when it returns, so the buffer can go at once.
    free(pixels);
    g.state.activeTextureUnit = -1;
    for (int32_t& t : g.state.boundTexture2D)
        t = -1;
    if (outWidth)
        *outWidth = int(width);
    if (outHeight)
        *outHeight = int(height);
    return name;
}

uint32_t CanvasGL::transparentTexture() const
{
    return m_state ? m_state->transparentTexture : 0;
}

// Works in two steps over the used flag. A texture asked for before this flush has its flag
// cleared and stays; if nobody asks again before the next flush, that one deletes it.
void CanvasGL::flushVideoTextures()
{
    if (!m_state)
        return;
    // A frame texture that no frame painted since the last execution asked
    // for is not drawn by any frame still to execute.
    std::vector<CanvasGLPrivate::SerialTexture>& kept = m_state->serialTextures;
    for (size_t i = 0; i < kept.size();) {
        if (kept[i].used) {
            kept[i].used = false;
            ++i;
        } else {
            m_state->frameTextures.push_back(kept[i].name);
            // The last entry fills the gap and i stays put, so the moved entry is examined next.
            // Order in the list does not matter.
            kept[i] = kept.back();
            kept.pop_back();
        }
    }
    if (m_state->frameTextures.empty())
        return;
    kgl().glDeleteTextures(GLsizei(m_state->frameTextures.size()), m_state->frameTextures.data());
    m_state->frameTextures.clear();
}

// Two plain attributes followed by "color" take 8 + 8 + 4 = 20 bytes, giving stride 20 and offsets
// 0, 8 and 16. A slot without an attribute list declares nothing.
void setVertexLayout(GLProgramBinding& binding, int slot, const GLBufferRef& vertices)
{
    struct Attribute {
        int32_t size, type, bytes;
        bool normalized;
    };
    const char* list = CanvasPrograms::attributes(slot);
    if (!list)
        return;
    Attribute attributes[4];
    int count = 0;
    int32_t stride = 0;
    for (const char* p = list; *p && count < 4;) {
        while (*p == ' ')
            ++p;
        const char* end = p;
        while (*end && *end != ' ')
            ++end;
        std::string name(p, end);
        p = end;
        // Trailing spaces yield an empty name. Skipping it keeps the attribute indices
        // consecutive, as the binding loop below numbers them by position.
        if (name.empty())
            continue;
        Attribute a{2, GL_FLOAT, 8, false};
        if (name == "vertexOpacity")
            a = {1, GL_FLOAT, 4, false};
        else if (name == "color")
            a = {4, GL_UNSIGNED_BYTE, 4, true};
        attributes[count++] = a;
        stride += a.bytes;
    }
    int64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        // The stride is known only after all names have been read, hence the second loop. A single
        // attribute passes 0, which GL takes as tightly packed.
        binding.pointer(i, attributes[i].size, attributes[i].type, attributes[i].normalized, count > 1 ? stride : 0,
            vertices, offset);
        offset += attributes[i].bytes;
    }
}
