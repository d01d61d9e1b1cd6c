/*
 * Sizes off-screen layers, gives them GL render targets and binds those for drawing. setSize
 * records a size and marks the layer dirty; allocateTarget clears that mark and takes the GL
 * objects from the layer's atlas, from a process-wide pool or, failing both, from new GL calls
 * made through attach. LayerTargetBinding then points GL at the layer and later puts the earlier
 * framebuffer and viewport back. Once a frame is drawn, recycleTarget moves a target into the pool
 * and trimPool deletes what stayed unused. The pool has no lock, and GL names mean something only
 * in their own context, so these calls belong on the GL thread with that context current.
 */
#include "runtime/paint/canvas_paint_layer.h"

#include "core/gl/platform/gl_context.h"
#include "core/image/kimage.h"
#include "core/log/kdebug.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_state_cache.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Atomic, so that sizing code can read the limit while another thread stores the driver's value.
std::atomic<int32_t> textureLimit{16384};

void logOnce(std::atomic<bool>& logged, const char* line)
{
    // exchange returns the earlier value, so when several threads arrive together just one of them
    // sees false and writes the line.
    if (!logged.exchange(true))
        KDebug() << line << '\n';
}

// Render targets of drawn frame layers, kept by context, size and flags so
// that the next frame's layers of the same size take them instead of making
// textures, buffers and framebuffers again. GL side only (one thread).
struct PooledTarget {
    const GLContext* context;
    int32_t width, height, flags;
    // Destroying this record frees memory only, not GL objects: an entry has to leave the pool
    // through allocateTarget or through deleteTarget.
    std::unique_ptr<CanvasPaintLayer::Target> target;
    uint64_t frame;
};
struct TargetPool {
    std::vector<PooledTarget> entries;
    // Sum of width x height over the entries. Whoever adds or removes an entry must adjust it, or
    // the budget test in recycleTarget drifts.
    int64_t pixels = 0;
    // Counts trimPool calls. An entry is stamped with the value at the time it was recycled, which
    // gives its age.
    uint64_t frame = 1;
};
TargetPool& targetPool()
{
    static TargetPool pool;
    return pool;
}
// The pool holds at most this many pixels (colour and depth-stencil buffers
// of 8 bytes a pixel: 128 MB).
constexpr int64_t PoolPixelBudget = int64_t(4096) * 4096;

// Deletes the names without looking at borrowed, so callers must not pass an atlas's copied
// record. A name of 0 or a GL entry point that was not loaded is skipped.
void deleteTarget(const CanvasPaintLayer::Target& target)
{
    const GLApi& gl = kgl();
    if (target.texture && gl.glDeleteTextures)
        gl.glDeleteTextures(1, &target.texture);
    if (target.framebuffer && gl.glDeleteFramebuffers)
        gl.glDeleteFramebuffers(1, &target.framebuffer);
    if (target.depth && gl.glDeleteRenderbuffers)
        gl.glDeleteRenderbuffers(1, &target.depth);
    if (target.stencil && gl.glDeleteRenderbuffers)
        gl.glDeleteRenderbuffers(1, &target.stencil);
}

} // namespace

int32_t CanvasPaintLayer::maxTextureSize()
{
    return textureLimit.load();
}

void CanvasPaintLayer::setMaxTextureSize(int32_t size)
{
    // Zero or negative sizes leave the present limit in force, so a failed driver query cannot
    // shrink every layer to nothing.
    if (size > 0)
        textureLimit.store(size);
}

int32_t CanvasPaintLayer::pixelsFor(double points, double scale)
{
    const double pixels = points * scale;
    // The comparison is written as a negation so that NaN fails it too. Less than one whole pixel
    // counts as empty: 0.4 points at scale 2 is 0.8 pixels and gives 0.
    if (!std::isfinite(pixels) || !(pixels >= 1))
        return 0;
    // The clamp is done in double, before the cast, because converting a value beyond the int32_t
    // range is undefined.
    const double limit = double(maxTextureSize());
    return int32_t(pixels > limit ? limit : pixels);
}

CanvasPaintLayer::~CanvasPaintLayer()
{
    // Deletes GL objects unless they are borrowed or were already handed to the pool, so a layer
    // that still owns a target must die with its context current.
    releaseTarget();
    pixelWidth = pixelHeight = 0;
    scale = 0;
}

bool CanvasPaintLayer::setSize(int32_t w, int32_t h, int32_t newFlags, float s)
{
    static std::atomic<bool> clampedSide{false}, clampedArea{false};
    // A bad scale also zeroes the size, which keeps the divisions by s further down from running
    // with 0 or NaN.
    if (!(std::isfinite(s) && s > 0) || w <= 0 || h <= 0)
        w = h = 0;
    const int32_t limit = maxTextureSize();
    if (w > limit || h > limit) {
        logOnce(clampedSide, "Canvas: a layer larger than the driver's texture limit is clamped to it");
        w = w > limit ? limit : w;
        h = h > limit ? limit : h;
    }
    // Runs after the side clamp. The product is taken in 64 bits, since two sides of 65536 would
    // already overflow 32.
    if (int64_t(w) * int64_t(h) > MaxPixelArea) {
        logOnce(clampedArea, "Canvas: a layer beyond the memory budget is made smaller");
        // Both sides shrink by the same factor, which keeps the aspect ratio. For 16384 x 8192 the
        // area is twice the maximum, f is about 0.7071 and the layer becomes 11585 x 5792;
        // truncation keeps the result within the budget.
        const double f = std::sqrt(double(MaxPixelArea) / (double(w) * double(h)));
        w = int32_t(double(w) * f);
        h = int32_t(double(h) * f);
    }
    // The comparison uses the clamped size, so asking again for the same oversized layer does not
    // make it dirty each time.
    if (s != scale || std::isnan(s) || std::isnan(scale) || w != pixelWidth || h != pixelHeight || newFlags != flags) {
        dirty = true;
        pixelWidth = w;
        pixelHeight = h;
        flags = newFlags;
        scale = s;
        // New data resets corners, texture transform, content transform and the dark flag, so
        // those have to be set after setSize. Pointers into the old data, such as the target in a
        // paintState result, end here.
        data = std::make_unique<Data>();
        if (w > 0 && h > 0)
            data->target = ItemWorldData::build(ItemWorldData::LayerTarget, KRect(0, 0, float(w) / s, float(h) / s), s);
        data->viewport[2] = w;
        data->viewport[3] = h;
    }
    // Without a GLStateCache, allocateTarget binds the new texture by direct GL calls, so this
    // path needs a current context too.
    if (dirty && (flags & AllocateAtOnce)) {
        allocateTarget(nullptr);
        // allocateTarget has already cleared dirty, so the answer is given outright. It says the
        // layer changed, not that a target exists; check target for that.
        return true;
    }
    return dirty;
}

void CanvasPaintLayer::releaseTarget()
{
    if (!target)
        return;
    // A borrowed record holds names that the atlas still uses and will delete itself.
    if (!target->borrowed)
        deleteTarget(*target);
    target.reset();
}

void CanvasPaintLayer::recycleTarget()
{
    if (!target)
        return;
    TargetPool& pool = targetPool();
    const int64_t pixels = int64_t(pixelWidth) * int64_t(pixelHeight);
    // Three cases are released instead of pooled: no framebuffer, names owned by an atlas, and a
    // target that would exceed the budget. The budget is 16777216 pixels, so one 4096 x 4096
    // target fills it and the next is deleted.
    if (!target->framebuffer || target->borrowed || pool.pixels + pixels > PoolPixelBudget) {
        releaseTarget();
        return;
    }
    // The move leaves target null, so the layer's destructor will not delete objects the pool now
    // holds. Size and flags are copied because they are the key allocateTarget searches by.
    pool.entries.push_back({GLContext::current(), pixelWidth, pixelHeight, flags, std::move(target), pool.frame});
    pool.pixels += pixels;
}

void CanvasPaintLayer::trimPool()
{
    TargetPool& pool = targetPool();
    const GLContext* context = GLContext::current();
    size_t kept = 0;
    for (PooledTarget& entry : pool.entries) {
        // An entry survives the first trim after it was recycled and goes at the second: stamped
        // 5, it is kept while the counter is 5, which then becomes 6, and 5 < 6 deletes it next
        // time. Entries of other contexts are kept, since their names cannot be deleted from this
        // one.
        if (entry.context == context && entry.frame < pool.frame) {
            deleteTarget(*entry.target);
            pool.pixels -= int64_t(entry.width) * int64_t(entry.height);
            continue;
        }
        // Survivors slide down in their old order, which keeps the newest at the back for the
        // search in allocateTarget.
        pool.entries[kept++] = std::move(entry);
    }
    pool.entries.resize(kept);
    ++pool.frame;
}

size_t CanvasPaintLayer::pooledTargetCount()
{
    return targetPool().entries.size();
}

// Expects target to exist with its texture already given storage. Adds the renderbuffers and the
// framebuffer, restores both GL bindings and reports completeness; on failure the new names stay
// in target for the caller to release.
bool CanvasPaintLayer::attach(bool packed)
{
    const GLApi& gl = kgl();
    const bool buffers = !(flags & (DepthOnly | ColorOnly));
    if (buffers) {
        GLint savedRenderbuffer = 0;
        gl.glGetIntegerv(GL_RENDERBUFFER_BINDING, &savedRenderbuffer);
        if (packed) {
            gl.glGenRenderbuffers(1, &target->depth);
            gl.glBindRenderbuffer(GL_RENDERBUFFER, target->depth);
            gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, pixelWidth, pixelHeight);
        } else {
            gl.glGenRenderbuffers(1, &target->depth);
            gl.glBindRenderbuffer(GL_RENDERBUFFER, target->depth);
            gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, pixelWidth, pixelHeight);
            gl.glGenRenderbuffers(1, &target->stencil);
            gl.glBindRenderbuffer(GL_RENDERBUFFER, target->stencil);
            gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, pixelWidth, pixelHeight);
        }
        gl.glBindRenderbuffer(GL_RENDERBUFFER, GLuint(savedRenderbuffer));
    }
    gl.glGenFramebuffers(1, &target->framebuffer);
    GLint savedFramebuffer = 0;
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    if (flags & DepthOnly) {
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, target->texture, 0);
        // With no colour attachment, drawing and reading of colour are switched off; desktop GL
        // may otherwise call the framebuffer incomplete.
        gl.glDrawBuffer(GL_NONE);
        gl.glReadBuffer(GL_NONE);
    } else {
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->texture, 0);
        if (buffers) {
            gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target->depth);
            gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                target->stencil ? target->stencil : target->depth);
        }
    }
    const GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(savedFramebuffer));
    return status == GL_FRAMEBUFFER_COMPLETE;
}

bool CanvasPaintLayer::allocateTarget(GLStateCache* gl)
{
    if (!dirty)
        return false;
    // Cleared before anything can fail, so a layer whose allocation failed is not tried again on
    // every call. Of the methods here only setSize sets it again.
    dirty = false;
    releaseTarget();
    if (!hasSize())
        return false;
    if (atlas) {
        // The atlas is allocated before the layers packed into it.
        if (!atlas->target || !atlas->target->framebuffer)
            return false;
        // Copies the atlas's GL names, not its objects. They hold only as long as the atlas keeps
        // this target, so the atlas has to outlast drawing and sampling of its packed layers.
        target = std::make_unique<Target>(*atlas->target);
        target->borrowed = true;
        return true;
    }
    // A drawn frame layer's target of the same size and flags, when the pool
    // has one (newest first: its textures are the likeliest to be resident).
    TargetPool& pool = targetPool();
    const GLContext* context = GLContext::current();
    // The index is tested and then lowered, so the loop runs from the last entry to 0 without the
    // unsigned value wrapping inside the body.
    for (size_t i = pool.entries.size(); i-- > 0;) {
        PooledTarget& entry = pool.entries[i];
        if (entry.context != context || entry.width != pixelWidth || entry.height != pixelHeight ||
            entry.flags != flags)
            continue;
        target = std::move(entry.target);
        pool.pixels -= int64_t(entry.width) * int64_t(entry.height);
        pool.entries.erase(pool.entries.begin() + std::ptrdiff_t(i));
        // A pooled target skips the texture setup and the completeness check, both done when it
        // was made. It still holds the pixels of its earlier use, so the new owner must clear or
        // overdraw them.
        return true;
    }
    const GLApi& api = kgl();
    target = std::make_unique<Target>();
    api.glGenTextures(1, &target->texture);
    // With a cache the bind goes through it, so that what it records about texture unit 0 agrees
    // with GL.
    if (gl) {
        gl->bindTexture(0, GL_TEXTURE_2D, target->texture);
    } else {
        api.glActiveTexture(GL_TEXTURE0);
        api.glBindTexture(GL_TEXTURE_2D, target->texture);
    }
    api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (flags & DepthOnly)
        api.glTexImage2D(
            GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, pixelWidth, pixelHeight, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    else
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixelWidth, pixelHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    FrameRecorder* canvas = gl && gl->canvas ? gl->canvas : FrameRecorder::current();
    // Only chooses which arrangement to try first: packed when there is no recorder or its
    // capabilities are 0. A wrong first choice costs one more attach.
    const bool packed = !canvas || (canvas->glCapabilities() & 0x2) || canvas->glCapabilities() == 0;
    if (attach(packed))
        return true;
    // Drivers differ in which depth-stencil arrangement they accept: try the
    // other one before giving up on the layer.
    const bool buffers = !(flags & (DepthOnly | ColorOnly));
    if (buffers) {
        const uint32_t texture = target->texture;
        // The texture is lifted out before the release, so that only the framebuffer and
        // renderbuffers of the failed attempt are deleted and the texture's storage is used again.
        target->texture = 0;
        releaseTarget();
        target = std::make_unique<Target>();
        target->texture = texture;
        if (attach(!packed))
            return true;
    }
    KDebug() << "Canvas: a layer of " << pixelWidth << " x " << pixelHeight
             << " pixels is dropped: its framebuffer is incomplete\n";
    releaseTarget();
    return false;
}

// Stores all four corners, but builds the transform from c0, c1 and c2 alone: c0 is the origin, c0
// to c1 gives the angle and width, c0 to c2 the height. For c0 (0.25, 0.5), c1 (0.5, 0.5) and c2
// (0.25, 0.75) that is a move to (0.25, 0.5), no rotation and a scale of 0.25 by 0.25.
void CanvasPaintLayer::setCorners(_Vector2<float> c0, _Vector2<float> c1, _Vector2<float> c2, _Vector2<float> c3)
{
    if (!data)
        data = std::make_unique<Data>();
    const float values[8] = {c0.x, c0.y, c1.x, c1.y, c2.x, c2.y, c3.x, c3.y};
    for (int i = 0; i < 8; ++i)
        data->corners[i] = values[i];
    Matrix4 m;
    m.translate(c0.x, c0.y);
    m.rotate(std::atan2(c1.y - c0.y, c1.x - c0.x) * 180.0f / float(M_PI), 0, 0, 1);
    m.scale(std::hypot(c1.x - c0.x, c1.y - c0.y), std::hypot(c2.x - c0.x, c2.y - c0.y));
    data->textureTransform = m;
}

KRecti CanvasPaintLayer::pixelRect() const
{
    if (!data)
        return KRecti{0, 0, pixelWidth, pixelHeight};
    return KRecti{data->viewport[0], data->viewport[1], data->viewport[2], data->viewport[3]};
}

const float* CanvasPaintLayer::corners() const
{
    static constexpr float unit[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    return data ? data->corners : unit;
}

Matrix4 CanvasPaintLayer::textureTransform() const
{
    return data ? data->textureTransform : Matrix4();
}

// Measures the sampled part in pixels: the top edge gives the width, the left edge the height. In
// a 1024-pixel-wide atlas, corners running from 0.25 to 0.5 make 256 pixels.
_Vector2<float> CanvasPaintLayer::pixelExtent() const
{
    if (!data)
        return {float(pixelWidth), float(pixelHeight)};
    const float* c = data->corners;
    // A packed layer's corners are fractions of its atlas.
    const float w = float(atlas ? atlas->pixelWidth : pixelWidth), h = float(atlas ? atlas->pixelHeight : pixelHeight);
    return {std::hypot((c[2] - c[0]) * w, (c[3] - c[1]) * h), std::hypot((c[4] - c[0]) * w, (c[5] - c[1]) * h)};
}

_Vector2<float> CanvasPaintLayer::pointExtent() const
{
    const _Vector2<float> e = pixelExtent();
    // A layer that was never sized has scale 0 and gets an empty extent instead of a division by
    // zero.
    return scale > 0 ? _Vector2<float>{e.x / scale, e.y / scale} : _Vector2<float>{0, 0};
}

ItemPaintData CanvasPaintLayer::paintState()
{
    if (!data)
        data = std::make_unique<Data>();
    ItemPaintData state;
    state.appearance = data->dark ? 1 : 0;
    // Points into data, so the returned state is good only until setSize replaces data or the
    // layer goes.
    state.target = &data->target;
    state.transform = data->hasContentTransform ? data->contentTransform : data->target.projection;
    state.opacity = 1;
    return state;
}

// Needs a non-null gl that outlives this object, because end uses it again, from the destructor at
// the latest. A null layer gives an empty viewport and framebuffer 0.
LayerTargetBinding::LayerTargetBinding(GLStateCache* gl, CanvasPaintLayer* layer) : m_gl(gl)
{
    const GLApi& api = kgl();
    // Both values are read before anything is changed; end relies on them to restore the caller's
    // target, which lets bindings nest.
    api.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_framebuffer);
    api.glGetIntegerv(GL_VIEWPORT, m_viewport);
    const KRecti r = layer ? layer->pixelRect() : KRecti{0, 0, 0, 0};
    api.glViewport(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    api.glEnable(GL_BLEND);
    gl->setDepthMask(true);
    gl->setDepthFunc(GL_GEQUAL);
    api.glBindFramebuffer(GL_FRAMEBUFFER, layer && layer->target ? layer->target->framebuffer : 0);
    gl->setStencilFunc(GL_ALWAYS, 0, 0xFF);
    gl->setStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    if (layer && (layer->flags & CanvasPaintLayer::Additive))
        gl->setBlendFunc(GL_ONE, GL_ONE);
}

void LayerTargetBinding::end()
{
    if (m_ended)
        return;
    // Set first, so that the destructor after an explicit end does not rebind an old framebuffer
    // over whatever was bound since.
    m_ended = true;
    const GLApi& api = kgl();
    api.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_framebuffer));
    api.glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    // Blending is set to premultiplied source-over whether or not the layer was additive; it is
    // not read back and restored as the framebuffer and viewport are.
    m_gl->setBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

KImage LayerTargetBinding::readPixels(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return KImage();
    KImage image(width, height, KImage::Format_ARGB32_Premultiplied);
    uint32_t* bits = image.bits();
    if (!bits)
        return KImage();
    const GLApi& gl = kgl();
    // Rows of 4-byte pixels are already multiples of 4, so this alignment adds no padding between
    // them.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bits);
    return image;
}
